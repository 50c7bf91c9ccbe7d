// Kernel selection of the per-slice set-up.
//
// Output of 9- and 10-bit pictures reduced to 8 bits: the picture stores keep
// every sample at full depth (the reference pictures are read by the 16-bit
// inter kernels and filtered by the deblocking filter at their depth) and the
// reduction happens when a picture is handed out. The stores installed here are
// therefore the full-depth ones whatever the 8-bit output flags say.
#include "slice/slice_setup.h"

#include "kernels/recon/recon_selection.h"

namespace vl {

namespace {

// The deblocking sets exist for 8 to 10 bits; the MMX tier has 8-bit sets only.
const deblock_edge_fn* deblock_set(kernel_tier tier, int depth, int plane_kind) {
  const dsp_function_table& t = dsp_functions;
  if (depth < 8 || depth > 10) return nullptr;
  if (depth == 8) {
    if (tier == kernel_tier::mmx) {
      const deblock_mmx_slots& m = t.deblock_table_mmx;
      return (plane_kind == 0 ? m.luma_8bit : plane_kind == 1 ? m.chroma420_8bit : m.chroma422_8bit).data();
    }
    const deblock_slots& d = tier == kernel_tier::sse2 ? t.deblock_table_sse2 : t.deblock_table_plain;
    return (plane_kind == 0 ? d.luma_8bit : plane_kind == 1 ? d.chroma420_8bit : d.chroma422_8bit).data();
  }
  const bool sse2 = tier == kernel_tier::sse2;
  if (plane_kind == 0)
    return dsp_by_depth(sse2 ? t.deblock_luma_set_by_depth_sse2 : t.deblock_luma_set_by_depth_plain, depth);
  const deblock_chroma_set_by_depth& c = sse2 ? t.deblock_chroma_set_by_depth_sse2 : t.deblock_chroma_set_by_depth_plain;
  return dsp_by_depth(plane_kind == 1 ? c.chroma420 : c.chroma422, depth);
}

}  // namespace

void select_slice_kernels(slice_kernels& k, kernel_tier tier, int luma_depth, int chroma_depth, int chroma_format_idc,
                          int luma_8bit_output, int chroma_8bit_output) {
  static_cast<void>(luma_8bit_output);
  static_cast<void>(chroma_8bit_output);
  const int cf = chroma_format_idc;
  recon_selection_key key;
  key.tier = tier;
  key.luma_bit_depth = luma_depth;
  key.chroma_bit_depth = chroma_depth;
  key.chroma_format_idc = cf;
  recon_kernel_selection r;
  if (!select_recon_kernels(key, r)) return;
  k.luma_dc_transform = r.luma_dc_transform;
  k.chroma_dc_transform = r.chroma_dc_transform;
  k.luma_transform4x4 = r.luma_transform4x4;
  k.luma_transform8x8 = r.luma_transform8x8;
  k.chroma_transform4x4 = r.chroma_transform4x4;
  k.chroma_transform8x8 = r.chroma_transform8x8;
  k.luma_coeff_transpose = r.luma_coeff_transpose;
  k.chroma_coeff_transpose = r.chroma_coeff_transpose;
  k.luma_residual_add_set = r.luma_residual_add_set;
  k.chroma_residual_add_set = r.chroma_residual_add_set;
  k.bypass_dpcm_luma = r.luma_bypass_dpcm;
  k.bypass_dpcm_chroma = r.chroma_bypass_dpcm;
  k.luma_store = r.luma_store;
  k.chroma_pair_store = r.chroma_pair_store;
  k.chroma_plane_store = r.chroma_plane_store;

  k.luma_cavlc_residual = luma_depth == 8 ? cavlc_residual_8bit : cavlc_residual_hbd;
  k.chroma_cavlc_residual = chroma_depth == 8 ? cavlc_residual_8bit : cavlc_residual_hbd;
  k.luma_cabac_residual = luma_depth == 8 ? cabac_residual_8bit : cabac_residual_hbd;
  k.chroma_cabac_residual = chroma_depth == 8 ? cabac_residual_8bit : cabac_residual_hbd;
  k.luma_intra_pred_table = *intra_pred_table_for(luma_depth, tier);
  const intra_chroma_pred_set* chroma_set = intra_chroma_pred_set_for(chroma_depth, cf, tier);
  k.chroma_intra_pred_set = chroma_set ? *chroma_set : intra_chroma_pred_set{};
  k.chroma_plane_intra_pred_table = *intra_pred_table_for(chroma_depth, tier);
  k.luma_deblock_set = deblock_set(tier, luma_depth, 0);
  k.chroma_deblock_set = deblock_set(tier, chroma_depth, cf == 3 ? 0 : cf == 2 ? 2 : 1);
  k.inter = choose_inter_kernels(tier, luma_depth, chroma_depth, cf);
}

}  // namespace vl
