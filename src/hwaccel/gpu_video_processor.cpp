#include "hwaccel/gpu_video_processor.h"

#include <cstring>

#include "hwaccel/gpu_service_list.h"

namespace vl {
namespace {

// Asks for the processor devices of the description's Format; false when the
// service refuses or answers an unusable list.
bool device_guids(gpu_decoder& d, gpu_service_list<hw::guid>& guids) {
  const hw::hresult hr =
      d.processor_service->GetVideoProcessorDeviceGuids(&d.processor_desc, &guids.count, &guids.items);
  return hw::succeeded(hr) && guids.usable();
}

// The input format: the first format with the Bob device, else the last with
// the progressive device. 0 when none offers either.
hw::d3d_format choose_input_format(gpu_decoder& d) {
  hw::d3d_format progressive = 0;
  for (hw::d3d_format f : gpu_processor_input_formats) {
    d.processor_desc.Format = f;
    gpu_service_list<hw::guid> guids;
    if (!device_guids(d, guids)) continue;
    for (std::uint32_t i = 0; i < guids.count; ++i) {
      if (hw::guid_bytes_equal(guids.items[i], hw::DXVA2_VideoProcBobDevice)) return f;
      if (hw::guid_bytes_equal(guids.items[i], hw::DXVA2_VideoProcProgressiveDevice)) progressive = f;
    }
  }
  return progressive;
}

hw::hresult open_service(gpu_decoder& d) {
  hw::device_handle handle = hw::invalid_device_handle;
  hw::hresult hr = d.device_manager->OpenDeviceHandle(&handle);
  if (hw::failed(hr)) return hr;
  void* service = nullptr;
  hr = d.device_manager->GetVideoService(handle, hw::IID_IDirectXVideoProcessorService, &service);
  d.device_manager->CloseDeviceHandle(handle);
  if (hw::failed(hr)) return hr;
  d.processor_service = static_cast<hw::IDirectXVideoProcessorService*>(service);
  return service ? hw::S_OK : hw::E_FAIL;
}

// The processor itself: the device, the render-target format (the input format, only
// when the device renders to it), the capabilities and the processor.
hw::hresult create_processor(gpu_decoder& d) {
  hw::guid device{};
  gpu_service_list<hw::guid> guids;
  if (!device_guids(d, guids)) return hw::E_FAIL;
  if (guids.holds(hw::DXVA2_VideoProcBobDevice)) {
    device = hw::DXVA2_VideoProcBobDevice;
  } else if (guids.holds(hw::DXVA2_VideoProcProgressiveDevice)) {
    device = hw::DXVA2_VideoProcProgressiveDevice;
  } else {
    return hw::E_FAIL;
  }
  const hw::d3d_format format = d.processor_desc.Format;
  {
    gpu_service_list<hw::d3d_format> targets;
    const hw::hresult hr =
        d.processor_service->GetVideoProcessorRenderTargets(device, &d.processor_desc, &targets.count, &targets.items);
    if (hw::failed(hr) || !targets.usable() || !targets.holds(format)) return hw::E_FAIL;
    std::memset(&d.processor_caps, 0, sizeof d.processor_caps);
    if (hw::failed(d.processor_service->GetVideoProcessorCaps(device, &d.processor_desc, format, &d.processor_caps)))
      std::memset(&d.processor_caps, 0, sizeof d.processor_caps);
  }
  hw::IDirectXVideoProcessor* processor = nullptr;
  const hw::hresult hr = d.processor_service->CreateVideoProcessor(device, &d.processor_desc, format, 0, &processor);
  if (hw::failed(hr)) return hr;
  if (processor == nullptr) return hw::E_FAIL;
  d.processor = processor;
  return hw::S_OK;
}

// A range the driver does not fill, or refuses, stays zero.
void read_range(hw::DXVA2_ValueRange& range, hw::hresult hr) {
  if (hw::failed(hr)) range = hw::DXVA2_ValueRange{};
}

void read_ranges(gpu_decoder& d) {
  // By gpu_procamp_index.
  constexpr std::uint32_t procamp[gpu_procamp_ranges] = {hw::DXVA2_ProcAmp_Brightness, hw::DXVA2_ProcAmp_Contrast,
                                                         hw::DXVA2_ProcAmp_Hue, hw::DXVA2_ProcAmp_Saturation};
  for (int i = 0; i < gpu_procamp_ranges; ++i) {
    d.procamp_ranges[i] = hw::DXVA2_ValueRange{};
    read_range(d.procamp_ranges[i], d.processor->GetProcAmpRange(procamp[i], &d.procamp_ranges[i]));
  }
  for (hw::DXVA2_ValueRange& r : d.filter_ranges) r = hw::DXVA2_ValueRange{};
  const std::uint32_t ops = d.processor_caps.VideoProcessorOperations;
  for (std::uint32_t p = hw::DXVA2_NoiseFilterLumaLevel; p <= hw::DXVA2_DetailFilterChromaRadius; ++p) {
    const bool noise = p < hw::DXVA2_DetailFilterLumaLevel;
    if (!(ops & (noise ? hw::DXVA2_VideoProcess_NoiseFilter : hw::DXVA2_VideoProcess_DetailFilter))) continue;
    read_range(d.filter_ranges[p], d.processor->GetFilterPropertyRange(p, &d.filter_ranges[p]));
  }
}

// The four render targets. A pool that is not whole gives back its surfaces and
// what it holds, and keeps count 0.
hw::hresult create_render_targets(gpu_decoder& d) {
  gpu_surface_pool& pool = d.render_target_pool;
  hw::hresult hr = hw::E_OUTOFMEMORY;
  if (gpu_pool_create(&d, &pool, gpu_render_targets)) {
    hr = d.processor_service->CreateSurface(d.processor_desc.SampleWidth, d.processor_desc.SampleHeight,
                                            gpu_render_targets - 1, d.processor_desc.Format, hw::D3DPOOL_DEFAULT, 0,
                                            hw::DXVA2_VideoProcessorRenderTarget, pool.surfaces, nullptr);
    for (std::uint32_t i = 0; hw::succeeded(hr) && i < gpu_render_targets; ++i)
      if (pool.surfaces[i] == nullptr) hr = hw::E_FAIL;
  }
  if (hw::failed(hr)) {
    // Surfaces, slots and semaphore go; the pool is never searched.
    gpu_pool_destroy(&d, &pool);
    pool.count = 0;
  }
  return hr;
}

}  // namespace

bool gpu_decoder_init_video_processor(gpu_decoder* d) {
  if (d == nullptr || d->decoder == nullptr || d->device_manager == nullptr) return false;
  d->processor_desc = d->video_desc;
  d->processor_desc.SampleFormat.value =
      (d->video_desc.SampleFormat.value & ~0xFFu) | hw::DXVA2_SampleFieldInterleavedOddFirst;
  hw::hresult hr = open_service(*d);
  if (hw::succeeded(hr)) {
    const hw::d3d_format input = choose_input_format(*d);
    if (input == 0) hr = hw::E_FAIL;
    d->processor_desc.Format = input;
  }
  if (hw::succeeded(hr)) hr = create_processor(*d);
  if (hw::succeeded(hr)) {
    read_ranges(*d);
    hr = create_render_targets(*d);
  }
  return hw::succeeded(hr);
}

bool gpu_processor_usable(const gpu_decoder& d) {
  return d.decoder != nullptr && d.processor != nullptr && d.render_target_pool.count == gpu_render_targets &&
         d.render_target_pool.slots != nullptr;
}

}  // namespace vl
