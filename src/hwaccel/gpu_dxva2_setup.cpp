// DXVA2 set-up: the device manager (the host's, or a device and manager of the
// decoder's own on a hidden window), the decoder service, the render-target
// format and configuration for the decoding profile, the decoder surfaces and
// the IDirectXVideoDecoder.
//
// One status carries through the steps; a step runs only while it is a
// success. Nothing made here is released here: destroy undoes a partial
// set-up. Every list the service answers is checked before it is walked and
// freed once, whatever happened.
#include <cstring>

#include "hwaccel/gpu_dxva2_setup.h"
#include "hwaccel/gpu_service_list.h"
#include "hwaccel/gpu_video_processor.h"

namespace vl {
namespace {

hw::DXVA2_VideoDesc decoder_description(const gpu_decoder& d) {
  hw::DXVA2_VideoDesc v{};
  v.SampleWidth = d.width;
  v.SampleHeight = d.height;
  // Progressive frame, MPEG-2 chroma siting, 0-255, BT.709 matrix, dim
  // lighting, BT.709 primaries and transfer function.
  v.SampleFormat = hw::make_extended_format(2, 5, 1, 1, 3, 2, 5);
  v.Format = hw::D3DFMT_NV12;
  v.InputSampleFreq = {30000, 1001};
  v.OutputFrameFreq = {30000, 1001};
  return v;
}

// Walks the render-target formats of `device` for an "NV12" or "IMC3" one with
// a configuration of raw short slice data. Answers true when one was taken.
bool choose_configuration(gpu_decoder& d, const hw::guid& device) {
  gpu_service_list<hw::d3d_format> formats;
  if (hw::failed(d.decoder_service->GetDecoderRenderTargets(device, &formats.count, &formats.items)) ||
      !formats.usable())
    return false;
  for (std::uint32_t f = 0; f < formats.count; ++f) {
    const hw::d3d_format format = formats.items[f];
    if (format != hw::D3DFMT_NV12 && format != hw::D3DFMT_IMC3) continue;
    d.video_desc.Format = format;
    gpu_service_list<hw::DXVA2_ConfigPictureDecode> configs;
    const hw::hresult hr =
        d.decoder_service->GetDecoderConfigurations(device, &d.video_desc, nullptr, &configs.count, &configs.items);
    if (hw::failed(hr) || !configs.usable()) continue;
    for (std::uint32_t c = 0; c < configs.count; ++c) {
      if (configs.items[c].ConfigBitstreamRaw == hw::config_bitstream_raw_short) {
        std::memcpy(&d.config, &configs.items[c], sizeof d.config);
        return true;
      }
    }
  }
  return false;
}

hw::hresult choose_profile(gpu_decoder& d) {
  gpu_service_list<hw::guid> guids;
  hw::hresult hr = d.decoder_service->GetDecoderDeviceGuids(&guids.count, &guids.items);
  if (hw::failed(hr)) return hr;
  if (!guids.usable()) return hw::E_FAIL;
  for (std::uint32_t g = 0; g < guids.count; ++g) {
    if (!gpu_guid_equal(&guids.items[g], &d.decoder_guid)) continue;
    if (choose_configuration(d, guids.items[g])) return hw::S_OK;
  }
  return hw::E_FAIL;
}

hw::hresult create_surfaces_and_decoder(gpu_decoder& d) {
  const std::uint32_t n = d.surface_count;
  if (!gpu_pool_create(&d, &d.decoder_pool, n)) return hw::E_OUTOFMEMORY;
  hw::hresult hr = d.decoder_service->CreateSurface(d.width, d.height, n - 1, d.video_desc.Format, hw::D3DPOOL_DEFAULT,
                                                    0, hw::DXVA2_VideoDecoderRenderTarget, d.decoder_pool.surfaces,
                                                    nullptr);
  if (hw::failed(hr)) return hr;
  for (std::uint32_t i = 0; i < n; ++i)
    if (d.decoder_pool.surfaces[i] == nullptr) return hw::E_FAIL;
  hw::IDirectXVideoDecoder* decoder = nullptr;
  hr = d.decoder_service->CreateVideoDecoder(d.decoder_guid, &d.video_desc, &d.config, d.decoder_pool.surfaces, n,
                                             &decoder);
  if (hw::failed(hr)) return hr;
  if (decoder == nullptr) return hw::E_FAIL;
  d.decoder = decoder;
  return hw::S_OK;
}

}  // namespace

bool gpu_create_hidden_window(gpu_decoder* d) {
  hw::WNDCLASSA wc{};
  wc.style = 0;
  wc.lpfnWndProc = hw::DefWindowProcA;
  wc.hInstance = hw::GetModuleHandleA(nullptr);
  wc.hCursor = hw::LoadCursorA(nullptr, hw::IDC_ARROW);
  wc.lpszClassName = gpu_window_class_name;
  // A class that an earlier own-device set-up of this process registered
  // counts as registered.
  if (hw::RegisterClassA(&wc) == 0 && hw::GetLastError() != hw::ERROR_CLASS_ALREADY_EXISTS) return false;
  d->hidden_window = hw::CreateWindowExA(0, gpu_window_class_name, gpu_window_class_name, hw::WS_OVERLAPPEDWINDOW,
                                         hw::CW_USEDEFAULT, hw::CW_USEDEFAULT, hw::CW_USEDEFAULT, hw::CW_USEDEFAULT,
                                         nullptr, nullptr, wc.hInstance, nullptr);
  return d->hidden_window != nullptr;
}

bool gpu_create_d3d9_device(gpu_decoder* d) {
  d->d3d9_module = hw::LoadLibraryA("d3d9.dll");
  if (d->d3d9_module == nullptr) return false;
  auto create = reinterpret_cast<hw::Direct3DCreate9_fn>(hw::GetProcAddress(d->d3d9_module, "Direct3DCreate9"));
  if (create == nullptr) return false;
  d->d3d = create(hw::D3D_SDK_VERSION);
  if (d->d3d == nullptr) return false;

  hw::D3DPRESENT_PARAMETERS pp{};
  pp.BackBufferFormat = hw::D3DFMT_X8R8G8B8;
  pp.BackBufferCount = 1;
  pp.SwapEffect = hw::D3DSWAPEFFECT_DISCARD;
  pp.hDeviceWindow = d->hidden_window;
  pp.Windowed = 1;
  pp.Flags = hw::D3DPRESENTFLAG_VIDEO;
  pp.PresentationInterval = hw::D3DPRESENT_INTERVAL_ONE;
  hw::IDirect3DDevice9* device = nullptr;
  d->d3d->CreateDevice(hw::D3DADAPTER_DEFAULT, hw::D3DDEVTYPE_HAL, d->hidden_window,
                       hw::D3DCREATE_HARDWARE_VERTEXPROCESSING | hw::D3DCREATE_MULTITHREADED, &pp, &device);
  d->own_device = device;
  if (device == nullptr) return false;

  d->dxva2_module = hw::LoadLibraryA("dxva2.dll");
  if (d->dxva2_module == nullptr) return false;
  auto create_manager = reinterpret_cast<hw::DXVA2CreateDirect3DDeviceManager9_fn>(
      hw::GetProcAddress(d->dxva2_module, "DXVA2CreateDirect3DDeviceManager9"));
  if (create_manager == nullptr) return false;
  std::uint32_t reset_token = 0;
  hw::IDirect3DDeviceManager9* manager = nullptr;
  create_manager(&reset_token, &manager);
  d->device_manager = manager;
  if (manager == nullptr) return false;
  return hw::succeeded(manager->ResetDevice(device, reset_token));
}

bool gpu_decoder_init_dxva2(gpu_decoder* d) {
  hw::hresult hr = hw::S_OK;
  d->video_desc = decoder_description(*d);
  if (d->device_manager == nullptr) {
    if (!gpu_create_hidden_window(d) || !gpu_create_d3d9_device(d)) hr = hw::E_FAIL;
  }
  if (hw::succeeded(hr)) {
    hw::device_handle handle = hw::invalid_device_handle;
    hr = d->device_manager->OpenDeviceHandle(&handle);
    if (hw::succeeded(hr)) d->device_handle = handle;
  }
  if (hw::succeeded(hr)) {
    void* service = nullptr;
    hr = d->device_manager->GetVideoService(d->device_handle, hw::IID_IDirectXVideoDecoderService, &service);
    if (hw::succeeded(hr)) {
      d->decoder_service = static_cast<hw::IDirectXVideoDecoderService*>(service);
      if (service == nullptr) hr = hw::E_FAIL;
    }
  }
  if (hw::succeeded(hr)) hr = choose_profile(*d);
  if (hw::succeeded(hr)) hr = create_surfaces_and_decoder(*d);
  // Without a processor the decoder still decodes; its output is then
  // handed out as decoded.
  if (hw::succeeded(hr)) static_cast<void>(gpu_decoder_init_video_processor(d));
  return hw::succeeded(hr);
}

}  // namespace vl
