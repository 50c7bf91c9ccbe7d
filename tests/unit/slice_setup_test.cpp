// Per-slice set-up: kernel selection by tier, bit depths and chroma format;
// reselection only when the key changes; the not-reconstructed shortcut; the
// CABAC context cache; weighting flags.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "kernels/recon/recon_tables.h"
#include "slice/slice_setup.h"
#include "support/slice_setup_fixture.h"
#include "support/test_allocator.h"

namespace vl {
namespace {

const dsp_function_table& t = dsp_functions;

TEST(kernel_selection, eight_bit420_plain_and_sse2) {
  slice_kernels k{};
  // The numbers are luma depth, chroma depth, chroma format and the two 8-bit output flags.
  // Selection is checked by comparing pointers with the dispatch tables; no kernel is run.
  select_slice_kernels(k, kernel_tier::plain, 8, 8, 1, 0, 0);
  EXPECT_EQ(k.luma_transform4x4, &t.recon_table_plain.transform4x4_8bit);
  EXPECT_EQ(k.luma_transform8x8, &t.recon_table_plain.transform8x8_8bit);
  EXPECT_EQ(k.luma_store, t.recon_table_plain.store_luma16x16_8bit);
  EXPECT_EQ(k.chroma_pair_store, t.recon_table_plain.store_chroma8x8_pair_8bit);
  EXPECT_EQ(k.luma_residual_add_set, t.recon_table_plain.residual_add_8bit.data());
  // Luma and 4:2:0 chroma share one array of residual adders, with chroma starting at entry 3.
  EXPECT_EQ(k.chroma_residual_add_set, t.recon_table_plain.residual_add_8bit.data() + 3);
  EXPECT_EQ(k.luma_cavlc_residual, &cavlc_residual_8bit);
  EXPECT_EQ(k.luma_deblock_set, t.deblock_table_plain.luma_8bit.data());
  EXPECT_EQ(k.chroma_deblock_set, t.deblock_table_plain.chroma420_8bit.data());
  EXPECT_EQ(k.luma_intra_pred_table.pred16x16[3], intra_pred_table_plain<8>.pred16x16[3]);

  // The same k is selected again, so pointers left from the plain tier must be replaced rather
  // than kept.
  select_slice_kernels(k, kernel_tier::sse2, 8, 8, 1, 0, 0);
  EXPECT_EQ(k.luma_transform8x8, &t.recon_table_sse2.transform8x8_8bit);
  EXPECT_EQ(k.chroma_transform8x8, &t.recon_table_sse2.transform8x8_8bit);
  EXPECT_EQ(k.luma_coeff_transpose, &t.coeff_transpose_table_sse2.coeff16);
  EXPECT_EQ(k.luma_store, t.recon_table_sse2.store_luma16x16_8bit);
}

// The fallback is made per kernel, not for the whole tier: the 4x4 transform and the stores are
// MMX, while the 8x8 transform, interpolation and deblocking come from the plain tables.
TEST(kernel_selection, mmx_tier_ten_bit_uses_plain_where_no_mmx_form_exists) {
  slice_kernels k{};
  select_slice_kernels(k, kernel_tier::mmx, 10, 10, 1, 0, 0);
  EXPECT_EQ(k.luma_transform4x4, &t.recon_table_mmx.transform4x4_hbd);
  EXPECT_EQ(k.luma_transform8x8, &t.recon_table_plain.transform8x8_hbd);
  EXPECT_EQ(k.luma_residual_add_set, dsp_by_depth(t.residual_add_group_by_depth_mmx, 10));
  EXPECT_EQ(k.luma_store, luma_hbd_store_table[luma_hbd_store_mmx]);
  EXPECT_EQ(k.chroma_pair_store, t.recon_table_mmx.store_chroma8x8_pair_hbd);
  // High bit depth uses the 32-bit coefficient transpose, where 8-bit video uses the 16-bit one.
  EXPECT_EQ(k.luma_coeff_transpose, &t.coeff_transpose_table_plain.coeff32);
  EXPECT_EQ(k.inter.luma_put, dsp_by_depth(t.luma_interp_group_by_depth_plain.put, 10));
  EXPECT_EQ(k.luma_deblock_set, dsp_by_depth(t.deblock_luma_set_by_depth_plain, 10));
  EXPECT_EQ(k.luma_cavlc_residual, &cavlc_residual_hbd);
  EXPECT_EQ(k.luma_intra_pred_table.pred16x16[6], intra_pred_table_plain<10>.pred16x16[6]);
}

// In 4:4:4 the chroma planes take luma-shaped kernels, but at their own depth. Luma at 9 bits and
// chroma at 8 would expose any pointer chosen by the wrong depth.
TEST(kernel_selection, four_four_four_chroma_planes_follow_the_chroma_depth) {
  slice_kernels k{};
  select_slice_kernels(k, kernel_tier::sse2, 9, 8, 3, 0, 0);
  EXPECT_EQ(k.luma_transform4x4, &t.recon_table_sse2.transform4x4_hbd);
  EXPECT_EQ(k.luma_store, luma_hbd_store_table[luma_hbd_store_sse2]);
  EXPECT_EQ(k.chroma_plane_store, t.recon_table_sse2.store_luma16x16_8bit);
  EXPECT_EQ(k.chroma_residual_add_set, t.recon_table_sse2.residual_add_8bit.data());
  EXPECT_EQ(k.chroma_deblock_set, t.deblock_table_sse2.luma_8bit.data());
  EXPECT_EQ(k.chroma_plane_intra_pred_table.pred4x4[11], intra_pred_table_plain<8>.pred4x4[11]);
  // The separate chroma predictors stay null here, because chroma planes predict through
  // chroma_plane_intra_pred_table.
  EXPECT_EQ(k.chroma_intra_pred_set[0], nullptr);
  EXPECT_EQ(k.chroma_cavlc_residual, &cavlc_residual_8bit);
}

TEST(kernel_selection, four_two_two_chroma) {
  slice_kernels k{};
  select_slice_kernels(k, kernel_tier::plain, 8, 8, 2, 0, 0);
  EXPECT_EQ(k.chroma_pair_store, t.recon_table_plain.store_chroma8x16_pair_8bit);
  // 4:2:2 chroma starts at entry 5 of the shared array, two after the 4:2:0 start at 3. The 10-bit
  // set below is already based at 4:2:0, so the same step appears there as + 2.
  EXPECT_EQ(k.chroma_residual_add_set, t.recon_table_plain.residual_add_8bit.data() + 5);
  EXPECT_EQ(k.chroma_deblock_set, t.deblock_table_plain.chroma422_8bit.data());
  select_slice_kernels(k, kernel_tier::plain, 10, 10, 2, 0, 0);
  EXPECT_EQ(k.chroma_residual_add_set, dsp_by_depth(t.chroma420_add_set_by_depth_plain, 10) + 2);
}

// The two selections differ only in the output flags, so equal pointers show that the flags leave
// the stores at the decoded depth.
TEST(kernel_selection, eight_bit_output_keeps_full_depth_stores) {
  slice_kernels a{}, b{};
  select_slice_kernels(a, kernel_tier::sse2, 10, 10, 1, 0, 0);
  select_slice_kernels(b, kernel_tier::sse2, 10, 10, 1, 1, 1);
  EXPECT_EQ(a.luma_store, b.luma_store);
  EXPECT_EQ(a.chroma_pair_store, b.chroma_pair_store);
  EXPECT_EQ(b.luma_store, luma_hbd_store_table[luma_hbd_store_sse2]);
}

class slice_setup : public test::slice_setup_fixture {
 protected:
  void SetUp() override {
    open(2, 2, 4);
    pps.seq_parameter_set_id = 0;
    // Pointing the record at the input itself gives the tests a known address to find in
    // current_slice_record.
    in.record = &in;
  }
};

TEST_F(slice_setup, not_reconstructed_changes_only_the_record) {
  // 77 is a marker: the shortcut must return before slice number 3 is written and before any
  // kernel is selected, which is why the transform pointer is still null.
  sw->slice_number = 77;
  in.do_not_reconstruct = 1;
  in.slice_number = 3;
  setup_slice_context(*sw, in);
  EXPECT_EQ(sw->current_slice_record, &in);
  EXPECT_EQ(sw->slice_number, 77);
  EXPECT_EQ(sw->kernels.luma_transform4x4, nullptr);
}

TEST_F(slice_setup, kernels_are_reselected_only_when_the_key_changes) {
  setup_slice_context(*sw, in);
  const luma_store_fn chosen = sw->kernels.luma_store;
  ASSERT_NE(chosen, nullptr);
  sw->kernels.luma_store = nullptr;  // a marker the next set-up must keep
  setup_slice_context(*sw, in);
  EXPECT_EQ(sw->kernels.luma_store, nullptr);
  // The output flag is part of the selection key, so changing it forces a new selection. That
  // restores the store pointer cleared above, and the value is the same because the flag does not
  // alter which store is chosen.
  in.picture.chroma_8bit_output = 1;
  setup_slice_context(*sw, in);
  EXPECT_EQ(sw->kernels.luma_store, chosen);
  EXPECT_EQ(sw->kernels.selected_chroma_8bit_output, 1);
}

TEST_F(slice_setup, slice_state_and_qp) {
  pps.pic_init_qp_minus26 = 4;
  sh.slice_qp_delta = -2;
  // Slice types 5 to 9 repeat 0 to 4, so 7 has to be reduced to 2.
  sh.slice_type = 7;
  sh.num_ref_idx_l0_active_minus1 = 2;
  sps.bit_depth_luma_minus8 = 2;
  sps.bit_depth_chroma_minus8 = 2;
  in.slice_number = 5;
  setup_slice_context(*sw, in);
  EXPECT_EQ(sw->slice_type, 2);
  EXPECT_EQ(sw->slice_number, 5);
  EXPECT_EQ(sw->skip_run_left, -1);
  EXPECT_EQ(sw->num_ref_idx_active[0], 3);
  // 26 + 4 - 2 = 28.
  EXPECT_EQ(sw->qp.qp_luma, 28);
  // The division uses the QP with the bit-depth offset added: 10-bit luma gives 28 + 6 * 2 = 40,
  // and 40 / 6 is 6 in integer arithmetic.
  EXPECT_EQ(sw->qp.qp_luma_div6, 40 / 6);
  // Samples above 8 bits take two bytes, so the 16-bit block offsets are used for luma and, after
  // the chroma start, for chroma.
  EXPECT_EQ(sw->luma_block_base, block_offset_16bit);
  EXPECT_EQ(sw->chroma_block_base, block_offset_chroma_residual + block_offset_16bit);
  EXPECT_EQ(sw->chroma_block_height, 8);
  EXPECT_EQ(sw->awaited_row_cache[191], 0x7FFF);
  EXPECT_EQ(sw->motion_vector_mask, -1);
}

TEST_F(slice_setup, cabac_contexts_come_from_the_cache_for_the_same_type_and_qp) {
  pps.entropy_coding_mode_flag = 1;
  sh.slice_type = 2;
  setup_slice_context(*sw, in);
  // A copy is needed because the next set-up overwrites the working contexts.
  std::uint8_t first[cabac_context_count];
  std::memcpy(first, sw->cabac.cabac_contexts, sizeof first);
  ASSERT_EQ(sw->cabac_context_cache[2].valid, 1);
  // Flipping one cached byte tells the two paths apart: a fresh initialisation would restore it,
  // while a cache hit carries the flipped value into the working contexts.
  sw->cabac_context_cache[2].states[100] ^= 0xFF;  // a cached entry is used as it stands
  setup_slice_context(*sw, in);
  EXPECT_EQ(sw->cabac.cabac_contexts[100], first[100] ^ 0xFF);
  sh.slice_qp_delta = 1;  // another SliceQPY initialises again
  setup_slice_context(*sw, in);
  // The slot for slice type 2 is refilled in place and now records QP 26 + 1 = 27.
  EXPECT_EQ(sw->cabac_context_cache[2].slice_qp, 27);
}

TEST_F(slice_setup, default_weights_give_no_weighting_flags) {
  pps.weighted_pred_flag = 1;
  sh.slice_type = 0;
  sh.luma_log2_weight_denom = 5;
  sh.chroma_log2_weight_denom = 3;
  // These weights are explicit but neutral: 1 << 5 = 32 for luma and 1 << 3 = 8 for chroma, the
  // same as having no weight. The flags must follow the effect of the values, not the presence
  // bits set here.
  for (int i = 0; i < 32; ++i) {
    sh.luma_weight_flag[0][i] = sh.chroma_weight_flag[0][i] = 1;
    sh.luma_weight[0][i] = 32;
    sh.chroma_weight[0][i][0] = sh.chroma_weight[0][i][1] = 8;
  }
  setup_slice_context(*sw, in);
  EXPECT_EQ(sw->weighting_flags, 0);
  // One nonzero chroma offset is enough to make weighting matter. Luma is still neutral, so only
  // the value 2 appears.
  sh.chroma_offset[0][0][1] = 2;
  setup_slice_context(*sw, in);
  EXPECT_EQ(sw->weighting_flags, 2);
}

}  // namespace
}  // namespace vl
