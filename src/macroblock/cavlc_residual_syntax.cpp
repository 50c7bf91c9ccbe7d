// coded_block_pattern, mb_qp_delta and the residual of a CAVLC macroblock
// (clauses 7.3.5, 7.3.5.3, 9.2.1): blocks are read into the coefficient buffer,
// their counts into the neighbour cache, and the inverse transforms run right
// after each block unless they are deferred.
#include "syntax/parameter_sets.h"
#include "macroblock/cavlc_lookup.h"
#include "macroblock/cavlc_macroblock.h"
#include "macroblock/mb_qp.h"
#include "macroblock/mb_type_tables.h"
#include "macroblock/residual_blocks.h"
#include "macroblock/scan_tables.h"
#include "macroblock/slice_worker.h"

namespace vl {

namespace {

// What differs between luma and the Cb and Cr planes of 4:4:4.
struct plane_params {
  int plane;          // coefficient area and mask family (0 Y, 1 Cb, 2 Cr)
  // The caller passes 0 for Y, 8 for Cb and 152 for Cr. With 16 cells to a row, 152 is nine rows
  // down and eight cells across, so each plane keeps its own counts and neighbours.
  int cell_offset;    // count cell of a block: nc_luma(b) + cell_offset
  int sample_bytes;
  int qp_div6, qp_mod6;
  int list;           // scaling list: Intra Y, Cb, Cr, Inter Y, Cb, Cr
  cavlc_residual_fn read;
  dc_inverse_transform_fn dc_transform;
  const transform_pair* transform4x4;
  const transform_pair* transform8x8;
};

// Reads a block but does not store its count: the caller writes the result to the cell, because an
// Intra 16x16 DC count must stay out of the cache.
struct block_reader {
  slice_worker& sw;
  bit_reader& br;
  std::int8_t* cells;

  // coeff_token with nC from the cells left of and above `cell`, then the
  // block; TotalCoeff, 0 for an empty block, or cavlc_syntax_error.
  int read(int cell, cavlc_residual_fn fn, int kind, int max_coeff, int qp_div6, const std::int32_t* scan,
           const std::int32_t* level_scale, std::uint8_t* coeffs) {
    // Both neighbour cells must already hold their counts, so blocks have to be read in coding
    // order and each count stored before the next read.
    const int nc = cavlc_nc(cells[cell - 1], cells[cell - 16]);
    const int token = read_vlc(br, coeff_token_table(nc));
    if ((token & 31) == 0) return 0;
    return fn(br, token, kind, max_coeff, qp_div6, scan, level_scale, coeffs);
  }
};

// Luma, or a Cb or Cr plane of 4:4:4, read like luma.
int read_luma_like(slice_worker& sw, block_reader& rd, const plane_params& p) {
  macroblock_record& mb = sw.current_mb;
  const int cbp = static_cast<int>(mb.coded_block_pattern);
  const bool defer = sw.defer_transforms != 0;
  const int field = sw.field_scan ? 1 : 0;
  const bool plane0 = p.plane == 0;
  const std::int32_t* scan4 = (sw.transposed_layout ? scan4x4_transposed : scan4x4_raster) + field * scan4x4_field;
  // Cb and Cr share one mask here, kept apart by the plane argument of luma_block_bit. DC bits go
  // to coded_luma_mask whatever the plane.
  std::uint32_t& block_mask = plane0 ? mb.coded_luma_mask : mb.coded_chroma_mask;
  const int kind_4x4 = plane0 ? cavlc_luma_4x4 : cavlc_chroma_ac;

  // The DC block is read even when the coded block pattern has no luma bits; those bits only
  // govern the AC blocks.
  if (mb.mb_flags & MB_FLAG_I_16X16) {
    const std::int32_t* positions = (sw.transform_bypass ? luma_dc_positions_bypass : luma_dc_positions) + field * 16;
    std::uint8_t* area = sw.coeffs.plane(p.plane);
    // DC levels are stored unscaled (shift 0, no level scale) because the DC transform below
    // applies the scale. The count is not written to the cell, so block 0 derives the same nC
    // again for its AC read.
    const int dc = rd.read(nc_luma(0) + p.cell_offset, p.read, plane0 ? cavlc_luma_dc : cavlc_chroma_ac, 16, 0,
                           positions, nullptr, area);
    if (dc < 0) return 0;
    if (dc > 0) mb.coded_luma_mask |= dc_block_bit(p.plane);
    // This runs even when the block transforms are deferred, and has to come before the loop,
    // whose transforms take their DC from its output.
    if (!sw.transform_bypass && !sw.export_raw_levels)
      p.dc_transform(area, p.qp_div6, dc_level_scale(sw, p.list, p.qp_mod6));
    const std::int32_t* ls = level_scale_4x4(sw, p.list, p.qp_mod6);
    for (int b = 0; b < 16; ++b) {
      std::uint8_t* blk = block_coeffs(sw, p.plane, p.sample_bytes, b);
      int n = 0;
      // With no luma bits set, nothing is read and the count cells keep the values they had on
      // entry.
      if (cbp & 15) {
        const int cell = nc_luma(b) + p.cell_offset;
        // Starting one entry into the scan with at most 15 coefficients leaves the DC position to
        // the value already placed there.
        n = rd.read(cell, p.read, plane0 ? cavlc_luma_ac : cavlc_chroma_ac, 15, p.qp_div6, scan4 + 1, ls, blk);
        if (n < 0) return 0;
        rd.cells[cell] = static_cast<std::int8_t>(n);
        if (n > 0) block_mask |= luma_block_bit(p.plane, b);
      }
      // A coded DC block can give every 4x4 block a DC value, so a block without AC coefficients
      // still needs its transform.
      if (!defer && (n > 0 || dc > 0)) transform_ac_block(*p.transform4x4, blk, n, p.sample_bytes);
    }
    return 1;
  }

  // An 8x8 block arrives as four parts of up to 16 coefficients, each with its own nC and count
  // cell but all written to one coefficient area. Part k uses scan entries 16k to 16k + 15: for b8
  // = 2, k = 1 the cell is that of block 9 and the entries are 16 to 31.
  if (mb.mb_flags & MB_FLAG_TRANSFORM_8X8) {
    const std::int32_t* scan8 = (sw.transposed_layout ? scan8x8_cavlc_transposed : scan8x8_cavlc_raster) +
                                field * scan8x8_field;
    const std::int32_t* ls = level_scale_8x8(sw, p.list, p.qp_mod6);
    for (int b8 = 0; b8 < 4; ++b8) {
      if (!(cbp & (1 << b8))) continue;
      std::uint8_t* blk = block_coeffs(sw, p.plane, p.sample_bytes, 4 * b8);
      bool any = false;
      for (int k = 0; k < 4; ++k) {
        const int cell = nc_luma(4 * b8 + k) + p.cell_offset;
        const int n = rd.read(cell, p.read, cavlc_8x8_part, 16, p.qp_div6, scan8 + 16 * k, ls, blk);
        if (n < 0) return 0;
        rd.cells[cell] = static_cast<std::int8_t>(n);
        any = any || n > 0;
      }
      if (!any) continue;
      // One part with coefficients marks all four 4x4 blocks, since the transform spreads them
      // over the whole 8x8 area; b8 = 1 marks blocks 4 to 7.
      for (int k = 0; k < 4; ++k) block_mask |= luma_block_bit(p.plane, 4 * b8 + k);
      if (!defer) (*p.transform8x8)[0](blk);
    }
    return 1;
  }

  const std::int32_t* ls = level_scale_4x4(sw, p.list, p.qp_mod6);
  for (int b = 0; b < 16; ++b) {
    // One pattern bit covers four consecutive blocks: block 6 is tested against bit 1.
    if (!(cbp & (1 << (b / 4)))) continue;
    std::uint8_t* blk = block_coeffs(sw, p.plane, p.sample_bytes, b);
    const int cell = nc_luma(b) + p.cell_offset;
    const int n = rd.read(cell, p.read, kind_4x4, 16, p.qp_div6, scan4, ls, blk);
    if (n < 0) return 0;
    rd.cells[cell] = static_cast<std::int8_t>(n);
    if (n == 0) continue;
    block_mask |= luma_block_bit(p.plane, b);
    if (!defer) transform_block(*p.transform4x4, blk, n, p.sample_bytes);
  }
  return 1;
}

// Chroma DC and AC of 4:2:0 and 4:2:2.
int read_chroma(slice_worker& sw, block_reader& rd, bool intra) {
  macroblock_record& mb = sw.current_mb;
  const int cbp = static_cast<int>(mb.coded_block_pattern);
  // Bits 4 and 5 hold the chroma part: below 16 there is none, 16 to 31 means DC only, and from 32
  // on AC follows as well.
  if (cbp < 16) return 1;
  const int cat = sw.chroma_format;
  const int sb = sw.chroma_sample_bytes;
  const slice_kernels& k = sw.kernels;
  const bool no_dc_transform = sw.transform_bypass || sw.export_raw_levels;
  // 4 for 4:2:0 and 8 for 4:2:2, which is also the number of 4x4 blocks in each chroma plane.
  const int dc_count = 4 << (cat - 1);
  const std::int32_t* positions = cat == 1 ? chroma_dc_positions_420
                                  : no_dc_transform ? chroma_dc_positions_422_bypass
                                                    : chroma_dc_positions_422;
  const vlc_descriptor& dc_table = coeff_token_tables[cat == 1 ? coeff_token_chroma_dc_420 : coeff_token_chroma_dc_422];
  bool dc_coded[2] = {false, false};
  // Both DC blocks precede all AC blocks in the stream, hence the separate loops. Their token
  // table depends only on the chroma format, so no neighbour counts are consulted.
  for (int c = 0; c < 2; ++c) {
    const int token = read_vlc(rd.br, dc_table);
    if ((token & 31) == 0) continue;
    std::uint8_t* area = sw.coeffs.plane(1 + c);
    const int n = k.chroma_cavlc_residual(rd.br, token, cavlc_chroma_dc, dc_count, 0, positions, nullptr, area);
    if (n < 0) return 0;
    dc_coded[c] = true;
    mb.coded_luma_mask |= c == 0 ? coded_cb_dc : coded_cr_dc;
  }
  chroma_dc_transforms(sw, dc_coded, intra);

  const bool defer = sw.defer_transforms != 0;
  if (cbp < 32) {
    if (defer) return 1;
    for (int c = 0; c < 2; ++c) {
      if (!dc_coded[c]) continue;
      for (int n = 0; n < dc_count; ++n) {
        std::uint8_t* blk = block_coeffs(sw, 1 + c, sb, n);
        transform_ac_block(*k.chroma_transform4x4, blk, 0, sb);
      }
    }
    return 1;
  }
  const int field = sw.field_scan ? 1 : 0;
  const std::int32_t* scan4 = (sw.transposed_layout ? scan4x4_transposed : scan4x4_raster) + field * scan4x4_field;
  for (int c = 0; c < 2; ++c) {
    // Lists 1 and 2 serve intra Cb and Cr, 4 and 5 inter; inter Cr gives 4 + 1 = 5.
    const std::int32_t* ls = level_scale_4x4(sw, (intra ? 1 : 4) + c, sw.qp.qp_chroma_mod6[c]);
    for (int n = 0; n < dc_count; ++n) {
      std::uint8_t* blk = block_coeffs(sw, 1 + c, sb, n);
      const int cell = nc_chroma_block(c, n, cat);
      const int t = rd.read(cell, k.chroma_cavlc_residual, cavlc_chroma_ac, 15, sw.qp.qp_chroma_div6[c], scan4 + 1,
                            ls, blk);
      if (t < 0) return 0;
      const auto v = static_cast<std::int8_t>(t);
      // A chroma block's count is repeated over two cells in a row, and over two rows in 4:2:0, so
      // that lookups at cell - 1 and cell - 16 work as for luma.
      rd.cells[cell] = rd.cells[cell + 1] = v;
      if (cat == 1) rd.cells[cell + 16] = rd.cells[cell + 17] = v;
      if (t > 0) mb.coded_chroma_mask |= coded_chroma_block(c, n);
      if (!defer) transform_ac_block(*k.chroma_transform4x4, blk, t, sb);
    }
  }
  return 1;
}

}  // namespace

namespace detail {

// Returns 1 on success and 0 on a syntax error, in which case masks, counts and coefficients may
// be partly written.
int cavlc_residual(slice_worker& sw) {
  bit_reader& br = sw.slice_data_reader;
  macroblock_record& mb = sw.current_mb;
  const seq_parameter_set& sps = *sw.active_sps;
  const bool i16 = (mb.mb_flags & MB_FLAG_I_16X16) != 0;
  const bool intra = (mb.mb_flags & MB_FLAG_INTRA_ANY) != 0;
  const int cat = sw.chroma_format;
  if (!i16) {
    const std::uint32_t code = read_ue(br);
    if (code > 47) return 0;
    // Tables 0 and 1 are intra and inter for 4:2:0 and 4:2:2, tables 2 and 3 the same for the
    // other formats. The check above keeps the code within their 48 entries.
    const int table = (cat == 1 || cat == 2 ? 0 : 2) + (intra ? 0 : 1);
    mb.coded_block_pattern = cbp_mapping_tables[table][code];
    // The bit read must stay last in the condition: it consumes a bit only when the flag is
    // present in the stream.
    if (!intra && (mb.coded_block_pattern & 15) && sw.inter.transform_8x8_allowed && read_bit(br))
      mb.mb_flags |= MB_FLAG_TRANSFORM_8X8;
  }
  // Without any coded block no QP delta is sent, and the remembered delta becomes 0. Intra 16x16
  // goes on regardless, as its delta and DC block are always present.
  if (!i16 && mb.coded_block_pattern == 0) {
    sw.last_qp_delta = 0;
    return 1;
  }
  const std::int32_t delta = read_se(br);
  // The allowed range widens with luma bit depth (10 bits pass 12 here). Checking first keeps a
  // bad delta out of the QP state.
  if (!mb_qp_delta_in_range(delta, 6 * sps.bit_depth_luma_minus8)) return 0;
  sw.last_qp_delta = delta;
  if (delta != 0) update_qp(sw, delta);

  set_residual_switches(sw);

  block_reader rd{sw, br, sw.nc.cell};
  const slice_kernels& k = sw.kernels;
  const mb_qp_state& q = sw.qp;
  const int inter_list = intra ? 0 : 3;
  // The QP values are copied into the record, so it has to be built after update_qp.
  const plane_params luma{0, 0, sw.luma_sample_bytes, q.qp_luma_div6, q.qp_luma_mod6, inter_list,
                          k.luma_cavlc_residual, k.luma_dc_transform, k.luma_transform4x4, k.luma_transform8x8};
  if (!read_luma_like(sw, rd, luma)) return 0;
  if (cat == 1 || cat == 2) return read_chroma(sw, rd, intra);
  // In 4:4:4 both chroma planes follow the luma bits of the pattern. Monochrome has nothing left
  // to read.
  if (cat == 3) {
    for (int c = 0; c < 2; ++c) {
      const plane_params chroma{1 + c, c == 0 ? 8 : 152, sw.chroma_sample_bytes, q.qp_chroma_div6[c],
                                q.qp_chroma_mod6[c], inter_list + 1 + c, k.chroma_cavlc_residual,
                                k.chroma_dc_transform, k.chroma_transform4x4, k.chroma_transform8x8};
      if (!read_luma_like(sw, rd, chroma)) return 0;
    }
  }
  return 1;
}

}  // namespace detail

}  // namespace vl
