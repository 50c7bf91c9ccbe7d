// Transform-bypass residual DPCM (H.264 8.5.15), plain form, for 16-bit (coeff16)
// and 32-bit (coeff32) residuals: lossless Intra_NxN and Intra_16x16
// macroblocks (and chroma with intra_chroma_pred_mode horizontal or vertical)
// turn their parsed residuals into running sums down the columns (vertical
// prediction) or along the rows (horizontal prediction) before the residual add.
//
// Contract (bypass_dpcm_fn): in place on raster residuals in the shape's
// coefficient layout: luma 16x16 as sixteen 4x4 blocks in the standard's block
// order, 8x8 as 64 residuals, 4x4 as 16, 4:2:0 chroma as four and 4:2:2 chroma
// as eight 4x4 blocks in raster order. Sums wrap at the coefficient width.
#pragma once

#include "kernels/recon/recon_types.h"

namespace vl {

enum class dpcm_shape { luma16x16, block8x8, block4x4, chroma420, chroma422 };

struct bypass_dpcm_plain {
  template <class Coeff, dpcm_shape Shape, bool Vertical> static void bypass_dpcm(void* coeffs);
};

template <class Coeff>
constexpr bypass_dpcm_group make_bypass_dpcm_group() {
  using f = bypass_dpcm_plain;
  using s = dpcm_shape;
  return {&f::bypass_dpcm<Coeff, s::luma16x16, true>, &f::bypass_dpcm<Coeff, s::luma16x16, false>,
          &f::bypass_dpcm<Coeff, s::block8x8, true>,  &f::bypass_dpcm<Coeff, s::block8x8, false>,
          &f::bypass_dpcm<Coeff, s::block4x4, true>,  &f::bypass_dpcm<Coeff, s::block4x4, false>,
          &f::bypass_dpcm<Coeff, s::chroma420, true>, &f::bypass_dpcm<Coeff, s::chroma420, false>,
          &f::bypass_dpcm<Coeff, s::chroma422, true>, &f::bypass_dpcm<Coeff, s::chroma422, false>,
          &f::bypass_dpcm<Coeff, s::luma16x16, true>, &f::bypass_dpcm<Coeff, s::luma16x16, false>,
          &f::bypass_dpcm<Coeff, s::block8x8, true>,  &f::bypass_dpcm<Coeff, s::block8x8, false>,
          &f::bypass_dpcm<Coeff, s::block4x4, true>,  &f::bypass_dpcm<Coeff, s::block4x4, false>};
}

}  // namespace vl
