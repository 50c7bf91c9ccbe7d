#include "macroblock/entropy/cabac_syntax.h"

namespace vl {

namespace {

template <typename Engine>
inline int bin(Engine& e, cabac_decoder& d, int ctx) { return cabac_decode_decision(e, d.cabac_contexts[ctx]); }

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
  cabac_registers e = cabac_registers_of(d.engine);
  int value = 1;
  while (bin(e, d, o + (value == 1 ? 4 : 5))) {
    if (++value > 31) break;
  }
  cabac_store_registers(e);
  return value > 31 ? cabac_syntax_error : value;
}

}  // namespace detail

int cabac_sub_mb_type_b(cabac_decoder& d) {
  constexpr int o = ctx_sub_mb_type_b;
  cabac_registers e = cabac_registers_of(d.engine);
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
  cabac_store_registers(e);
  return type;
}

void cabac_rem_intra_pred_modes(cabac_decoder& d, int count, std::int8_t* rem) {
  cabac_registers e = cabac_registers_of(d.engine);
  for (int i = 0; i < count; ++i) {
    int r = -1;
    if (!bin(e, d, ctx_prev_intra_pred_mode_flag)) {
      r = bin(e, d, ctx_rem_intra_pred_mode);
      r |= bin(e, d, ctx_rem_intra_pred_mode) << 1;
      r |= bin(e, d, ctx_rem_intra_pred_mode) << 2;
    }
    rem[i] = static_cast<std::int8_t>(r);
  }
  cabac_store_registers(e);
}

int cabac_intra_chroma_pred_mode(cabac_decoder& d, int inc) {
  constexpr int o = ctx_intra_chroma_pred_mode;
  cabac_registers e = cabac_registers_of(d.engine);
  int mode = 0;
  if (bin(e, d, o + inc)) {
    mode = 1;
    while (mode < 3 && bin(e, d, o + 3)) ++mode;
  }
  cabac_store_registers(e);
  return mode;
}

bool cabac_mvd(cabac_decoder& d, int comp, int inc, int& mvd) {
  cabac_registers e = cabac_registers_of(d.engine);
  const bool ok = detail::cabac_mvd_component(e, d.cabac_contexts + (comp ? ctx_mvd_y : ctx_mvd_x), inc, mvd);
  cabac_store_registers(e);
  return ok;
}

}  // namespace vl
