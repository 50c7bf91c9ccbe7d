// The reconstruction sub-tables of the dsp_function_table: slot layouts and
// the initializers that src/kernels/dsp_function_table.cpp composes, plus the
// few constant kernel tables that live outside the record.
//
// A by-depth array holds one entry per bit depth from 9 bits on (entry k serves
// bit depth 9 + k); read it with dsp_by_depth() (dsp_function_table.h).
#pragma once

#include <array>
#include <cstddef>

#include "kernels/recon/block_store.h"
#include "kernels/recon/bypass_dpcm.h"
#include "kernels/recon/coeff_transpose.h"
#include "kernels/recon/inverse_transform.h"
#include "kernels/recon/recon_types.h"
#include "kernels/recon/residual_add.h"

namespace vl {

// coeff_transpose_table_plain, coeff_transpose_table_sse2 (4 entries + 2 empty).
struct coeff_transpose_slots {
  // Used for planes of 8 bits; inside the pair, entry 0 is the 4x4 and entry 1 the 8x8 transpose.
  coeff_transpose_pair coeff16;         // 0-1
  // Used for planes of 9 to 12 bits, whose coefficients are 32 bits wide.
  coeff_transpose_pair coeff32;         // 2-3
  std::array<coeff_transpose_fn, 2> unused;  // 4-5, always null
};

// recon_table_plain.
struct recon_plain_slots {
  // In each transform pair, entry 0 is the full transform and entry 1 the DC-only form, so a
  // pointer to the pair gives access to both.
  transform_pair transform4x4_8bit;                  // 0-1
  transform_pair transform8x8_8bit;                  // 2-3
  // The SIMD layout has no such group: the selection takes this one on every tier when the plane
  // has 8 bits.
  bypass_dpcm_group bypass_dpcm_8bit;                // 4-19
  // Seven entries holding three overlapping uses: the luma set starts at 0, the 4:2:0 set at 3 and
  // the 4:2:2 set at 5, hence slots 20, 23 and 25.
  residual_add_group residual_add_8bit;              // 20-26
  luma_store_fn store_luma16x16_8bit;                // 27
  chroma_pair_store_fn store_chroma8x8_pair_8bit;    // 28
  chroma_pair_store_fn store_chroma8x16_pair_8bit;   // 29
  luma_load_fn load_luma16x16_8bit;                  // 30
  chroma_pair_load_fn load_chroma8x8_pair_8bit;      // 31
  chroma_pair_load_fn load_chroma16x16_pair_8bit;    // 32
  transform_pair transform4x4_hbd;                   // 33-34
  transform_pair transform8x8_hbd;                   // 35-36
  // Indexed by bit depth minus 9, then by shape. The 10-bit group is element 1 and covers slots 44
  // to 50, because each group takes seven slots.
  std::array<residual_add_group, 4> residual_add_hbd;  // 37-64: 9, 10, 11, 12 bits
  chroma_pair_store_fn store_chroma8x8_pair_hbd;     // 65
  chroma_pair_store_fn store_chroma8x16_pair_hbd;    // 66
  // Indexed by bit depth minus 9, then 0 for 4:2:0 or 1 for 4:2:2. The 4:2:2 kernel of 11 bits is
  // [2][1], slot 67 + 2 * 2 + 1 = 72.
  std::array<chroma_store_pair, 4> chroma_to_8bit;   // 67-74: 9, 10, 11, 12 bits
};

// recon_table_mmx, recon_table_sse2.
struct recon_simd_slots {
  // From here on the slot numbers differ from the plain layout, so a slot must be reached by
  // member name and not by a number shared between the two structs.
  transform_pair transform4x4_8bit;                  // 0-1
  transform_pair transform8x8_8bit;                  // 2-3
  residual_add_group residual_add_8bit;              // 4-10
  luma_store_fn store_luma16x16_8bit;                // 11
  chroma_pair_store_fn store_chroma8x8_pair_8bit;    // 12
  chroma_pair_store_fn store_chroma8x16_pair_8bit;   // 13
  transform_pair transform4x4_hbd;                   // 14-15
  transform_pair transform8x8_hbd;                   // 16-17
  // Same shape as in the plain layout and under the same member name, which lets the by-depth
  // helpers below accept either struct.
  std::array<residual_add_group, 4> residual_add_hbd;  // 18-45: 9, 10, 11, 12 bits
  chroma_pair_store_fn store_chroma8x8_pair_hbd;     // 46
  chroma_pair_store_fn store_chroma8x16_pair_hbd;    // 47
  std::array<chroma_store_pair, 4> chroma_to_8bit;   // 48-55: 9, 10, 11, 12 bits
};

// By-depth arrays of one form (index bit depth - 9).
using residual_add_group_by_depth = std::array<const residual_add_fn*, 4>;  // the groups
using chroma420_add_set_by_depth = std::array<const residual_add_fn*, 4>;   // entry 3 of each group
using luma_to_8bit_by_depth = std::array<luma_store_fn, 4>;
using chroma_to_8bit_pair_by_depth = std::array<const chroma_pair_store_fn*, 4>;

// ---- Initializers composed by the dsp_function_table ----

template <class Form>
constexpr coeff_transpose_slots make_coeff_transpose_table() {
  // The trailing empty braces value-initialize the last array, which makes both of its pointers
  // null.
  return {make_coeff_transpose_pair<Form, coeff16>(), make_coeff_transpose_pair<Form, coeff32>(), {}};
}
constexpr coeff_transpose_slots make_coeff_transpose_table_plain() {
  return make_coeff_transpose_table<coeff_transpose_plain>();
}
constexpr coeff_transpose_slots make_coeff_transpose_table_sse2() {
  return make_coeff_transpose_table<coeff_transpose_sse2>();
}
constexpr recon_plain_slots make_recon_table_plain() {
  using form = inverse_transform_plain;
  // Value-initialized, so every slot starts as null; a slot added to the struct stays null until
  // it is also assigned here.
  recon_plain_slots t{};
  t.transform4x4_8bit = make_transform4x4_pair<form, coeff16>();
  t.transform8x8_8bit = make_transform8x8_pair<form, coeff16>();
  // Residuals of 8-bit planes are 16 bits wide. The 32-bit counterpart is bypass_dpcm_group_hbd,
  // outside the record.
  t.bypass_dpcm_8bit = make_bypass_dpcm_group<coeff16>();
  t.residual_add_8bit = make_residual_add_group<residual_add_plain, 8>();
  // Builds four groups from the same form template, one for each bit depth from 9 to 12, because
  // the clipping limit depends on the depth.
  t.residual_add_hbd = make_residual_add_groups_hbd<residual_add_plain>();
  using store = block_store_plain;
  t.store_luma16x16_8bit = &store::store_luma16x16_8bit;
  t.store_chroma8x8_pair_8bit = &store::store_chroma8x8_pair_8bit;
  t.store_chroma8x16_pair_8bit = &store::store_chroma8x16_pair_8bit;
  t.load_luma16x16_8bit = &store::load_luma16x16_8bit;
  t.load_chroma8x8_pair_8bit = &store::load_chroma8x8_pair_8bit;
  t.load_chroma16x16_pair_8bit = &store::load_chroma16x16_pair_8bit;
  t.store_chroma8x8_pair_hbd = &store::store_chroma8x8_pair_hbd;
  t.store_chroma8x16_pair_hbd = &store::store_chroma8x16_pair_hbd;
  t.chroma_to_8bit = make_chroma_to_8bit_pairs<to_8bit_store_plain>();
  t.transform4x4_hbd = make_transform4x4_pair<form, coeff32>();
  t.transform8x8_hbd = make_transform8x8_pair<form, coeff32>();
  return t;
}

// recon_table_mmx and recon_table_sse2 share their layout.
template <class TransformForm, template <int> class AddForm, class StoreForm, template <int> class ConvertForm>
constexpr recon_simd_slots make_recon_table_simd() {
  // As in the plain table, members are set by name, so their order here does not matter, and a
  // slot without an assignment would stay null.
  recon_simd_slots t{};
  t.store_luma16x16_8bit = &StoreForm::store_luma16x16_8bit;
  t.store_chroma8x8_pair_8bit = &StoreForm::store_chroma8x8_pair_8bit;
  t.store_chroma8x16_pair_8bit = &StoreForm::store_chroma8x16_pair_8bit;
  t.store_chroma8x8_pair_hbd = &StoreForm::store_chroma8x8_pair_hbd;
  t.store_chroma8x16_pair_hbd = &StoreForm::store_chroma8x16_pair_hbd;
  // ConvertForm and AddForm are templates over the bit depth, while the transform and store forms
  // are ordinary classes, so the caller passes the first two without arguments.
  t.chroma_to_8bit = make_chroma_to_8bit_pairs<ConvertForm>();
  t.residual_add_8bit = make_residual_add_group<AddForm, 8>();
  t.residual_add_hbd = make_residual_add_groups_hbd<AddForm>();
  t.transform4x4_8bit = make_transform4x4_pair<TransformForm, coeff16>();
  t.transform8x8_8bit = make_transform8x8_pair<TransformForm, coeff16>();
  t.transform4x4_hbd = make_transform4x4_pair<TransformForm, coeff32>();
  t.transform8x8_hbd = make_transform8x8_pair<TransformForm, coeff32>();
  return t;
}
// The four arguments must come from the same instruction set: the selection assumes that a tier's
// table runs wherever that tier was chosen.
constexpr recon_simd_slots make_recon_table_mmx() { return make_recon_table_simd<inverse_transform_mmx, residual_add_mmx, block_store_mmx, to_8bit_store_mmx>(); }
constexpr recon_simd_slots make_recon_table_sse2() { return make_recon_table_simd<inverse_transform_sse2, residual_add_sse2, block_store_sse2, to_8bit_store_sse2>(); }
// Holds the kernels themselves, unlike the pointer arrays below, so it needs no table to point
// into.
constexpr luma_to_8bit_by_depth make_luma_to_8bit_by_depth_plain() {
  return make_luma_to_8bit_stores<to_8bit_store_plain>();
}
constexpr luma_to_8bit_by_depth make_luma_to_8bit_by_depth_mmx() {
  return make_luma_to_8bit_stores<to_8bit_store_mmx>();
}
constexpr luma_to_8bit_by_depth make_luma_to_8bit_by_depth_sse2() {
  return make_luma_to_8bit_stores<to_8bit_store_sse2>();
}

// The pointer arrays point into the record's own table of the same form.
template <class Slots>
constexpr residual_add_group_by_depth make_residual_add_group_by_depth(const Slots& t) {
  // Each pointer is entry 0 of a group, which is also the start of its luma set. The argument must
  // outlive the result: a temporary table would leave the pointers dangling.
  return {t.residual_add_hbd[0].data(), t.residual_add_hbd[1].data(), t.residual_add_hbd[2].data(),
          t.residual_add_hbd[3].data()};
}

// Points into the middle of each group, so a reader finds the 4x4 kernel at offset 0 and the
// chroma 8x8 kernel at offset 1. Offset 2 is still inside the same seven-entry group and begins
// the 4:2:2 set, which the selection relies on.
template <class Slots>
constexpr chroma420_add_set_by_depth make_chroma420_add_set_by_depth(const Slots& t) {
  return {&t.residual_add_hbd[0][residual_add_chroma420_set], &t.residual_add_hbd[1][residual_add_chroma420_set],
          &t.residual_add_hbd[2][residual_add_chroma420_set], &t.residual_add_hbd[3][residual_add_chroma420_set]};
}

// Each pointer leads to a two-entry pair, 4:2:0 first and 4:2:2 second, so a reader must index
// with 0 or 1 after choosing the depth. The lifetime rule of the two helpers above applies here
// too.
template <class Slots>
constexpr chroma_to_8bit_pair_by_depth make_chroma_to_8bit_pair_by_depth(const Slots& t) {
  return {t.chroma_to_8bit[0].data(), t.chroma_to_8bit[1].data(), t.chroma_to_8bit[2].data(),
          t.chroma_to_8bit[3].data()};
}

// ---- Constant kernel tables outside the record ----

// The transform-bypass DPCM kernels of 9- to 12-bit planes (32-bit residuals),
// in the layout of the 8-bit group in recon_table_plain.
inline constexpr bypass_dpcm_group bypass_dpcm_group_hbd = make_bypass_dpcm_group<coeff32>();

// The 16-bit luma stores: the plain conversions of 9 to 12 bits, the MMX
// unchanged store and conversions, the SSE2 unchanged store and conversions.
// The set-up reads entries 4 and 9 and luma_hbd_store_table_plain.
namespace detail {
constexpr std::array<luma_store_fn, 14> make_luma_hbd_store_table() {
  const luma_to_8bit_by_depth p = make_luma_to_8bit_stores<to_8bit_store_plain>();
  const luma_to_8bit_by_depth m = make_luma_to_8bit_stores<to_8bit_store_mmx>();
  const luma_to_8bit_by_depth s = make_luma_to_8bit_stores<to_8bit_store_sse2>();
  // The layout is 4 plain conversions, then 1 + 4 MMX and 1 + 4 SSE2 entries, 14 in all. The
  // unchanged stores therefore land at 4 and at 4 + 5 = 9; inserting or moving an entry means
  // changing the two index constants below as well.
  return {p[0], p[1], p[2], p[3], &block_store_mmx::store_luma16x16_hbd, m[0], m[1], m[2], m[3],
          &block_store_sse2::store_luma16x16_hbd, s[0], s[1], s[2], s[3]};
}
}  // namespace detail
inline constexpr std::array<luma_store_fn, 14> luma_hbd_store_table = detail::make_luma_hbd_store_table();
// Follows the four plain conversions at 0 to 3; the MMX conversions of 9 to 12 bits come next at 5
// to 8.
inline constexpr int luma_hbd_store_mmx = 4;
inline constexpr int luma_hbd_store_sse2 = 9;
// Kept apart because the table above starts with conversions and has no plain unchanged store; the
// selection reads entry 0 for the plain tier.
inline constexpr std::array<luma_store_fn, 1> luma_hbd_store_table_plain = {&block_store_plain::store_luma16x16_hbd};

}  // namespace vl
