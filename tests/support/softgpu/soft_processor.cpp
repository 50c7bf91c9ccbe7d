/*
 * Imitates a video processor on the CPU. The service answers queries from the configured tables
 * and makes target surfaces and processors; a processor then converts an NV12 surface into the
 * target's format with soft_process_copy. Creating a processor looks up the device and format
 * tables again, so a caller that ignored the earlier answers is reported. Requests are recorded
 * before planned errors take effect, which lets a test inspect failed attempts too. A processor
 * appends to its records under its own mutex.
 */
#include "support/softgpu/soft_processor.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "support/softgpu/soft_device.h"
#include "support/softgpu/soft_surface.h"

namespace vl::test::softgpu {
namespace {

// Turns a property constant into its slot in the configured procamp table. The result -1 marks an
// unknown property and must be refused before it is used as an index.
int procamp_index(std::uint32_t property) {
  switch (property) {
    case hw::DXVA2_ProcAmp_Brightness: return 0;
    case hw::DXVA2_ProcAmp_Contrast: return 1;
    case hw::DXVA2_ProcAmp_Hue: return 2;
    case hw::DXVA2_ProcAmp_Saturation: return 3;
    default: return -1;
  }
}

// Bytes per sample of a row of the luma plane.
std::uint32_t row_bytes_per_sample(hw::d3d_format f) { return f == fourcc_yuy2 ? 2 : 1; }

}  // namespace

// Copies the area both surfaces share, from the top left corner and without scaling. The source
// must be NV12, which VideoProcessBlt checks beforehand; a target in a format not handled here
// keeps its contents.
void soft_process_copy(const SoftSurface& src, SoftSurface& dst) {
  // Rounded down to even, since one chroma pair serves 2 x 2 luma samples: a shared area of 5 x 7
  // is copied as 4 x 6, and the odd column and row stay untouched.
  const std::uint32_t w = std::min(src.width(), dst.width()) & ~1u;
  const std::uint32_t h = std::min(src.height(), dst.height()) & ~1u;
  const std::uint8_t* y = src.memory();
  // Chroma follows the full source height in rows of the pitch, not the clipped height or the
  // width: with pitch 64 and height 32 it starts at byte 2048.
  const std::uint8_t* uv = src.memory() + static_cast<std::size_t>(src.pitch()) * src.height();
  const std::size_t sp = static_cast<std::size_t>(src.pitch());
  const std::size_t dp = static_cast<std::size_t>(dst.pitch());
  std::uint8_t* out = dst.memory();
  if (dst.format() == hw::D3DFMT_NV12) {
    // Copied row by row because the two pitches may differ and the bytes beyond w are not part of
    // the shared area.
    for (std::uint32_t r = 0; r < h; ++r) std::memcpy(out + r * dp, y + r * sp, w);
    std::uint8_t* out_uv = out + dp * dst.height();
    // Half as many rows, but still w bytes in each: w / 2 pairs of one U and one V byte.
    for (std::uint32_t r = 0; r < h / 2; ++r) std::memcpy(out_uv + r * dp, uv + r * sp, w);
  } else if (dst.format() == fourcc_yv12) {
    for (std::uint32_t r = 0; r < h; ++r) std::memcpy(out + r * dp, y + r * sp, w);
    // V comes before U in this layout. With pitch 64 and height 32, V starts at 2048 and U at 2048
    // + 32 * 16 = 2560.
    std::uint8_t* v = out + dp * dst.height();
    std::uint8_t* u = v + dp / 2 * (dst.height() / 2);
    for (std::uint32_t r = 0; r < h / 2; ++r)
      for (std::uint32_t x = 0; x < w / 2; ++x) {
        // Splits the interleaved pairs: x = 3 takes U from byte 6 and V from byte 7 of the source
        // chroma row.
        u[r * (dp / 2) + x] = uv[r * sp + 2 * x];
        v[r * (dp / 2) + x] = uv[r * sp + 2 * x + 1];
      }
  } else if (dst.format() == fourcc_yuy2) {
    for (std::uint32_t r = 0; r < h; ++r) {
      std::uint8_t* row = out + r * dp;
      // Two luma rows share one chroma row: rows 4 and 5 both read chroma row 2.
      const std::uint8_t* c = uv + (r / 2) * sp;
      // Each step writes four bytes for two samples: x = 2 fills bytes 4 to 7 with Y2, U1, Y3, V1.
      // A row thus takes 2 * w bytes, the reason CreateSurface doubles the row size for this
      // format.
      for (std::uint32_t x = 0; x < w; x += 2) {
        row[2 * x] = y[r * sp + x];
        row[2 * x + 1] = c[x];
        row[2 * x + 2] = y[r * sp + x + 1];
        row[2 * x + 3] = c[x + 1];
      }
    }
  }
}

SoftProcessor::SoftProcessor(soft_world& w, const hw::guid& device, const hw::DXVA2_VideoDesc& description,
                             hw::d3d_format render_target)
    : soft_object(w, "SoftProcessor"), device_(device), description_(description), render_target_(render_target) {}

std::vector<blit_record> SoftProcessor::blits() const {
  // Returns a copy made under the lock, so the caller can walk it while further blits are being
  // recorded.
  std::lock_guard<std::mutex> hold(mutex_);
  return blits_;
}

hw::hresult SoftProcessor::GetProcAmpRange(std::uint32_t property, hw::DXVA2_ValueRange* range) {
  const fault f = world().faults.hit("SoftProcessor::GetProcAmpRange", faults_error);
  const int i = procamp_index(property);
  if (range == nullptr || i < 0) {
    world().finding("GetProcAmpRange of property " + std::to_string(property));
    return hw::E_FAIL;
  }
  if (f == fault::error) return hw::E_FAIL;
  *range = world().config.processor.procamp[i];
  return hw::S_OK;
}

hw::hresult SoftProcessor::GetFilterPropertyRange(std::uint32_t property, hw::DXVA2_ValueRange* range) {
  const fault f = world().faults.hit("SoftProcessor::GetFilterPropertyRange", faults_error);
  // The property indexes the configured filter table directly below, so this range check is also
  // its bounds check.
  if (range == nullptr || property < 1 || property > 12) {
    world().finding("GetFilterPropertyRange of property " + std::to_string(property));
    return hw::E_FAIL;
  }
  {
    std::lock_guard<std::mutex> hold(mutex_);
    filters_asked_.push_back(property);
  }
  // Properties 1 to 6 belong to the noise filter and 7 to 12 to the detail filter. Asking for 7
  // when only noise filtering is configured is a finding, yet the range is still answered.
  const std::uint32_t needed = property <= 6 ? hw::DXVA2_VideoProcess_NoiseFilter : hw::DXVA2_VideoProcess_DetailFilter;
  if (!(world().config.processor.operations & needed))
    world().finding("GetFilterPropertyRange of a filter the device lacks");
  if (f == fault::error) return hw::E_FAIL;
  *range = world().config.processor.filters[property];
  return hw::S_OK;
}

hw::hresult SoftProcessor::VideoProcessBlt(hw::IDirect3DSurface9* target, const hw::DXVA2_VideoProcessBltParams* p,
                                           const hw::DXVA2_VideoSample* samples, std::uint32_t count, void* reserved) {
  const fault f = world().faults.hit("SoftProcessor::VideoProcessBlt", faults_error);
  world().log("VideoProcessBlt");
  if (target == nullptr || p == nullptr || samples == nullptr || count != 1 || reserved != nullptr) {
    world().finding("VideoProcessBlt arguments");
    return hw::E_FAIL;
  }
  {
    std::lock_guard<std::mutex> hold(mutex_);
    // Stored ahead of the source check and the planned error, so rejected blits are listed as
    // well. The surface pointers are kept without taking a reference: they serve for comparison,
    // and may be followed only while the surface is held elsewhere.
    blits_.push_back(blit_record{*p, samples[0], target});
  }
  // Unchecked casts: both surfaces must have been made by this platform's services.
  auto* dst = static_cast<SoftSurface*>(target);
  const auto* src = static_cast<const SoftSurface*>(samples[0].SrcSurface);
  if (src == nullptr || src->format() != hw::D3DFMT_NV12) {
    world().finding("VideoProcessBlt of a source that is not an NV12 surface");
    return hw::E_FAIL;
  }
  // Only a finding; the copy goes by the target's actual format, not by the one the processor was
  // created for.
  if (dst->format() != render_target_) world().finding("VideoProcessBlt into a surface of another format");
  if (f == fault::error) return hw::E_FAIL;
  soft_process_copy(*src, *dst);
  // Passes the source's picture value on, so the target can be matched to what it was made from.
  dst->picture = src->picture;
  return hw::S_OK;
}

hw::hresult SoftProcessorService::CreateSurface(std::uint32_t width, std::uint32_t height, std::uint32_t back_buffers,
                                                hw::d3d_format format, std::uint32_t pool, std::uint32_t usage,
                                                std::uint32_t dxva_type, hw::IDirect3DSurface9** surfaces,
                                                void* shared_handle) {
  const fault f =
      world().faults.hit("SoftProcessorService::CreateSurface", faults_error | fault_bit(fault::null_pointer));
  if (surfaces == nullptr) return hw::E_FAIL;
  if (pool != hw::D3DPOOL_DEFAULT || usage != 0 || shared_handle != nullptr)
    world().finding("CreateSurface with a pool, usage or shared handle");
  if (dxva_type != hw::DXVA2_VideoProcessorRenderTarget) world().finding("CreateSurface of a decoder target");
  // Unlike decoder surfaces, targets need no alignment to 16, so 1920 x 1080 is accepted here.
  if (width == 0 || height == 0 || width > 4096 || height > 4096) {
    world().finding("CreateSurface of " + std::to_string(width) + " x " + std::to_string(height));
    return hw::E_FAIL;
  }
  if (f == fault::error || back_buffers >= world().config.max_surfaces) return hw::E_FAIL;
  // The pitch is derived from bytes, not samples: a width of 720 asks for 1440 bytes in YUY2 and
  // 720 in other formats.
  const std::int32_t pitch = world().config.pitch_for(width * row_bytes_per_sample(format));
  for (std::uint32_t i = 0; i <= back_buffers; ++i) {
    // The nulled last entry is skipped in targets_ too, so that list holds only surfaces that were
    // really made.
    if (f == fault::null_pointer && i == back_buffers) {
      surfaces[i] = nullptr;
      continue;
    }
    auto* s = new SoftSurface(world(), format, width, height, pitch);
    targets_.push_back(s);
    surfaces[i] = s;
  }
  return hw::S_OK;
}

hw::hresult SoftProcessorService::GetVideoProcessorDeviceGuids(const hw::DXVA2_VideoDesc* description,
                                                               std::uint32_t* count, hw::guid** guids) {
  const fault f = world().faults.hit("SoftProcessorService::GetVideoProcessorDeviceGuids", list_faults);
  if (description == nullptr) {
    world().finding("GetVideoProcessorDeviceGuids without a description");
    return hw::E_FAIL;
  }
  // Noted before the lookup and the planned fault, so a query that fails or finds nothing is in
  // the list.
  device_queries_.push_back(description->Format);
  const std::vector<hw::guid>* devices = world().config.processor.devices_for(description->Format);
  // A format without devices is not an error: barring a fault, the answer is S_OK with count 0 and
  // a null list.
  return soft_answer_list(f, devices ? *devices : std::vector<hw::guid>{}, count, guids);
}

hw::hresult SoftProcessorService::GetVideoProcessorRenderTargets(const hw::guid& device,
                                                                 const hw::DXVA2_VideoDesc* description,
                                                                 std::uint32_t* count, hw::d3d_format** formats) {
  const fault f = world().faults.hit("SoftProcessorService::GetVideoProcessorRenderTargets", list_faults);
  if (description == nullptr) world().finding("GetVideoProcessorRenderTargets without a description");
  const std::vector<hw::d3d_format>* targets = world().config.processor.targets_of(device);
  return soft_answer_list(f, targets ? *targets : std::vector<hw::d3d_format>{}, count, formats);
}

hw::hresult SoftProcessorService::GetVideoProcessorCaps(const hw::guid& device, const hw::DXVA2_VideoDesc* description,
                                                        hw::d3d_format render_target,
                                                        hw::DXVA2_VideoProcessorCaps* caps) {
  const fault f = world().faults.hit("SoftProcessorService::GetVideoProcessorCaps", faults_error);
  if (description == nullptr || caps == nullptr) {
    world().finding("GetVideoProcessorCaps arguments");
    return hw::E_FAIL;
  }
  (void)device;
  (void)render_target;
  if (f == fault::error) return hw::E_FAIL;
  // Only the operations mask is filled in, the same for every device and target format; the rest
  // reads as zero.
  std::memset(caps, 0, sizeof *caps);
  caps->VideoProcessorOperations = world().config.processor.operations;
  return hw::S_OK;
}

hw::hresult SoftProcessorService::CreateVideoProcessor(const hw::guid& device, const hw::DXVA2_VideoDesc* description,
                                                       hw::d3d_format render_target, std::uint32_t sub_streams,
                                                       hw::IDirectXVideoProcessor** processor) {
  const fault f = world().faults.hit("SoftProcessorService::CreateVideoProcessor",
                                     faults_error | fault_bit(fault::null_pointer));
  if (description == nullptr || processor == nullptr) {
    world().finding("CreateVideoProcessor arguments");
    return hw::E_FAIL;
  }
  const processor_config& c = world().config.processor;
  const std::vector<hw::guid>* devices = c.devices_for(description->Format);
  bool offered = false;
  // devices is null when the format has no table entry; the loop condition covers that, leaving
  // offered false.
  for (std::size_t i = 0; devices && i < devices->size(); ++i) offered |= hw::guid_bytes_equal((*devices)[i], device);
  if (!offered) world().finding("CreateVideoProcessor of a device not offered for the input format");
  const std::vector<hw::d3d_format>* targets = c.targets_of(device);
  if (targets == nullptr || std::find(targets->begin(), targets->end(), render_target) == targets->end())
    world().finding("CreateVideoProcessor for a render-target format the device does not list");
  if (sub_streams != 0) world().finding("CreateVideoProcessor with sub-streams");
  // The mismatches reported above do not prevent creation; apart from missing arguments, only a
  // planned error does.
  if (f == fault::error) return hw::E_FAIL;
  *processor = f == fault::null_pointer ? nullptr : new SoftProcessor(world(), device, *description, render_target);
  return hw::S_OK;
}

}  // namespace vl::test::softgpu
