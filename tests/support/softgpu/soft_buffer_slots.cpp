/*
 * Keeps the buffer and frame state that a device's calls move through. A slot goes from
 * slot_for_get to take, which fills the memory and its guard band with one value, and on to
 * slot_for_release, which looks for changed bytes in the band; contents copies bytes out for the
 * record. Misuse goes to the world as findings, while take and contents use their index unchecked.
 * soft_pass_frame::begin starts an empty record, and end remembers its target so that the next
 * begin can recognise a second field.
 */
#include "support/softgpu/soft_buffer_slots.h"

#include <algorithm>
#include <string>

#include "support/softgpu/soft_surface.h"
#include "support/softgpu/soft_world.h"

namespace vl::test::softgpu {
namespace {

constexpr std::size_t buffer_guard = 64;
constexpr std::uint8_t buffer_guard_value = 0x5A;

}  // namespace

// A slot never taken has empty memory and reports 0 instead of wrapping below zero; after a take
// of 4096 bytes it holds 4160 and reports 4096.
std::uint32_t soft_buffer_slots::slot::size() const {
  return memory.size() < buffer_guard ? 0 : static_cast<std::uint32_t>(memory.size() - buffer_guard);
}

soft_buffer_slots::soft_buffer_slots(const std::uint32_t (&types)[count], const std::uint32_t (&recorded)[count]) {
  std::copy(types, types + count, types_);
  std::copy(recorded, recorded + count, recorded_);
}

int soft_buffer_slots::slot_of(std::uint32_t type) const {
  const auto at = std::find(types_, types_ + count, type);
  return at == types_ + count ? -1 : static_cast<int>(at - types_);
}

int soft_buffer_slots::slot_for_get(soft_world& w, std::uint32_t type, bool in_frame) const {
  const int i = slot_of(type);
  if (i < 0) {
    w.finding("GetBuffer of type " + std::to_string(type));
    return -1;
  }
  if (!in_frame) w.finding("GetBuffer outside a frame");
  if (slots_[i].taken) {
    w.finding("GetBuffer of type " + std::to_string(type) + " taken already");
    return -1;
  }
  return i;
}

std::uint8_t* soft_buffer_slots::take(int i, std::uint32_t bytes) {
  slot& s = slots_[i];
  s.memory.assign(bytes + buffer_guard, buffer_guard_value);
  s.taken = true;
  s.submitted = false;
  s.unusable = false;
  return s.memory.data();
}

int soft_buffer_slots::slot_for_release(soft_world& w, std::uint32_t type) {
  const int i = slot_of(type);
  if (i < 0 || !slots_[i].taken) {
    w.finding("ReleaseBuffer of type " + std::to_string(type) + " not taken");
    return -1;
  }
  slot& s = slots_[i];
  if (std::any_of(s.memory.begin() + s.size(), s.memory.end(), [](std::uint8_t b) { return b != buffer_guard_value; }))
    w.finding("buffer of type " + std::to_string(type) + " written past its size");
  s.taken = false;
  return i;
}

executed_buffer soft_buffer_slots::contents(int i, std::uint32_t size) const {
  const std::vector<std::uint8_t>& m = slots_[i].memory;
  // Nothing bounds `size` here, so the caller must compare it with the slot's size() first.
  // Release leaves the memory in place, so a released slot can still be copied.
  return executed_buffer{recorded_[i], std::vector<std::uint8_t>(m.begin(), m.begin() + size)};
}

void soft_pass_frame::begin(soft_world& w, SoftSurface& target, int index) {
  // last_target starts at -1, so the first pass of a device cannot count as a second field.
  const bool second_field = target.first_field_only && index == last_target;
  w.check_first_pass_target(target, index, second_field);
  in_frame = true;
  broken = false;
  pass = pass_record{};
  pass.target = index;
}

void soft_pass_frame::end(soft_world& w, SoftSurface& target, bool failed) {
  in_frame = false;
  last_target = pass.target;
  ++passes;
  if (failed) broken = true;
  w.end_pass(pass, target, broken);
}

}  // namespace vl::test::softgpu
