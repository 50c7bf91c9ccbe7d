// NAL unit input: splits an Annex B byte stream, pushed in pieces of any size,
// into NAL units in a `nal_buffer`, removing the start codes and the emulation
// prevention bytes as it copies (one pass, a three-byte shift register).
//
// The unit being received is read..write of the main buffer. A start code that
// ends it, a hint, or a failed growth makes the push answer true and stop; the
// caller decodes the unit and pushes the rest of the piece again.
//
// Hints (only while a picture is open): the non-VCL-start hint when the first
// byte of an SEI, SPS, PPS, access unit delimiter or type-15 unit arrives; the
// slice-start hint when a type 1 or 5 unit reaches 256 bytes in this push. No
// hint is raised while an early-started slice is pending.
//
// Threading: under the decoder core's lock, on the host's thread.
#pragma once

#include <cstdint>

#include "decoder/nal_buffer.h"
#include "platform/block_allocator.h"

namespace vl {

struct decoder_state;

inline constexpr std::uint32_t nal_split_max_chunk = 65536;
inline constexpr std::uint32_t nal_slice_hint_bytes = 256;

struct nal_split_input {
  nal_buffer* main;
  nal_buffer* escaped;  // null unless the escaped copy is kept
  block_allocator mem;
  std::uint64_t min_capacity;  // the first block holds at least this (and 262,144 bytes)
  int picture_open;            // hints are raised only while a picture is open
  int partial_slice_pending;   // an early-started slice waits for its rest: no new hint
  // Called before a buffer grows, so that no worker reads data that moves; may be null.
  void (*wait_idle)(void* owner);
  void* owner;
};

// Takes bytes from `data` into the unit being received. Answers true when a unit
// is complete (start code found), a hint is set, or a growth failed (the bytes
// so far are delivered as a unit, moved to the buffer's base); else 0. The
// count taken, including a start code that ended the unit, goes to `consumed`.
// When a buffer has no block and none can be allocated, nothing is consumed
// and the answer is false.
[[nodiscard]] bool nal_split_bytes(nal_split_input& in, const std::uint8_t* data, std::uint32_t length, std::uint32_t* consumed);

// The decoder core's push slot: the current buffers, the core's smallest input
// size and picture state. Answers true at once, taking nothing, while the start of
// a picture is postponed.
[[nodiscard]] bool nal_split_push(decoder_state& s, const std::uint8_t* bytes, std::uint32_t length, std::uint32_t* consumed);

// Discards the unit being received (write back to read) in `b`. A unit that was
// reported early by the slice-start hint is incomplete: the rest of it, up to
// the next start code, is skipped as it arrives instead of being split as a
// unit of its own.
void nal_unit_discard_in(nal_buffer& b);

}  // namespace vl
