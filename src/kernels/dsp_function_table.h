// The dsp_function_table: one static, read-only record of 1,229 pointer-sized
// entries holding every inverse-transform, residual-add, store and
// output-conversion kernel and every inter-prediction and deblocking kernel,
// grouped into sub-tables by family, form and sample depth. The per-slice set-up
// copies pointers out of it; nothing writes it at run time.
//
// Sub-table layouts: src/kernels/recon/recon_tables.h,
// src/kernels/interp/inter_tables.h, src/kernels/deblock/deblock_tables.h.
// Intra predictors are not in the record (src/kernels/recon/intra_pred.h).
#pragma once

#include <cassert>
#include <cstddef>
#include <cstdint>

#include "kernels/deblock/deblock_tables.h"
#include "kernels/interp/inter_tables.h"
#include "kernels/recon/recon_tables.h"

namespace vl {

// Fixes the layout through which kernels are chosen at run time. A caller turns its CPU mask into
// a tier with kernel_tier_for and uses the members of the matching form; for samples above 8 bits,
// dsp_by_depth picks an entry from a by-depth array. Most of those arrays point into the
// sub-tables of their own form, so the record has to stay in place while pointers taken from it
// are in use. The assertions after the struct pin the position of each member and the total size,
// so a changed sub-table stops the build until the numbers are updated.
struct dsp_function_table {
  coeff_transpose_slots coeff_transpose_table_plain;
  coeff_transpose_slots coeff_transpose_table_sse2;

  recon_plain_slots recon_table_plain;
  residual_add_group_by_depth residual_add_group_by_depth_plain;
  chroma420_add_set_by_depth chroma420_add_set_by_depth_plain;
  // Filled by a helper that takes no sub-table, unlike the other by-depth members of this group,
  // so a change to recon_table_plain does not reach it.
  luma_to_8bit_by_depth luma_to_8bit_by_depth_plain;
  chroma_to_8bit_pair_by_depth chroma_to_8bit_pair_by_depth_plain;

  // The SIMD forms use a shorter layout than the plain form, 56 entries against 75. Slot numbers
  // therefore do not carry over: residual_add_8bit starts at entry 4 here and at entry 20 in
  // recon_plain_slots.
  recon_simd_slots recon_table_mmx;
  residual_add_group_by_depth residual_add_group_by_depth_mmx;
  chroma420_add_set_by_depth chroma420_add_set_by_depth_mmx;
  luma_to_8bit_by_depth luma_to_8bit_by_depth_mmx;
  chroma_to_8bit_pair_by_depth chroma_to_8bit_pair_by_depth_mmx;

  recon_simd_slots recon_table_sse2;
  residual_add_group_by_depth residual_add_group_by_depth_sse2;
  chroma420_add_set_by_depth chroma420_add_set_by_depth_sse2;
  luma_to_8bit_by_depth luma_to_8bit_by_depth_sse2;
  chroma_to_8bit_pair_by_depth chroma_to_8bit_pair_by_depth_sse2;

  inter_slots inter_table_plain;
  inter_hbd_slots inter_hbd_table_plain;
  luma_interp_group_by_depth luma_interp_group_by_depth_plain;
  chroma_interp_hbd_slots chroma_interp_hbd_table_plain;
  // Draws on two sub-tables, inter_hbd_table_plain and chroma_interp_hbd_table_plain, so moving
  // sets between them means changing the helper as well.
  chroma_interp_set_by_depth chroma_interp_set_by_depth_plain;
  wpred_hbd_slots wpred_hbd_table_plain;
  wpred_set_by_depth wpred_set_by_depth_plain;
  // The MMX form has this one inter table and no high-bit-depth or by-depth companions, so a
  // choice by tier alone is not enough for samples above 8 bits.
  inter_slots inter_table_mmx;
  inter_slots inter_table_sse2;
  inter_hbd_slots inter_hbd_table_sse2;
  luma_interp_group_by_depth luma_interp_group_by_depth_sse2;
  chroma_interp_hbd_slots chroma_interp_hbd_table_sse2;
  chroma_interp_set_by_depth chroma_interp_set_by_depth_sse2;
  wpred_hbd_slots wpred_hbd_table_sse2;
  wpred_set_by_depth wpred_set_by_depth_sse2;

  deblock_slots deblock_table_plain;
  deblock_luma_set_by_depth deblock_luma_set_by_depth_plain;
  deblock_chroma_hbd_slots deblock_chroma_hbd_table_plain;
  // Two halves of two pointers each. For example, chroma422[1] serves 10 bits and points at slot
  // 18 of deblock_chroma_hbd_table_plain, which is record entry 1123 + 18 = 1141.
  deblock_chroma_set_by_depth deblock_chroma_set_by_depth_plain;
  deblock_mmx_slots deblock_table_mmx;
  deblock_slots deblock_table_sse2;
  deblock_luma_set_by_depth deblock_luma_set_by_depth_sse2;
  deblock_chroma_hbd_slots deblock_chroma_hbd_table_sse2;
  deblock_chroma_set_by_depth deblock_chroma_set_by_depth_sse2;
};

// The one instance (src/kernels/dsp_function_table.cpp).
extern const dsp_function_table dsp_functions;

// Entry of a by-depth array for a bit depth of 9 to 12 (9 and 10 for the
// two-entry halves of the inter and deblocking arrays).
template <class Array>
constexpr auto dsp_by_depth(const Array& by_depth, int bit_depth) {
  // The lower bound is tested first, so the cast sees no negative value: depth 8 fails at once
  // instead of wrapping to a huge index. Depth 11 on a two-entry array gives index 2 and fails the
  // second test. With NDEBUG the check is gone and the caller must keep the range.
  assert(bit_depth >= 9 && static_cast<std::size_t>(bit_depth - 9) < by_depth.size());
  return by_depth[static_cast<std::size_t>(bit_depth - 9)];
}

// Instruction-set tier of the per-slice kernel choice.
enum class kernel_tier { plain, mmx, sse2 };

inline constexpr std::uint32_t cpu_feature_mmx_ext = 0x200;
inline constexpr std::uint32_t cpu_feature_sse2 = 0x2000;

// SSE2 when the mask has 0x2000, else MMX when it has the MMX extensions (0x200;
// plain MMX 0x20 alone is not enough), else plain.
constexpr kernel_tier kernel_tier_for(std::uint32_t cpu_feature_mask) {
  // SSE2 has to be tested first, since a mask with both bits, such as 0x2200, would otherwise end
  // in the MMX tier.
  if (cpu_feature_mask & cpu_feature_sse2) return kernel_tier::sse2;
  if (cpu_feature_mask & cpu_feature_mmx_ext) return kernel_tier::mmx;
  return kernel_tier::plain;
}

// ---- Layout: every sub-table's entry offset and the total are pinned ----

namespace detail {
inline constexpr std::size_t dsp_entry = sizeof(void*);
// The language does not promise that function and data pointers have the same size, and the entry
// counts below mix both kinds.
static_assert(sizeof(inverse_transform_fn) == dsp_entry && sizeof(const residual_add_fn*) == dsp_entry,
              "function and data pointers must be pointer-sized entries");
// The division drops any remainder, so the result is an exact count only for types made up of
// pointer-sized entries.
template <class T>
constexpr std::size_t dsp_entries = sizeof(T) / dsp_entry;
}  // namespace detail

static_assert(detail::dsp_entries<coeff_transpose_slots> == 6);
static_assert(detail::dsp_entries<recon_plain_slots> == 75);
static_assert(detail::dsp_entries<recon_simd_slots> == 56);
static_assert(detail::dsp_entries<inter_slots> == 116);
static_assert(detail::dsp_entries<inter_hbd_slots> == 195);
static_assert(detail::dsp_entries<chroma_interp_hbd_slots> == 21);
static_assert(detail::dsp_entries<wpred_hbd_slots> == 16);
// Five sets of six filters; the MMX table has three sets (18) and the high-bit-depth chroma table
// four (24).
static_assert(detail::dsp_entries<deblock_slots> == 30);
static_assert(detail::dsp_entries<deblock_mmx_slots> == 18);
static_assert(detail::dsp_entries<deblock_chroma_hbd_slots> == 24);

// Offsets are given in entries and scaled to bytes, so the same numbers hold for 4-byte and 8-byte
// pointers. The stringized member name becomes the message when a pin fails.
#define VL_DSP_AT(member, entry) \
  static_assert(offsetof(dsp_function_table, member) == (entry) * detail::dsp_entry, #member)
VL_DSP_AT(coeff_transpose_table_plain, 0);
VL_DSP_AT(coeff_transpose_table_sse2, 6);
VL_DSP_AT(recon_table_plain, 12);
// Each pin is the previous one plus the size of the previous member: 12 + 75 = 87 here, then 91
// after four by-depth pointers. Resizing one member therefore moves every later pin.
VL_DSP_AT(residual_add_group_by_depth_plain, 87);
VL_DSP_AT(chroma420_add_set_by_depth_plain, 91);
VL_DSP_AT(luma_to_8bit_by_depth_plain, 95);
VL_DSP_AT(chroma_to_8bit_pair_by_depth_plain, 99);
VL_DSP_AT(recon_table_mmx, 103);
VL_DSP_AT(residual_add_group_by_depth_mmx, 159);
VL_DSP_AT(chroma420_add_set_by_depth_mmx, 163);
VL_DSP_AT(luma_to_8bit_by_depth_mmx, 167);
VL_DSP_AT(chroma_to_8bit_pair_by_depth_mmx, 171);
VL_DSP_AT(recon_table_sse2, 175);
VL_DSP_AT(residual_add_group_by_depth_sse2, 231);
VL_DSP_AT(chroma420_add_set_by_depth_sse2, 235);
VL_DSP_AT(luma_to_8bit_by_depth_sse2, 239);
VL_DSP_AT(chroma_to_8bit_pair_by_depth_sse2, 243);
VL_DSP_AT(inter_table_plain, 247);
VL_DSP_AT(inter_hbd_table_plain, 363);
VL_DSP_AT(luma_interp_group_by_depth_plain, 558);
VL_DSP_AT(chroma_interp_hbd_table_plain, 562);
VL_DSP_AT(chroma_interp_set_by_depth_plain, 583);
VL_DSP_AT(wpred_hbd_table_plain, 591);
VL_DSP_AT(wpred_set_by_depth_plain, 607);
VL_DSP_AT(inter_table_mmx, 611);
VL_DSP_AT(inter_table_sse2, 727);
VL_DSP_AT(inter_hbd_table_sse2, 843);
VL_DSP_AT(luma_interp_group_by_depth_sse2, 1038);
VL_DSP_AT(chroma_interp_hbd_table_sse2, 1042);
VL_DSP_AT(chroma_interp_set_by_depth_sse2, 1063);
VL_DSP_AT(wpred_hbd_table_sse2, 1071);
VL_DSP_AT(wpred_set_by_depth_sse2, 1087);
VL_DSP_AT(deblock_table_plain, 1091);
VL_DSP_AT(deblock_luma_set_by_depth_plain, 1121);
VL_DSP_AT(deblock_chroma_hbd_table_plain, 1123);
VL_DSP_AT(deblock_chroma_set_by_depth_plain, 1147);
VL_DSP_AT(deblock_table_mmx, 1151);
VL_DSP_AT(deblock_table_sse2, 1169);
VL_DSP_AT(deblock_luma_set_by_depth_sse2, 1199);
VL_DSP_AT(deblock_chroma_hbd_table_sse2, 1201);
VL_DSP_AT(deblock_chroma_set_by_depth_sse2, 1225);
#undef VL_DSP_AT
// The last member starts at 1225 and has four pointers, giving 1229. This also catches a member
// appended at the end, which no offset pin would notice.
static_assert(sizeof(dsp_function_table) == 1229 * detail::dsp_entry, "1,229 entries");

// Slot positions inside the reconstruction sub-tables that the set-up relies on.
static_assert(offsetof(recon_plain_slots, bypass_dpcm_8bit) == 4 * detail::dsp_entry);
static_assert(offsetof(recon_plain_slots, residual_add_8bit) == 20 * detail::dsp_entry);
static_assert(offsetof(recon_plain_slots, store_luma16x16_8bit) == 27 * detail::dsp_entry);
static_assert(offsetof(recon_plain_slots, load_luma16x16_8bit) == 30 * detail::dsp_entry);
static_assert(offsetof(recon_plain_slots, transform4x4_hbd) == 33 * detail::dsp_entry);
// The 28 entries up to the next pin at 65 are seven for each bit depth from 9 to 12, so the group
// for depth 10 starts at 37 + 7 = 44.
static_assert(offsetof(recon_plain_slots, residual_add_hbd) == 37 * detail::dsp_entry);
static_assert(offsetof(recon_plain_slots, store_chroma8x8_pair_hbd) == 65 * detail::dsp_entry);
static_assert(offsetof(recon_plain_slots, chroma_to_8bit) == 67 * detail::dsp_entry);
static_assert(offsetof(recon_simd_slots, residual_add_8bit) == 4 * detail::dsp_entry);
static_assert(offsetof(recon_simd_slots, store_luma16x16_8bit) == 11 * detail::dsp_entry);
static_assert(offsetof(recon_simd_slots, transform4x4_hbd) == 14 * detail::dsp_entry);
static_assert(offsetof(recon_simd_slots, transform8x8_hbd) == 16 * detail::dsp_entry);
static_assert(offsetof(recon_simd_slots, residual_add_hbd) == 18 * detail::dsp_entry);
static_assert(offsetof(recon_simd_slots, store_chroma8x8_pair_hbd) == 46 * detail::dsp_entry);
static_assert(offsetof(recon_simd_slots, chroma_to_8bit) == 48 * detail::dsp_entry);
static_assert(offsetof(inter_slots, chroma_avg_420) == 99 * detail::dsp_entry);
static_assert(offsetof(inter_slots, wpred_single) == 108 * detail::dsp_entry);
// The match with chroma_avg_420 at 99 is a coincidence of two different layouts. In the record
// this slot is entry 363 + 99 = 462 for the plain form and 843 + 99 = 942 for SSE2.
static_assert(offsetof(inter_hbd_slots, luma_put_10bit) == 99 * detail::dsp_entry);

}  // namespace vl
