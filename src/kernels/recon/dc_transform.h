// Transform and scaling of DC coefficients (H.264 8.5.10, 8.5.11.2), plain form
// only (used on every tier): the Intra_16x16 luma DC (also the Cb and Cr planes
// of 4:4:4) and the chroma DC of 4:2:0 and 4:2:2, for 16-bit (coeff16) and 32-bit
// (coeff32) coefficients. Not in the dsp_function_table: the per-slice set-up
// names them directly.
//
// Contract (dc_inverse_transform_fn): `coeffs` is the plane's coefficient area;
// only the DC positions (coefficient 16 b of 4x4 block b) are read and written.
// qp_div6 = qP / 6 (qP,dc / 6 for 4:2:2), level_scale = LevelScale4x4(qP % 6, 0, 0).
// - Luma: c_ij in the DC of the block in block row j, column i (transposed like
//   every coefficient); dcY_ij to the block in block row i, column j.
// - 4:2:0: c_ij in the DC of block 2i + j; dcC_ij to the same place.
// - 4:2:2: c_ij (4 rows, 2 columns) in the DC of block i + 4j; dcC_ij to block 2i + j.
// Results: luma and 4:2:2 (f LS + 2^(5-s)) >> (6-s) for s < 6, else (f LS) << (s-6);
// 4:2:0 ((f LS) << s) >> 5. They are computed in wrapping 64-bit arithmetic and
// stored as their low 32 (coeff32) or 16 (coeff16) bits: defined for every input,
// and equal to the standard's 32-bit arithmetic wherever that does not overflow.
#pragma once

#include "kernels/recon/recon_types.h"

namespace vl {

struct dc_transform_plain {
  template <class Coeff> static void luma_dc_inverse_transform(void* coeffs, int qp_div6, int level_scale);
  template <class Coeff> static void chroma_dc_inverse_transform_420(void* coeffs, int qp_div6, int level_scale);
  template <class Coeff> static void chroma_dc_inverse_transform_422(void* coeffs, int qp_div6, int level_scale);
};

}  // namespace vl
