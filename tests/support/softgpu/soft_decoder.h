// The decoder of the software device. It hands out one compressed buffer per
// type (0, 4, 5, 6) with the configured sizes, logs every call, and checks the
// protocol a pass must keep:
// - BeginFrame only outside a frame, on one of its own surfaces; a picture's
//   first pass never on a surface whose picture is still in use (the world's
//   `surface_in_use`), its second field only on the surface of the first;
// - each buffer type taken at most once until it is released, and released
//   before Execute; GetBuffer, ReleaseBuffer and Execute only inside a frame;
// - every Execute description names a buffer released since the last
//   Execute, once, with DataSize at most its size and every other member 0;
// - EndFrame inside a frame, with no buffer still taken.
// Each pass is recorded (target, the buffers of each Execute) and handed to
// the world's `on_pass` at EndFrame, unless a call of the pass failed.
#pragma once

#include <cstdint>
#include <vector>

#include "hwaccel/platform/video_acceleration.h"
#include "support/softgpu/soft_buffer_slots.h"
#include "support/softgpu/soft_world.h"

namespace vl::test::softgpu {

class SoftSurface;

class SoftDecoder final : public soft_object<hw::IDirectXVideoDecoder> {
 public:
  SoftDecoder(soft_world& w, const hw::guid& device, const hw::DXVA2_VideoDesc& description,
              const hw::DXVA2_ConfigPictureDecode& configuration, hw::IDirect3DSurface9** surfaces,
              std::uint32_t count);

  hw::hresult BeginFrame(hw::IDirect3DSurface9* target, void* private_data) override;
  hw::hresult GetBuffer(std::uint32_t type, void** buffer, std::uint32_t* size) override;
  hw::hresult ReleaseBuffer(std::uint32_t type) override;
  hw::hresult Execute(const hw::DXVA2_DecodeExecuteParams* parameters) override;
  hw::hresult EndFrame(void* handle_complete) override;

  const hw::DXVA2_VideoDesc& description() const { return description_; }
  const hw::DXVA2_ConfigPictureDecode& configuration() const { return configuration_; }
  const hw::guid& device() const { return device_; }
  std::uint32_t surface_count() const { return static_cast<std::uint32_t>(surfaces_.size()); }
  SoftSurface* surface(std::uint32_t i) const { return surfaces_[i]; }
  int surface_index(const hw::IDirect3DSurface9* s) const;
  int passes() const { return frame_.passes; }

 private:
  ~SoftDecoder() override;

  hw::guid device_;
  hw::DXVA2_VideoDesc description_;
  hw::DXVA2_ConfigPictureDecode configuration_;
  std::vector<SoftSurface*> surfaces_;  // one reference each
  // `submitted`: released since the last Execute. The sizes are the world's
  // when the decoder was made.
  soft_buffer_slots buffers_;
  std::uint32_t buffer_bytes_[soft_buffer_slots::count];
  soft_pass_frame frame_;
};

}  // namespace vl::test::softgpu
