// Kernel selection of the per-slice set-up.
//
// Output of 9- and 10-bit pictures reduced to 8 bits: the picture stores keep
// every sample at full depth (the reference pictures are read by the 16-bit
// inter kernels and filtered by the deblocking filter at their depth) and the
// reduction happens when a picture is handed out. The stores installed here are
// therefore the full-depth ones whatever the 8-bit output flags say.
#include "decoder/slice_setup.h"

#include "kernels/recon/dc_transform.h"
#include "kernels/recon/recon_tables.h"

namespace vl {

namespace {

// Anything that is not sse2 gets the MMX table, the plain tier included, so callers settle the
// plain case before they come here.
const recon_simd_slots& simd_table(kernel_tier tier) {
  return tier == kernel_tier::sse2 ? dsp_functions.recon_table_sse2 : dsp_functions.recon_table_mmx;
}

// The result points into dsp_functions and is not a copy. Every depth other than 8 shares one
// high-depth pair.
const transform_pair* transform4x4(kernel_tier tier, int depth) {
  const dsp_function_table& t = dsp_functions;
  if (tier == kernel_tier::plain) return depth == 8 ? &t.recon_table_plain.transform4x4_8bit : &t.recon_table_plain.transform4x4_hbd;
  return depth == 8 ? &simd_table(tier).transform4x4_8bit : &simd_table(tier).transform4x4_hbd;
}

// The MMX tier runs the plain 8x8 transform on 32-bit coefficients; `luma`
// also takes the MMX 8x8 transform on 16-bit coefficients, which the chroma
// planes of 4:4:4 do not.
const transform_pair* transform8x8(kernel_tier tier, int depth, bool luma) {
  const dsp_function_table& t = dsp_functions;
  if (tier == kernel_tier::sse2)
    return depth == 8 ? &t.recon_table_sse2.transform8x8_8bit : &t.recon_table_sse2.transform8x8_hbd;
  // All three conditions must hold. MMX at 10 bits, or an 8-bit chroma plane on MMX, falls through
  // to the plain table below, which also serves the plain tier.
  if (tier == kernel_tier::mmx && depth == 8 && luma) return &t.recon_table_mmx.transform8x8_8bit;
  return depth == 8 ? &t.recon_table_plain.transform8x8_8bit : &t.recon_table_plain.transform8x8_hbd;
}

// MMX has no case of its own and shares the plain transposes. The coefficient width follows the
// depth just as in dc_transform_for, 16 bits wide at depth 8 and 32 otherwise, so both stages
// agree on the elements of a block.
const coeff_transpose_pair* transpose(kernel_tier tier, int depth) {
  const coeff_transpose_slots& s =
      tier == kernel_tier::sse2 ? dsp_functions.coeff_transpose_table_sse2 : dsp_functions.coeff_transpose_table_plain;
  return depth == 8 ? &s.coeff16 : &s.coeff32;
}

// Answers with the start of a whole group; select_slice_kernels adds the offset of the luma, 4:2:0
// or 4:2:2 set inside it.
const residual_add_fn* residual_add_group_of(kernel_tier tier, int depth) {
  const dsp_function_table& t = dsp_functions;
  if (depth == 8) {
    if (tier == kernel_tier::plain) return t.recon_table_plain.residual_add_8bit.data();
    return simd_table(tier).residual_add_8bit.data();
  }
  // Above 8 bits the group is looked up by the exact depth, where the transforms have one pair for
  // all high depths. Binding by reference avoids copying the table.
  const residual_add_group_by_depth& g = tier == kernel_tier::plain  ? t.residual_add_group_by_depth_plain
                                         : tier == kernel_tier::mmx ? t.residual_add_group_by_depth_mmx
                                                                    : t.residual_add_group_by_depth_sse2;
  return dsp_by_depth(g, depth);
}

luma_store_fn luma_store(kernel_tier tier, int depth) {
  const dsp_function_table& t = dsp_functions;
  if (depth == 8)
    return tier == kernel_tier::plain ? t.recon_table_plain.store_luma16x16_8bit : simd_table(tier).store_luma16x16_8bit;
  // The plain high-depth store sits in a table of its own, while the two SIMD tiers share one
  // table and differ only in the index.
  if (tier == kernel_tier::plain) return luma_hbd_store_table_plain[0];
  return luma_hbd_store_table[tier == kernel_tier::mmx ? luma_hbd_store_mmx : luma_hbd_store_sse2];
}

// Only 4:2:0 and 4:2:2 have a chroma pair.
chroma_pair_store_fn chroma_pair_store(kernel_tier tier, int depth, int chroma_format_idc) {
  // Monochrome (0) has no chroma to store, and 4:4:4 (3) stores each chroma plane by itself
  // through chroma_plane_store, so both get null here.
  if (chroma_format_idc != 1 && chroma_format_idc != 2) return nullptr;
  const bool c422 = chroma_format_idc == 2;
  if (tier == kernel_tier::plain) {
    const recon_plain_slots& p = dsp_functions.recon_table_plain;
    if (depth == 8) return c422 ? p.store_chroma8x16_pair_8bit : p.store_chroma8x8_pair_8bit;
    return c422 ? p.store_chroma8x16_pair_hbd : p.store_chroma8x8_pair_hbd;
  }
  const recon_simd_slots& s = simd_table(tier);
  if (depth == 8) return c422 ? s.store_chroma8x16_pair_8bit : s.store_chroma8x8_pair_8bit;
  return c422 ? s.store_chroma8x16_pair_hbd : s.store_chroma8x8_pair_hbd;
}

// In 4:4:4 the chroma planes are coded like luma and so take the luma DC transform. Format 0 ends
// at the 4:2:0 version, so the result is never null.
template <class Coeff>
dc_inverse_transform_fn dc_transform(int chroma_format_idc, bool luma) {
  if (luma || chroma_format_idc == 3) return &dc_transform_plain::luma_dc_inverse_transform<Coeff>;
  if (chroma_format_idc == 2) return &dc_transform_plain::chroma_dc_inverse_transform_422<Coeff>;
  return &dc_transform_plain::chroma_dc_inverse_transform_420<Coeff>;
}

// Turns the run-time depth into the compile-time coefficient type.
dc_inverse_transform_fn dc_transform_for(int depth, int chroma_format_idc, bool luma) {
  return depth == 8 ? dc_transform<coeff16>(chroma_format_idc, luma) : dc_transform<coeff32>(chroma_format_idc, luma);
}

// The deblocking sets exist for 8 to 10 bits; the MMX tier has 8-bit sets only.
const deblock_edge_fn* deblock_set(kernel_tier tier, int depth, int plane_kind) {
  // plane_kind is 0 for luma and for 4:4:4 chroma, 1 for 4:2:0 chroma and 2 for 4:2:2 chroma.
  const dsp_function_table& t = dsp_functions;
  if (depth < 8 || depth > 10) return nullptr;
  if (depth == 8) {
    if (tier == kernel_tier::mmx) {
      const deblock_mmx_slots& m = t.deblock_table_mmx;
      return (plane_kind == 0 ? m.luma_8bit : plane_kind == 1 ? m.chroma420_8bit : m.chroma422_8bit).data();
    }
    const deblock_slots& d = tier == kernel_tier::sse2 ? t.deblock_table_sse2 : t.deblock_table_plain;
    // The conditional picks one of the table's own arrays, not a temporary, so the pointer from
    // data() stays valid after the return.
    return (plane_kind == 0 ? d.luma_8bit : plane_kind == 1 ? d.chroma420_8bit : d.chroma422_8bit).data();
  }
  // MMX at 9 or 10 bits counts as not sse2 and therefore gets the plain sets.
  const bool sse2 = tier == kernel_tier::sse2;
  if (plane_kind == 0)
    return dsp_by_depth(sse2 ? t.deblock_luma_set_by_depth_sse2 : t.deblock_luma_set_by_depth_plain, depth);
  const deblock_chroma_set_by_depth& c = sse2 ? t.deblock_chroma_set_by_depth_sse2 : t.deblock_chroma_set_by_depth_plain;
  return dsp_by_depth(plane_kind == 1 ? c.chroma420 : c.chroma422, depth);
}

// Plain on every tier.
const bypass_dpcm_fn* bypass_dpcm(int depth) {
  return depth == 8 ? dsp_functions.recon_table_plain.bypass_dpcm_8bit.data() : bypass_dpcm_group_hbd.data();
}

}  // namespace

// Luma and chroma kernels are chosen separately, each from its own depth: with 8-bit luma and
// 10-bit chroma, luma gets 16-bit coefficient kernels and chroma 32-bit ones. A kernel that does
// not apply is written as null or empty, so a reused k keeps no earlier slice's choice in the
// fields set here.
void select_slice_kernels(slice_kernels& k, kernel_tier tier, int luma_depth, int chroma_depth, int chroma_format_idc,
                          int luma_8bit_output, int chroma_8bit_output) {
  static_cast<void>(luma_8bit_output);
  static_cast<void>(chroma_8bit_output);
  const int cf = chroma_format_idc;

  k.luma_cavlc_residual = luma_depth == 8 ? cavlc_residual_8bit : cavlc_residual_hbd;
  k.luma_dc_transform = dc_transform_for(luma_depth, cf, true);
  k.luma_transform4x4 = transform4x4(tier, luma_depth);
  k.luma_transform8x8 = transform8x8(tier, luma_depth, true);
  k.luma_coeff_transpose = transpose(tier, luma_depth);
  k.luma_intra_pred_table = *intra_pred_table_for(luma_depth, tier);
  k.luma_residual_add_set = residual_add_group_of(tier, luma_depth) + residual_add_luma_set;
  k.bypass_dpcm_luma = bypass_dpcm(luma_depth);
  k.luma_store = luma_store(tier, luma_depth);
  k.luma_deblock_set = deblock_set(tier, luma_depth, 0);

  k.chroma_cavlc_residual = chroma_depth == 8 ? cavlc_residual_8bit : cavlc_residual_hbd;
  k.chroma_dc_transform = dc_transform_for(chroma_depth, cf, false);
  k.chroma_transform4x4 = transform4x4(tier, chroma_depth);
  k.chroma_transform8x8 = transform8x8(tier, chroma_depth, false);
  k.chroma_coeff_transpose = transpose(tier, chroma_depth);
  const intra_chroma_pred_set* chroma_set = intra_chroma_pred_set_for(chroma_depth, cf, tier);
  // Without a chroma set for this depth and format, an empty one replaces whatever k held before.
  k.chroma_intra_pred_set = chroma_set ? *chroma_set : intra_chroma_pred_set{};
  k.chroma_plane_intra_pred_table = *intra_pred_table_for(chroma_depth, tier);
  const residual_add_fn* chroma_group = residual_add_group_of(tier, chroma_depth);
  // The offset must match the block layout of the format: 4:4:4 chroma is added like luma, and
  // format 0 falls to the 4:2:0 set.
  k.chroma_residual_add_set = chroma_group + (cf == 3   ? residual_add_luma_set
                                              : cf == 2 ? residual_add_chroma422_set
                                                        : residual_add_chroma420_set);
  k.bypass_dpcm_chroma = bypass_dpcm(chroma_depth);
  k.chroma_pair_store = chroma_pair_store(tier, chroma_depth, cf);
  // At most one of the two chroma stores is set: the pair for formats 1 and 2, this one for 3,
  // neither for 0.
  k.chroma_plane_store = cf == 3 ? luma_store(tier, chroma_depth) : nullptr;
  // Maps the format to deblock_set's plane_kind: 3 becomes 0, 2 stays 2, and the rest become 1.
  k.chroma_deblock_set = deblock_set(tier, chroma_depth, cf == 3 ? 0 : cf == 2 ? 2 : 1);

  // Inter kernels are chosen in one call for both components, so it needs both depths.
  k.inter = choose_inter_kernels(tier, luma_depth, chroma_depth, cf);
}

}  // namespace vl
