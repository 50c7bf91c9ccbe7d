// The reconstruction part of the per-slice kernel selection.
#include "kernels/recon/recon_selection.h"

#include "kernels/recon/dc_transform.h"
#include "kernels/recon/work_buffers.h"
#include "syntax/parameter_sets.h"

namespace vl {
namespace {

// Turns a slice's bit depths, chroma format, output choice and tier into the set of kernel
// pointers that slice uses. select_recon_kernels rejects keys out of range, then asks one small
// helper per kernel kind, first for luma and then for chroma, each with its own bit depth. The
// helpers read the shared constant record dsp_functions and a few constant tables beside it, and
// they fall back to plain kernels where a tier has none of its own. The results are mostly
// pointers into those tables, so nothing is allocated or owned here.
const dsp_function_table& t = dsp_functions;

// Null means the plain tier. Callers must test for it, because the plain table has a different
// struct type and slot layout.
const recon_simd_slots* simd_table(kernel_tier tier) {
  return tier == kernel_tier::sse2 ? &t.recon_table_sse2 : tier == kernel_tier::mmx ? &t.recon_table_mmx : nullptr;
}

// The by-depth arrays of a tier.
struct by_depth_arrays {
  // These members point at arrays inside dsp_functions, so they stay valid after the struct that
  // carries them is gone.
  const residual_add_group_by_depth* groups;
  const chroma420_add_set_by_depth* chroma420;
  const luma_to_8bit_by_depth* luma_to_8bit;
  const chroma_to_8bit_pair_by_depth* chroma_to_8bit;
  // Stores samples unchanged, so one kernel serves 9 to 12 bits and no depth index is needed.
  luma_store_fn luma_hbd_store;
};

by_depth_arrays arrays(kernel_tier tier) {
  switch (tier) {
    case kernel_tier::sse2:
      return {&t.residual_add_group_by_depth_sse2, &t.chroma420_add_set_by_depth_sse2, &t.luma_to_8bit_by_depth_sse2,
              &t.chroma_to_8bit_pair_by_depth_sse2, luma_hbd_store_table[luma_hbd_store_sse2]};
    case kernel_tier::mmx:
      return {&t.residual_add_group_by_depth_mmx, &t.chroma420_add_set_by_depth_mmx, &t.luma_to_8bit_by_depth_mmx,
              &t.chroma_to_8bit_pair_by_depth_mmx, luma_hbd_store_table[luma_hbd_store_mmx]};
    default:
      return {&t.residual_add_group_by_depth_plain, &t.chroma420_add_set_by_depth_plain, &t.luma_to_8bit_by_depth_plain,
              &t.chroma_to_8bit_pair_by_depth_plain, luma_hbd_store_table_plain[0]};
  }
}

// 4x4 pair: the tier's own at every depth (the MMX tier has 32-bit 4x4 kernels).
const transform_pair* transform4x4(kernel_tier tier, bool wide) {
  const recon_simd_slots* s = simd_table(tier);
  if (!s) return wide ? &t.recon_table_plain.transform4x4_hbd : &t.recon_table_plain.transform4x4_8bit;
  return wide ? &s->transform4x4_hbd : &s->transform4x4_8bit;
}

// 8x8 pair: the MMX tier keeps the plain pair on 32-bit coefficients, and on
// 16-bit chroma coefficients as the set-up's table prescribes.
const transform_pair* transform8x8(kernel_tier tier, bool wide, bool chroma) {
  // With 16-bit luma coefficients the MMX tier gets its own pair; with 16-bit chroma or any 32-bit
  // coefficients it drops through to the plain return.
  if (tier == kernel_tier::sse2) return wide ? &t.recon_table_sse2.transform8x8_hbd : &t.recon_table_sse2.transform8x8_8bit;
  if (tier == kernel_tier::mmx && !wide && !chroma) return &t.recon_table_mmx.transform8x8_8bit;
  return wide ? &t.recon_table_plain.transform8x8_hbd : &t.recon_table_plain.transform8x8_8bit;
}

// The MMX tier shares the plain transposes; only SSE2 has a table of its own.
const coeff_transpose_pair* transpose(kernel_tier tier, bool wide) {
  const coeff_transpose_slots& c =
      tier == kernel_tier::sse2 ? t.coeff_transpose_table_sse2 : t.coeff_transpose_table_plain;
  return wide ? &c.coeff32 : &c.coeff16;
}

// Returns a reference, not a copy: select_recon_kernels keeps pointers taken from data(), which
// would dangle if the group were a temporary.
const residual_add_group& group_8bit(kernel_tier tier) {
  const recon_simd_slots* s = simd_table(tier);
  return s ? s->residual_add_8bit : t.recon_table_plain.residual_add_8bit;
}

luma_store_fn luma_store_8bit(kernel_tier tier) {
  const recon_simd_slots* s = simd_table(tier);
  return s ? s->store_luma16x16_8bit : t.recon_table_plain.store_luma16x16_8bit;
}

// Store of a 16-bit luma-shaped plane: converted to 8 bits or unchanged.
luma_store_fn luma_store_hbd(kernel_tier tier, int depth, bool to_8bit) {
  // The depth must be 9 to 12 when converting, since the by-depth arrays have no entry for 8 bits.
  const by_depth_arrays a = arrays(tier);
  return to_8bit ? dsp_by_depth(*a.luma_to_8bit, depth) : a.luma_hbd_store;
}

chroma_pair_store_fn chroma_pair_store(kernel_tier tier, int depth, int cf, bool to_8bit) {
  // Monochrome follows 4:2:0 and 4:4:4 (which stores planes, not pairs) 4:2:2,
  // so that the pair index stays 0 or 1.
  const bool tall = cf >= CHROMA_422;
  // Samples of 8 bits need no conversion, so to_8bit is ignored, and returning here keeps depth 8
  // away from the by-depth lookup below.
  if (depth == 8) {
    const recon_simd_slots* s = simd_table(tier);
    const recon_plain_slots& p = t.recon_table_plain;
    if (tall) return s ? s->store_chroma8x16_pair_8bit : p.store_chroma8x16_pair_8bit;
    return s ? s->store_chroma8x8_pair_8bit : p.store_chroma8x8_pair_8bit;
  }
  if (to_8bit) return dsp_by_depth(*arrays(tier).chroma_to_8bit, depth)[tall ? 1 : 0];
  const recon_simd_slots* s = simd_table(tier);
  const recon_plain_slots& p = t.recon_table_plain;
  if (tall) return s ? s->store_chroma8x16_pair_hbd : p.store_chroma8x16_pair_hbd;
  return s ? s->store_chroma8x8_pair_hbd : p.store_chroma8x8_pair_hbd;
}

// The luma kernel also serves each chroma plane of 4:4:4. Monochrome falls through to the 4:2:0
// kernel, so the result is never null.
dc_inverse_transform_fn dc_transform(bool wide, int cf) {
  using f = dc_transform_plain;
  if (cf == CHROMA_444) return wide ? &f::luma_dc_inverse_transform<coeff32> : &f::luma_dc_inverse_transform<coeff16>;
  if (cf == CHROMA_422)
    return wide ? &f::chroma_dc_inverse_transform_422<coeff32> : &f::chroma_dc_inverse_transform_422<coeff16>;
  return wide ? &f::chroma_dc_inverse_transform_420<coeff32> : &f::chroma_dc_inverse_transform_420<coeff16>;
}

}  // namespace

bool select_recon_kernels(const recon_selection_key& key, recon_kernel_selection& out) {
  const int ld = key.luma_bit_depth, cd = key.chroma_bit_depth, cf = key.chroma_format_idc;
  // Must come before any lookup: it bounds the depths that later index four-entry arrays.
  if (ld < 8 || ld > 12 || cd < 8 || cd > 12 || cf < CHROMA_400 || cf > CHROMA_444) return false;
  const kernel_tier tier = key.tier;
  const bool lw = ld > 8, cw = cd > 8;
  recon_kernel_selection s;

  // Format 3 (4:4:4) picks the luma DC kernel, whatever the slice's own chroma format is.
  s.luma_dc_transform = dc_transform(lw, 3);
  s.luma_transform4x4 = transform4x4(tier, lw);
  s.luma_transform8x8 = transform8x8(tier, lw, false);
  s.luma_coeff_transpose = transpose(tier, lw);
  s.luma_residual_add_set =
      lw ? dsp_by_depth(*arrays(tier).groups, ld) : group_8bit(tier).data() + residual_add_luma_set;
  s.luma_bypass_dpcm = lw ? bypass_dpcm_group_hbd.data() : t.recon_table_plain.bypass_dpcm_8bit.data();
  s.luma_store = lw ? luma_store_hbd(tier, ld, key.luma_8bit_output) : luma_store_8bit(tier);

  s.chroma_dc_transform = dc_transform(cw, cf);
  s.chroma_transform4x4 = transform4x4(tier, cw);
  s.chroma_transform8x8 = transform8x8(tier, cw, true);
  s.chroma_coeff_transpose = transpose(tier, cw);
  if (cw) {
    const by_depth_arrays a = arrays(tier);
    // The chroma420 pointer starts at entry 3 of a group, so adding 2 reaches entry 5, the start
    // of the 4:2:2 set.
    s.chroma_residual_add_set = cf == CHROMA_444 ? dsp_by_depth(*a.groups, cd)
                                        : dsp_by_depth(*a.chroma420, cd) + (cf == CHROMA_422 ? 2 : 0);
  } else {
    const int set = cf == CHROMA_444   ? residual_add_luma_set
                    : cf == CHROMA_422 ? residual_add_chroma422_set
                                       : residual_add_chroma420_set;
    s.chroma_residual_add_set = group_8bit(tier).data() + set;
  }
  s.chroma_bypass_dpcm = cw ? bypass_dpcm_group_hbd.data() : t.recon_table_plain.bypass_dpcm_8bit.data();
  s.chroma_pair_store = chroma_pair_store(tier, cd, cf, key.chroma_8bit_output);
  // Set for every format, like the pair store above; neither pointer is null for formats that do
  // not use it.
  s.chroma_plane_store = cw ? luma_store_hbd(tier, cd, key.chroma_8bit_output) : luma_store_8bit(tier);

  const block_bases bases = block_bases_of(cf, lw, cw);
  s.luma_block_base = bases.luma;
  s.chroma_inter_block_base = bases.chroma_inter;
  s.chroma_block_base = bases.chroma_residual;
  s.luma_sample_bytes = lw ? 2 : 1;
  s.chroma_sample_bytes = cw ? 2 : 1;
  out = s;
  return true;
}

}  // namespace vl
