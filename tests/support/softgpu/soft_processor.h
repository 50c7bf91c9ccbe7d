// The software device's video processor: the service the device manager
// answers for IID_IDirectXVideoProcessorService when the world's
// configuration offers one, and the processors it makes. The service answers
// from the world's tables (devices per input FOURCC, render-target formats per
// device, the capabilities); a processor answers the ProcAmp and filter
// ranges and records every VideoProcessBlt (parameters, sample, target).
//
// The copy rule of this platform: VideoProcessBlt copies the NV12 source
// surface, whole, into the target in the target's format:
// - "NV12": the luma rows and the interleaved chroma rows as they are;
// - "YV12": the luma rows, then the V plane and the U plane, each of
//   height / 2 rows at half the pitch;
// - "YUY2": row y holds Y0 U Y1 V for each pair of luma samples of row y,
//   with U and V from chroma row y / 2 (no interpolation), at the pitch.
// Sample formats, ProcAmp and filter values do not change the samples.
#pragma once

#include <cstdint>
#include <vector>

#include "hwaccel/platform/video_processor.h"
#include "support/softgpu/soft_world.h"

namespace vl::test::softgpu {

class SoftSurface;

inline constexpr hw::d3d_format fourcc_yuy2 = hw::make_fourcc('Y', 'U', 'Y', '2');
inline constexpr hw::d3d_format fourcc_yv12 = hw::make_fourcc('Y', 'V', '1', '2');

// What a processor was asked to do at one VideoProcessBlt.
struct blit_record {
  hw::DXVA2_VideoProcessBltParams params;
  hw::DXVA2_VideoSample sample;
  const hw::IDirect3DSurface9* target;
};

class SoftProcessor final : public soft_object<hw::IDirectXVideoProcessor> {
 public:
  SoftProcessor(soft_world& w, const hw::guid& device, const hw::DXVA2_VideoDesc& description,
                hw::d3d_format render_target);

  hw::hresult GetProcAmpRange(std::uint32_t property, hw::DXVA2_ValueRange* range) override;
  hw::hresult GetFilterPropertyRange(std::uint32_t property, hw::DXVA2_ValueRange* range) override;
  hw::hresult VideoProcessBlt(hw::IDirect3DSurface9* target, const hw::DXVA2_VideoProcessBltParams* parameters,
                              const hw::DXVA2_VideoSample* samples, std::uint32_t count, void* reserved) override;

  const hw::guid& device() const { return device_; }
  const hw::DXVA2_VideoDesc& description() const { return description_; }
  hw::d3d_format render_target() const { return render_target_; }
  std::vector<blit_record> blits() const;
  std::vector<std::uint32_t> filter_properties_asked() const { return filters_asked_; }

 private:
  ~SoftProcessor() override = default;
  hw::guid device_;
  hw::DXVA2_VideoDesc description_;
  hw::d3d_format render_target_;
  mutable std::mutex mutex_;
  std::vector<blit_record> blits_;
  std::vector<std::uint32_t> filters_asked_;
};

class SoftProcessorService final : public soft_object<hw::IDirectXVideoProcessorService> {
 public:
  explicit SoftProcessorService(soft_world& w) : soft_object(w, "SoftProcessorService") {}

  hw::hresult CreateSurface(std::uint32_t width, std::uint32_t height, std::uint32_t back_buffers,
                            hw::d3d_format format, std::uint32_t pool, std::uint32_t usage, std::uint32_t dxva_type,
                            hw::IDirect3DSurface9** surfaces, void* shared_handle) override;
  hw::hresult GetVideoProcessorDeviceGuids(const hw::DXVA2_VideoDesc* description, std::uint32_t* count,
                                           hw::guid** guids) override;
  hw::hresult GetVideoProcessorRenderTargets(const hw::guid& device, const hw::DXVA2_VideoDesc* description,
                                             std::uint32_t* count, hw::d3d_format** formats) override;
  hw::hresult GetVideoProcessorCaps(const hw::guid& device, const hw::DXVA2_VideoDesc* description,
                                    hw::d3d_format render_target, hw::DXVA2_VideoProcessorCaps* caps) override;
  hw::hresult CreateVideoProcessor(const hw::guid& device, const hw::DXVA2_VideoDesc* description,
                                   hw::d3d_format render_target, std::uint32_t sub_streams,
                                   hw::IDirectXVideoProcessor** processor) override;

  // The input FOURCCs the device list was asked for, in order.
  const std::vector<hw::d3d_format>& device_queries() const { return device_queries_; }
  // The render targets made, in order (not owned).
  const std::vector<SoftSurface*>& render_targets() const { return targets_; }

 private:
  ~SoftProcessorService() override = default;
  std::vector<hw::d3d_format> device_queries_;
  std::vector<SoftSurface*> targets_;
};

// The rule above, from an NV12 surface into `target` (the smaller of the two
// sizes).
void soft_process_copy(const SoftSurface& source, SoftSurface& target);

}  // namespace vl::test::softgpu
