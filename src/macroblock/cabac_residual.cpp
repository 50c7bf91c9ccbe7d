#include "macroblock/cabac_residual.h"

#include "macroblock/cabac_syntax_tables.h"

namespace vl {

namespace {

// ctxIdxInc of the significance flags by scan index: the index itself (4x4
// blocks and 4:2:0 chroma DC), Min(i / 2, 2) for 4:2:2 chroma DC.
constexpr std::uint8_t identity_inc[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
constexpr std::uint8_t chroma_dc_422_inc[8] = {0, 0, 1, 1, 2, 2, 2, 2};

constexpr bool is_8x8_category(int cat) { return cat == 5 || cat == 9 || cat == 13; }

template <typename Coeff>
int read_block(cabac_decoder& d, int cat, int last_index, int field, int qp_div6, const std::int32_t* scan,
               const std::int32_t* level_scale, void* coeffs) {
  const cabac_block_contexts& bc = cabac_block_context_table[cat];
  std::uint8_t* const sig = d.cabac_contexts + bc.sig[field];
  std::uint8_t* const last = d.cabac_contexts + bc.last[field];
  std::uint8_t* const abs_level = d.cabac_contexts + bc.abs_level;
  const std::uint8_t* sig_inc = identity_inc;
  const std::uint8_t* last_inc = identity_inc;
  if (is_8x8_category(cat)) {
    sig_inc = sig_ctx_inc_8x8[field];
    last_inc = last_ctx_inc_8x8;
  } else if (cat == 3 && last_index == 7) {
    sig_inc = last_inc = chroma_dc_422_inc;
  }
  cabac_engine e = d.engine;

  // Significance map: the scan indices of the significant coefficients.
  std::uint8_t index[64];
  int count = 0;
  int i = 0;
  for (; i < last_index; ++i) {
    if (cabac_decode_decision(e, sig[sig_inc[i]])) {
      index[count++] = static_cast<std::uint8_t>(i);
      if (cabac_decode_decision(e, last[last_inc[i]])) break;
    }
  }
  if (i == last_index) index[count++] = static_cast<std::uint8_t>(last_index);

  // Levels from the last significant coefficient back to the first. The first
  // bin's context counts the levels equal to 1 only while no level above 1 has
  // been seen (numDecodAbsLevelEq1 and numDecodAbsLevelGt1 kept apart).
  const int gt1_cap = cat == 3 ? 3 : 4;
  const int rounding = is_8x8_category(cat) ? 32 : 8;
  const int shift = is_8x8_category(cat) ? 6 : 4;
  Coeff* out = static_cast<Coeff*>(coeffs);
  int eq1 = 0;
  int gt1 = 0;
  for (int k = count - 1; k >= 0; --k) {
    const int inc0 = gt1 != 0 ? 0 : (eq1 < 3 ? eq1 + 1 : 4);
    std::int32_t level;
    if (!cabac_decode_decision(e, abs_level[inc0])) {
      level = 1;
      ++eq1;
    } else {
      std::uint8_t& ctx = abs_level[5 + (gt1 < gt1_cap ? gt1 : gt1_cap)];
      int prefix = 1;
      while (prefix < 14 && cabac_decode_decision(e, ctx)) ++prefix;
      level = prefix + 1;
      if (prefix == 14) {
        // Exp-Golomb order 0 suffix in bypass.
        int zeros = 0;
        std::int32_t value = 0;
        while (cabac_decode_bypass(e)) {
          value += std::int32_t{1} << zeros;
          if (++zeros > cabac_level_prefix_limit) {
            d.engine = e;
            return cabac_residual_error;
          }
        }
        value += static_cast<std::int32_t>(cabac_decode_bypass_bits(e, zeros));
        level += value;
      }
      ++gt1;
    }
    if (cabac_decode_bypass(e)) level = -level;
    const int pos = scan[index[k]];
    std::int64_t v = level;
    if (level_scale) v = ((static_cast<std::int64_t>(level_scale[pos]) << qp_div6) * level + rounding) >> shift;
    out[pos] = static_cast<Coeff>(v);
  }
  d.engine = e;
  return count;
}

}  // namespace

int cabac_residual_8bit(cabac_decoder& d, int cat, int last_index, int field, int qp_div6, const std::int32_t* scan,
                        const std::int32_t* level_scale, void* coeffs) {
  return read_block<std::int16_t>(d, cat, last_index, field, qp_div6, scan, level_scale, coeffs);
}

int cabac_residual_hbd(cabac_decoder& d, int cat, int last_index, int field, int qp_div6, const std::int32_t* scan,
                       const std::int32_t* level_scale, void* coeffs) {
  return read_block<std::int32_t>(d, cat, last_index, field, qp_div6, scan, level_scale, coeffs);
}

}  // namespace vl
