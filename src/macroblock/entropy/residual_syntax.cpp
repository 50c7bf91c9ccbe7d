#include "macroblock/entropy/residual_syntax.h"

#include <concepts>
#include <cstdint>

#include "macroblock/entropy/cabac_macroblock.h"
#include "macroblock/entropy/cabac_residual.h"
#include "macroblock/entropy/cabac_syntax.h"
#include "macroblock/entropy/cavlc_lookup.h"
#include "macroblock/entropy/mb_qp.h"
#include "macroblock/entropy/mb_type_tables.h"
#include "macroblock/entropy/residual_blocks.h"
#include "macroblock/entropy/scan_tables.h"
#include "macroblock/slice_worker.h"
#include "syntax/parameter_sets.h"

namespace vl {

namespace {

// What differs between luma and the Cb and Cr planes of 4:4:4; `Read` is the
// entropy mode's block reader of the plane.
template <typename Read>
struct residual_plane {
  int plane;        // coefficient area and mask family (0 Y, 1 Cb, 2 Cr)
  int cell_offset;  // cell of a block: nc_luma(b) + cell_offset
  int sample_bytes;
  int qp_div6, qp_mod6;
  int list;  // scaling list: Intra Y, Cb, Cr, Inter Y, Cb, Cr
  Read read;
  dc_inverse_transform_fn dc_transform;
  const transform_pair* transform4x4;
  const transform_pair* transform8x8;
};

// The plane records of luma and of the Cb or Cr plane c of 4:4:4 with the
// slice's kernels and the macroblock's QPs.
template <typename Read>
residual_plane<Read> luma_plane_of(const slice_worker& sw, int list, Read read) {
  const slice_kernels& k = sw.kernels;
  return {0, 0, sw.luma_sample_bytes, sw.qp.qp_luma_div6, sw.qp.qp_luma_mod6, list, read, k.luma_dc_transform,
          k.luma_transform4x4, k.luma_transform8x8};
}

template <typename Read>
residual_plane<Read> chroma_plane_of(const slice_worker& sw, int c, int list, Read read) {
  const slice_kernels& k = sw.kernels;
  return {1 + c,
          c == 0 ? 8 : 152,
          sw.chroma_sample_bytes,
          sw.qp.qp_chroma_div6[c],
          sw.qp.qp_chroma_mod6[c],
          list,
          read,
          k.chroma_dc_transform,
          k.chroma_transform4x4,
          k.chroma_transform8x8};
}

// The block runs of a plane read like luma.
enum class luma_run { ac, blocks_4x4, blocks_8x8 };

// The syntax elements of an entropy mode, as the walk below reads them:
//   coded_block_pattern(intra): the value, or -1 on a syntax error;
//   transform_8x8_flag(), qp_delta(delta): false on a syntax error;
//   luma_dc(p, positions, area): the Intra16x16 DC block of plane p.
// Every block reader answers the block's coefficient count (0 for a block
// that is not coded), or a negative value on a syntax error, and leaves the
// block's neighbour-cache cells as its mode's later blocks read them. The
// block runs read the blocks of `blocks` (bit k block k, in that order; each
// 16 coefficients (8x8: 64) after the one before, from the plane's or
// component's first block) and answer the mask of those with coefficients,
// their counts in counts[k], or a negative value:
//   luma_blocks(p, run, blocks, scan, level_scale, counts);
//   chroma_ac(c, cf, qp_div6, scan, level_scale, counts): all blocks of
//     component c;
//   chroma_dcs(cf, positions, counts): the DC blocks of Cb and Cr (4:2:0 and
//     4:2:2).
// The mode gives its 8x8 scans (`scan8x8`), its plane records (`luma_plane`,
// `chroma_plane`) and two choices:
//   transform_uncoded_dc: the Intra16x16 DC transform also runs on a DC block
//     that is not coded (its levels are then all 0);
//   dc_only_8x8: an 8x8 block with only a DC level takes the DC-only transform.
template <typename S>
concept residual_entropy = requires(S& syn, const S& csyn, const typename S::plane_type& p, bool flag,
                                    std::int32_t& delta, luma_run run, std::uint32_t blocks, int n,
                                    const std::int32_t* table, std::uint8_t* bytes) {
  { S::transform_uncoded_dc } -> std::convertible_to<bool>;
  { S::dc_only_8x8 } -> std::convertible_to<bool>;
  { S::scan8x8(flag) } -> std::same_as<const std::int32_t*>;
  { syn.coded_block_pattern(flag) } -> std::same_as<int>;
  { syn.transform_8x8_flag() } -> std::same_as<bool>;
  { syn.qp_delta(delta) } -> std::same_as<bool>;
  { syn.luma_dc(p, table, bytes) } -> std::same_as<int>;
  { syn.luma_blocks(p, run, blocks, table, table, bytes) } -> std::same_as<int>;
  { syn.chroma_ac(n, n, n, table, table, bytes) } -> std::same_as<int>;
  { syn.chroma_dcs(n, table, bytes) } -> std::same_as<int>;
  { csyn.luma_plane(n) } -> std::same_as<typename S::plane_type>;
  { csyn.chroma_plane(n, n) } -> std::same_as<typename S::plane_type>;
};

// The CAVLC block kernel of a plane and the block kinds it reads with.
struct cavlc_plane_reader {
  cavlc_residual_fn fn;
  int kind_dc, kind_ac, kind_4x4;
};

// CAVLC: coeff_token with nC from the count cells, then the block.
struct cavlc_syntax {
  using plane_type = residual_plane<cavlc_plane_reader>;
  static constexpr bool transform_uncoded_dc = true;
  static constexpr bool dc_only_8x8 = false;

  slice_worker& sw;
  bit_reader& br;
  std::int8_t* cells;

  static const std::int32_t* scan8x8(bool transposed) {
    return transposed ? scan8x8_cavlc_transposed : scan8x8_cavlc_raster;
  }

  // coeff_token with nC from the cells left of and above `cell`, then the
  // block; TotalCoeff, 0 for an empty block, or cavlc_syntax_error.
  int read(int cell, cavlc_residual_fn fn, int kind, int max_coeff, int qp_div6, const std::int32_t* scan,
           const std::int32_t* level_scale, std::uint8_t* coeffs) {
    const int nc = cavlc_nc(cells[cell - 1], cells[cell - 16]);
    const int token = read_vlc(br, coeff_token_table(nc));
    if ((token & 31) == 0) return 0;
    return fn(br, token, kind, max_coeff, qp_div6, scan, level_scale, coeffs);
  }

  int coded_block_pattern(bool intra) {
    const std::uint32_t code = read_ue(br);
    if (code > 47) return -1;
    const int cf = sw.chroma_format;
    const int table = (chroma_subsampled(cf) ? 0 : 2) + (intra ? 0 : 1);
    return cbp_mapping_tables[table][code];
  }
  bool transform_8x8_flag() { return read_bit(br) != 0; }
  bool qp_delta(std::int32_t& delta) {
    delta = read_se(br);
    return mb_qp_delta_in_range(delta, 6 * sw.active_sps->bit_depth_luma_minus8);
  }

  int luma_dc(const plane_type& p, const std::int32_t* positions, std::uint8_t* area) {
    return read(nc_luma(0) + p.cell_offset, p.read.fn, p.read.kind_dc, 16, 0, positions, nullptr, area);
  }
  int luma_blocks(const plane_type& p, luma_run run, std::uint32_t blocks, const std::int32_t* scan,
                  const std::int32_t* ls, std::uint8_t* counts) {
    std::uint32_t coded = 0;
    for (std::uint32_t m = blocks; m != 0; m &= m - 1) {
      const int k = __builtin_ctz(m);
      int n = 0;
      if (run == luma_run::blocks_8x8) {
        // The four interleaved 4x4 parts of the 8x8 block, each with its own
        // count.
        for (int part = 0; part < 4; ++part) {
          const int cell = nc_luma(4 * k + part) + p.cell_offset;
          const int t = read(cell, p.read.fn, cavlc_8x8_part, 16, p.qp_div6, scan + 16 * part, ls,
                             block_coeffs(sw, p.plane, p.sample_bytes, 4 * k));
          if (t < 0) return t;
          cells[cell] = static_cast<std::int8_t>(t);
          n += t;
        }
      } else {
        const int cell = nc_luma(k) + p.cell_offset;
        std::uint8_t* const blk = block_coeffs(sw, p.plane, p.sample_bytes, k);
        n = run == luma_run::ac ? read(cell, p.read.fn, p.read.kind_ac, 15, p.qp_div6, scan, ls, blk)
                                : read(cell, p.read.fn, p.read.kind_4x4, 16, p.qp_div6, scan, ls, blk);
        if (n < 0) return n;
        cells[cell] = static_cast<std::int8_t>(n);
      }
      counts[k] = static_cast<std::uint8_t>(n);
      if (n > 0) coded |= 1u << k;
    }
    return static_cast<int>(coded);
  }
  int chroma_dcs(int cf, const std::int32_t* positions, std::uint8_t* counts) {
    const vlc_descriptor& table =
        coeff_token_tables[cf == CHROMA_420 ? coeff_token_chroma_dc_420 : coeff_token_chroma_dc_422];
    std::uint32_t coded = 0;
    for (int c = 0; c < 2; ++c) {
      const int token = read_vlc(br, table);
      int n = 0;
      if ((token & 31) != 0) {
        n = sw.kernels.chroma_cavlc_residual(br, token, cavlc_chroma_dc, 4 << (cf - 1), 0, positions, nullptr,
                                             sw.coeffs.plane(1 + c));
        if (n < 0) return n;
      }
      counts[c] = static_cast<std::uint8_t>(n);
      if (n > 0) coded |= 1u << c;
    }
    return static_cast<int>(coded);
  }
  int chroma_ac(int c, int cf, int qp_div6, const std::int32_t* scan, const std::int32_t* ls, std::uint8_t* counts) {
    const int sb = sw.chroma_sample_bytes;
    std::uint32_t coded = 0;
    for (int k = 0; k < 4 << (cf - 1); ++k) {
      const int cell = nc_chroma_block(c, k, cf);
      const int t = read(cell, sw.kernels.chroma_cavlc_residual, cavlc_chroma_ac, 15, qp_div6, scan, ls,
                         block_coeffs(sw, 1 + c, sb, k));
      if (t < 0) return t;
      const auto v = static_cast<std::int8_t>(t);
      cells[cell] = cells[cell + 1] = v;
      if (cf == CHROMA_420) cells[cell + 16] = cells[cell + 17] = v;
      counts[k] = static_cast<std::uint8_t>(t);
      if (t > 0) coded |= 1u << k;
    }
    return static_cast<int>(coded);
  }

  plane_type luma_plane(int list) const {
    return luma_plane_of(sw, list, cavlc_plane_reader{sw.kernels.luma_cavlc_residual, cavlc_luma_dc, cavlc_luma_ac,
                                                      cavlc_luma_4x4});
  }
  plane_type chroma_plane(int c, int list) const {
    return chroma_plane_of(sw, c, list, cavlc_plane_reader{sw.kernels.chroma_cavlc_residual, cavlc_chroma_ac,
                                                           cavlc_chroma_ac, cavlc_chroma_ac});
  }
};
static_assert(residual_entropy<cavlc_syntax>);

// ctxBlockCat of the AC, 4x4 and 8x8 blocks of a plane from its DC category:
// they follow it but for luma's 8x8 blocks, whose category comes after chroma's.
constexpr int cat_ac(int cat_dc) { return cat_dc + 1; }
constexpr int cat_4x4(int cat_dc) { return cat_dc + 2; }
constexpr int cat_8x8(int cat_dc) { return cat_dc == CAT_LUMA_DC ? CAT_LUMA_8X8 : cat_dc + 3; }
static_assert(cat_ac(CAT_LUMA_DC) == CAT_LUMA_AC && cat_4x4(CAT_LUMA_DC) == CAT_LUMA_4X4);
static_assert(cat_ac(CAT_CB_DC) == CAT_CB_AC && cat_4x4(CAT_CB_DC) == CAT_CB_4X4 && cat_8x8(CAT_CB_DC) == CAT_CB_8X8);
static_assert(cat_ac(CAT_CR_DC) == CAT_CR_AC && cat_4x4(CAT_CR_DC) == CAT_CR_4X4 && cat_8x8(CAT_CR_DC) == CAT_CR_8X8);

// A neighbouring macroblock's cells count for an 8x8 block's flag only when it
// coded 8x8 blocks itself (or is I_PCM); the fixed record of an unavailable
// neighbour carries MB_FLAG_TRANSFORM_8X8.
bool counts_for_8x8(const macroblock_record* n) {
  return !n || (n->mb_flags & (MB_FLAG_TRANSFORM_8X8 | MB_FLAG_I_PCM)) != 0;
}

// The neighbour terms of coded_block_pattern: the left 8x8 blocks of rows 0
// and 1 from the macroblocks that the neighbour rules name for them, the upper
// ones from B, the chroma parts from A and B.
cabac_cbp_neighbours cbp_neighbours(const slice_worker& sw) {
  const macroblock_record* copies = sw.mb_neighbour_copies;
  cabac_cbp_neighbours n = cabac_cbp_neighbours_of(copies[0].coded_block_pattern, copies[1].coded_block_pattern);
  if (sw.pic.mbaff_frame && sw.mb_left) {
    n.left = 0;
    for (int r8 = 0; r8 < 2; ++r8) {
      const detail::left_8x8 l = detail::cabac_left_8x8(sw, r8);
      n.left |= ((l.mb->coded_block_pattern >> (2 * l.row + 1)) & 1) << r8;
    }
  }
  return n;
}

// The CABAC block kernel of a plane and the ctxBlockCat of its Intra16x16 DC
// block (CAT_LUMA_DC, CAT_CB_DC, CAT_CR_DC); AC, 4x4 and 8x8 follow.
struct cabac_plane_reader {
  cabac_residual_fn fn;
  int cat_dc;
};

// CABAC: every block but the 8x8 blocks outside 4:4:4 is preceded by its
// coded_block_flag, whose value goes to the block's cells.
struct cabac_syntax {
  using plane_type = residual_plane<cabac_plane_reader>;
  static constexpr bool transform_uncoded_dc = false;
  static constexpr bool dc_only_8x8 = true;

  slice_worker& sw;
  cabac_decoder& d;
  std::int8_t* cells;

  // The scan kind of the macroblock, set by the residual switches.
  int field() const { return sw.field_scan ? 1 : 0; }

  static const std::int32_t* scan8x8(bool transposed) { return transposed ? scan8x8_transposed : scan8x8_raster; }

  int decode_cbf(int cat, int inc) {
    return cabac_decode_flag(d, cabac_block_context_table[cat].coded_block_flag + inc);
  }
  // coded_block_flag of a DC block from the neighbours' mask bit.
  int dc_cbf(int cat, std::uint32_t bit) {
    const macroblock_record* n = sw.mb_neighbour_copies;
    return decode_cbf(cat, ((n[0].coded_luma_mask & bit) != 0) + 2 * ((n[1].coded_luma_mask & bit) != 0));
  }
  // The neighbours whose cells count for the flags of 8x8 blocks (4:4:4).
  std::uint32_t neighbours_8x8() const {
    return (counts_for_8x8(detail::cabac_left_8x8(sw, 0).mb) ? 1u : 0u) |
           (counts_for_8x8(detail::cabac_left_8x8(sw, 1).mb) ? 2u : 0u) | (counts_for_8x8(sw.mb_above) ? 4u : 0u);
  }
  int run(int sample_bytes, cabac_run_kind kind, const cabac_block_run& r, std::uint8_t* counts) {
    return sample_bytes == 1 ? cabac_residual_run_8bit(d, kind, r, counts) : cabac_residual_run_hbd(d, kind, r, counts);
  }

  int coded_block_pattern(bool) {
    const int cf = sw.chroma_format;
    return cabac_coded_block_pattern(d, cbp_neighbours(sw), chroma_subsampled(cf));
  }
  bool transform_8x8_flag() { return detail::cabac_transform_8x8_flag(sw) != 0; }
  bool qp_delta(std::int32_t& delta) {
    return cabac_mb_qp_delta(d, sw.last_qp_delta != 0, 6 * sw.active_sps->bit_depth_luma_minus8, delta);
  }

  int luma_dc(const plane_type& p, const std::int32_t* positions, std::uint8_t* area) {
    const int cat = p.read.cat_dc;
    if (!dc_cbf(cat, dc_block_bit(p.plane))) return 0;
    return p.read.fn(d, cat, 15, field(), 0, positions, nullptr, area);
  }
  int luma_blocks(const plane_type& p, luma_run kind, std::uint32_t blocks, const std::int32_t* scan,
                  const std::int32_t* ls, std::uint8_t* counts) {
    const int cat_dc = p.read.cat_dc;
    cabac_block_run r{0, field(), p.qp_div6, blocks, 0, scan, ls, sw.coeffs.plane(p.plane), cells + p.cell_offset};
    cabac_run_kind k = cabac_run_kind::luma_4x4;
    if (kind == luma_run::ac) {
      r.cat = cat_ac(cat_dc);
      k = cabac_run_kind::luma_ac;
    } else if (kind == luma_run::blocks_4x4) {
      r.cat = cat_4x4(cat_dc);
    } else {
      r.cat = cat_8x8(cat_dc);
      k = cabac_run_kind::luma_8x8;
      if (sw.chroma_format == CHROMA_444) {
        k = cabac_run_kind::luma_8x8_flagged;
        r.flag_incs = neighbours_8x8();
      }
    }
    return run(p.sample_bytes, k, r, counts);
  }
  int chroma_dcs(int cf, const std::int32_t* positions, std::uint8_t* counts) {
    const macroblock_record* n = sw.mb_neighbour_copies;
    // condTermFlagA + 2 condTermFlagB of Cb (bits 0, 1) and Cr (bits 2, 3).
    const std::uint32_t a = n[0].coded_luma_mask, b = n[1].coded_luma_mask;
    const std::uint32_t incs = ((a >> 17) & 1) | ((b >> 16) & 2) | ((a >> 16) & 4) | ((b >> 15) & 8);
    static_assert(coded_cb_dc == 1u << 17 && coded_cr_dc == 1u << 18);
    const cabac_block_run r{CAT_CHROMA_DC, field(), 0, 3, incs, positions, nullptr, sw.coeffs.plane(1), nullptr};
    const cabac_run_kind kind = cf == CHROMA_420 ? cabac_run_kind::chroma_dc_420 : cabac_run_kind::chroma_dc_422;
    return run(sw.chroma_sample_bytes, kind, r, counts);
  }
  int chroma_ac(int c, int cf, int qp_div6, const std::int32_t* scan, const std::int32_t* ls, std::uint8_t* counts) {
    const cabac_block_run r{CAT_CHROMA_AC,
                            field(),
                            qp_div6,
                            cf == CHROMA_420 ? 0xFu : 0xFFu,
                            0,
                            scan,
                            ls,
                            sw.coeffs.plane(1 + c),
                            cells + nc_chroma_cell(c, 0, 0) - nc_luma_cell(0, 0)};
    const cabac_run_kind kind = cf == CHROMA_420 ? cabac_run_kind::chroma_ac_420 : cabac_run_kind::chroma_ac_422;
    return run(sw.chroma_sample_bytes, kind, r, counts);
  }

  plane_type luma_plane(int list) const {
    return luma_plane_of(sw, list, cabac_plane_reader{sw.kernels.luma_cabac_residual, CAT_LUMA_DC});
  }
  plane_type chroma_plane(int c, int list) const {
    const int cat_dc = c == 0 ? CAT_CB_DC : CAT_CR_DC;
    return chroma_plane_of(sw, c, list, cabac_plane_reader{sw.kernels.chroma_cabac_residual, cat_dc});
  }
};
static_assert(residual_entropy<cabac_syntax>);

// Luma, or a Cb or Cr plane of 4:4:4, read like luma.
template <residual_entropy Syntax>
bool read_luma_like(slice_worker& sw, Syntax& syn, const typename Syntax::plane_type& p) {
  macroblock_record& mb = sw.current_mb;
  const int cbp = static_cast<int>(mb.coded_block_pattern);
  const bool defer = sw.defer_transforms != 0;
  const int field = sw.field_scan ? 1 : 0;
  const std::int32_t* scan4 = (sw.transposed_layout ? scan4x4_transposed : scan4x4_raster) + field * scan4x4_field;
  std::uint32_t& block_mask = p.plane == PLANE_Y ? mb.coded_luma_mask : mb.coded_chroma_mask;

  std::uint8_t counts[16];
  if (mb.mb_flags & MB_FLAG_I_16X16) {
    const std::int32_t* positions = (sw.transform_bypass ? luma_dc_positions_bypass : luma_dc_positions) + field * 16;
    std::uint8_t* area = sw.coeffs.plane(p.plane);
    const int dc = syn.luma_dc(p, positions, area);
    if (dc < 0) return false;
    if (dc > 0) mb.coded_luma_mask |= dc_block_bit(p.plane);
    if ((dc > 0 || Syntax::transform_uncoded_dc) && !sw.transform_bypass && !sw.export_raw_levels)
      p.dc_transform(area, p.qp_div6, dc_level_scale(sw, p.list, p.qp_mod6));
    std::uint32_t coded = 0;
    if (cbp & 15) {
      const int r = syn.luma_blocks(p, luma_run::ac, 0xFFFF, scan4 + 1, level_scale_4x4(sw, p.list, p.qp_mod6), counts);
      if (r < 0) return false;
      coded = static_cast<std::uint32_t>(r);
      block_mask |= luma_block_bits(p.plane, coded);
    }
    if (defer) return true;
    for (int b = 0; b < 16; ++b) {
      const int n = (coded >> b) & 1 ? counts[b] : 0;
      if (n > 0 || dc > 0) transform_ac_block(*p.transform4x4, block_coeffs(sw, p.plane, p.sample_bytes, b), n, p.sample_bytes);
    }
    return true;
  }

  if (mb.mb_flags & MB_FLAG_TRANSFORM_8X8) {
    const std::int32_t* scan8 = Syntax::scan8x8(sw.transposed_layout) + field * scan8x8_field;
    const int r = syn.luma_blocks(p, luma_run::blocks_8x8, static_cast<std::uint32_t>(cbp & 15), scan8,
                                  level_scale_8x8(sw, p.list, p.qp_mod6), counts);
    if (r < 0) return false;
    const auto coded = static_cast<std::uint32_t>(r);
    std::uint32_t coded4 = 0;
    for (int b8 = 0; b8 < 4; ++b8)
      if ((coded >> b8) & 1) coded4 |= 0xFu << (4 * b8);
    block_mask |= luma_block_bits(p.plane, coded4);
    if (defer) return true;
    for (std::uint32_t m = coded; m != 0; m &= m - 1) {
      const int b8 = __builtin_ctz(m);
      std::uint8_t* blk = block_coeffs(sw, p.plane, p.sample_bytes, 4 * b8);
      if constexpr (Syntax::dc_only_8x8)
        transform_block(*p.transform8x8, blk, counts[b8], p.sample_bytes);
      else
        (*p.transform8x8)[0](blk);
    }
    return true;
  }

  std::uint32_t blocks = 0;
  for (int b8 = 0; b8 < 4; ++b8)
    if (cbp & (1 << b8)) blocks |= 0xFu << (4 * b8);
  if (blocks == 0) return true;
  const int r = syn.luma_blocks(p, luma_run::blocks_4x4, blocks, scan4, level_scale_4x4(sw, p.list, p.qp_mod6), counts);
  if (r < 0) return false;
  const auto coded = static_cast<std::uint32_t>(r);
  block_mask |= luma_block_bits(p.plane, coded);
  if (defer) return true;
  for (std::uint32_t m = coded; m != 0; m &= m - 1) {
    const int b = __builtin_ctz(m);
    transform_block(*p.transform4x4, block_coeffs(sw, p.plane, p.sample_bytes, b), counts[b], p.sample_bytes);
  }
  return true;
}

// Chroma DC and AC of 4:2:0 and 4:2:2.
template <residual_entropy Syntax>
bool read_chroma(slice_worker& sw, Syntax& syn, bool intra) {
  macroblock_record& mb = sw.current_mb;
  const int cbp = static_cast<int>(mb.coded_block_pattern);
  if (cbp < 16) return true;
  const int cf = sw.chroma_format;
  const int sb = sw.chroma_sample_bytes;
  const slice_kernels& k = sw.kernels;
  const bool no_dc_transform = sw.transform_bypass || sw.export_raw_levels;
  const int dc_count = 4 << (cf - 1);
  const std::int32_t* positions = cf == CHROMA_420          ? chroma_dc_positions_420
                                  : no_dc_transform ? chroma_dc_positions_422_bypass
                                                    : chroma_dc_positions_422;
  std::uint8_t dc_counts[2];
  const int dcs = syn.chroma_dcs(cf, positions, dc_counts);
  if (dcs < 0) return false;
  const bool dc_coded[2] = {(dcs & 1) != 0, (dcs & 2) != 0};
  mb.coded_luma_mask |= (dc_coded[0] ? coded_cb_dc : 0) | (dc_coded[1] ? coded_cr_dc : 0);
  chroma_dc_transforms(sw, dc_coded, intra);

  const bool defer = sw.defer_transforms != 0;
  if (cbp < 32) {
    // No AC blocks: the DC-only transforms of the coded DC blocks.
    if (defer) return true;
    for (int c = 0; c < 2; ++c) {
      if (!dc_coded[c]) continue;
      for (int n = 0; n < dc_count; ++n)
        transform_ac_block(*k.chroma_transform4x4, block_coeffs(sw, 1 + c, sb, n), 0, sb);
    }
    return true;
  }
  const int field = sw.field_scan ? 1 : 0;
  const std::int32_t* scan4 = (sw.transposed_layout ? scan4x4_transposed : scan4x4_raster) + field * scan4x4_field;
  for (int c = 0; c < 2; ++c) {
    const std::int32_t* ls = level_scale_4x4(sw, (intra ? 1 : 4) + c, sw.qp.qp_chroma_mod6[c]);
    std::uint8_t counts[8];
    const int r = syn.chroma_ac(c, cf, sw.qp.qp_chroma_div6[c], scan4 + 1, ls, counts);
    if (r < 0) return false;
    const auto coded = static_cast<std::uint32_t>(r);
    mb.coded_chroma_mask |= coded << (16 * c);
    if (defer) continue;
    for (int n = 0; n < dc_count; ++n)
      transform_ac_block(*k.chroma_transform4x4, block_coeffs(sw, 1 + c, sb, n), (coded >> n) & 1 ? counts[n] : 0, sb);
  }
  return true;
}

template <residual_entropy Syntax>
bool decode_residual(slice_worker& sw, Syntax syn) {
  macroblock_record& mb = sw.current_mb;
  const bool i16 = (mb.mb_flags & MB_FLAG_I_16X16) != 0;
  const bool intra = (mb.mb_flags & MB_FLAG_INTRA_ANY) != 0;
  if (!i16) {
    const int cbp = syn.coded_block_pattern(intra);
    if (cbp < 0) return false;
    mb.coded_block_pattern = static_cast<std::uint32_t>(cbp);
    if (!intra && (mb.coded_block_pattern & 15) && sw.inter.transform_8x8_allowed && syn.transform_8x8_flag())
      mb.mb_flags |= MB_FLAG_TRANSFORM_8X8;
  }
  if (!i16 && mb.coded_block_pattern == 0) {
    sw.last_qp_delta = 0;
    return true;
  }
  std::int32_t delta = 0;
  if (!syn.qp_delta(delta)) return false;
  sw.last_qp_delta = delta;
  if (delta != 0) update_qp(sw, delta);
  set_residual_switches(sw);

  const int inter_list = intra ? 0 : 3;
  if (!read_luma_like(sw, syn, syn.luma_plane(inter_list))) return false;
  const int cf = sw.chroma_format;
  if (chroma_subsampled(cf)) return read_chroma(sw, syn, intra);
  if (cf == CHROMA_444) {
    for (int c = 0; c < 2; ++c)
      if (!read_luma_like(sw, syn, syn.chroma_plane(c, inter_list + 1 + c))) return false;
  }
  return true;
}

}  // namespace

namespace detail {

bool cavlc_residual(slice_worker& sw) {
  return decode_residual(sw, cavlc_syntax{sw, sw.slice_data_reader, sw.nc.cell});
}

bool cabac_residual(slice_worker& sw) {
  return decode_residual(sw, cabac_syntax{sw, sw.cabac, sw.nc.cell});
}

}  // namespace detail

}  // namespace vl
