#include "macroblock/cabac_residual.h"

#include "macroblock/cabac_syntax_tables.h"

namespace vl {

namespace {

// ctxIdxInc of the significance flags by scan index: the index itself (4x4
// blocks and 4:2:0 chroma DC, read_significance<true>), Min(i / 2, 2) for 4:2:2
// chroma DC.
constexpr std::uint8_t chroma_dc_422_inc[8] = {0, 0, 1, 1, 2, 2, 2, 2};

constexpr bool is_8x8_category(int cat) { return cat == 5 || cat == 9 || cat == 13; }

// Significance map: the scan indices of the significant coefficients into
// `index`, answering their count. With `Identity` the flags' ctxIdxInc is the
// scan index itself, so that both contexts advance with it; otherwise it comes
// from the tables.
template <bool Identity>
[[gnu::always_inline]] inline int read_significance(cabac_registers& e, std::uint8_t* sig, std::uint8_t* last, const std::uint8_t* sig_inc,
                      const std::uint8_t* last_inc, int last_index, std::uint8_t* index) {
  std::uint8_t* out = index;
  int i = 0;
  for (; i < last_index; ++i) {
    if (cabac_decode_decision(e, Identity ? sig[i] : sig[sig_inc[i]])) {
      *out++ = static_cast<std::uint8_t>(i);
      if (cabac_decode_decision(e, Identity ? last[i] : last[last_inc[i]])) return static_cast<int>(out - index);
    }
  }
  *out++ = static_cast<std::uint8_t>(last_index);
  return static_cast<int>(out - index);
}

// How a block category's significance flags find their contexts: by the scan
// index (4x4, AC and DC blocks but 4:2:2 chroma DC), by Min(i / 2, 2) (4:2:2
// chroma DC), or by the 8x8 tables.
enum class sig_map { identity, chroma_dc_422, block_8x8 };

// Levels from the last significant coefficient back to the first, with their
// signs, stored at scan[index[k]]: dequantised with `level_scale` when `Scale`,
// raw otherwise. The first bin's ctxIdxInc is 1 + the number of levels equal to
// 1 so far (at most 4) until a level above 1 has been seen, 0 from then on; the
// later bins' is 5 + the number of levels above 1 so far, capped at 5 +
// `gt1_cap`. Answers false on an Exp-Golomb prefix beyond the limit.
template <typename Coeff, bool Scale, bool Is8x8>
[[gnu::always_inline]] inline bool read_levels(cabac_registers& e, std::uint8_t* abs_level, int gt1_cap, const std::uint8_t* index, int count,
                 const std::int32_t* scan, const std::int32_t* level_scale, int qp_div6, Coeff* out) {
  constexpr int rounding = Is8x8 ? 32 : 8;
  constexpr int shift = Is8x8 ? 6 : 4;
  const int gt1_limit = 5 + gt1_cap;
  int inc0 = 1;
  int inc_gt1 = 5;
  for (int k = count - 1; k >= 0; --k) {
    std::int32_t level = 1;
    if (!cabac_decode_decision(e, abs_level[inc0])) {
      inc0 += static_cast<unsigned>(inc0 - 1) < 3u;  // 1..3 count up to 4; 0 stays
    } else {
      std::uint8_t& ctx = abs_level[inc_gt1];
      int prefix = 1;
      while (prefix < 14 && cabac_decode_decision(e, ctx)) ++prefix;
      level = prefix + 1;
      if (prefix == 14) {
        // Exp-Golomb order 0 suffix in bypass.
        int zeros = 0;
        std::int32_t value = 0;
        while (cabac_decode_bypass(e)) {
          value += std::int32_t{1} << zeros;
          if (++zeros > cabac_level_prefix_limit) return false;
        }
        value += static_cast<std::int32_t>(cabac_decode_bypass_bits(e, zeros));
        level += value;
      }
      inc0 = 0;
      inc_gt1 += inc_gt1 < gt1_limit;
    }
    level = cabac_decode_bypass_sign(e, level);
    const int pos = scan[index[k]];
    if constexpr (Scale)
      out[pos] = static_cast<Coeff>(
          ((static_cast<std::int64_t>(level_scale[pos]) << qp_div6) * level + rounding) >> shift);
    else
      out[pos] = static_cast<Coeff>(level);
  }
  return true;
}

template <typename Coeff, sig_map Map>
int read_block(cabac_decoder& d, int cat, int last_index, int field, int qp_div6, const std::int32_t* scan,
               const std::int32_t* level_scale, void* coeffs) {
  const cabac_block_contexts& bc = cabac_block_context_table[cat];
  std::uint8_t* const sig = d.cabac_contexts + bc.sig[field];
  std::uint8_t* const last = d.cabac_contexts + bc.last[field];
  std::uint8_t* const abs_level = d.cabac_contexts + bc.abs_level;
  cabac_registers e = cabac_registers_of(d.engine);

  std::uint8_t index[64];
  int count;
  if constexpr (Map == sig_map::block_8x8)
    count = read_significance<false>(e, sig, last, sig_ctx_inc_8x8[field], last_ctx_inc_8x8, last_index, index);
  else if constexpr (Map == sig_map::chroma_dc_422)
    count = read_significance<false>(e, sig, last, chroma_dc_422_inc, chroma_dc_422_inc, last_index, index);
  else
    count = read_significance<true>(e, sig, last, nullptr, nullptr, last_index, index);

  constexpr bool is8x8 = Map == sig_map::block_8x8;
  const int gt1_cap = cat == 3 ? 3 : 4;
  Coeff* out = static_cast<Coeff*>(coeffs);
  const bool ok = level_scale
                      ? read_levels<Coeff, true, is8x8>(e, abs_level, gt1_cap, index, count, scan, level_scale, qp_div6,
                                                        out)
                      : read_levels<Coeff, false, is8x8>(e, abs_level, gt1_cap, index, count, scan, nullptr, 0, out);
  cabac_store_registers(e);
  return ok ? count : cabac_residual_error;
}

template <typename Coeff>
int read_category(cabac_decoder& d, int cat, int last_index, int field, int qp_div6, const std::int32_t* scan,
                  const std::int32_t* level_scale, void* coeffs) {
  if (is_8x8_category(cat))
    return read_block<Coeff, sig_map::block_8x8>(d, cat, last_index, field, qp_div6, scan, level_scale, coeffs);
  if (cat == 3 && last_index == 7)
    return read_block<Coeff, sig_map::chroma_dc_422>(d, cat, last_index, field, qp_div6, scan, level_scale, coeffs);
  return read_block<Coeff, sig_map::identity>(d, cat, last_index, field, qp_div6, scan, level_scale, coeffs);
}

}  // namespace

int cabac_residual_8bit(cabac_decoder& d, int cat, int last_index, int field, int qp_div6, const std::int32_t* scan,
                        const std::int32_t* level_scale, void* coeffs) {
  return read_category<std::int16_t>(d, cat, last_index, field, qp_div6, scan, level_scale, coeffs);
}

int cabac_residual_hbd(cabac_decoder& d, int cat, int last_index, int field, int qp_div6, const std::int32_t* scan,
                       const std::int32_t* level_scale, void* coeffs) {
  return read_category<std::int32_t>(d, cat, last_index, field, qp_div6, scan, level_scale, coeffs);
}

}  // namespace vl
