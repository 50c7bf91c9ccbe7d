// Pieces of the residual syntax that both macroblock layers share: where a
// block's coefficients lie in the coefficient buffer, which LevelScale table a
// block is dequantised with, the coded-block mask bits, and the per-macroblock
// residual switches (clauses 7.3.5.3, 8.5).
//
// Threading: on the thread that owns the slice_worker.
#pragma once

#include <cstdint>

#include "macroblock/slice_worker.h"
#include "syntax/parameter_sets.h"

namespace vl {

// Coefficients of 4x4 block `block` (an 8x8 block: its first 4x4 block) of
// plane 0 Y, 1 Cb, 2 Cr.
inline std::uint8_t* block_coeffs(slice_worker& sw, int plane, int sample_bytes, int block) {
  return sw.coeffs.plane(plane) + 32 * sample_bytes * block;
}

inline bool coeff0_nonzero(const std::uint8_t* block, int sample_bytes) {
  return sample_bytes == 1 ? *reinterpret_cast<const std::int16_t*>(block) != 0
                           : *reinterpret_cast<const std::int32_t*>(block) != 0;
}

// LevelScale of list 0..5 (Intra Y, Cb, Cr, Inter Y, Cb, Cr) at qP % 6 in the
// current layout, or null when raw levels are kept.
inline const std::int32_t* level_scale_4x4(const slice_worker& sw, int list, int qp_mod6) {
  if (sw.export_raw_levels || sw.transform_bypass) return nullptr;
  return sw.dequant.level_scale_4x4[level_scale_index(sw.transposed_layout, list, qp_mod6)];
}

inline const std::int32_t* level_scale_8x8(const slice_worker& sw, int list, int qp_mod6) {
  if (sw.export_raw_levels || sw.transform_bypass) return nullptr;
  return sw.dequant.level_scale_8x8[level_scale_index(sw.transposed_layout, list, qp_mod6)];
}

// LevelScale4x4(0, 0) of a list, which the DC transforms take.
inline int dc_level_scale(const slice_worker& sw, int list, int qp_mod6) {
  return sw.dequant.level_scale_4x4[level_scale_index(1, list, qp_mod6)][0];
}

// The coded-block mask bit of 4x4 block b of a plane read like luma: luma in
// `coded_luma_mask`, the Cb and Cr planes of 4:4:4 in `coded_chroma_mask`.
inline std::uint32_t luma_block_bit(int plane, int b) {
  return plane == PLANE_Y ? coded_luma_block(b) : coded_chroma_block(plane - PLANE_CB, b);
}

// The mask bits of the 4x4 blocks of such a plane whose bit b is set in `blocks`.
inline std::uint32_t luma_block_bits(int plane, std::uint32_t blocks) {
  return plane == PLANE_Y ? blocks << 1 : blocks << (16 * (plane - PLANE_CB));
}

// The Intra16x16 DC mask bit of a plane (bits 0, 17, 18 of coded_luma_mask).
inline std::uint32_t dc_block_bit(int plane) {
  return plane == PLANE_Y ? coded_luma_dc : (plane == PLANE_CB ? coded_cb_dc : coded_cr_dc);
}

// The inverse transform of a 4x4 or 8x8 block just read with `count`
// coefficients: DC-only when coefficient 0 is its only one, else full.
inline void transform_block(const transform_pair& t, std::uint8_t* blk, int count, int sample_bytes) {
  t[count == 1 && coeff0_nonzero(blk, sample_bytes) ? 1 : 0](blk);
}

// The inverse transform of an AC block (Intra16x16, chroma) whose DC the DC
// transform placed: full when it has AC coefficients, else DC-only when its DC
// is not 0.
inline void transform_ac_block(const transform_pair& t, std::uint8_t* blk, int count, int sample_bytes) {
  if (count > 0)
    t[0](blk);
  else if (coeff0_nonzero(blk, sample_bytes))
    t[1](blk);
}

// The chroma DC transforms of 4:2:0 and 4:2:2 for the components whose DC
// block was coded (`dc_coded` of Cb, Cr), unless raw levels are kept.
inline void chroma_dc_transforms(slice_worker& sw, const bool dc_coded[2], bool intra) {
  if (sw.transform_bypass || sw.export_raw_levels) return;
  for (int c = 0; c < 2; ++c) {
    if (!dc_coded[c]) continue;
    const int list = (intra ? 1 : 4) + c;
    sw.kernels.chroma_dc_transform(sw.coeffs.plane(1 + c), sw.qp.qp_chroma_dc_div6[c],
                                   dc_level_scale(sw, list, sw.qp.qp_chroma_dc_mod6[c]));
  }
}

// The residual switches of the current macroblock, once its QP is final:
// field scans, transform bypass (lossless with QP'Y 0), the coefficient layout
// and whether the transforms are deferred for export. The export's
// coefficient stage (levels or scaled values asked for) keeps the levels raw
// and scales them itself once, so the samples do not depend on the switches.
inline void set_residual_switches(slice_worker& sw) {
  const seq_parameter_set& sps = *sw.active_sps;
  sw.field_scan = (sw.current_mb.mb_flags & MB_FLAG_FIELD) || sw.pic.field_picture;
  sw.transform_bypass = sps.qpprime_y_zero_transform_bypass_flag && sw.qp.qp_luma + 6 * sps.bit_depth_luma_minus8 == 0;
  const bool export_coeffs = (sw.export_switches & export_coefficient_stage) != 0;
  sw.transposed_layout = !(sw.transform_bypass || export_coeffs);
  sw.export_raw_levels = export_coeffs;
  sw.defer_transforms = sw.transform_bypass || export_coeffs;
}

}  // namespace vl
