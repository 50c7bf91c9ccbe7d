// The picture fetch of a held hardware surface: NV12 copied, while the surface
// is locked, into a planar 4:2:0 picture that the colour converter then reads.
#include <cstring>

#include "hwaccel/gpu_surface_copy.h"

namespace vl {
namespace {

std::uint8_t* aligned16(void* block) {
  const auto a = reinterpret_cast<std::uintptr_t>(block);
  return reinterpret_cast<std::uint8_t*>((a + 15) & ~std::uintptr_t{15});
}

struct copy_job {
  gpu_crop_rect crop;
  void* (*alloc)(std::size_t);
  gpu_surface_copy* copy;
  bool done;
};

void copy_planes(void* context, const picture_descriptor& nv12) {
  copy_job& job = *static_cast<copy_job*>(context);
  gpu_crop_rect c = job.crop;
  // Even offsets and sizes inside the surface.
  c.left = c.left < 0 ? 0 : c.left & ~1;
  c.top = c.top < 0 ? 0 : c.top & ~1;
  if (c.left >= nv12.width || c.top >= nv12.height) return;
  if (c.width > nv12.width - c.left) c.width = nv12.width - c.left;
  if (c.height > nv12.height - c.top) c.height = nv12.height - c.top;
  c.width &= ~1;
  c.height &= ~1;
  if (c.width <= 0 || c.height <= 0) return;

  const std::size_t w32 = (static_cast<std::size_t>(c.width) + 31) & ~std::size_t{31};
  const std::size_t rows = static_cast<std::size_t>(c.height);
  const std::size_t width = static_cast<std::size_t>(c.width);
  const std::size_t pitch = static_cast<std::size_t>(nv12.stride[0]);
  // The planes take rows x w32 x 3 / 2 bytes from the first 16-byte boundary;
  // as w32 / 2 is a multiple of 16, the staging row after them is aligned too.
  const std::size_t planes_bytes = rows * w32 * 3 / 2;
  void* block = job.alloc(15 + planes_bytes + width);
  if (block == nullptr) return;
  std::uint8_t* y = aligned16(block);
  std::uint8_t* cr = y + rows * w32;
  std::uint8_t* cb = cr + rows / 2 * (w32 / 2);
  std::uint8_t* uv_row = y + planes_bytes;
  for (std::size_t r = 0; r < rows; ++r)
    std::memcpy(y + r * w32, nv12.plane[0] + (c.top + r) * pitch + static_cast<std::size_t>(c.left), width);
  const std::size_t half = width / 2;
  for (std::size_t r = 0; r < rows / 2; ++r) {
    std::memcpy(uv_row, nv12.plane[1] + (c.top / 2 + r) * pitch + static_cast<std::size_t>(c.left), 2 * half);
    for (std::size_t x = 0; x < half; ++x) {
      cb[r * (w32 / 2) + x] = uv_row[2 * x];
      cr[r * (w32 / 2) + x] = uv_row[2 * x + 1];
    }
  }
  gpu_surface_copy& out = *job.copy;
  out.block = block;
  std::memset(&out.yv12, 0, sizeof out.yv12);
  out.yv12.width = c.width;
  out.yv12.height = c.height;
  out.yv12.fourcc = VL_FOURCC('Y', 'V', '1', '2');
  out.yv12.plane[0] = y;
  out.yv12.plane[1] = cr;
  out.yv12.plane[2] = cb;
  out.yv12.stride[0] = static_cast<std::int32_t>(w32);
  out.yv12.stride[1] = out.yv12.stride[2] = static_cast<std::int32_t>(w32 / 2);
  job.done = true;
}

}  // namespace

bool gpu_copy_held_surface(gpu_stream_state& hw, const gpu_crop_rect& crop, void* (*alloc)(std::size_t),
                           gpu_surface_copy& copy) {
  copy = gpu_surface_copy{};
  gpu_picture_record* held = hw.held_output_slot;
  if (held == nullptr || held->held == nullptr || alloc == nullptr) return false;
  copy_job job{crop, alloc, &copy, false};
  const gpu_surface_reader reader{copy_planes, &job};
  picture_descriptor description;
  gpu_surface_slot* s = held->held;
  return s->map_for_cpu(s, &description, &reader) && job.done;
}

void gpu_free_surface_copy(gpu_surface_copy& copy, void (*release)(void*)) {
  if (copy.block) release(copy.block);
  copy = gpu_surface_copy{};
}

}  // namespace vl
