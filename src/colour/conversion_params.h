// The record every picture driver takes, and the driver table that selects a
// driver by (variant, source kind, destination, mode).
#pragma once

#include <cstddef>
#include <cstdint>

#include "colour/colour_formats.h"

namespace vl::detail {

// Filled by colour_converter_convert for one conversion (a strip worker gets a
// copy of its own). Drivers only read it. Row r of a plane is at the plane
// pointer plus r times its signed stride; strides count bytes.
struct conversion_params {
  const std::uint8_t* src_y;  // source luma, row 0
  const std::uint8_t* src_u;  // chroma plane for the destination's first chroma position
  const std::uint8_t* src_v;  // the other chroma plane
  std::uint8_t* dst_plane[3];
  std::int32_t width;   // source width, pixels
  std::int32_t height;  // source height (or a strip's), rows
  std::int32_t src_stride_y;
  std::int32_t src_stride_u;  // stride of the plane in src_u
  std::int32_t src_stride_v;  // stride of the plane in src_v
  std::int32_t dst_stride[3];
  std::uint32_t field_select;  // 1: mode 2 keeps the other field
  // Scratch rows `scratch_pitch` bytes apart (at least |src_stride_y|):
  // scratch_row[k] at k pitches, scratch_wide_row[k] at 3 + 4k pitches, each
  // four pitches long. The pitch is a multiple of 16, so every row is 16-byte
  // aligned.
  std::uint8_t* scratch_row[3];
  std::uint8_t* scratch_wide_row[13];
  std::uint32_t reserved;
  std::uint32_t dst_bits_per_pixel;
  std::uint8_t src_bit_depth;  // 8, or 9 to 12 (samples in 16-bit little-endian words)
  std::uint8_t dst_bit_depth;
};

// Converts `height` rows of `width` pixels as the record describes.
using picture_driver = void (*)(const conversion_params*);

inline constexpr int cc_slots_per_kind = destination_format_count * cc_mode_count;  // 161
inline constexpr int cc_slots_per_variant = 2 * cc_slots_per_kind;                   // 322
inline constexpr int cc_driver_slot_count = cc_variant_count * cc_slots_per_variant; // 1288

constexpr int cc_driver_slot(int variant, int kind, int dest, int mode) {
  return variant * cc_slots_per_variant + kind * cc_slots_per_kind + dest * cc_mode_count + mode;
}

// Every slot holds a driver (the generated table asserts it); the front end
// still refuses a conversion that would reach a null slot.
extern const picture_driver cc_driver_table[cc_driver_slot_count];

// Rows of a scratch buffer: 3 narrow and 13 wide (4 pitches each).
inline constexpr std::size_t cc_scratch_rows_main = 3 + 13 * 4;    // 55
inline constexpr std::size_t cc_scratch_rows_worker = 3 + 12 * 4;  // 51

}  // namespace vl::detail
