// coded_block_pattern, mb_qp_delta and the residual of a CABAC macroblock
// (clauses 7.3.5, 7.3.5.3, 9.3.3.1.1.4, 9.3.3.1.1.9): every block but the 8x8
// blocks outside 4:4:4 is preceded by its coded_block_flag, whose value goes to
// the block's cells of the neighbour cache; blocks are read into the
// coefficient buffer and transformed right after, unless transforms are
// deferred.
#include "syntax/parameter_sets.h"
#include "macroblock/cabac_macroblock.h"
#include "macroblock/cabac_residual.h"
#include "macroblock/cabac_syntax.h"
#include "macroblock/mb_qp.h"
#include "macroblock/residual_blocks.h"
#include "macroblock/scan_tables.h"
#include "macroblock/slice_worker.h"

namespace vl {

namespace {

// What differs between luma and the Cb and Cr planes of 4:4:4.
struct cabac_plane {
  int plane;        // coefficient area and mask family (0 Y, 1 Cb, 2 Cr)
  int cell_offset;  // cell of a block: nc_luma(b) + cell_offset
  int cat_dc;       // ctxBlockCat of the Intra16x16 DC block; AC, 4x4 and 8x8 follow
  int sample_bytes;
  int qp_div6, qp_mod6;
  int list;  // scaling list: Intra Y, Cb, Cr, Inter Y, Cb, Cr
  cabac_residual_fn read;
  dc_inverse_transform_fn dc_transform;
  const transform_pair* transform4x4;
  const transform_pair* transform8x8;
};

// ctxBlockCat of the AC, 4x4 and 8x8 blocks after the DC category: 1, 2, 5
// for luma (0), 7, 8, 9 for Cb (6), 11, 12, 13 for Cr (10).
constexpr int cat_ac(int cat_dc) { return cat_dc + 1; }
constexpr int cat_4x4(int cat_dc) { return cat_dc + 2; }
constexpr int cat_8x8(int cat_dc) { return cat_dc == 0 ? 5 : cat_dc + 3; }

int decode_cbf(slice_worker& sw, int cat, int inc) {
  return cabac_decode_flag(sw.cabac, cabac_block_context_table[cat].coded_block_flag + inc);
}

// coded_block_flag of a 4x4 or AC block from the cells left of and above it.
int block_cbf(slice_worker& sw, int cat, int cell) {
  const std::int8_t* c = sw.nc.cell;
  return decode_cbf(sw, cat, (c[cell - 1] != 0) + 2 * (c[cell - 16] != 0));
}

// coded_block_flag of a DC block from the neighbours' mask bit.
int dc_cbf(slice_worker& sw, int cat, std::uint32_t bit) {
  const macroblock_record* n = sw.mb_neighbour_copies;
  return decode_cbf(sw, cat, ((n[0].coded_luma_mask & bit) != 0) + 2 * ((n[1].coded_luma_mask & bit) != 0));
}

// A neighbouring macroblock's cells count for an 8x8 block's flag only when it
// coded 8x8 blocks itself (or is I_PCM); the fixed record of an unavailable
// neighbour carries MB_FLAG_TRANSFORM_8X8.
bool counts_for_8x8(const macroblock_record* n) {
  return !n || (n->mb_flags & (MB_FLAG_TRANSFORM_8X8 | MB_FLAG_I_PCM)) != 0;
}

// coded_block_flag of 8x8 block b8 (4:4:4 only).
int cbf_8x8(slice_worker& sw, int cat, int cell, int b8) {
  const std::int8_t* c = sw.nc.cell;
  const bool left_inside = (b8 & 1) != 0, above_inside = (b8 & 2) != 0;
  const bool left = c[cell - 1] != 0 && (left_inside || counts_for_8x8(detail::cabac_left_8x8(sw, b8 >> 1).mb));
  const bool above = c[cell - 16] != 0 && (above_inside || counts_for_8x8(sw.mb_above));
  return decode_cbf(sw, cat, left + 2 * above);
}

void set_cells(std::int8_t* c, int cell, int w, int h) {
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) c[cell + 16 * y + x] = 1;
}

// Luma, or a Cb or Cr plane of 4:4:4, read like luma.
int read_luma_like(slice_worker& sw, const cabac_plane& p) {
  macroblock_record& mb = sw.current_mb;
  std::int8_t* cells = sw.nc.cell;
  cabac_decoder& d = sw.cabac;
  const int cbp = static_cast<int>(mb.coded_block_pattern);
  const bool defer = sw.defer_transforms != 0;
  const int field = sw.field_scan ? 1 : 0;
  const std::int32_t* scan4 = (sw.transposed_layout ? scan4x4_transposed : scan4x4_raster) + field * scan4x4_field;
  std::uint32_t& block_mask = p.plane == 0 ? mb.coded_luma_mask : mb.coded_chroma_mask;

  if (mb.mb_flags & MB_FLAG_I_16X16) {
    const std::int32_t* positions = (sw.transform_bypass ? luma_dc_positions_bypass : luma_dc_positions) + field * 16;
    std::uint8_t* area = sw.coeffs.plane(p.plane);
    int dc = 0;
    if (dc_cbf(sw, p.cat_dc, dc_block_bit(p.plane))) {
      dc = p.read(d, p.cat_dc, 15, field, 0, positions, nullptr, area);
      if (dc < 0) return 0;
      mb.coded_luma_mask |= dc_block_bit(p.plane);
      if (!sw.transform_bypass && !sw.export_raw_levels)
        p.dc_transform(area, p.qp_div6, dc_level_scale(sw, p.list, p.qp_mod6));
    }
    const std::int32_t* ls = level_scale_4x4(sw, p.list, p.qp_mod6);
    for (int b = 0; b < 16; ++b) {
      std::uint8_t* blk = block_coeffs(sw, p.plane, p.sample_bytes, b);
      int n = 0;
      const int cell = nc_luma(b) + p.cell_offset;
      if ((cbp & 15) && block_cbf(sw, cat_ac(p.cat_dc), cell)) {
        n = p.read(d, cat_ac(p.cat_dc), 14, field, p.qp_div6, scan4 + 1, ls, blk);
        if (n < 0) return 0;
        cells[cell] = 1;
        block_mask |= luma_block_bit(p.plane, b);
      }
      if (!defer && (n > 0 || dc > 0)) transform_ac_block(*p.transform4x4, blk, n, p.sample_bytes);
    }
    return 1;
  }

  if (mb.mb_flags & MB_FLAG_TRANSFORM_8X8) {
    const std::int32_t* scan8 = (sw.transposed_layout ? scan8x8_transposed : scan8x8_raster) + field * scan8x8_field;
    const std::int32_t* ls = level_scale_8x8(sw, p.list, p.qp_mod6);
    const bool with_cbf = sw.chroma_format == 3;
    for (int b8 = 0; b8 < 4; ++b8) {
      if (!(cbp & (1 << b8))) continue;
      const int cell = nc_luma(4 * b8) + p.cell_offset;
      if (with_cbf && !cbf_8x8(sw, cat_8x8(p.cat_dc), cell, b8)) continue;
      std::uint8_t* blk = block_coeffs(sw, p.plane, p.sample_bytes, 4 * b8);
      const int n = p.read(d, cat_8x8(p.cat_dc), 63, field, p.qp_div6, scan8, ls, blk);
      if (n < 0) return 0;
      set_cells(cells, cell, 2, 2);
      for (int k = 0; k < 4; ++k) block_mask |= luma_block_bit(p.plane, 4 * b8 + k);
      if (!defer) transform_block(*p.transform8x8, blk, n, p.sample_bytes);
    }
    return 1;
  }

  const std::int32_t* ls = level_scale_4x4(sw, p.list, p.qp_mod6);
  for (int b = 0; b < 16; ++b) {
    if (!(cbp & (1 << (b / 4)))) continue;
    const int cell = nc_luma(b) + p.cell_offset;
    if (!block_cbf(sw, cat_4x4(p.cat_dc), cell)) continue;
    std::uint8_t* blk = block_coeffs(sw, p.plane, p.sample_bytes, b);
    const int n = p.read(d, cat_4x4(p.cat_dc), 15, field, p.qp_div6, scan4, ls, blk);
    if (n < 0) return 0;
    cells[cell] = 1;
    block_mask |= luma_block_bit(p.plane, b);
    if (!defer) transform_block(*p.transform4x4, blk, n, p.sample_bytes);
  }
  return 1;
}

// Chroma DC and AC of 4:2:0 and 4:2:2.
int read_chroma(slice_worker& sw, bool intra) {
  macroblock_record& mb = sw.current_mb;
  const int cbp = static_cast<int>(mb.coded_block_pattern);
  if (cbp < 16) return 1;
  cabac_decoder& d = sw.cabac;
  std::int8_t* cells = sw.nc.cell;
  const int cat = sw.chroma_format;
  const int sb = sw.chroma_sample_bytes;
  const slice_kernels& k = sw.kernels;
  const int field = sw.field_scan ? 1 : 0;
  const bool no_dc_transform = sw.transform_bypass || sw.export_raw_levels;
  const int dc_count = 4 << (cat - 1);
  const std::int32_t* positions = cat == 1          ? chroma_dc_positions_420
                                  : no_dc_transform ? chroma_dc_positions_422_bypass
                                                    : chroma_dc_positions_422;
  bool dc_coded[2] = {false, false};
  for (int c = 0; c < 2; ++c) {
    const std::uint32_t bit = c == 0 ? coded_cb_dc : coded_cr_dc;
    if (!dc_cbf(sw, 3, bit)) continue;
    std::uint8_t* area = sw.coeffs.plane(1 + c);
    const int n = k.chroma_cabac_residual(d, 3, dc_count - 1, field, 0, positions, nullptr, area);
    if (n < 0) return 0;
    dc_coded[c] = true;
    mb.coded_luma_mask |= bit;
  }
  chroma_dc_transforms(sw, dc_coded, intra);

  const bool defer = sw.defer_transforms != 0;
  const bool ac = cbp >= 32;
  const std::int32_t* scan4 = (sw.transposed_layout ? scan4x4_transposed : scan4x4_raster) + field * scan4x4_field;
  for (int c = 0; c < 2; ++c) {
    if (!ac && (!dc_coded[c] || defer)) continue;
    const std::int32_t* ls = level_scale_4x4(sw, (intra ? 1 : 4) + c, sw.qp.qp_chroma_mod6[c]);
    for (int n = 0; n < dc_count; ++n) {
      std::uint8_t* blk = block_coeffs(sw, 1 + c, sb, n);
      int t = 0;
      const int cell = nc_chroma_block(c, n, cat);
      if (ac && block_cbf(sw, 4, cell)) {
        t = k.chroma_cabac_residual(d, 4, 14, field, sw.qp.qp_chroma_div6[c], scan4 + 1, ls, blk);
        if (t < 0) return 0;
        set_cells(cells, cell, 2, cat == 1 ? 2 : 1);
        mb.coded_chroma_mask |= coded_chroma_block(c, n);
      }
      if (!defer) transform_ac_block(*k.chroma_transform4x4, blk, t, sb);
    }
  }
  return 1;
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

}  // namespace

namespace detail {

int cabac_residual(slice_worker& sw) {
  macroblock_record& mb = sw.current_mb;
  const seq_parameter_set& sps = *sw.active_sps;
  const bool i16 = (mb.mb_flags & MB_FLAG_I_16X16) != 0;
  const bool intra = (mb.mb_flags & MB_FLAG_INTRA_ANY) != 0;
  const int cf = sw.chroma_format;
  if (!i16) {
    mb.coded_block_pattern =
        static_cast<std::uint32_t>(cabac_coded_block_pattern(sw.cabac, cbp_neighbours(sw), cf == 1 || cf == 2));
    if (!intra && (mb.coded_block_pattern & 15) && sw.inter.transform_8x8_allowed && cabac_transform_8x8_flag(sw))
      mb.mb_flags |= MB_FLAG_TRANSFORM_8X8;
  }
  if (!i16 && mb.coded_block_pattern == 0) {
    sw.last_qp_delta = 0;
    return 1;
  }
  std::int32_t delta = 0;
  if (!cabac_mb_qp_delta(sw.cabac, sw.last_qp_delta != 0, 6 * sps.bit_depth_luma_minus8, delta)) return 0;
  sw.last_qp_delta = delta;
  if (delta != 0) update_qp(sw, delta);
  set_residual_switches(sw);

  const slice_kernels& k = sw.kernels;
  const mb_qp_state& q = sw.qp;
  const int inter_list = intra ? 0 : 3;
  const cabac_plane luma{0,
                         0,
                         0,
                         sw.luma_sample_bytes,
                         q.qp_luma_div6,
                         q.qp_luma_mod6,
                         inter_list,
                         k.luma_cabac_residual,
                         k.luma_dc_transform,
                         k.luma_transform4x4,
                         k.luma_transform8x8};
  if (!read_luma_like(sw, luma)) return 0;
  if (cf == 1 || cf == 2) return read_chroma(sw, intra);
  if (cf == 3) {
    for (int c = 0; c < 2; ++c) {
      const cabac_plane chroma{1 + c,
                               c == 0 ? 8 : 152,
                               c == 0 ? 6 : 10,
                               sw.chroma_sample_bytes,
                               q.qp_chroma_div6[c],
                               q.qp_chroma_mod6[c],
                               inter_list + 1 + c,
                               k.chroma_cabac_residual,
                               k.chroma_dc_transform,
                               k.chroma_transform4x4,
                               k.chroma_transform8x8};
      if (!read_luma_like(sw, chroma)) return 0;
    }
  }
  return 1;
}

}  // namespace detail

}  // namespace vl
