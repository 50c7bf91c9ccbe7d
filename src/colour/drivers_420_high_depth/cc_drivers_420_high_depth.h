// Picture drivers from planar 4:2:0 to the destinations with samples in the
// top bits of 16-bit words: semi-planar "P010", "P016" (4:2:0) and "P210",
// "P216" (each chroma row written twice), packed "Y210", "Y216" and "v210".
// One driver per destination and variant serves every mode: the output is the
// progressive one whatever the mode or field_select.
//
// A sample x of n bits becomes x << 8 (n = 8), (x >> (n - 10)) << 6 (10-bit
// destination, n above 10), else x << (16 - n).
// - Semi-planar: every luma row, then chroma row pairs (U, V words) for the
//   height >> 1 source chroma rows; with an odd height the last destination
//   chroma row keeps its contents.
// - Packed: rows 0 to 2 * (height >> 1) - 1, both rows of a pair with the
//   pair's chroma row; each source row is brought to 16-bit words in wide
//   scratch rows 0 (luma), 1 (U) and 2 (V) and packed from there. "v210" rows
//   take 16 * ceil(width / 6) bytes. Strips of a multiple of 4 rows convert
//   exactly as the same rows of one call.
#pragma once

#include <cstddef>
#include <cstdint>

#include "colour/cc_driver_frame.h"
#include "colour/cc_row_kernel_table.h"

namespace vl::detail {

namespace high_depth_detail {

// One source row of `count` samples as 16-bit words at the top of each word.
// Rows are passed as bytes: a host frame or a source plane may start at any
// address, and the kernels never view them as words.
template <cc_variant Variant>
void to_words(const conversion_params* p, std::uint8_t* dst, const std::uint8_t* src, std::int32_t count,
              int dst_depth) {
  constexpr cc_variant_kernels k = cc_kernels_by_variant[Variant];
  if (!cc_deep_source(p))
    k.widen(dst, src, count);
  else
    k.rescale(dst, src, 2 * count, p->src_bit_depth, dst_depth);
}

// One row of (U, V) word pairs from `width` >> 1 samples of each chroma row.
template <cc_variant Variant, int DstDepth>
void chroma_words(const conversion_params* p, std::uint8_t* dst, const std::uint8_t* u, const std::uint8_t* v) {
  constexpr cc_variant_kernels k = cc_kernels_by_variant[Variant];
  const std::int32_t cw = p->width >> 1;
  if (!cc_deep_source(p))
    k.interleave_chroma_8to16(dst, u, v, cw);
  else
    k.interleave_chroma_16bit(dst, u, v, 2 * cw, p->src_bit_depth, DstDepth);
}

// Destination row r of "Y210", "Y216" or "v210" from luma row r and chroma
// rows c, through 16-bit words in wide scratch rows 0 (luma), 1 (U) and 2 (V).
template <cc_variant Variant, format_index Dest>
void packed_words_row(const conversion_params* p, std::ptrdiff_t r, std::ptrdiff_t c) {
  const std::uint8_t* const y = row_at(p->src_y, p->src_stride_y, r);
  const std::uint8_t* const u = row_at(p->src_u, p->src_stride_u, c);
  const std::uint8_t* const v = row_at(p->src_v, p->src_stride_v, c);
  std::uint8_t* const dst = row_at(p->dst_plane[0], p->dst_stride[0], r);
  constexpr cc_variant_kernels k = cc_kernels_by_variant[Variant];
  static_assert(Dest == fmt_y210 || Dest == fmt_y216 || Dest == fmt_v210, "not a packed high-depth destination");
  constexpr cc_yuv16_row_fn pack = Dest == fmt_y210 ? k.pack_y210 : (Dest == fmt_y216 ? k.pack_y216 : k.pack_v210);
  constexpr int depth = Dest == fmt_y216 ? 16 : 10;
  std::uint8_t* const wy = p->scratch_wide_row[0];
  std::uint8_t* const wu = p->scratch_wide_row[1];
  std::uint8_t* const wv = p->scratch_wide_row[2];
  to_words<Variant>(p, wy, y, p->width, depth);
  to_words<Variant>(p, wu, u, p->width >> 1, depth);
  to_words<Variant>(p, wv, v, p->width >> 1, depth);
  // The packers read the scratch rows as words: the converter's own rows,
  // 16-byte aligned (the scratch pitch is a multiple of 16).
  const cc_yuv16_row_args a{reinterpret_cast<const std::uint16_t*>(wy), reinterpret_cast<const std::uint16_t*>(wu),
                            reinterpret_cast<const std::uint16_t*>(wv), dst,
                            Dest == fmt_v210 ? p->width : 2 * p->width};
  pack(&a);
}

// The luma words of every row: plane 0 of the semi-planar layouts, whatever
// the source kind.
template <cc_variant Variant, int DstDepth>
[[gnu::always_inline]] inline void luma_words(const conversion_params* p) {
  for (std::ptrdiff_t r = 0; r < p->height; ++r)
    to_words<Variant>(p, row_at(p->dst_plane[0], p->dst_stride[0], r), row_at(p->src_y, p->src_stride_y, r),
                      p->width, DstDepth);
}

}  // namespace high_depth_detail

template <cc_variant Variant, int DstDepth, bool TwoChromaRows>
void cc_drv_420_semi_planar(const conversion_params* p) {
  const std::ptrdiff_t h = p->height > 0 ? p->height : 0;
  high_depth_detail::luma_words<Variant, DstDepth>(p);
  for (std::ptrdiff_t j = 0; j < (h >> 1); ++j) {
    const std::uint8_t* u = row_at(p->src_u, p->src_stride_u, j);
    const std::uint8_t* v = row_at(p->src_v, p->src_stride_v, j);
    for (std::ptrdiff_t r = TwoChromaRows ? 2 * j : j; r < (TwoChromaRows ? 2 * j + 2 : j + 1); ++r)
      high_depth_detail::chroma_words<Variant, DstDepth>(p, row_at(p->dst_plane[1], p->dst_stride[1], r), u, v);
  }
}

template <cc_variant Variant, format_index Dest>
void cc_drv_420_packed_high_depth(const conversion_params* p) {
  const std::ptrdiff_t pairs = p->height >> 1;
  for (std::ptrdiff_t j = 0; j < pairs; ++j)
    for (std::ptrdiff_t r = 2 * j; r < 2 * j + 2; ++r) high_depth_detail::packed_words_row<Variant, Dest>(p, r, j);
}

}  // namespace vl::detail
