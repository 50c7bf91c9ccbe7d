// Chroma eighth-sample interpolation (H.264 clause 8.4.2.2.2) of Cb and Cr in
// one call: signatures, the weight records and the entry points of every form.
//
// Contract of every chroma_interp_fn (all forms, all depths):
// - dst_cb, dst_cr: top-left samples of the block in the Cb and Cr regions of a
//   macroblock_work_buffer (or the second prediction buffer), rows 64 bytes
//   apart. Exactly W samples (W = 8, 4 or 2, fixed by the entry) of each of
//   `rows` rows of both planes are written, nothing else; avg kernels read
//   exactly those samples first.
// - src_cb, src_cr: the block's integer chroma position in the reference planes
//   (or in the driver's edge-extended scratch); one pitch in bytes for both.
// - Source footprint per plane: columns 0 .. W and rows 0 .. rows, whatever the
//   fraction; every form reads only inside it.
// - rows: any count from 0 to 16 (the driver passes 2 to 16); 0 writes nothing.
// - weights: a record of chroma_weights_420 (4:2:0 kernels) or
//   chroma_weights_422 (4:2:2 kernels); 16-byte aligned.
// - P = (A s00 + B s10 + C s01 + D s11 + 32) >> 6 (4:2:0) or (... + 16) >> 5
//   (4:2:2), clipped to the depth; put writes P, avg (d + P + 1) >> 1. The
//   MMX and SSE2 forms equal the plain form for samples within the depth.
// - No alignment is required of any sample pointer beyond the sample size.
//
// Entry names: chroma_interp_entries<K>::w{8,4,2} with K a kernel class below
// stands for chroma_interp_{op}{w}_{420|422}_{depth}_{form}.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "kernels/interp/luma_interp.h"

namespace vl {

// Bilinear weights of one fractional chroma position: four vectors of eight
// equal unsigned 16-bit lanes, weights of s(x, y), s(x + 1, y), s(x, y + 1) and
// s(x + 1, y + 1). The plain kernels read lane 0, the SIMD kernels whole vectors.
struct alignas(16) chroma_weight_record {
  std::uint16_t a[8];
  std::uint16_t b[8];
  std::uint16_t c[8];
  std::uint16_t d[8];
};
static_assert(sizeof(chroma_weight_record) == 64 && alignof(chroma_weight_record) == 16);

// Record xFracC + 8 yFracC: 4:2:0 (eighths both ways, weights sum to 64) and
// 4:2:2 (eighths horizontally, quarters vertically, weights sum to 32).
// Defined in chroma_interp_table.cpp; both start on 64-byte boundaries.
extern const std::array<chroma_weight_record, 64> chroma_weights_420;
extern const std::array<chroma_weight_record, 32> chroma_weights_422;

using chroma_interp_fn = void (*)(std::uint8_t* dst_cb, std::uint8_t* dst_cr, const std::uint8_t* src_cb,
                                  const std::uint8_t* src_cr, std::ptrdiff_t src_pitch, int rows,
                                  const chroma_weight_record* weights);

// Block widths 8, 4, 2.
using chroma_interp_set = std::array<chroma_interp_fn, 3>;

enum class chroma_format { c420, c422 };

// Kernel classes of each form; each defines
//   template <int W> static void run(dst_cb, dst_cr, src_cb, src_cr, src_pitch, rows, weights)
// in chroma_interp_plain.cpp, chroma_interp_mmx.cpp, chroma_interp_sse2.cpp.
template <interp_op Op, chroma_format Format, int BitDepth>
struct chroma_interp_plain;  // bit depths 8, 9, 10
template <interp_op Op, chroma_format Format, int BitDepth>
struct chroma_interp_mmx;  // 8-bit only
template <interp_op Op, chroma_format Format, int BitDepth>
struct chroma_interp_sse2;  // bit depths 8, 9, 10

// The entry points of one kernel class: entry `at<W>` runs width W. Defined
// and instantiated as luma_interp_entries are (luma_interp.h).
template <class Kernels>
struct chroma_interp_entries {
  template <int W>
  static void at(std::uint8_t* dst_cb, std::uint8_t* dst_cr, const std::uint8_t* src_cb, const std::uint8_t* src_cr,
                 std::ptrdiff_t src_pitch, int rows, const chroma_weight_record* weights);
  static const chroma_interp_set set;
};

// Widths 8, 4, 2 of one kernel class.
template <class Kernels>
constexpr chroma_interp_set chroma_interp_set_of() {
  using e = chroma_interp_entries<Kernels>;
  return {&e::template at<8>, &e::template at<4>, &e::template at<2>};
}

template <template <interp_op, chroma_format, int> class Form, interp_op Op, chroma_format Format, int BitDepth>
constexpr chroma_interp_set make_chroma_interp_set() {
  return chroma_interp_set_of<Form<Op, Format, BitDepth>>();
}

}  // namespace vl
