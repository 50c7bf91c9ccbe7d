// FOURCC classes of the colour converter and the constants that select a
// conversion: instruction-set variants, source kinds, conversion modes and call
// flags.
#pragma once

#include <cstdint>

namespace vl {

// Call flags of `colour_converter_convert`. The low byte (CC_DEINT_MASK)
// selects deinterlacing; other low-byte values select none.
enum cc_call_flag : std::uint32_t {
  CC_DEINT_MASK = 0xff,
  CC_DEINT_FIELD_INTERP = 1,  // low byte
  CC_DEINT_BLEND = 2,         // low byte
  CC_FLAG_INTERLACED = 0x100,
  CC_FLAG_CHROMA_FILTER = 0x200,
  CC_FLAG_FIELD_SELECT = 0x400,
  CC_FLAG_FIELD_SWAP = 0x800,
  CC_FLAG_NO_THREADS = 0x1000,
};

}  // namespace vl

namespace vl::detail {

// Four ASCII characters in memory order read as a little-endian word.
constexpr std::uint32_t make_fourcc(const char (&s)[5]) {
  return static_cast<std::uint32_t>(static_cast<std::uint8_t>(s[0])) |
         static_cast<std::uint32_t>(static_cast<std::uint8_t>(s[1])) << 8 |
         static_cast<std::uint32_t>(static_cast<std::uint8_t>(s[2])) << 16 |
         static_cast<std::uint32_t>(static_cast<std::uint8_t>(s[3])) << 24;
}

// The class of a FOURCC. The same number selects the destination column of the
// driver table and the rows of the two format tables. Index 2 (planar 4:2:0 with
// the chroma planes exchanged) has no FOURCC; 23 to 30 are source formats only.
enum format_index : int {
  fmt_unknown = -1,
  fmt_yv12 = 0,          // "YV12", "I420"
  fmt_yv16 = 1,          // "YV16", "I422"
  fmt_yv12_swapuv = 2,   // no FOURCC
  fmt_uyvy = 3,          // "UYVY"
  fmt_uyvy_clamped = 4,  // "UyVy"
  fmt_yuy2 = 5,          // "YUY2", "YUYV"
  fmt_yuy2_clamped = 6,  // "YuYv"
  fmt_vuya = 7,          // "VUYA"
  fmt_ayuv = 8,          // "AYUV"
  fmt_bgra = 9,          // "BGRA", "BGR4"
  fmt_r32c = 10,         // "R32C"
  fmt_argb = 11,         // "ARGB", "argb"
  fmt_bgr3 = 12,         // "BGR3"
  fmt_r565 = 13,         // "R565"
  fmt_r555 = 14,         // "R555"
  fmt_p210 = 15,         // "P210"
  fmt_p216 = 16,         // "P216"
  fmt_y210 = 17,         // "Y210"
  fmt_y216 = 18,         // "Y216"
  fmt_p010 = 19,         // "P010"
  fmt_p016 = 20,         // "P016"
  fmt_v210 = 21,         // "v210"
  fmt_r24c = 22,         // "R24C"
  fmt_w009 = 23,         // "W009" .. "W012": planar 4:2:0, 9 to 12 bits in 16-bit words
  fmt_w010 = 24,
  fmt_w011 = 25,
  fmt_w012 = 26,
  fmt_w209 = 27,         // "W209" .. "W212": planar 4:2:2, 9 to 12 bits in 16-bit words
  fmt_w210 = 28,
  fmt_w211 = 29,
  fmt_w212 = 30,
};

inline constexpr int format_count = 31;
inline constexpr int destination_format_count = 23;  // destinations are 0 to 22

// Answers the class of a FOURCC, or fmt_unknown.
format_index fourcc_to_format_index(std::uint32_t fourcc);

// Bits per pixel and bits per component, indexed by format_index.
extern const std::uint8_t format_bits_per_pixel[format_count];
extern const std::uint8_t format_bits_per_component[format_count];

// Instruction-set variants (the first coordinate of a driver-table slot).
enum cc_variant : int { CC_VARIANT_PLAIN = 0, CC_VARIANT_MMX = 1, CC_VARIANT_MMXEXT = 2, CC_VARIANT_SSE2 = 3 };
inline constexpr int cc_variant_count = 4;

// Source kinds (the second coordinate of a slot); CC_SOURCE_NONE marks a
// format that is not a planar 4:2:0 or 4:2:2 source.
enum cc_source_kind : int { CC_SOURCE_NONE = -1, CC_SOURCE_420 = 0, CC_SOURCE_422 = 1 };
inline constexpr int cc_source_kind_count = 2;

// Conversion modes (the last coordinate of a slot).
enum cc_mode : int {
  CC_MODE_PROGRESSIVE = 0,
  CC_MODE_INTERLACED = 1,
  CC_MODE_FIELD_INTERP = 2,
  CC_MODE_BLEND = 3,
  CC_MODE_CHROMA_FILTER = 4,
  CC_MODE_CHROMA_FILTER_INTERLACED = 5,
  CC_MODE_FIELD_SWAP = 6,
};
inline constexpr int cc_mode_count = 7;

// The narrowest source the converter takes, in pixels.
inline constexpr std::int32_t cc_min_width = 16;

// Processor feature bits the variant choice tests.
inline constexpr std::uint32_t cc_cpu_mmx = 0x20;
inline constexpr std::uint32_t cc_cpu_mmxext = 0x200;
inline constexpr std::uint32_t cc_cpu_sse2 = 0x2000;

// Conversion mode for a call-flags word (first match wins); field_select
// receives 1 when field interpolation keeps the other field.
cc_mode cc_mode_from_flags(std::uint32_t flags, std::uint32_t* field_select);

// Source kind of a source format_index, or CC_SOURCE_NONE.
cc_source_kind cc_source_kind_of(int source_index);

}  // namespace vl::detail
