/*
 * Carries one picture to a DXVA1 accelerator: a frame is opened on a surface index, buffers are
 * mapped for filling, everything mapped is submitted at once, and the frame is closed. Mapping
 * only hands back an address and a size; submission works from the slots in d->buffers, so a
 * mapping has to be recorded there to be sent and released. Submission empties those slots again
 * for the next round of maps.
 */
#include "hwaccel/gpu_dxva1_buffers.h"

#include <cstring>

#include "hwaccel/gpu_buffers.h"
#include "hwaccel/platform/dxva_buffers.h"

namespace vl {
namespace {

// The least a mapped buffer of each logical index must hold: the picture
// parameters and the matrices are written whole; the slice buffers take
// what fits and go on in fresh ones.
constexpr std::uint32_t least_bytes[gpu_mapped_buffer_kinds] = {hw::pic_params_h264::size, hw::qmatrix_h264::size,
                                                                1, 1};

// The accelerator's size for the buffers of a logical index.
std::uint32_t buffer_bytes(const gpu_decoder& d, int index) {
  // A type past the end of the table counts as size 0, which is below every entry of least_bytes,
  // so such a buffer is refused.
  const std::uint32_t type = d.buffer_types[index];
  return type < hw::dxva1_buffer_type_count ? d.dxva1_buffer_info[type].dwBytesToAllocate : 0;
}

}  // namespace

std::int32_t gpu_dxva1_begin_frame(gpu_decoder* d, gpu_surface_slot* target) {
  hw::IAMVideoAccelerator* acc = d->accelerator;
  if (acc == nullptr) return 0;
  const std::uint32_t index = target->index_in_pool;
  // info points at this local, so it has to outlive every retry below.
  const std::uint16_t index16 = static_cast<std::uint16_t>(index);
  hw::AMVABeginFrameInfo info{};
  info.dwDestSurfaceIndex = index;
  info.pInputData = &index16;
  info.dwSizeInputData = sizeof index16;
  info.pOutputData = nullptr;
  info.dwSizeOutputData = 0;
  return hw::succeeded(gpu_with_busy_retry([&] { return acc->BeginFrame(&info); })) ? 1 : 0;
}

std::int32_t gpu_dxva1_end_frame(gpu_decoder* d, gpu_surface_slot* target) {
  if (d->accelerator == nullptr) return 0;
  const std::uint16_t index16 = static_cast<std::uint16_t>(target->index_in_pool);
  hw::AMVAEndFrameInfo info{};
  info.dwSizeMiscData = sizeof index16;
  info.pMiscData = &index16;
  return hw::succeeded(d->accelerator->EndFrame(&info)) ? 1 : 0;
}

bool gpu_dxva1_map_buffer(gpu_decoder* d, int index, std::uint8_t** start, std::uint32_t* size) {
  hw::IAMVideoAccelerator* acc = d->accelerator;
  if (acc == nullptr) return false;
  const std::uint32_t type = d->buffer_types[index];
  void* buffer = nullptr;
  std::int32_t stride = 0;
  const hw::hresult hr = gpu_with_busy_retry([&] { return acc->GetBuffer(type, 0, 0, &buffer, &stride); });
  if (hw::failed(hr)) return false;
  const std::uint32_t bytes = buffer_bytes(*d, index);
  // GetBuffer has succeeded by here, so a refused buffer is released before leaving. *start and
  // *size are written only on success.
  if (buffer == nullptr || bytes < least_bytes[index]) {
    acc->ReleaseBuffer(type, 0);
    return false;
  }
  *start = static_cast<std::uint8_t*>(buffer);
  *size = bytes;
  return true;
}

bool gpu_dxva1_buffer_sizes_usable(const gpu_decoder& d) {
  for (int index = 0; index < gpu_mapped_buffer_kinds; ++index)
    if (buffer_bytes(d, index) < least_bytes[index]) return false;
  return true;
}

std::int32_t gpu_dxva1_execute(gpu_decoder* d) {
  hw::IAMVideoAccelerator* acc = d->accelerator;
  if (acc == nullptr) return 0;
  // Fields the loop does not set go out as zero, whatever an earlier submission left in them.
  std::memset(d->dxva1_descs, 0, sizeof d->dxva1_descs);
  std::memset(d->dxva1_buffer_infos, 0, sizeof d->dxva1_buffer_infos);
  std::uint32_t n = 0;
  for (int i = 0; i < gpu_mapped_buffer_kinds; ++i) {
    const gpu_buffer_slot& b = d->buffers[i];
    if (b.start == nullptr) continue;
    hw::DXVA_BufferDescription& desc = d->dxva1_descs[n];
    desc.dwTypeIndex = d->buffer_types[i];
    desc.dwDataSize = gpu_buffer_written(b);
    hw::AMVABUFFERINFO& info = d->dxva1_buffer_infos[n];
    info.dwTypeIndex = d->buffer_types[i];
    info.dwDataSize = gpu_buffer_written(b);
    // n counts descriptions, not slots: with slots 0, 2 and 3 mapped, entries 0, 1 and 2 are
    // filled without a gap and Execute gets n = 3.
    ++n;
  }
  if (n == 0) return 1;
  std::uint32_t reply = 0;
  const hw::hresult hr =
      acc->Execute(hw::DXVA_PICTURE_DECODE_EXECUTE, d->dxva1_descs,
                   static_cast<std::uint32_t>(n * sizeof(hw::DXVA_BufferDescription)), &reply, sizeof reply, n,
                   d->dxva1_buffer_infos);
  // Runs after a failed Execute too. Clearing each slot keeps a later call from submitting or
  // releasing the same buffer twice.
  for (int i = 0; i < gpu_mapped_buffer_kinds; ++i) {
    gpu_buffer_slot& b = d->buffers[i];
    if (b.start == nullptr) continue;
    acc->ReleaseBuffer(d->buffer_types[i], 0);
    b = gpu_buffer_slot{};
  }
  return hw::succeeded(hr) ? 1 : 0;
}

}  // namespace vl
