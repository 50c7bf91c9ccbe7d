#include "macroblock/cabac_syntax.h"

namespace vl {

namespace {

inline int bin(cabac_engine& e, cabac_decoder& d, int ctx) { return cabac_decode_decision(e, d.cabac_contexts[ctx]); }

// The bins of an I type after its first bin of 1 (Table 9-36; Table 9-39 for
// the contexts): the terminate bin that announces I_PCM, then the
// Intra16x16 type as CodedBlockPatternLuma != 0, CodedBlockPatternChroma != 0,
// CodedBlockPatternChroma == 2 (when not 0) and the two bits of the prediction
// mode. `ctx` holds the contexts of those bins after the terminate one.
struct intra_suffix_contexts {
  int luma, chroma, chroma2, pred0, pred1;
};

int intra_type_tail(cabac_engine& e, cabac_decoder& d, const intra_suffix_contexts& c) {
  if (cabac_decode_terminate(e)) return 25;
  const int luma = bin(e, d, c.luma);
  int chroma = bin(e, d, c.chroma);
  if (chroma) chroma += bin(e, d, c.chroma2);
  int pred = bin(e, d, c.pred0) << 1;
  pred |= bin(e, d, c.pred1);
  return 1 + pred + 4 * chroma + 12 * luma;
}

// The intra suffix of P and B mb_type, whose first bin uses offset + 0.
int intra_suffix(cabac_engine& e, cabac_decoder& d, int offset) {
  if (!bin(e, d, offset)) return 0;
  return intra_type_tail(e, d, {offset + 1, offset + 2, offset + 2, offset + 3, offset + 3});
}

// `n` bypass bins (1..16) in one step where the look-ahead holds them: they
// are the binary digits of the quotient of codIOffset, followed by n more
// bits, by codIRange (each bypass bin is one step of that long division). An
// offset that is no remainder of the range (corrupt data) takes the bin-by-bin
// path, which answers the same.
inline std::uint32_t bypass_bins(cabac_engine& e, int n) {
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
[[gnu::always_inline]] inline bool mvd_component(cabac_engine& e, std::uint8_t* ctx, int inc, int& mvd) {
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
    const std::uint32_t bits = bypass_bins(e, k + 1);
    magnitude += static_cast<std::int32_t>(bits >> 1);
    sign = bits & 1;
  }
  if (magnitude > (sign ? 32768 : 32767)) return false;
  mvd = sign ? -magnitude : magnitude;
  return true;
}

}  // namespace

int cabac_mb_type_i(cabac_decoder& d, int inc) {
  cabac_engine e = d.engine;
  int type = 0;
  if (bin(e, d, ctx_mb_type_i + inc)) {
    constexpr int o = ctx_mb_type_i;
    type = intra_type_tail(e, d, {o + 3, o + 4, o + 5, o + 6, o + 7});
  }
  d.engine = e;
  return type;
}

namespace detail {

int cabac_intra_mb_type_suffix(cabac_decoder& d, int offset) {
  cabac_engine e = d.engine;
  const int type = intra_suffix(e, d, offset);
  d.engine = e;
  return type;
}

int cabac_ref_idx_tail(cabac_decoder& d) {
  constexpr int o = ctx_ref_idx;
  cabac_engine e = d.engine;
  int value = 1;
  while (bin(e, d, o + (value == 1 ? 4 : 5))) {
    if (++value > 31) break;
  }
  d.engine = e;
  return value > 31 ? cabac_syntax_error : value;
}

}  // namespace detail

int cabac_sub_mb_type_b(cabac_decoder& d) {
  constexpr int o = ctx_sub_mb_type_b;
  cabac_engine e = d.engine;
  int type;
  if (!bin(e, d, o)) {
    type = 0;  // B_Direct_8x8
  } else if (!bin(e, d, o + 1)) {
    type = 1 + bin(e, d, o + 3);
  } else if (bin(e, d, o + 2)) {
    if (bin(e, d, o + 3)) {
      type = 11 + bin(e, d, o + 3);
    } else {
      type = 7 + (bin(e, d, o + 3) << 1);
      type += bin(e, d, o + 3);
    }
  } else {
    type = 3 + (bin(e, d, o + 3) << 1);
    type += bin(e, d, o + 3);
  }
  d.engine = e;
  return type;
}

void cabac_rem_intra_pred_modes(cabac_decoder& d, int count, std::int8_t* rem) {
  cabac_engine e = d.engine;
  for (int i = 0; i < count; ++i) {
    int r = -1;
    if (!bin(e, d, ctx_prev_intra_pred_mode_flag)) {
      r = bin(e, d, ctx_rem_intra_pred_mode);
      r |= bin(e, d, ctx_rem_intra_pred_mode) << 1;
      r |= bin(e, d, ctx_rem_intra_pred_mode) << 2;
    }
    rem[i] = static_cast<std::int8_t>(r);
  }
  d.engine = e;
}

int cabac_intra_chroma_pred_mode(cabac_decoder& d, int inc) {
  constexpr int o = ctx_intra_chroma_pred_mode;
  cabac_engine e = d.engine;
  int mode = 0;
  if (bin(e, d, o + inc)) {
    mode = 1;
    while (mode < 3 && bin(e, d, o + 3)) ++mode;
  }
  d.engine = e;
  return mode;
}

bool cabac_mvd(cabac_decoder& d, int comp, int inc, int& mvd) {
  cabac_engine e = d.engine;
  const bool ok = mvd_component(e, d.cabac_contexts + (comp ? ctx_mvd_y : ctx_mvd_x), inc, mvd);
  d.engine = e;
  return ok;
}

bool cabac_mvd_pair(cabac_decoder& d, int inc_x, int inc_y, int& x, int& y) {
  cabac_engine e = d.engine;
  bool ok = mvd_component(e, d.cabac_contexts + ctx_mvd_x, inc_x, x);
  if (ok) ok = mvd_component(e, d.cabac_contexts + ctx_mvd_y, inc_y, y);
  d.engine = e;
  return ok;
}

}  // namespace vl
