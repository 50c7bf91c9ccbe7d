#include "macroblock/residual_syntax.h"

#include "macroblock/cabac_macroblock.h"
#include "macroblock/cabac_residual.h"
#include "macroblock/cabac_syntax.h"
#include "macroblock/cavlc_lookup.h"
#include "macroblock/mb_qp.h"
#include "macroblock/mb_type_tables.h"
#include "macroblock/residual_blocks.h"
#include "macroblock/scan_tables.h"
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

// The syntax elements of an entropy mode, as the walk below reads them. Every
// block reader answers the block's coefficient count (0 for a block that is
// not coded), or a negative value on a syntax error, and leaves the block's
// neighbour-cache cells as its mode's later blocks read them:
//   int coded_block_pattern(bool intra);      // -1 on a syntax error
//   bool transform_8x8_flag();
//   bool qp_delta(std::int32_t& delta);
//   int luma_dc(p, positions, area);
//   int luma_ac(p, cell, scan, level_scale, blk);   // Intra16x16 AC
//   int luma_4x4(p, cell, scan, level_scale, blk);
//   int luma_8x8(p, b8, cell, scan, level_scale, blk);
//   int chroma_dc(c, cat, count, positions, area);   // 4:2:0 and 4:2:2 (cat 1, 2)
//   int chroma_ac(c, cat, qp_div6, cell, scan, level_scale, blk);
// with the scans and plane records of the mode (`scan8x8`, `luma_plane`,
// `chroma_plane`) and two choices:
//   transform_uncoded_dc: the Intra16x16 DC transform also runs on a DC block
//     that is not coded (its levels are then all 0);
//   dc_only_8x8: an 8x8 block with only a DC level takes the DC-only transform.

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
    const int cat = sw.chroma_format;
    const int table = (cat == 1 || cat == 2 ? 0 : 2) + (intra ? 0 : 1);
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
  int luma_ac(const plane_type& p, int cell, const std::int32_t* scan, const std::int32_t* ls, std::uint8_t* blk) {
    const int n = read(cell, p.read.fn, p.read.kind_ac, 15, p.qp_div6, scan, ls, blk);
    if (n >= 0) cells[cell] = static_cast<std::int8_t>(n);
    return n;
  }
  int luma_4x4(const plane_type& p, int cell, const std::int32_t* scan, const std::int32_t* ls, std::uint8_t* blk) {
    const int n = read(cell, p.read.fn, p.read.kind_4x4, 16, p.qp_div6, scan, ls, blk);
    if (n >= 0) cells[cell] = static_cast<std::int8_t>(n);
    return n;
  }
  // The four interleaved 4x4 parts of the 8x8 block, each with its own count.
  int luma_8x8(const plane_type& p, int b8, int, const std::int32_t* scan, const std::int32_t* ls,
               std::uint8_t* blk) {
    int total = 0;
    for (int k = 0; k < 4; ++k) {
      const int cell = nc_luma(4 * b8 + k) + p.cell_offset;
      const int n = read(cell, p.read.fn, cavlc_8x8_part, 16, p.qp_div6, scan + 16 * k, ls, blk);
      if (n < 0) return n;
      cells[cell] = static_cast<std::int8_t>(n);
      total += n;
    }
    return total;
  }
  int chroma_dc(int, int cat, int count, const std::int32_t* positions, std::uint8_t* area) {
    const vlc_descriptor& table = coeff_token_tables[cat == 1 ? coeff_token_chroma_dc_420 : coeff_token_chroma_dc_422];
    const int token = read_vlc(br, table);
    if ((token & 31) == 0) return 0;
    return sw.kernels.chroma_cavlc_residual(br, token, cavlc_chroma_dc, count, 0, positions, nullptr, area);
  }
  int chroma_ac(int, int cat, int qp_div6, int cell, const std::int32_t* scan, const std::int32_t* ls,
                std::uint8_t* blk) {
    const int t = read(cell, sw.kernels.chroma_cavlc_residual, cavlc_chroma_ac, 15, qp_div6, scan, ls, blk);
    if (t < 0) return t;
    const auto v = static_cast<std::int8_t>(t);
    cells[cell] = cells[cell + 1] = v;
    if (cat == 1) cells[cell + 16] = cells[cell + 17] = v;
    return t;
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

// ctxBlockCat of the AC, 4x4 and 8x8 blocks after the DC category: 1, 2, 5
// for luma (0), 7, 8, 9 for Cb (6), 11, 12, 13 for Cr (10).
constexpr int cat_ac(int cat_dc) { return cat_dc + 1; }
constexpr int cat_4x4(int cat_dc) { return cat_dc + 2; }
constexpr int cat_8x8(int cat_dc) { return cat_dc == 0 ? 5 : cat_dc + 3; }

// A neighbouring macroblock's cells count for an 8x8 block's flag only when it
// coded 8x8 blocks itself (or is I_PCM); the fixed record of an unavailable
// neighbour carries MB_FLAG_TRANSFORM_8X8.
bool counts_for_8x8(const macroblock_record* n) {
  return !n || (n->mb_flags & (MB_FLAG_TRANSFORM_8X8 | MB_FLAG_I_PCM)) != 0;
}

void set_cells(std::int8_t* c, int cell, int w, int h) {
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) c[cell + 16 * y + x] = 1;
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
// block (0 luma, 6 Cb, 10 Cr); AC, 4x4 and 8x8 follow.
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
  // coded_block_flag of a 4x4 or AC block from the cells left of and above it.
  int block_cbf(int cat, int cell) { return decode_cbf(cat, (cells[cell - 1] != 0) + 2 * (cells[cell - 16] != 0)); }
  // coded_block_flag of a DC block from the neighbours' mask bit.
  int dc_cbf(int cat, std::uint32_t bit) {
    const macroblock_record* n = sw.mb_neighbour_copies;
    return decode_cbf(cat, ((n[0].coded_luma_mask & bit) != 0) + 2 * ((n[1].coded_luma_mask & bit) != 0));
  }
  // coded_block_flag of 8x8 block b8 (4:4:4 only).
  int cbf_8x8(int cat, int cell, int b8) {
    const bool left_inside = (b8 & 1) != 0, above_inside = (b8 & 2) != 0;
    const bool left =
        cells[cell - 1] != 0 && (left_inside || counts_for_8x8(detail::cabac_left_8x8(sw, b8 >> 1).mb));
    const bool above = cells[cell - 16] != 0 && (above_inside || counts_for_8x8(sw.mb_above));
    return decode_cbf(cat, left + 2 * above);
  }

  int coded_block_pattern(bool) {
    const int cf = sw.chroma_format;
    return cabac_coded_block_pattern(d, cbp_neighbours(sw), cf == 1 || cf == 2);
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
  int luma_ac(const plane_type& p, int cell, const std::int32_t* scan, const std::int32_t* ls, std::uint8_t* blk) {
    const int cat = cat_ac(p.read.cat_dc);
    if (!block_cbf(cat, cell)) return 0;
    const int n = p.read.fn(d, cat, 14, field(), p.qp_div6, scan, ls, blk);
    if (n >= 0) cells[cell] = 1;
    return n;
  }
  int luma_4x4(const plane_type& p, int cell, const std::int32_t* scan, const std::int32_t* ls, std::uint8_t* blk) {
    const int cat = cat_4x4(p.read.cat_dc);
    if (!block_cbf(cat, cell)) return 0;
    const int n = p.read.fn(d, cat, 15, field(), p.qp_div6, scan, ls, blk);
    if (n >= 0) cells[cell] = 1;
    return n;
  }
  int luma_8x8(const plane_type& p, int b8, int cell, const std::int32_t* scan, const std::int32_t* ls,
               std::uint8_t* blk) {
    const int cat = cat_8x8(p.read.cat_dc);
    if (sw.chroma_format == 3 && !cbf_8x8(cat, cell, b8)) return 0;
    const int n = p.read.fn(d, cat, 63, field(), p.qp_div6, scan, ls, blk);
    if (n >= 0) set_cells(cells, cell, 2, 2);
    return n;
  }
  int chroma_dc(int c, int, int count, const std::int32_t* positions, std::uint8_t* area) {
    if (!dc_cbf(3, c == 0 ? coded_cb_dc : coded_cr_dc)) return 0;
    return sw.kernels.chroma_cabac_residual(d, 3, count - 1, field(), 0, positions, nullptr, area);
  }
  int chroma_ac(int, int cat, int qp_div6, int cell, const std::int32_t* scan, const std::int32_t* ls,
                std::uint8_t* blk) {
    if (!block_cbf(4, cell)) return 0;
    const int t = sw.kernels.chroma_cabac_residual(d, 4, 14, field(), qp_div6, scan, ls, blk);
    if (t >= 0) set_cells(cells, cell, 2, cat == 1 ? 2 : 1);
    return t;
  }

  plane_type luma_plane(int list) const {
    return luma_plane_of(sw, list, cabac_plane_reader{sw.kernels.luma_cabac_residual, 0});
  }
  plane_type chroma_plane(int c, int list) const {
    return chroma_plane_of(sw, c, list, cabac_plane_reader{sw.kernels.chroma_cabac_residual, c == 0 ? 6 : 10});
  }
};

// Luma, or a Cb or Cr plane of 4:4:4, read like luma.
template <typename Syntax>
bool read_luma_like(slice_worker& sw, Syntax& syn, const typename Syntax::plane_type& p) {
  macroblock_record& mb = sw.current_mb;
  const int cbp = static_cast<int>(mb.coded_block_pattern);
  const bool defer = sw.defer_transforms != 0;
  const int field = sw.field_scan ? 1 : 0;
  const std::int32_t* scan4 = (sw.transposed_layout ? scan4x4_transposed : scan4x4_raster) + field * scan4x4_field;
  std::uint32_t& block_mask = p.plane == 0 ? mb.coded_luma_mask : mb.coded_chroma_mask;

  if (mb.mb_flags & MB_FLAG_I_16X16) {
    const std::int32_t* positions = (sw.transform_bypass ? luma_dc_positions_bypass : luma_dc_positions) + field * 16;
    std::uint8_t* area = sw.coeffs.plane(p.plane);
    const int dc = syn.luma_dc(p, positions, area);
    if (dc < 0) return false;
    if (dc > 0) mb.coded_luma_mask |= dc_block_bit(p.plane);
    if ((dc > 0 || Syntax::transform_uncoded_dc) && !sw.transform_bypass && !sw.export_raw_levels)
      p.dc_transform(area, p.qp_div6, dc_level_scale(sw, p.list, p.qp_mod6));
    const std::int32_t* ls = level_scale_4x4(sw, p.list, p.qp_mod6);
    for (int b = 0; b < 16; ++b) {
      std::uint8_t* blk = block_coeffs(sw, p.plane, p.sample_bytes, b);
      int n = 0;
      if (cbp & 15) {
        n = syn.luma_ac(p, nc_luma(b) + p.cell_offset, scan4 + 1, ls, blk);
        if (n < 0) return false;
        if (n > 0) block_mask |= luma_block_bit(p.plane, b);
      }
      if (!defer && (n > 0 || dc > 0)) transform_ac_block(*p.transform4x4, blk, n, p.sample_bytes);
    }
    return true;
  }

  if (mb.mb_flags & MB_FLAG_TRANSFORM_8X8) {
    const std::int32_t* scan8 = Syntax::scan8x8(sw.transposed_layout) + field * scan8x8_field;
    const std::int32_t* ls = level_scale_8x8(sw, p.list, p.qp_mod6);
    for (int b8 = 0; b8 < 4; ++b8) {
      if (!(cbp & (1 << b8))) continue;
      std::uint8_t* blk = block_coeffs(sw, p.plane, p.sample_bytes, 4 * b8);
      const int n = syn.luma_8x8(p, b8, nc_luma(4 * b8) + p.cell_offset, scan8, ls, blk);
      if (n < 0) return false;
      if (n == 0) continue;
      for (int k = 0; k < 4; ++k) block_mask |= luma_block_bit(p.plane, 4 * b8 + k);
      if (defer) continue;
      if constexpr (Syntax::dc_only_8x8)
        transform_block(*p.transform8x8, blk, n, p.sample_bytes);
      else
        (*p.transform8x8)[0](blk);
    }
    return true;
  }

  const std::int32_t* ls = level_scale_4x4(sw, p.list, p.qp_mod6);
  for (int b = 0; b < 16; ++b) {
    if (!(cbp & (1 << (b / 4)))) continue;
    std::uint8_t* blk = block_coeffs(sw, p.plane, p.sample_bytes, b);
    const int n = syn.luma_4x4(p, nc_luma(b) + p.cell_offset, scan4, ls, blk);
    if (n < 0) return false;
    if (n == 0) continue;
    block_mask |= luma_block_bit(p.plane, b);
    if (!defer) transform_block(*p.transform4x4, blk, n, p.sample_bytes);
  }
  return true;
}

// Chroma DC and AC of 4:2:0 and 4:2:2.
template <typename Syntax>
bool read_chroma(slice_worker& sw, Syntax& syn, bool intra) {
  macroblock_record& mb = sw.current_mb;
  const int cbp = static_cast<int>(mb.coded_block_pattern);
  if (cbp < 16) return true;
  const int cat = sw.chroma_format;
  const int sb = sw.chroma_sample_bytes;
  const slice_kernels& k = sw.kernels;
  const bool no_dc_transform = sw.transform_bypass || sw.export_raw_levels;
  const int dc_count = 4 << (cat - 1);
  const std::int32_t* positions = cat == 1          ? chroma_dc_positions_420
                                  : no_dc_transform ? chroma_dc_positions_422_bypass
                                                    : chroma_dc_positions_422;
  bool dc_coded[2] = {false, false};
  for (int c = 0; c < 2; ++c) {
    const int n = syn.chroma_dc(c, cat, dc_count, positions, sw.coeffs.plane(1 + c));
    if (n < 0) return false;
    if (n == 0) continue;
    dc_coded[c] = true;
    mb.coded_luma_mask |= c == 0 ? coded_cb_dc : coded_cr_dc;
  }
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
    const int qp_div6 = sw.qp.qp_chroma_div6[c];
    for (int n = 0; n < dc_count; ++n) {
      std::uint8_t* blk = block_coeffs(sw, 1 + c, sb, n);
      const int t = syn.chroma_ac(c, cat, qp_div6, nc_chroma_block(c, n, cat), scan4 + 1, ls, blk);
      if (t < 0) return false;
      if (t > 0) mb.coded_chroma_mask |= coded_chroma_block(c, n);
      if (!defer) transform_ac_block(*k.chroma_transform4x4, blk, t, sb);
    }
  }
  return true;
}

template <typename Syntax>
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
  if (cf == 1 || cf == 2) return read_chroma(sw, syn, intra);
  if (cf == 3) {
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
