// The record every picture driver takes, and the driver table that selects a
// driver by (variant, source kind, destination, mode).
#pragma once

#include <cstddef>
#include <cstdint>

#include "colour/colour_formats.h"

namespace vl::detail {

// A scratch buffer: the narrow rows, then the wide rows of four pitches each.
// A strip worker's own buffer holds one wide row fewer: no strip driver uses
// the last one, which stays the caller's.
inline constexpr int cc_scratch_narrow_rows = 3;
inline constexpr int cc_scratch_wide_rows = 13;
inline constexpr int cc_scratch_wide_rows_worker = cc_scratch_wide_rows - 1;
inline constexpr int cc_pitches_per_wide_row = 4;
inline constexpr std::size_t cc_scratch_rows_main =
    cc_scratch_narrow_rows + cc_scratch_wide_rows * cc_pitches_per_wide_row;  // 55
inline constexpr std::size_t cc_scratch_rows_worker =
    cc_scratch_narrow_rows + cc_scratch_wide_rows_worker * cc_pitches_per_wide_row;  // 51

// Where narrow row k and wide row k start in a buffer of pitch `pitch`, in
// bytes: k pitches, and 3 + 4k pitches.
constexpr std::size_t cc_narrow_row_offset(int k, std::size_t pitch) { return static_cast<std::size_t>(k) * pitch; }
constexpr std::size_t cc_wide_row_offset(int k, std::size_t pitch) {
  return static_cast<std::size_t>(cc_scratch_narrow_rows + cc_pitches_per_wide_row * k) * pitch;
}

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
  // Scratch rows `scratch_pitch` bytes apart (at least |src_stride_y|), at
  // the offsets above. The pitch is a multiple of 16, so every row is 16-byte
  // aligned.
  std::uint8_t* scratch_row[cc_scratch_narrow_rows];
  std::uint8_t* scratch_wide_row[cc_scratch_wide_rows];
  std::uint32_t reserved;
  std::uint32_t dst_bits_per_pixel;
  std::uint8_t src_bit_depth;  // 8, or 9 to 12 (samples in 16-bit little-endian words)
  std::uint8_t dst_bit_depth;
};

// Converts `height` rows of `width` pixels as the record describes.
using picture_driver = void (*)(const conversion_params*);

inline constexpr int cc_slots_per_kind = destination_format_count * cc_mode_count;  // 161
inline constexpr int cc_slots_per_variant = cc_source_kind_count * cc_slots_per_kind;  // 322
inline constexpr int cc_driver_slot_count = cc_variant_count * cc_slots_per_variant;   // 1288

constexpr int cc_driver_slot(int variant, int kind, int dest, int mode) {
  return variant * cc_slots_per_variant + kind * cc_slots_per_kind + dest * cc_mode_count + mode;
}

// Every slot holds a driver (the generated table asserts it); the front end
// still refuses a conversion that would reach a null slot.
extern const picture_driver cc_driver_table[cc_driver_slot_count];

}  // namespace vl::detail
