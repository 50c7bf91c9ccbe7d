// The kernel pointers of one slice_worker, chosen by the per-slice set-up from
// the dsp_function_table and the intra predictor families by luma and chroma
// bit depth, chroma format, the picture's 8-bit output flags and the processor
// tier. The macroblock layer calls every kernel through them.
#pragma once

#include <cstdint>

#include "kernels/deblock/deblock_edge.h"
#include "kernels/interp/inter_kernel_set.h"
#include "kernels/recon/intra_pred.h"
#include "kernels/recon/recon_types.h"
#include "macroblock/deblock/deblock_inter_strengths.h"
#include "macroblock/entropy/cabac_residual.h"
#include "macroblock/entropy/cavlc_residual.h"

namespace vl {

struct slice_kernels {
  // The key of the last selection; `luma_transform4x4` null means none yet.
  std::int32_t selected_luma_depth;
  std::int32_t selected_chroma_depth;
  std::int32_t selected_chroma_format;
  std::int32_t selected_luma_8bit_output;
  std::int32_t selected_chroma_8bit_output;

  cavlc_residual_fn luma_cavlc_residual;
  cavlc_residual_fn chroma_cavlc_residual;
  cabac_residual_fn luma_cabac_residual;
  cabac_residual_fn chroma_cabac_residual;
  dc_inverse_transform_fn luma_dc_transform;
  dc_inverse_transform_fn chroma_dc_transform;
  const transform_pair* luma_transform4x4;
  const transform_pair* luma_transform8x8;
  const transform_pair* chroma_transform4x4;
  const transform_pair* chroma_transform8x8;
  const coeff_transpose_pair* luma_coeff_transpose;
  const coeff_transpose_pair* chroma_coeff_transpose;

  // Slots 0-11 4x4, 12-23 8x8, 24-30 16x16 (intra_pred_table).
  intra_pred_table luma_intra_pred_table;
  // DC, horizontal, vertical, plane, DC left only, DC above only, DC none.
  intra_chroma_pred_set chroma_intra_pred_set;
  // The Cb and Cr planes of 4:4:4.
  intra_pred_table chroma_plane_intra_pred_table;

  // Sets inside a residual_add_group: luma (0 4x4, 1 8x8, 2 16x16), chroma
  // (0 4x4, 1 the whole 4:2:0 or 4:2:2 block; for 4:4:4 the luma shape).
  const residual_add_fn* luma_residual_add_set;
  const residual_add_fn* chroma_residual_add_set;
  // Transform-bypass DPCM groups (bypass_dpcm_group layout) of the luma and
  // chroma sample widths.
  const bypass_dpcm_fn* bypass_dpcm_luma;
  const bypass_dpcm_fn* bypass_dpcm_chroma;
  luma_store_fn luma_store;
  chroma_pair_store_fn chroma_pair_store;  // 4:2:0 and 4:2:2
  luma_store_fn chroma_plane_store;        // 4:4:4, called for Cb then Cr

  // Interpolation and weighting kernels, with the three inter_kernel_set
  // records of the luma widths 16, 8, 4.
  inter_kernel_choice inter;

  const deblock_edge_fn* luma_deblock_set;
  const deblock_edge_fn* chroma_deblock_set;
  deblock_inter_strength_fn deblock_inter_strengths;
};

}  // namespace vl
