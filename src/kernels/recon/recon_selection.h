// The reconstruction part of the per-slice kernel selection: which transform,
// DC-transform, transpose, residual-add and store kernels a slice of a given
// bit depth, chroma format, 8-bit output choice and tier uses, and where its
// blocks lie in the block_offset_table. The per-slice set-up copies the result
// into its slice_worker; intra, inter and deblocking kernels are chosen by
// their own families.
#pragma once

#include <cstdint>

#include "kernels/dsp_function_table.h"
#include "syntax/parameter_sets.h"

namespace vl {

struct recon_selection_key {
  kernel_tier tier = kernel_tier::plain;
  int luma_bit_depth = 8;    // 8 to 12
  int chroma_bit_depth = 8;  // 8 to 12
  int chroma_format_idc = CHROMA_420;  // chroma_format_code
  bool luma_8bit_output = false;
  bool chroma_8bit_output = false;
};

struct recon_kernel_selection {
  dc_inverse_transform_fn luma_dc_transform = nullptr;
  dc_inverse_transform_fn chroma_dc_transform = nullptr;
  const transform_pair* luma_transform4x4 = nullptr;
  const transform_pair* luma_transform8x8 = nullptr;
  const transform_pair* chroma_transform4x4 = nullptr;
  const transform_pair* chroma_transform8x8 = nullptr;
  const coeff_transpose_pair* luma_coeff_transpose = nullptr;
  const coeff_transpose_pair* chroma_coeff_transpose = nullptr;
  const residual_add_fn* luma_residual_add_set = nullptr;    // entry 0: 4x4, 1: 8x8, 2: 16x16
  const residual_add_fn* chroma_residual_add_set = nullptr;  // entry 0: 4x4, 1: whole chroma block (luma set for 4:4:4)
  const bypass_dpcm_fn* luma_bypass_dpcm = nullptr;          // a bypass_dpcm_group of the luma width
  const bypass_dpcm_fn* chroma_bypass_dpcm = nullptr;        // of the chroma width
  luma_store_fn luma_store = nullptr;
  chroma_pair_store_fn chroma_pair_store = nullptr;
  luma_store_fn chroma_plane_store = nullptr;  // Cb and Cr planes of 4:4:4
  int luma_block_base = 0;          // start indices into block_offset_table
  int chroma_inter_block_base = 0;
  int chroma_block_base = 0;
  int luma_sample_bytes = 1;
  int chroma_sample_bytes = 1;
};

// Fills `out` for `key`; answers false (and leaves `out` alone) for bit depths
// outside 8..12 or a chroma_format_idc outside 0..3.
[[nodiscard]] bool select_recon_kernels(const recon_selection_key& key, recon_kernel_selection& out);

}  // namespace vl
