/*
 * Keeps a surface's samples in one block between two guard bands and lends them out as a staging
 * copy. LockRect fills a fresh buffer and UnlockRect frees it, so writes through the locked
 * pointer do not reach the surface. The calls must alternate, and the destructor reports a lock
 * still held or a damaged guard band.
 */
#include "support/softgpu/soft_surface.h"

#include <cstring>

namespace vl::test::softgpu {

SoftSurface::SoftSurface(soft_world& w, hw::d3d_format format, std::uint32_t width, std::uint32_t height,
                         std::int32_t pitch)
    : soft_object(w, "SoftSurface"), format_(format), width_(width), height_(height), pitch_(pitch) {
  // The whole block takes the guard value and the body is then cleared, which leaves the bands
  // marked. An NV12 surface with pitch 64 and height 32 has 48 rows, so its body is 3072 bytes.
  storage_.assign(static_cast<std::size_t>(pitch_) * rows() + 2 * surface_guard_bytes, surface_guard_value);
  std::memset(memory(), 0, static_cast<std::size_t>(pitch_) * rows());
}

SoftSurface::~SoftSurface() {
  if (!guards_intact()) world().finding("surface memory written outside its rows");
  std::lock_guard<std::mutex> hold(lock_mutex_);
  if (staging_) {
    world().finding("surface released while locked");
    delete[] staging_;
  }
}

std::uint32_t SoftSurface::rows() const {
  // Packed 4:2:2 keeps its chroma in the luma rows; the planar and
  // semi-planar 4:2:0 formats add half as many rows again.
  if (format_ == hw::make_fourcc('Y', 'U', 'Y', '2')) return height_;
  // An odd height rounds the chroma rows up: height 5 gives 5 + 3 = 8 rows.
  return height_ + (height_ + 1) / 2;
}

bool SoftSurface::guards_intact() const {
  const std::size_t body = static_cast<std::size_t>(pitch_) * rows();
  // Checks both bands in step: one starts at offset 0, the other directly after the body.
  for (std::size_t i = 0; i < surface_guard_bytes; ++i)
    if (storage_[i] != surface_guard_value || storage_[surface_guard_bytes + body + i] != surface_guard_value)
      return false;
  return true;
}

bool SoftSurface::locked() const {
  std::lock_guard<std::mutex> hold(lock_mutex_);
  return staging_ != nullptr;
}

hw::hresult SoftSurface::LockRect(hw::D3DLOCKED_RECT* locked, const hw::RECT* rect, std::uint32_t flags) {
  const fault f = world().faults.hit("SoftSurface::LockRect", faults_error | fault_bit(fault::null_pointer) |
                                                                 fault_bit(fault::zero_count) |
                                                                 fault_bit(fault::huge_count));
  if (locked == nullptr) {
    world().finding("LockRect without a result record");
    return hw::E_FAIL;
  }
  if (rect != nullptr) world().finding("LockRect of a part of the surface");
  if (!(flags & hw::D3DLOCK_READONLY)) world().finding("LockRect without D3DLOCK_READONLY");
  // Returned before a staging buffer exists, so a lock that fails this way must not be followed by
  // an unlock.
  if (f == fault::error) return hw::E_FAIL;
  std::lock_guard<std::mutex> hold(lock_mutex_);
  if (staging_) {
    world().finding("LockRect of a locked surface");
    return hw::E_FAIL;
  }
  const std::size_t bytes = static_cast<std::size_t>(pitch_) * rows();
  staging_ = new std::uint8_t[bytes];
  std::memcpy(staging_, memory(), bytes);
  // A null_pointer fault hides the buffer but does not undo the lock: S_OK was returned, so
  // UnlockRect is still due.
  locked->pBits = f == fault::null_pointer ? nullptr : staging_;
  locked->Pitch = f == fault::zero_count ? 0 : f == fault::huge_count ? 0x7FFFFFF0 : pitch_;
  return hw::S_OK;
}

hw::hresult SoftSurface::GetDesc(hw::D3DSURFACE_DESC* desc) {
  const fault f = world().faults.hit("SoftSurface::GetDesc",
                                     faults_error | fault_bit(fault::zero_count) | fault_bit(fault::huge_count));
  if (desc == nullptr) {
    world().finding("GetDesc without a result record");
    return hw::E_FAIL;
  }
  if (f == fault::error) return hw::E_FAIL;
  desc->Format = format_;
  // The faults falsify only the reported size; the surface keeps its real dimensions.
  desc->Width = f == fault::zero_count ? 0 : f == fault::huge_count ? 0x40000000 : width_;
  desc->Height = f == fault::zero_count ? 0 : f == fault::huge_count ? 0x40000000 : height_;
  desc->reserved = 0;
  return hw::S_OK;
}

hw::hresult SoftSurface::UnlockRect() {
  const fault f = world().faults.hit("SoftSurface::UnlockRect", faults_error);
  std::lock_guard<std::mutex> hold(lock_mutex_);
  if (staging_ == nullptr) {
    world().finding("UnlockRect of a surface not locked");
    return hw::E_FAIL;
  }
  delete[] staging_;
  staging_ = nullptr;
  // The buffer is already gone, so even an unlock reported as failed leaves the surface unlocked,
  // and a retry is a finding.
  return f == fault::error ? hw::E_FAIL : hw::S_OK;
}

}  // namespace vl::test::softgpu
