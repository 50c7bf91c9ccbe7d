// The picture information display: a text box (slice type, picture structure,
// "POC" and the output order count) drawn into planes of the decoder's sample
// format, which the stream then converts into the top-left corner of the
// host's frame.
//
// Glyphs are 12 rows high with one blank row at the top and the bottom and one
// blank column at the left; pixels are bytes, 0 (background) or 255 (ink).
#pragma once

#include <cstdint>

namespace vl {

struct info_glyph {
  const std::uint8_t* pixels;  // width x height bytes, row by row
  std::int32_t width;
  std::int32_t height;  // always 12
};

inline constexpr std::int32_t info_glyph_height = 12;
inline constexpr std::int32_t info_glyph_gap = 4;  // columns between neighbouring glyphs
inline constexpr int info_max_glyphs = 16;         // type, structure, label, sign, 10 digits

// Font lookups. Slice types 0 P, 1 B, 2 I (SP shows as P, SI as I); structures
// 0 FRAME, 1 FIELD, 2 MBAFF; others are clamped into range.
const info_glyph& info_slice_type_glyph(std::int32_t slice_type);
const info_glyph& info_structure_glyph(std::int32_t structure);
const info_glyph& info_label_glyph();
const info_glyph& info_digit_glyph(int digit);
const info_glyph& info_minus_glyph();

// The glyph list of a picture: type, structure, label, then the order count
// (a minus sign when negative, its decimal digits without leading zeros).
// Answers the number of glyphs written into `out`.
int info_glyph_list(std::int32_t slice_type, std::int32_t structure, std::int32_t order_count,
                    const info_glyph* (&out)[info_max_glyphs]);

// Sum of the glyph widths plus the gaps between neighbours.
std::int32_t info_text_width(const info_glyph* const* glyphs, int count);

// Draws the box into planes of one sample format: luma cleared to 0, chroma to
// the neutral value over the subsampled box, then the glyph rows with ink
// 2^depth - 1, each pixel repeated `sx` times across and each row `sy` times
// down, glyphs cut off where they would pass min(box width, sx x text width).
// Samples deeper than 8 bits are 16-bit words. Chroma planes may be null for
// chroma_format_idc 0.
void draw_info_display(std::int32_t chroma_format_idc, std::uint8_t* luma, std::uint8_t* cb, std::uint8_t* cr,
                       const info_glyph* const* glyphs, int count, std::int32_t luma_stride,
                       std::int32_t chroma_stride, std::int32_t box_width, std::int32_t box_height, std::int32_t sx,
                       std::int32_t sy, std::int32_t luma_depth, std::int32_t chroma_depth);

}  // namespace vl
