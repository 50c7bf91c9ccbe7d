// The software device's Direct3D 9 and DXVA2 objects besides the surfaces and
// the decoder: the Direct3D object of the "d3d9.dll" module (its adapter's
// vendor from the world's configuration) and its device, the device manager
// of the "dxva2.dll" module or of a host (a table of open device handles), and
// the decoder service (the world's tables of profiles, render-target formats
// and configurations; surfaces in the configured pitch). The manager answers
// the video-processor service (soft_processor.h) only when the world's
// configuration offers one.
#pragma once

#include <cstdint>
#include <cstring>
#include <set>
#include <vector>

#include "hwaccel/platform/host_system.h"
#include "hwaccel/platform/video_acceleration.h"
#include "support/softgpu/soft_world.h"

namespace vl::test::softgpu {

// The ways a service's list answer can fail.
inline constexpr unsigned list_faults =
    faults_error | fault_bit(fault::null_pointer) | fault_bit(fault::zero_count) | fault_bit(fault::huge_count);

// A task-memory list of `items` answered as the fault plan says: an error, a
// null list with the count, an empty count, or a count far beyond the list.
template <typename T>
hw::hresult soft_answer_list(fault f, const std::vector<T>& items, std::uint32_t* count, T** list) {
  if (count == nullptr || list == nullptr) return hw::E_FAIL;
  if (f == fault::error) return hw::E_FAIL;
  *count = static_cast<std::uint32_t>(items.size());
  *list = nullptr;
  if (f == fault::null_pointer) return hw::S_OK;
  if (!items.empty()) {
    *list = static_cast<T*>(hw::CoTaskMemAlloc(sizeof(T) * items.size()));
    std::memcpy(*list, items.data(), sizeof(T) * items.size());
  }
  if (f == fault::zero_count) *count = 0;
  if (f == fault::huge_count) *count = 0x7FFFFFFF;
  return hw::S_OK;
}

class SoftDevice final : public soft_object<hw::IDirect3DDevice9> {
 public:
  explicit SoftDevice(soft_world& w) : soft_object(w, "SoftDevice") {}

 private:
  ~SoftDevice() override = default;
};

class SoftDirect3D final : public soft_object<hw::IDirect3D9> {
 public:
  explicit SoftDirect3D(soft_world& w) : soft_object(w, "SoftDirect3D") {}
  hw::hresult GetAdapterIdentifier(std::uint32_t adapter, std::uint32_t flags,
                                   hw::D3DADAPTER_IDENTIFIER9* identifier) override;
  hw::hresult CreateDevice(std::uint32_t adapter, std::uint32_t device_type, hw::window_handle focus_window,
                           std::uint32_t behavior_flags, hw::D3DPRESENT_PARAMETERS* parameters,
                           hw::IDirect3DDevice9** device) override;

 private:
  ~SoftDirect3D() override = default;
};

class SoftDecoderService;
class SoftProcessorService;

class SoftDeviceManager final : public soft_object<hw::IDirect3DDeviceManager9> {
 public:
  // `reset_token`: the token ResetDevice must name (that of the module's
  // creation function; a host's manager takes any).
  SoftDeviceManager(soft_world& w, std::uint32_t reset_token);
  hw::hresult ResetDevice(hw::IDirect3DDevice9* device, std::uint32_t reset_token) override;
  hw::hresult OpenDeviceHandle(hw::device_handle* handle) override;
  hw::hresult CloseDeviceHandle(hw::device_handle handle) override;
  hw::hresult GetVideoService(hw::device_handle handle, const hw::guid& service_id, void** service) override;

  std::size_t open_handles() const { return handles_.size(); }
  hw::IDirect3DDevice9* device() const { return device_; }

 private:
  ~SoftDeviceManager() override;
  std::uint32_t token_;
  hw::IDirect3DDevice9* device_ = nullptr;  // one reference
  std::set<hw::device_handle> handles_;
  hw::device_handle next_ = 0x100;
  SoftDecoderService* service_ = nullptr;  // one reference, made on first request
  SoftProcessorService* processor_service_ = nullptr;  // likewise, when the world offers one
};

class SoftDecoderService final : public soft_object<hw::IDirectXVideoDecoderService> {
 public:
  explicit SoftDecoderService(soft_world& w) : soft_object(w, "SoftDecoderService") {}
  hw::hresult CreateSurface(std::uint32_t width, std::uint32_t height, std::uint32_t back_buffers,
                            hw::d3d_format format, std::uint32_t pool, std::uint32_t usage, std::uint32_t dxva_type,
                            hw::IDirect3DSurface9** surfaces, void* shared_handle) override;
  hw::hresult GetDecoderDeviceGuids(std::uint32_t* count, hw::guid** guids) override;
  hw::hresult GetDecoderRenderTargets(const hw::guid& device, std::uint32_t* count, hw::d3d_format** formats) override;
  hw::hresult GetDecoderConfigurations(const hw::guid& device, const hw::DXVA2_VideoDesc* description, void* reserved,
                                       std::uint32_t* count, hw::DXVA2_ConfigPictureDecode** configurations) override;
  hw::hresult CreateVideoDecoder(const hw::guid& device, const hw::DXVA2_VideoDesc* description,
                                 const hw::DXVA2_ConfigPictureDecode* configuration, hw::IDirect3DSurface9** surfaces,
                                 std::uint32_t surface_count, hw::IDirectXVideoDecoder** decoder) override;

 private:
  ~SoftDecoderService() override = default;
};

// The modules' entry points.
hw::IDirect3D9* soft_Direct3DCreate9(std::uint32_t sdk_version);
hw::hresult soft_DXVA2CreateDirect3DDeviceManager9(std::uint32_t* reset_token, hw::IDirect3DDeviceManager9** manager);

}  // namespace vl::test::softgpu
