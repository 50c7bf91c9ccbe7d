// Picture drivers from planar 4:2:2 to the layouts of 16-bit words:
// semi-planar "P210"/"P216" and packed "Y210"/"Y216"/"v210". One driver per
// destination and variant serves all seven modes: every mode gives the
// progressive conversion.
//
// The value of a source sample s of depth n in a 16-bit word, for a
// destination that keeps d bits (10 or 16): s << 8 when n is 8, else
// s << (16 - n) kept to 16 bits and, when d is 10, ANDed with 0xFFC0. Luma and
// chroma keep the source depth; nothing is rounded.
//
// - "P210", "P216": destination plane 0 row r holds the `width` luma words of
//   source row r, plane 1 row r the `width` >> 1 pairs (U, V) of source row r.
// - "Y210", "Y216": row r holds per pixel pair Y0, U, Y1, V; "v210": groups of
//   six pixels in four 32-bit words, 16 x ((width + 5) / 6) bytes per row. The
//   rows are brought to 16-bit words in wide scratch rows 0 to 2 first.
//
// Each plane is stepped by its own stride. Strips of any height ("v210" in
// mode 0) convert exactly as the same rows of one call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "colour/cc_driver_frame.h"
#include "colour/cc_row_kernel_table.h"

namespace vl::detail {

// The plain variant's own loops for the steps that have no plain kernel.
// Samples are read and words written as little-endian bytes: the host's rows
// need no alignment here.
inline void cc_widen_row_loop(std::uint16_t* dst, const std::uint8_t* src, std::int32_t count) {
  for (std::ptrdiff_t i = 0; i < count; ++i) {
    const std::uint16_t w = static_cast<std::uint16_t>(src[i] << 8);
    std::memcpy(dst + i, &w, 2);
  }
}

inline std::uint16_t cc_word_value(std::uint16_t x, std::int32_t src_depth, std::int32_t dst_depth) {
  const unsigned w = (static_cast<unsigned>(x) << (16 - src_depth)) & 0xFFFFu;
  return static_cast<std::uint16_t>(dst_depth == 10 ? w & 0xFFC0u : w);
}

inline void cc_rescale_row_loop(std::uint16_t* dst, const std::uint16_t* src, std::int32_t bytes,
                                std::int32_t src_depth, std::int32_t dst_depth) {
  for (std::ptrdiff_t i = 0; i < (bytes >> 1); ++i) {
    std::uint16_t x;
    std::memcpy(&x, src + i, 2);
    const std::uint16_t w = cc_word_value(x, src_depth, dst_depth);
    std::memcpy(dst + i, &w, 2);
  }
}

inline void cc_interleave8_row_loop(std::uint16_t* dst, const std::uint8_t* u, const std::uint8_t* v,
                                    std::int32_t pairs) {
  for (std::ptrdiff_t k = 0; k < pairs; ++k) {
    const std::uint16_t w[2] = {static_cast<std::uint16_t>(u[k] << 8), static_cast<std::uint16_t>(v[k] << 8)};
    std::memcpy(dst + 2 * k, w, 4);
  }
}

using cc_interleave16_row_fn = void (*)(std::uint16_t* dst, const std::uint16_t* u, const std::uint16_t* v,
                                        std::int32_t bytes, std::int32_t src_depth, std::int32_t dst_depth);

inline void cc_interleave16_row_plain(std::uint16_t* dst, const std::uint16_t* u, const std::uint16_t* v,
                                      std::int32_t bytes, std::int32_t src_depth, std::int32_t dst_depth) {
  cc_row_interleave_chroma_16bit_plain(dst, u, v, bytes, static_cast<std::uint8_t>(src_depth),
                                       static_cast<std::uint8_t>(dst_depth));
}

// The steps of the 16-bit word drivers, by variant.
struct cc_word_kernels {
  cc_widen_row_fn widen;
  cc_rescale_row_fn rescale;
  cc_interleave8_row_fn interleave8;
  cc_interleave16_row_fn interleave16;
  cc_yuv16_row_fn pack_y210;
  cc_yuv16_row_fn pack_y216;
  cc_yuv16_row_fn pack_v210;
};

inline constexpr cc_word_kernels cc_word_kernels_by_variant[cc_variant_count] = {
    {cc_widen_row_loop, cc_rescale_row_loop, cc_interleave8_row_loop, cc_interleave16_row_plain,
     cc_row_pack_y210_plain, cc_row_pack_y216_plain, cc_row_pack_v210_plain},
    {cc_row_widen_8to16_mmx, cc_row_rescale_16bit_mmx, cc_row_interleave_chroma_8to16_mmx,
     cc_row_interleave_chroma_16bit_mmx, cc_row_pack_y210_mmx, cc_row_pack_y216_mmx,
     cc_row_pack_v210_forward},
    {cc_row_widen_8to16_mmxext, cc_row_rescale_16bit_mmxext, cc_row_interleave_chroma_8to16_mmxext,
     cc_row_interleave_chroma_16bit_mmxext, cc_row_pack_y210_mmxext, cc_row_pack_y216_mmxext,
     cc_row_pack_v210_forward},
    {cc_row_widen_8to16_sse2, cc_row_rescale_16bit_sse2, cc_row_interleave_chroma_8to16_sse2,
     cc_row_interleave_chroma_16bit_sse2, cc_row_pack_y210_sse2, cc_row_pack_y216_sse2,
     cc_row_pack_v210_forward},
};

// `count` samples of a source row as 16-bit words of a destination keeping
// `dst_depth` bits.
template <int Variant>
void cc_row_to_words(const conversion_params* p, const std::uint8_t* src, std::uint16_t* dst, std::int32_t count,
                     std::int32_t dst_depth) {
  constexpr cc_word_kernels k = cc_word_kernels_by_variant[Variant];
  if (p->src_bit_depth == 8)
    k.widen(dst, src, count);
  else
    k.rescale(dst, reinterpret_cast<const std::uint16_t*>(src), 2 * count, p->src_bit_depth, dst_depth);
}

template <int Variant, int DstDepth>
void cc_drv_422_to_p2xx(const conversion_params* p) {
  constexpr cc_word_kernels k = cc_word_kernels_by_variant[Variant];
  const std::int32_t pairs = p->width >> 1;
  for (std::ptrdiff_t r = 0; r < p->height; ++r) {
    const std::uint8_t* u = row_at(p->src_u, p->src_stride_u, r);
    const std::uint8_t* v = row_at(p->src_v, p->src_stride_v, r);
    auto* chroma = reinterpret_cast<std::uint16_t*>(row_at(p->dst_plane[1], p->dst_stride[1], r));
    cc_row_to_words<Variant>(p, row_at(p->src_y, p->src_stride_y, r),
                             reinterpret_cast<std::uint16_t*>(row_at(p->dst_plane[0], p->dst_stride[0], r)),
                             p->width, DstDepth);
    if (p->src_bit_depth == 8)
      k.interleave8(chroma, u, v, pairs);
    else
      k.interleave16(chroma, reinterpret_cast<const std::uint16_t*>(u), reinterpret_cast<const std::uint16_t*>(v),
                     2 * pairs, p->src_bit_depth, DstDepth);
  }
}

// "Y210" and "Y216" (count 2 x width) or "v210" (count width).
template <int Variant, int Dest>
void cc_drv_422_to_packed_words(const conversion_params* p) {
  static_assert(Dest == fmt_y210 || Dest == fmt_y216 || Dest == fmt_v210, "not a packed 16-bit word layout");
  constexpr cc_word_kernels k = cc_word_kernels_by_variant[Variant];
  constexpr cc_yuv16_row_fn pack = Dest == fmt_y210 ? k.pack_y210 : (Dest == fmt_y216 ? k.pack_y216 : k.pack_v210);
  auto* wy = reinterpret_cast<std::uint16_t*>(p->scratch_wide_row[0]);
  auto* wu = reinterpret_cast<std::uint16_t*>(p->scratch_wide_row[1]);
  auto* wv = reinterpret_cast<std::uint16_t*>(p->scratch_wide_row[2]);
  const std::int32_t pairs = p->width >> 1, depth = p->dst_bit_depth;
  for (std::ptrdiff_t r = 0; r < p->height; ++r) {
    cc_row_to_words<Variant>(p, row_at(p->src_y, p->src_stride_y, r), wy, p->width, depth);
    cc_row_to_words<Variant>(p, row_at(p->src_u, p->src_stride_u, r), wu, pairs, depth);
    cc_row_to_words<Variant>(p, row_at(p->src_v, p->src_stride_v, r), wv, pairs, depth);
    const cc_yuv16_row_args a{wy, wu, wv, row_at(p->dst_plane[0], p->dst_stride[0], r),
                              Dest == fmt_v210 ? p->width : 2 * p->width};
    pack(&a);
  }
}

}  // namespace vl::detail
