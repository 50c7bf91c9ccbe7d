/*
 * Builds the chain a caller walks to reach video decoding: the entry points make the Direct3D
 * object or the device manager, the manager hands out a service for an open device handle, and the
 * decoder service makes surfaces and decoders. The interface methods consult the world's fault
 * plan before they look at their arguments, so a planned fault is counted even for a bad call.
 * Misuse is recorded as a finding in the world; some findings go with a failure, others let the
 * call carry on. Configuration, fault plan and findings are shared through the one world the
 * objects are created with.
 */
#include "support/softgpu/soft_device.h"

#include <cstring>
#include <string>

#include "hwaccel/platform/host_system.h"
#include "support/softgpu/soft_decoder.h"
#include "support/softgpu/soft_processor.h"
#include "support/softgpu/soft_surface.h"

namespace vl::test::softgpu {
namespace {

// Written to the caller and given to the manager made in the same call, so that ResetDevice can
// compare the two. It must stay nonzero, because a manager holding token 0 skips the comparison.
constexpr std::uint32_t module_reset_token = 0x5EED;

}  // namespace

hw::hresult SoftDirect3D::GetAdapterIdentifier(std::uint32_t adapter, std::uint32_t flags,
                                               hw::D3DADAPTER_IDENTIFIER9* identifier) {
  const fault f = world().faults.hit("SoftDirect3D::GetAdapterIdentifier", faults_error);
  // A wrong adapter or flag does not fail the call; the finding is its only trace.
  if (adapter != 0 || flags != 0) world().finding("GetAdapterIdentifier of adapter " + std::to_string(adapter));
  if (identifier == nullptr || f == fault::error) return hw::E_FAIL;
  // Clears the caller's record first, so that the fields other than VendorId read as zero and not
  // as leftover memory.
  std::memset(identifier, 0, sizeof *identifier);
  identifier->VendorId = world().config.vendor_id;
  return hw::S_OK;
}

hw::hresult SoftDirect3D::CreateDevice(std::uint32_t adapter, std::uint32_t device_type, hw::window_handle focus_window,
                                       std::uint32_t behavior_flags, hw::D3DPRESENT_PARAMETERS* parameters,
                                       hw::IDirect3DDevice9** device) {
  const fault f = world().faults.hit("SoftDirect3D::CreateDevice", faults_error | fault_bit(fault::null_pointer));
  if (parameters == nullptr || device == nullptr) {
    world().finding("CreateDevice without parameters or result");
    return hw::E_FAIL;
  }
  // Recorded before the fault is applied, so an attempt that the plan makes fail is listed too.
  world().own.devices.push_back({adapter, device_type, behavior_flags, focus_window, *parameters});
  // An error leaves *device unwritten. A null_pointer fault instead returns S_OK with a null
  // device, which a caller notices only if it checks the pointer as well as the result.
  if (f == fault::error) return hw::E_FAIL;
  *device = f == fault::null_pointer ? nullptr : new SoftDevice(world());
  return hw::S_OK;
}

SoftDeviceManager::SoftDeviceManager(soft_world& w, std::uint32_t reset_token)
    : soft_object(w, "SoftDeviceManager"), token_(reset_token) {}

// Gives back only the manager's own references. A service obtained through GetVideoService carries
// a further reference that belongs to the caller, so it can outlive the manager.
SoftDeviceManager::~SoftDeviceManager() {
  if (!handles_.empty()) world().finding("device manager released with open device handles");
  if (device_) device_->Release();
  if (service_) service_->Release();
  if (processor_service_) processor_service_->Release();
}

hw::hresult SoftDeviceManager::ResetDevice(hw::IDirect3DDevice9* device, std::uint32_t reset_token) {
  const fault f = world().faults.hit("SoftDeviceManager::ResetDevice", faults_error);
  if (device == nullptr) world().finding("ResetDevice without a device");
  // A mismatch is reported but does not stop the reset: with token 0x5EED, passing 0x5EEE records
  // a finding and still installs the device.
  if (token_ != 0 && reset_token != token_) world().finding("ResetDevice with another reset token");
  if (f == fault::error || device == nullptr) return hw::E_FAIL;
  // The new reference is taken before the old one is dropped. If the same device is set again, the
  // reverse order could destroy it in between.
  device->AddRef();
  if (device_) device_->Release();
  device_ = device;
  return hw::S_OK;
}

hw::hresult SoftDeviceManager::OpenDeviceHandle(hw::device_handle* handle) {
  const fault f = world().faults.hit("SoftDeviceManager::OpenDeviceHandle", faults_error);
  if (handle == nullptr || f == fault::error) return hw::E_FAIL;
  *handle = next_++;
  // Values count up from 0x100 and are not reused after closing: the first two handles are 0x100
  // and 0x101, so a stale handle is recognised as not open.
  handles_.insert(*handle);
  return hw::S_OK;
}

hw::hresult SoftDeviceManager::CloseDeviceHandle(hw::device_handle handle) {
  const fault f = world().faults.hit("SoftDeviceManager::CloseDeviceHandle", faults_error);
  if (handles_.erase(handle) == 0) {
    world().finding("CloseDeviceHandle of a handle not open");
    return hw::E_FAIL;
  }
  // The handle is already erased here, so a close that the plan makes fail has still closed it,
  // and closing it again is a finding.
  return f == fault::error ? hw::E_FAIL : hw::S_OK;
}

hw::hresult SoftDeviceManager::GetVideoService(hw::device_handle handle, const hw::guid& service_id, void** service) {
  const fault f = world().faults.hit("SoftDeviceManager::GetVideoService", faults_error | fault_bit(fault::null_pointer));
  if (service == nullptr) return hw::E_FAIL;
  if (!handles_.count(handle)) {
    world().finding("GetVideoService with a handle not open");
    return hw::E_FAIL;
  }
  if (f == fault::error) return hw::E_FAIL;
  // The id selects one of two services. Any other id fails, and so does the processor id when the
  // configuration offers no processor, without a finding in either case.
  const bool processor = hw::guid_bytes_equal(service_id, hw::IID_IDirectXVideoProcessorService);
  if (processor && !world().config.processor.offered) return hw::E_FAIL;
  if (!processor && !hw::guid_bytes_equal(service_id, hw::IID_IDirectXVideoDecoderService)) return hw::E_FAIL;
  // Decided before a service is made, so this outcome neither creates one nor changes a reference
  // count.
  if (f == fault::null_pointer) {
    *service = nullptr;
    return hw::S_OK;
  }
  if (processor) {
    // Made on the first request and kept, so later requests reach the same object and add to the
    // same recorded queries and targets.
    if (processor_service_ == nullptr) processor_service_ = new SoftProcessorService(world());
    processor_service_->AddRef();
    *service = static_cast<hw::IDirectXVideoProcessorService*>(processor_service_);
    return hw::S_OK;
  }
  if (service_ == nullptr) service_ = new SoftDecoderService(world());
  // Adds the reference the caller must release, next to the one the manager keeps. The cast to the
  // interface comes before the conversion to void*, because the caller reads the pointer back as
  // that interface.
  service_->AddRef();
  *service = static_cast<hw::IDirectXVideoDecoderService*>(service_);
  return hw::S_OK;
}

hw::hresult SoftDecoderService::CreateSurface(std::uint32_t width, std::uint32_t height, std::uint32_t back_buffers,
                                              hw::d3d_format format, std::uint32_t pool, std::uint32_t usage,
                                              std::uint32_t dxva_type, hw::IDirect3DSurface9** surfaces,
                                              void* shared_handle) {
  const fault f = world().faults.hit("SoftDecoderService::CreateSurface", faults_error | fault_bit(fault::null_pointer));
  if (surfaces == nullptr) return hw::E_FAIL;
  if (pool != hw::D3DPOOL_DEFAULT || usage != 0 || shared_handle != nullptr)
    world().finding("CreateSurface with a pool, usage or shared handle");
  if (dxva_type != hw::DXVA2_VideoDecoderRenderTarget) world().finding("CreateSurface of a processor target");
  bool listed = false;
  for (hw::d3d_format t : world().config.render_targets) listed |= t == format;
  if (!listed) world().finding("CreateSurface in a format the service does not offer");
  // Sides must be multiples of 16: 1920 x 1088 passes, while 1920 x 1080 is a finding because 1080
  // % 16 is 8. Misalignment is only reported; a zero side or one above 4096 also fails the call
  // below.
  if (width == 0 || height == 0 || width % 16 || height % 16 || width > 4096 || height > 4096)
    world().finding("CreateSurface of " + std::to_string(width) + " x " + std::to_string(height));
  // back_buffers counts the surfaces after the first, so back_buffers + 1 are made. With
  // max_surfaces 4, a value of 3 yields four surfaces and 4 is refused, which also bounds the
  // loop.
  if (f == fault::error || back_buffers >= world().config.max_surfaces || width == 0 || height == 0 || width > 4096 ||
      height > 4096)
    return hw::E_FAIL;
  const std::int32_t pitch = world().config.pitch_for(width);
  // The caller's array needs back_buffers + 1 entries. A null_pointer fault spoils only the last:
  // with back_buffers 2, entries 0 and 1 are real surfaces to release and entry 2 is null, under
  // S_OK.
  for (std::uint32_t i = 0; i <= back_buffers; ++i)
    surfaces[i] = f == fault::null_pointer && i == back_buffers ? nullptr
                                                                : new SoftSurface(world(), format, width, height, pitch);
  return hw::S_OK;
}

hw::hresult SoftDecoderService::GetDecoderDeviceGuids(std::uint32_t* count, hw::guid** guids) {
  const fault f = world().faults.hit("SoftDecoderService::GetDecoderDeviceGuids", list_faults);
  // The caller receives a task-memory copy to free. A zero_count fault still allocates the list,
  // so freeing must depend on the pointer and not on the count.
  return soft_answer_list(f, world().config.decoder_guids, count, guids);
}

hw::hresult SoftDecoderService::GetDecoderRenderTargets(const hw::guid& device, std::uint32_t* count,
                                                        hw::d3d_format** formats) {
  const fault f = world().faults.hit("SoftDecoderService::GetDecoderRenderTargets", list_faults);
  bool known = false;
  for (const hw::guid& g : world().config.decoder_guids) known |= hw::guid_bytes_equal(g, device);
  // An unlisted profile is only reported; the same format table is answered for every profile.
  if (!known) world().finding("GetDecoderRenderTargets of a profile the service does not list");
  return soft_answer_list(f, world().config.render_targets, count, formats);
}

hw::hresult SoftDecoderService::GetDecoderConfigurations(const hw::guid& device, const hw::DXVA2_VideoDesc* description,
                                                         void* reserved, std::uint32_t* count,
                                                         hw::DXVA2_ConfigPictureDecode** configurations) {
  const fault f = world().faults.hit("SoftDecoderService::GetDecoderConfigurations", list_faults);
  if (description == nullptr || reserved != nullptr) world().finding("GetDecoderConfigurations arguments");
  (void)device;
  std::vector<hw::DXVA2_ConfigPictureDecode> configs;
  // One entry per configured value, in table order: values 1 and 2 give two entries that differ in
  // ConfigBitstreamRaw alone.
  for (std::uint32_t raw : world().config.config_bitstream_raw) {
    hw::DXVA2_ConfigPictureDecode c{};
    c.guidConfigBitstreamEncryption = hw::DXVA_NoEncrypt;
    c.guidConfigMBcontrolEncryption = hw::DXVA_NoEncrypt;
    c.guidConfigResidDiffEncryption = hw::DXVA_NoEncrypt;
    c.ConfigBitstreamRaw = raw;
    configs.push_back(c);
  }
  return soft_answer_list(f, configs, count, configurations);
}

hw::hresult SoftDecoderService::CreateVideoDecoder(const hw::guid& device, const hw::DXVA2_VideoDesc* description,
                                                   const hw::DXVA2_ConfigPictureDecode* configuration,
                                                   hw::IDirect3DSurface9** surfaces, std::uint32_t surface_count,
                                                   hw::IDirectXVideoDecoder** decoder) {
  const fault f = world().faults.hit("SoftDecoderService::CreateVideoDecoder", faults_error | fault_bit(fault::null_pointer));
  if (description == nullptr || configuration == nullptr || surfaces == nullptr || decoder == nullptr ||
      surface_count == 0) {
    world().finding("CreateVideoDecoder arguments");
    return hw::E_FAIL;
  }
  // Catches a caller that passes on the null last entry of a faulted CreateSurface. It runs before
  // the planned error is returned, so the finding is not hidden by it.
  for (std::uint32_t i = 0; i < surface_count; ++i)
    if (surfaces[i] == nullptr) {
      world().finding("CreateVideoDecoder with a null surface");
      return hw::E_FAIL;
    }
  if (f == fault::error) return hw::E_FAIL;
  *decoder = f == fault::null_pointer ? nullptr
                                      : new SoftDecoder(world(), device, *description, *configuration, surfaces,
                                                        surface_count);
  return hw::S_OK;
}

hw::IDirect3D9* soft_Direct3DCreate9(std::uint32_t sdk_version) {
  soft_world* w = current_soft_world();
  // Without a current world there is nowhere to record the call, so it just yields null.
  if (w == nullptr) return nullptr;
  w->own.sdk_versions.push_back(sdk_version);
  if (w->faults.hit("Direct3DCreate9", fault_bit(fault::null_pointer)) == fault::null_pointer) return nullptr;
  return new SoftDirect3D(*w);
}

hw::hresult soft_DXVA2CreateDirect3DDeviceManager9(std::uint32_t* reset_token, hw::IDirect3DDeviceManager9** manager) {
  soft_world* w = current_soft_world();
  if (w == nullptr || reset_token == nullptr || manager == nullptr) return hw::E_FAIL;
  const fault f = w->faults.hit("DXVA2CreateDirect3DDeviceManager9", faults_error | fault_bit(fault::null_pointer));
  // An error leaves both results unwritten, whereas a null_pointer fault writes the token and
  // returns S_OK with a null manager.
  if (f == fault::error) return hw::E_FAIL;
  *reset_token = module_reset_token;
  *manager = f == fault::null_pointer ? nullptr : new SoftDeviceManager(*w, module_reset_token);
  return hw::S_OK;
}

}  // namespace vl::test::softgpu
