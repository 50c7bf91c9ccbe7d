// A surface of the software device: a format, a size and a pitch, its memory
// with guard bytes on both sides. LockRect hands out a staging copy of the
// memory that UnlockRect frees, so a read after the unlock is caught by
// AddressSanitizer; a second lock without an unlock is refused.
//
// The verifying decoder writes the decoded samples (NV12) through `memory`
// and records there which picture the surface holds.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "hwaccel/platform/direct3d9.h"
#include "support/softgpu/soft_world.h"

namespace vl::test::softgpu {

inline constexpr std::size_t surface_guard_bytes = 64;
inline constexpr std::uint8_t surface_guard_value = 0xA5;

class SoftSurface final : public soft_object<hw::IDirect3DSurface9> {
 public:
  SoftSurface(soft_world& w, hw::d3d_format format, std::uint32_t width, std::uint32_t height, std::int32_t pitch);

  hw::hresult LockRect(hw::D3DLOCKED_RECT* locked, const hw::RECT* rect, std::uint32_t flags) override;
  hw::hresult GetDesc(hw::D3DSURFACE_DESC* desc) override;
  hw::hresult UnlockRect() override;

  hw::d3d_format format() const { return format_; }
  std::uint32_t width() const { return width_; }
  std::uint32_t height() const { return height_; }
  std::int32_t pitch() const { return pitch_; }
  // Rows of the memory: height, and half of it again for the chroma of NV12
  // and YV12 (YV12's two chroma planes at half the pitch); height for YUY2.
  std::uint32_t rows() const;
  std::uint8_t* memory() { return storage_.data() + surface_guard_bytes; }
  const std::uint8_t* memory() const { return storage_.data() + surface_guard_bytes; }
  bool guards_intact() const;
  bool locked() const;

  // What the verifying decoder wrote last: the picture (reference run index),
  // -1 when nothing or garbage.
  int picture = -1;
  bool first_field_only = false;  // a field of a pair was written, the other not yet

 private:
  ~SoftSurface() override;
  hw::d3d_format format_;
  std::uint32_t width_, height_;
  std::int32_t pitch_;
  std::vector<std::uint8_t> storage_;
  mutable std::mutex lock_mutex_;
  std::uint8_t* staging_ = nullptr;
};

}  // namespace vl::test::softgpu
