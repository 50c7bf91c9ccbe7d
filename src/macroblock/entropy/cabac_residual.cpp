#include "macroblock/entropy/cabac_residual.h"

#include "macroblock/entropy/cabac_syntax_tables.h"
#include "macroblock/neighbour_cache.h"

namespace vl {

namespace {

// ctxIdxInc of the significance flags by scan index: the index itself (4x4
// blocks and 4:2:0 chroma DC, read_significance<true>), Min(i / 2, 2) for 4:2:2
// chroma DC.
constexpr std::uint8_t chroma_dc_422_inc[8] = {0, 0, 1, 1, 2, 2, 2, 2};

constexpr bool is_8x8_category(int cat) { return cat == CAT_LUMA_8X8 || cat == CAT_CB_8X8 || cat == CAT_CR_8X8; }

// The row of an 8x8 category in the tables below.
constexpr int index_8x8(int cat) { return cat == CAT_LUMA_8X8 ? 0 : cat == CAT_CB_8X8 ? 1 : 2; }

// The context indices of the significance and last flags of an 8x8 block by
// scan index, for the 8x8 categories (by index_8x8) and frame or field coded
// blocks: one table read gives a flag's context.
struct flag_contexts {
  std::uint16_t sig, last;
};
struct block_8x8_contexts {
  flag_contexts at[3][2][63];
};
constexpr block_8x8_contexts make_8x8_contexts() {
  block_8x8_contexts t{};
  const int cats[3] = {CAT_LUMA_8X8, CAT_CB_8X8, CAT_CR_8X8};
  for (int c = 0; c < 3; ++c)
    for (int f = 0; f < 2; ++f)
      for (int i = 0; i < 63; ++i) {
        const cabac_block_contexts& bc = cabac_block_context_table[cats[c]];
        t.at[c][f][i] = {static_cast<std::uint16_t>(bc.sig[f] + sig_ctx_inc_8x8[f][i]),
                         static_cast<std::uint16_t>(bc.last[f] + last_ctx_inc_8x8[i])};
      }
  return t;
}
constexpr block_8x8_contexts contexts_8x8 = make_8x8_contexts();

// The significance map of an 8x8 block on the table above.
[[gnu::always_inline]] inline int read_significance_8x8(cabac_registers& e, std::uint8_t* contexts,
                                                        const flag_contexts* at, std::uint8_t* index) {
  std::uint8_t* out = index;
  for (int i = 0; i < 63; ++i) {
    if (cabac_decode_decision_inline(e, contexts[at[i].sig])) {
      *out++ = static_cast<std::uint8_t>(i);
      if (cabac_decode_decision_inline(e, contexts[at[i].last])) return static_cast<int>(out - index);
    }
  }
  *out++ = 63;
  return static_cast<int>(out - index);
}

// Significance map: the scan indices of the significant coefficients into
// `index`, answering their count. With `Identity` the flags' ctxIdxInc is the
// scan index itself, so that both contexts advance with it; otherwise it comes
// from the tables.
template <bool Identity>
[[gnu::always_inline]] inline int read_significance(cabac_registers& e, std::uint8_t* sig, std::uint8_t* last,
                                                    const std::uint8_t* sig_inc, const std::uint8_t* last_inc,
                                                    int last_index, std::uint8_t* index) {
  std::uint8_t* out = index;
  int i = 0;
  for (; i < last_index; ++i) {
    if (cabac_decode_decision_inline(e, Identity ? sig[i] : sig[sig_inc[i]])) {
      *out++ = static_cast<std::uint8_t>(i);
      if (cabac_decode_decision_inline(e, Identity ? last[i] : last[last_inc[i]])) return static_cast<int>(out - index);
    }
  }
  *out++ = static_cast<std::uint8_t>(last_index);
  return static_cast<int>(out - index);
}

// The Exp-Golomb order 0 suffix of coeff_abs_level_minus1 in bypass bins, or
// -1 when its prefix is longer than the limit.
[[gnu::noinline]] std::int32_t level_suffix(cabac_engine& e) {
  int zeros = 0;
  std::int32_t value = 0;
  while (cabac_decode_bypass(e)) {
    value += std::int32_t{1} << zeros;
    if (++zeros > cabac_level_prefix_limit) return -1;
  }
  return value + static_cast<std::int32_t>(cabac_decode_bypass_bits(e, zeros));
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
    if (!cabac_decode_decision_inline(e, abs_level[inc0])) {
      inc0 += static_cast<unsigned>(inc0 - 1) < 3u;  // 1..3 count up to 4; 0 stays
    } else {
      std::uint8_t& ctx = abs_level[inc_gt1];
      int prefix = 1;
      while (prefix < 14 && cabac_decode_decision_inline(e, ctx)) ++prefix;
      level = prefix + 1;
      if (prefix == 14) {
        // Rare: the suffix on the engine itself, so that `e` stays in machine
        // registers here.
        cabac_store_registers(e);
        const std::int32_t value = level_suffix(*e.home);
        e = cabac_registers_of(*e.home);
        if (value < 0) return false;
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

// The contexts of one block category, with the scan kind's significance sets.
struct block_contexts {
  std::uint8_t* sig;
  std::uint8_t* last;
  std::uint8_t* abs_level;
  int gt1_cap;                     // 3 for chroma DC, else 4 (clause 9.3.3.1.3)
  std::uint8_t* contexts;          // all of them
  const flag_contexts* flags_8x8;  // 8x8 categories: the flag contexts of the scan kind
};

inline block_contexts block_contexts_of(cabac_decoder& d, int cat, int field) {
  const cabac_block_contexts& bc = cabac_block_context_table[cat];
  return {d.cabac_contexts + bc.sig[field],
          d.cabac_contexts + bc.last[field],
          d.cabac_contexts + bc.abs_level,
          cat == CAT_CHROMA_DC ? 3 : 4,
          d.cabac_contexts,
          contexts_8x8.at[index_8x8(cat)][field]};
}

// One block on registers `e`: its significance map and levels. Answers the
// count of significant coefficients or cabac_residual_error.
template <typename Coeff, sig_map Map>
[[gnu::always_inline]] inline int read_block_on(cabac_registers& e, const block_contexts& c, int last_index,
                                                int qp_div6, const std::int32_t* scan,
                                                const std::int32_t* level_scale, Coeff* out) {
  std::uint8_t index[64];
  int count;
  if constexpr (Map == sig_map::block_8x8)
    count = read_significance_8x8(e, c.contexts, c.flags_8x8, index);
  else if constexpr (Map == sig_map::chroma_dc_422)
    count = read_significance<false>(e, c.sig, c.last, chroma_dc_422_inc, chroma_dc_422_inc, last_index, index);
  else
    count = read_significance<true>(e, c.sig, c.last, nullptr, nullptr, last_index, index);

  constexpr bool is8x8 = Map == sig_map::block_8x8;
  const bool ok = level_scale ? read_levels<Coeff, true, is8x8>(e, c.abs_level, c.gt1_cap, index, count, scan,
                                                                level_scale, qp_div6, out)
                              : read_levels<Coeff, false, is8x8>(e, c.abs_level, c.gt1_cap, index, count, scan,
                                                                 nullptr, 0, out);
  return ok ? count : cabac_residual_error;
}

template <typename Coeff, sig_map Map>
int read_block(cabac_decoder& d, int cat, int last_index, int field, int qp_div6, const std::int32_t* scan,
               const std::int32_t* level_scale, void* coeffs) {
  const block_contexts c = block_contexts_of(d, cat, field);
  cabac_registers e = cabac_registers_of(d.engine);
  const int n = read_block_on<Coeff, Map>(e, c, last_index, qp_div6, scan, level_scale,
                                          static_cast<Coeff*>(coeffs));
  cabac_store_registers(e);
  return n;
}

template <typename Coeff>
int read_category(cabac_decoder& d, int cat, int last_index, int field, int qp_div6, const std::int32_t* scan,
                  const std::int32_t* level_scale, void* coeffs) {
  if (is_8x8_category(cat))
    return read_block<Coeff, sig_map::block_8x8>(d, cat, last_index, field, qp_div6, scan, level_scale, coeffs);
  if (cat == CAT_CHROMA_DC && last_index == 7)
    return read_block<Coeff, sig_map::chroma_dc_422>(d, cat, last_index, field, qp_div6, scan, level_scale, coeffs);
  return read_block<Coeff, sig_map::identity>(d, cat, last_index, field, qp_div6, scan, level_scale, coeffs);
}

// First cells of the blocks of a run kind (the grid of neighbour_cache.h,
// relative to the plane's or component's first cell).
constexpr std::uint8_t cells_4x4[16] = {
    nc_luma(0), nc_luma(1), nc_luma(2),  nc_luma(3),  nc_luma(4),  nc_luma(5),  nc_luma(6),  nc_luma(7),
    nc_luma(8), nc_luma(9), nc_luma(10), nc_luma(11), nc_luma(12), nc_luma(13), nc_luma(14), nc_luma(15),
};
constexpr std::uint8_t cells_8x8[4] = {nc_luma(0), nc_luma(4), nc_luma(8), nc_luma(12)};
constexpr std::uint8_t cells_chroma_420[4] = {nc_luma_cell(0, 0), nc_luma_cell(2, 0), nc_luma_cell(0, 2),
                                              nc_luma_cell(2, 2)};
constexpr std::uint8_t cells_chroma_422[8] = {nc_luma_cell(0, 0), nc_luma_cell(2, 0), nc_luma_cell(0, 1),
                                              nc_luma_cell(2, 1), nc_luma_cell(0, 2), nc_luma_cell(2, 2),
                                              nc_luma_cell(0, 3), nc_luma_cell(2, 3)};

struct run_shape {
  sig_map map;
  int last_index;
  int stride;  // coefficients from one block to the next; 0: one coefficient area
  int cell_w, cell_h;
  const std::uint8_t* cells;  // with cell_w 0: null, flags from `flag_incs`
};

constexpr run_shape shape_of(cabac_run_kind kind) {
  switch (kind) {
    case cabac_run_kind::luma_ac:
      return {sig_map::identity, 14, 16, 1, 1, cells_4x4};
    case cabac_run_kind::luma_8x8:
    case cabac_run_kind::luma_8x8_flagged:
      return {sig_map::block_8x8, 63, 64, 2, 2, cells_8x8};
    case cabac_run_kind::chroma_dc_420:
      return {sig_map::identity, 3, 0, 0, 0, nullptr};
    case cabac_run_kind::chroma_dc_422:
      return {sig_map::chroma_dc_422, 7, 0, 0, 0, nullptr};
    case cabac_run_kind::chroma_ac_420:
      return {sig_map::identity, 14, 16, 2, 2, cells_chroma_420};
    case cabac_run_kind::chroma_ac_422:
      return {sig_map::identity, 14, 16, 2, 1, cells_chroma_422};
    case cabac_run_kind::luma_4x4:
      break;
  }
  return {sig_map::identity, 15, 16, 1, 1, cells_4x4};
}

// The blocks of a run, each after its coded_block_flag (but the 8x8 blocks
// outside 4:4:4), on one copy of the engine registers.
template <typename Coeff, cabac_run_kind Kind>
int read_run(cabac_decoder& d, const cabac_block_run& run, std::uint8_t* counts) {
  // A local copy, which the byte stores below cannot alias.
  const cabac_block_run r = run;
  constexpr run_shape shape = shape_of(Kind);
  constexpr bool has_flag = Kind != cabac_run_kind::luma_8x8;
  constexpr bool with_cells = shape.cell_w != 0;
  const block_contexts c = block_contexts_of(d, r.cat, r.field);
  std::uint8_t* const flag = d.cabac_contexts + cabac_block_context_table[r.cat].coded_block_flag;
  std::int8_t* const cells = r.cells;
  cabac_registers e = cabac_registers_of(d.engine);
  std::uint32_t coded = 0;
  for (std::uint32_t m = r.blocks; m != 0; m &= m - 1) {
    const int k = __builtin_ctz(m);
    std::int8_t* const cell = with_cells ? cells + shape.cells[k] : nullptr;
    if constexpr (has_flag) {
      int inc;
      if constexpr (!with_cells) {
        inc = static_cast<int>(r.flag_incs >> (2 * k)) & 3;
      } else {
        int left = cell[-1] != 0, above = cell[-16] != 0;
        if constexpr (Kind == cabac_run_kind::luma_8x8_flagged) {
          // A neighbouring macroblock's cells count only when it coded 8x8
          // blocks itself.
          left &= (k & 1) | static_cast<int>(r.flag_incs >> (k >> 1));
          above &= (k >> 1) | static_cast<int>(r.flag_incs >> 2);
        }
        inc = left + 2 * above;
      }
      if (!cabac_decode_decision_inline(e, flag[inc])) {
        counts[k] = 0;
        continue;
      }
    }
    constexpr int block_bytes = shape.stride ? shape.stride * static_cast<int>(sizeof(Coeff)) : coeff_area_bytes;
    Coeff* const out = reinterpret_cast<Coeff*>(static_cast<std::uint8_t*>(r.coeffs) + block_bytes * k);
    const int n =
        read_block_on<Coeff, shape.map>(e, c, shape.last_index, r.qp_div6, r.scan, r.level_scale, out);
    if (n < 0) {
      cabac_store_registers(e);
      return cabac_residual_error;
    }
    counts[k] = static_cast<std::uint8_t>(n);
    coded |= 1u << k;
    for (int y = 0; y < shape.cell_h; ++y)
      for (int x = 0; x < shape.cell_w; ++x) cell[16 * y + x] = 1;
  }
  cabac_store_registers(e);
  return static_cast<int>(coded);
}

template <typename Coeff>
int read_run_of_kind(cabac_decoder& d, cabac_run_kind kind, const cabac_block_run& r, std::uint8_t* counts) {
  switch (kind) {
    case cabac_run_kind::luma_4x4:
      return read_run<Coeff, cabac_run_kind::luma_4x4>(d, r, counts);
    case cabac_run_kind::luma_ac:
      return read_run<Coeff, cabac_run_kind::luma_ac>(d, r, counts);
    case cabac_run_kind::luma_8x8:
      return read_run<Coeff, cabac_run_kind::luma_8x8>(d, r, counts);
    case cabac_run_kind::luma_8x8_flagged:
      return read_run<Coeff, cabac_run_kind::luma_8x8_flagged>(d, r, counts);
    case cabac_run_kind::chroma_dc_420:
      return read_run<Coeff, cabac_run_kind::chroma_dc_420>(d, r, counts);
    case cabac_run_kind::chroma_dc_422:
      return read_run<Coeff, cabac_run_kind::chroma_dc_422>(d, r, counts);
    case cabac_run_kind::chroma_ac_420:
      return read_run<Coeff, cabac_run_kind::chroma_ac_420>(d, r, counts);
    case cabac_run_kind::chroma_ac_422:
      return read_run<Coeff, cabac_run_kind::chroma_ac_422>(d, r, counts);
  }
  return cabac_residual_error;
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

int cabac_residual_run_8bit(cabac_decoder& d, cabac_run_kind kind, const cabac_block_run& r, std::uint8_t* counts) {
  return read_run_of_kind<std::int16_t>(d, kind, r, counts);
}

int cabac_residual_run_hbd(cabac_decoder& d, cabac_run_kind kind, const cabac_block_run& r, std::uint8_t* counts) {
  return read_run_of_kind<std::int32_t>(d, kind, r, counts);
}

}  // namespace vl
