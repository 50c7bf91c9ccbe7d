// CABAC decoding of the macroblock-level syntax elements (ITU-T H.264 clauses
// 7.3.5, 9.3.2 and 9.3.3.1): each routine runs the bins of one element's
// binarization on its contexts (ctxIdx = the element's ctxIdxOffset of
// cabac_syntax_tables.h plus ctxIdxInc) and answers the value. Where ctxIdxInc
// depends on the neighbouring macroblocks or blocks the caller passes it (or
// the neighbour values it is formed from); the rules of clause 9.3.3.1.1 are
// the caller's, which reads them from its neighbour caches.
//
// Elements whose unary part has no bound in the binarization are bounded here
// by the range the standard gives their value, and answer an error beyond it,
// so that corrupt data cannot make a routine loop: mb_qp_delta, ref_idx, the
// mvd suffix. Routines that can fail answer `cabac_syntax_error` (negative) or
// false.
//
// Threading: on the thread that owns the decoder.
#pragma once

#include <cstdint>

#include "macroblock/entropy/cabac_engine.h"
#include "macroblock/entropy/cabac_syntax_tables.h"

namespace vl {

inline constexpr int cabac_syntax_error = -1;

// One bin on context `ctx` (mb_skip_flag, mb_field_decoding_flag,
// transform_size_8x8_flag, coded_block_flag, with ctx = offset + ctxIdxInc),
// decided on the decoder's own registers: a single bin gains nothing from a
// local copy of them.
inline int cabac_decode_flag(cabac_decoder& d, int ctx) {
  return cabac_decode_decision(d.engine, d.cabac_contexts[ctx]);
}

// end_of_slice_flag (DecodeTerminate).
inline int cabac_end_of_slice(cabac_decoder& d) { return cabac_decode_terminate(d.engine); }

// mb_type of an I slice (Table 9-36): 0 I_NxN, 1..24 Intra16x16, 25 I_PCM.
// `inc` = condTermFlagA + condTermFlagB: a neighbour counts when it is
// available and not I_NxN.
int cabac_mb_type_i(cabac_decoder& d, int inc);

namespace detail {

// The I type (0..25) of the suffix of a P or B mb_type whose prefix announced
// an intra macroblock, on the suffix contexts from `offset` on.
int cabac_intra_mb_type_suffix(cabac_decoder& d, int offset);

// The bins of ref_idx after a first bin of 1; as cabac_ref_idx.
int cabac_ref_idx_tail(cabac_decoder& d);

}  // namespace detail

// The small elements that every inter macroblock has are inline: a call
// would cost about as much as their bins.

// mb_type of a P slice (Table 9-37): 0..3 P types, 5..30 intra types (5 + the I
// type, read as the suffix on its own contexts). P_8x8ref0 has no bin string.
inline int cabac_mb_type_p(cabac_decoder& d) {
  constexpr int o = ctx_mb_type_p;
  std::uint8_t* c = d.cabac_contexts;
  cabac_registers e = cabac_registers_of(d.engine);
  if (cabac_decode_decision(e, c[o])) {
    cabac_store_registers(e);
    return 5 + detail::cabac_intra_mb_type_suffix(d, ctx_mb_type_p_suffix);
  }
  int type;
  if (!cabac_decode_decision(e, c[o + 1]))
    type = cabac_decode_decision(e, c[o + 2]) ? 3 : 0;  // P_8x8, P_L0_16x16
  else
    type = cabac_decode_decision(e, c[o + 3]) ? 1 : 2;  // P_L0_L0_16x8, P_L0_L0_8x16
  cabac_store_registers(e);
  return type;
}

// mb_type of a B slice: 0..22 B types, 23..48 intra types (23 + the I type).
// `inc`: a neighbour counts when available and neither B_Skip nor
// B_Direct_16x16.
inline int cabac_mb_type_b(cabac_decoder& d, int inc) {
  constexpr int o = ctx_mb_type_b;
  std::uint8_t* c = d.cabac_contexts;
  cabac_registers e = cabac_registers_of(d.engine);
  int type;
  if (!cabac_decode_decision(e, c[o + inc])) {
    type = 0;  // B_Direct_16x16
  } else if (!cabac_decode_decision(e, c[o + 3])) {
    type = 1 + cabac_decode_decision(e, c[o + 5]);  // B_L0_16x16, B_L1_16x16
  } else {
    int bits = cabac_decode_decision(e, c[o + 4]) << 3;
    bits |= cabac_decode_decision(e, c[o + 5]) << 2;
    bits |= cabac_decode_decision(e, c[o + 5]) << 1;
    bits |= cabac_decode_decision(e, c[o + 5]);
    if (bits < 8) {
      type = bits + 3;  // B_Bi_16x16 .. B_L1_L0_8x16 (110xxx)
    } else if (bits == 13) {
      cabac_store_registers(e);
      return 23 + detail::cabac_intra_mb_type_suffix(d, ctx_mb_type_b_suffix);
    } else if (bits == 14) {
      type = 11;  // B_L1_L0_8x16 (111110)
    } else if (bits == 15) {
      type = 22;  // B_8x8 (111111)
    } else {
      type = (bits << 1 | cabac_decode_decision(e, c[o + 5])) - 4;  // 12..21 (1110xxx, 11110xx)
    }
  }
  cabac_store_registers(e);
  return type;
}

// sub_mb_type (Table 9-38): P 0..3, B 0..12.
inline int cabac_sub_mb_type_p(cabac_decoder& d) {
  constexpr int o = ctx_sub_mb_type_p;
  std::uint8_t* c = d.cabac_contexts;
  cabac_registers e = cabac_registers_of(d.engine);
  int type;
  if (cabac_decode_decision(e, c[o]))
    type = 0;
  else if (!cabac_decode_decision(e, c[o + 1]))
    type = 1;
  else
    type = cabac_decode_decision(e, c[o + 2]) ? 2 : 3;
  cabac_store_registers(e);
  return type;
}
int cabac_sub_mb_type_b(cabac_decoder& d);

// prev_intra4x4_pred_mode_flag / prev_intra8x8_pred_mode_flag and
// rem_intra_pred_mode of `count` blocks in order (the 16 or 4 blocks of an
// I_NxN macroblock): rem[i] is -1 when the flag is 1 (the predicted mode is
// used), else rem_intra_pred_mode (0..7).
void cabac_rem_intra_pred_modes(cabac_decoder& d, int count, std::int8_t* rem);

// intra_chroma_pred_mode (0..3). `inc`: a neighbour counts when available,
// intra, not I_PCM, and its intra_chroma_pred_mode is not 0.
int cabac_intra_chroma_pred_mode(cabac_decoder& d, int inc);

// Neighbour terms of coded_block_pattern (9.3.3.1.1.4), from the macroblock
// records that standard 6.4.11.2 names for each 8x8 block: an unavailable
// neighbour gives luma bits 1 and chroma 0, a skipped one luma 0 and chroma 0,
// an I_PCM one luma bits 1 and chroma 2.
struct cabac_cbp_neighbours {
  unsigned left;     // bit 0: CodedBlockPatternLuma bit of the 8x8 block left of block 0; bit 1: of block 2
  unsigned above;    // bit 0: of the 8x8 block above block 0; bit 1: above block 1
  int left_chroma;   // CodedBlockPatternChroma of A (0..2)
  int above_chroma;  // of B
};

// The bits of a frame macroblock's plain neighbours A and B (cbp words).
inline cabac_cbp_neighbours cabac_cbp_neighbours_of(std::uint32_t cbp_a, std::uint32_t cbp_b) {
  return {((cbp_a >> 1) & 1) | ((cbp_a >> 2) & 2), ((cbp_b >> 2) & 1) | ((cbp_b >> 2) & 2),
          static_cast<int>(cbp_a >> 4), static_cast<int>(cbp_b >> 4)};
}

// coded_block_pattern: four luma bins, then with `chroma` (ChromaArrayType 1
// or 2) up to two chroma bins. Answers CodedBlockPatternLuma |
// CodedBlockPatternChroma << 4.
inline int cabac_coded_block_pattern(cabac_decoder& d, const cabac_cbp_neighbours& n, bool chroma) {
  std::uint8_t* luma_ctx = d.cabac_contexts + ctx_cbp_luma;
  cabac_registers e = cabac_registers_of(d.engine);
  // condTermFlagN is 1 when the neighbouring 8x8 block's bit is clear.
  const unsigned a = ~n.left;
  const unsigned b = ~n.above;
  int luma = cabac_decode_decision(e, luma_ctx[(a & 1) + 2 * (b & 1)]);
  luma |= cabac_decode_decision(e, luma_ctx[(~luma & 1) + 2 * ((b >> 1) & 1)]) << 1;
  luma |= cabac_decode_decision(e, luma_ctx[((a >> 1) & 1) + 2 * (~luma & 1)]) << 2;
  luma |= cabac_decode_decision(e, luma_ctx[((~luma >> 2) & 1) + 2 * ((~luma >> 1) & 1)]) << 3;
  int value = luma;
  if (chroma) {
    std::uint8_t* chroma_ctx = d.cabac_contexts + ctx_cbp_chroma;
    const int inc0 = (n.left_chroma != 0) + 2 * (n.above_chroma != 0);
    if (cabac_decode_decision(e, chroma_ctx[inc0])) {
      const int inc1 = (n.left_chroma == 2) + 2 * (n.above_chroma == 2);
      value |= (1 + cabac_decode_decision(e, chroma_ctx[4 + inc1])) << 4;
    }
  }
  cabac_store_registers(e);
  return value;
}

// mb_qp_delta, with `prev_nonzero` the mb_qp_delta of the previous macroblock
// in decoding order is not 0 (0 after skipped and I_PCM macroblocks and after
// those without mb_qp_delta). False when the value lies outside
// -(26 + QpBdOffsetY / 2) .. 25 + QpBdOffsetY / 2.
[[nodiscard]] inline bool cabac_mb_qp_delta(cabac_decoder& d, bool prev_nonzero, int qp_bd_offset_y, int& delta) {
  std::uint8_t* ctx = d.cabac_contexts + ctx_mb_qp_delta;
  // The longest legal code: -(26 + QpBdOffsetY / 2) has 52 + QpBdOffsetY one-bins.
  const int max_ones = 52 + qp_bd_offset_y;
  cabac_registers e = cabac_registers_of(d.engine);
  int ones = 0;
  if (cabac_decode_decision(e, ctx[prev_nonzero ? 1 : 0])) {
    ones = 1;
    if (cabac_decode_decision(e, ctx[2])) {
      ones = 2;
      while (cabac_decode_decision(e, ctx[3])) {
        if (++ones > max_ones) break;
      }
    }
  }
  cabac_store_registers(e);
  delta = ones & 1 ? (ones + 1) / 2 : -(ones / 2);
  return delta >= -(26 + qp_bd_offset_y / 2) && delta <= 25 + qp_bd_offset_y / 2;
}

// ref_idx_lX (0..31), or cabac_syntax_error for 32 or more. `inc` =
// refIdxZeroFlag terms: +1 when the left block's index is above 0, +2 for the
// upper block (not counting unavailable, intra, unused-list and, in B slices,
// direct blocks).
inline int cabac_ref_idx(cabac_decoder& d, int inc) {
  if (!cabac_decode_flag(d, ctx_ref_idx + inc)) return 0;
  return detail::cabac_ref_idx_tail(d);
}

// ctxIdxInc of mvd from absMvdComp, the sum of the absolute mvd of the left and
// upper blocks (vertical parts scaled by 2 or 1/2 across MBAFF field and frame
// macroblocks by the caller).
inline int cabac_mvd_inc(int abs_sum) { return abs_sum < 3 ? 0 : (abs_sum <= 32 ? 1 : 2); }

// mvd_lX[][][comp] (comp 0 horizontal, 1 vertical): UEG3 with signedValFlag 1
// and uCoff 9. False when the magnitude exceeds the range of a motion vector
// difference (-32768..32767 quarter samples).
[[nodiscard]] bool cabac_mvd(cabac_decoder& d, int comp, int inc, int& mvd);

namespace detail {

// `n` bypass bins (1..16) in one step where the look-ahead holds them: they
// are the binary digits of the quotient of codIOffset, followed by n more
// bits, by codIRange (each bypass bin is one step of that long division). An
// offset that is no remainder of the range (corrupt data) takes the bin-by-bin
// path, which answers the same.
template <typename Engine>
inline std::uint32_t cabac_bypass_bins(Engine& e, int n) {
  const int shift = e.cabac_bits - n;
  if (shift >= 0) {
    const std::uint64_t top = e.cabac_offset >> shift;
    if (top < std::uint64_t{e.cabac_range} << n) {
      const auto top32 = static_cast<std::uint32_t>(top);
      const std::uint32_t v = top32 / e.cabac_range;
      e.cabac_offset -= static_cast<std::uint64_t>(v * e.cabac_range) << shift;
      e.cabac_bits = shift;
      return v;
    }
  }
  return cabac_decode_bypass_bits(e, n);
}

// One component of mvd (UEG3, signedValFlag 1, uCoff 9) on the contexts `ctx`
// of the component (ctx_mvd_x or ctx_mvd_y onwards): the unary prefix on
// contexts inc, 3, 4, 5, 6, 6, ..., the Exp-Golomb suffix of order 3 and the
// sign, the suffix's fixed bits and the sign as one run of bypass bins.
template <typename Engine>
[[gnu::always_inline]] inline bool cabac_mvd_component(Engine& e, std::uint8_t* ctx, int inc, int& mvd) {
  mvd = 0;
  if (!cabac_decode_decision(e, ctx[inc])) return true;
  std::int32_t magnitude;
  if (!cabac_decode_decision(e, ctx[3])) {
    magnitude = 1;
  } else if (!cabac_decode_decision(e, ctx[4])) {
    magnitude = 2;
  } else if (!cabac_decode_decision(e, ctx[5])) {
    magnitude = 3;
  } else {
    magnitude = 4;
    while (magnitude < 9 && cabac_decode_decision(e, ctx[6])) ++magnitude;
  }
  std::uint32_t sign;
  if (magnitude < 9) {
    sign = static_cast<std::uint32_t>(cabac_decode_bypass(e));
  } else {
    // An order of 15 already exceeds every legal magnitude (9 + 8 * (2^12 - 1)
    // > 32768).
    int k = 3;
    while (cabac_decode_bypass(e)) {
      magnitude += std::int32_t{1} << k;
      if (++k == 15) return false;
    }
    const std::uint32_t bits = cabac_bypass_bins(e, k + 1);
    magnitude += static_cast<std::int32_t>(bits >> 1);
    sign = bits & 1;
  }
  if (magnitude > (sign ? 32768 : 32767)) return false;
  mvd = sign ? -magnitude : magnitude;
  return true;
}

}  // namespace detail

// Both components of one mvd_lX[][] (horizontal, then vertical) with their
// ctxIdxInc; false as cabac_mvd (then no later bin is read).
[[nodiscard]] inline bool cabac_mvd_pair(cabac_decoder& d, int inc_x, int inc_y, int& x, int& y) {
  cabac_registers e = cabac_registers_of(d.engine);
  bool ok = detail::cabac_mvd_component(e, d.cabac_contexts + ctx_mvd_x, inc_x, x);
  if (ok) ok = detail::cabac_mvd_component(e, d.cabac_contexts + ctx_mvd_y, inc_y, y);
  cabac_store_registers(e);
  return ok;
}

}  // namespace vl
