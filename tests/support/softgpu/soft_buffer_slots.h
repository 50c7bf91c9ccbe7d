// What the two soft devices share of a pass: the four compressed buffers, one
// per kind (picture parameters, matrices, slice control, bitstream) under the
// device's own buffer types, each handed out afresh with a guard band behind
// its size that a release checks; and the frame one pass runs in, from
// BeginFrame to EndFrame, with its record. The soft decoder (DXVA2) and the
// soft accelerator (DXVA1) keep their own protocols over them.
#pragma once

#include <cstdint>
#include <vector>

#include "support/softgpu/pass_record.h"

namespace vl::test::softgpu {

class soft_world;
class SoftSurface;

class soft_buffer_slots {
 public:
  static constexpr int count = 4;
  struct slot {
    std::vector<std::uint8_t> memory;  // the size and the guard band
    bool taken = false;
    // The device's mark between a release and an Execute: released since the
    // last Execute (decoder), or submitted since it was taken (accelerator).
    bool submitted = false;
    bool unusable = false;  // handed out with a null pointer or a size of 0
    std::uint32_t size() const;
  };

  // `types`: the device's buffer type of each kind; `recorded`: the type the
  // pass record names each kind by.
  soft_buffer_slots(const std::uint32_t (&types)[count], const std::uint32_t (&recorded)[count]);

  slot& operator[](int i) { return slots_[i]; }
  const slot& operator[](int i) const { return slots_[i]; }
  std::uint32_t type_of(int i) const { return types_[i]; }
  // The slot of the device's buffer `type`, or -1.
  int slot_of(std::uint32_t type) const;

  // The slot of a GetBuffer of `type`: -1, with a finding, for an unknown type
  // or one taken already; a finding too outside a frame.
  int slot_for_get(soft_world& w, std::uint32_t type, bool in_frame) const;
  // Hands slot i out afresh: `bytes` and the guard band, all the guard value.
  std::uint8_t* take(int i, std::uint32_t bytes);
  // The slot of a ReleaseBuffer of `type`, no longer taken: -1, with a
  // finding, when it is not taken; a finding when it was written past its size.
  int slot_for_release(soft_world& w, std::uint32_t type);
  // The first `size` bytes of slot i as the pass record keeps them.
  executed_buffer contents(int i, std::uint32_t size) const;

 private:
  std::uint32_t types_[count];
  std::uint32_t recorded_[count];
  slot slots_[count];
};

// One pass of a soft device: BeginFrame opens it on a target, every Execute
// adds its buffers, EndFrame hands it to the world.
struct soft_pass_frame {
  bool in_frame = false;
  bool broken = false;  // a call of the pass failed: the world does not decode it
  int last_target = -1;  // of the previous pass
  pass_record pass;
  int passes = 0;

  // Opens a pass on surface `index` once the device has accepted the call; a
  // picture's first pass must not target a surface still in use, while the
  // second field of a pair comes back to the surface of the first.
  void begin(soft_world& w, SoftSurface& target, int index);
  // Closes the pass and hands it to the world; `failed` when EndFrame failed.
  void end(soft_world& w, SoftSurface& target, bool failed);
};

}  // namespace vl::test::softgpu
