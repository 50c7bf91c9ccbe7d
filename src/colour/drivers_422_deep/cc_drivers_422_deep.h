// Picture drivers from planar 4:2:2 to the layouts of 16-bit words:
// semi-planar "P210"/"P216"/"P010"/"P016" and packed "Y210"/"Y216"/"v210".
// One driver per destination and variant serves all seven modes: every mode
// gives the progressive conversion.
//
// The value of a source sample s of depth n in a 16-bit word, for a
// destination that keeps d bits (10 or 16): s << 8 when n is 8, else
// s << (16 - n) kept to 16 bits and, when d is 10, ANDed with 0xFFC0. Luma and
// chroma keep the source depth; nothing is rounded.
//
// - "P210", "P216": destination plane 0 row r holds the `width` luma words of
//   source row r, plane 1 row r the `width` >> 1 pairs (U, V) of source row r.
// - "P010", "P016": the same luma; chroma row k holds ((a + b + 1) >> 1) << 8
//   of the samples a and b of source chroma rows 2k and 2k + 1 reduced to 8
//   bits (the chroma passes through 8 bits even from deeper sources), for k
//   below height >> 1.
// - "Y210", "Y216": row r holds per pixel pair Y0, U, Y1, V; "v210": groups of
//   six pixels in four 32-bit words, 16 x ((width + 5) / 6) bytes per row. The
//   rows are brought to 16-bit words in wide scratch rows 0 to 2 first.
//
// Each plane is stepped by its own stride. Strips of any height ("v210" in
// mode 0) convert exactly as the same rows of one call.
#pragma once

#include <cstddef>
#include <cstdint>

#include "colour/cc_driver_frame.h"
#include "colour/cc_row_kernel_table.h"
#include "colour/drivers_420_high_depth/cc_drivers_420_high_depth.h"

namespace vl::detail {

template <cc_variant Variant, int DstDepth>
void cc_drv_422_to_p2xx(const conversion_params* p) {
  high_depth_detail::luma_words<Variant, DstDepth>(p);
  for (std::ptrdiff_t r = 0; r < p->height; ++r)
    high_depth_detail::chroma_words<Variant, DstDepth>(p, row_at(p->dst_plane[1], p->dst_stride[1], r),
                                                       row_at(p->src_u, p->src_stride_u, r),
                                                       row_at(p->src_v, p->src_stride_v, r));
}

// "P010" and "P016": the luma words of every row, then per row pair the
// rounded mean of the two chroma rows at 8 bits, whatever the source depth,
// as the top byte of each chroma word. With an odd height the last chroma row
// is not read.
template <cc_variant Variant, int DstDepth>
void cc_drv_422_to_p0xx(const conversion_params* p) {
  constexpr cc_variant_kernels k = cc_kernels_by_variant[Variant];
  high_depth_detail::luma_words<Variant, DstDepth>(p);
  std::uint8_t* const hu = p->scratch_wide_row[2];
  std::uint8_t* const hv = p->scratch_wide_row[3];
  const std::int32_t pairs = p->width >> 1;
  for (std::ptrdiff_t c = 0; c < (p->height >> 1); ++c) {
    mean_of_rows<k.halve_chroma, k.shift>(p, row_at(p->src_u, p->src_stride_u, 2 * c),
                                          row_at(p->src_u, p->src_stride_u, 2 * c + 1), hu, pairs);
    mean_of_rows<k.halve_chroma, k.shift>(p, row_at(p->src_v, p->src_stride_v, 2 * c),
                                          row_at(p->src_v, p->src_stride_v, 2 * c + 1), hv, pairs);
    k.interleave_chroma_8to16(row_at(p->dst_plane[1], p->dst_stride[1], c), hu, hv, pairs);
  }
}

// "Y210", "Y216" and "v210": source row r into destination row r.
template <cc_variant Variant, format_index Dest>
void cc_drv_422_to_packed_words(const conversion_params* p) {
  for (std::ptrdiff_t r = 0; r < p->height; ++r) high_depth_detail::packed_words_row<Variant, Dest>(p, r, r);
}

}  // namespace vl::detail
