/*
 * Checks how picture order counts are derived for order count types 0, 1 and 2. The derivation is
 * stateful: compute_poc and compute_gap_frame_poc read and update the poc state in the
 * sequence_context, so the calls in a test form one decoding sequence and cannot be reordered. The
 * last group decodes through a picture_harness instead, to see how memory management operation 5
 * rewrites both the picture's counts and the state from which the next picture starts.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "decoder/poc.h"
#include "support/picture_harness.h"

namespace vl {
namespace {

// The context lives as long as one test, so state carries over between pic calls but not between
// tests. The zeroed sps means order count type 0 unless a test sets another.
struct poc_fixture : ::testing::Test {
  std::unique_ptr<sequence_context> c = std::make_unique<sequence_context>();
  seq_parameter_set sps{};
  void SetUp() override {
    sps.log2_max_frame_num_minus4 = 0;          // MaxFrameNum 16
    sps.log2_max_pic_order_cnt_lsb_minus4 = 0;  // MaxPicOrderCntLsb 16
  }
  // One picture; answers (TopFieldOrderCnt, BottomFieldOrderCnt).
  std::pair<std::int32_t, std::int32_t> pic(std::uint32_t frame_num, int ref, bool idr = false, std::uint32_t lsb = 0,
                                            std::int32_t delta_bottom = 0, int field = 0, int bottom = 0) {
    slice_header sh;
    std::memset(&sh, 0, sizeof sh);
    sh.nal.nal_ref_idc = ref;
    sh.nal.nal_unit_type = idr ? 5 : 1;
    sh.nal.idr_flag = idr;
    sh.frame_num = frame_num;
    sh.pic_order_cnt_lsb = lsb;
    sh.delta_pic_order_cnt_bottom = delta_bottom;
    sh.field_pic_flag = field;
    sh.bottom_field_flag = bottom;
    compute_poc(*c, sps, sh);
    return {c->poc.top_field_order_cnt, c->poc.bottom_field_order_cnt};
  }
};

TEST_F(poc_fixture, type0_msb_follows_large_lsb_steps_only) {
  EXPECT_EQ(pic(0, 1, true, 0).first, 0);
  EXPECT_EQ(pic(1, 1, false, 6).first, 6);
  EXPECT_EQ(pic(2, 1, false, 12).first, 12);
  EXPECT_EQ(pic(3, 1, false, 14).first, 14);
  EXPECT_EQ(pic(4, 1, false, 2).first, 18);   // 14 - 2 >= 8: Msb 16
  EXPECT_EQ(pic(5, 1, false, 7).first, 23);   // 7 - 2 < 8: Msb kept
  EXPECT_EQ(pic(6, 1, false, 1).first, 17);   // 7 - 1 < 8: Msb kept
  EXPECT_EQ(pic(7, 1, false, 15).first, 15);  // 15 - 1 > 8: Msb back to 0
}

TEST_F(poc_fixture, type0_non_reference_pictures_do_not_move_the_reference_lsb) {
  pic(0, 1, true, 0);
  // A rise of exactly 8 keeps Msb at 0, since stepping back takes more than half of 16; otherwise
  // the 18 below would come out as 2.
  pic(1, 1, false, 8);
  pic(2, 1, false, 14);
  EXPECT_EQ(pic(3, 0, false, 2).first, 18);
  EXPECT_EQ(pic(2, 0, false, 4).first, 20);  // still measured against 14
  // Measured from Msb 16 and Lsb 2, the last count would be 20 as well, so the stored Lsb is
  // checked directly.
  EXPECT_EQ(c->poc.prev_poc_lsb, 14);
}

TEST_F(poc_fixture, type0_bottom_delta_of_a_frame) {
  const auto [top, bottom] = pic(0, 1, true, 6, -1);
  EXPECT_EQ(top, 6);
  EXPECT_EQ(bottom, 5);
  const auto field = pic(1, 1, false, 9, 0, 1, 1);
  EXPECT_EQ(field.second, 9);
}

TEST_F(poc_fixture, type1_cycle_offsets_and_non_reference_offset) {
  sps.pic_order_cnt_type = 1;
  sps.num_ref_frames_in_pic_order_cnt_cycle = 2;
  sps.offset_for_ref_frame[0] = 3;
  sps.offset_for_ref_frame[1] = 5;
  // Must equal the sum of the two offsets, 3 + 5, as the sps is filled in by hand.
  sps.expected_delta_per_pic_order_cnt_cycle = 8;
  sps.offset_for_non_ref_pic = -2;
  sps.offset_for_top_to_bottom_field = 1;
  EXPECT_EQ(pic(0, 1, true), (std::pair<std::int32_t, std::int32_t>{0, 1}));
  EXPECT_EQ(pic(1, 1).first, 3);   // absFrameNum 1: offset[0]
  EXPECT_EQ(pic(2, 1).first, 8);   // absFrameNum 2: offset[0] + offset[1]
  EXPECT_EQ(pic(3, 0).first, 6);   // non-reference: absFrameNum 2, then offset_for_non_ref_pic
  EXPECT_EQ(pic(3, 1).first, 11);  // absFrameNum 3: one cycle (8) + offset[0]
}

TEST_F(poc_fixture, type1_and_type2_add_max_frame_num_at_the_wrap) {
  sps.pic_order_cnt_type = 2;
  EXPECT_EQ(pic(0, 1, true).first, 0);
  EXPECT_EQ(pic(1, 1).first, 2);
  // A non-reference picture gets 2 x 2 - 1, one below the reference picture that shares its
  // frame_num.
  EXPECT_EQ(pic(2, 0).first, 3);
  for (std::uint32_t fn = 2; fn < 16; ++fn) pic(fn, 1);
  EXPECT_EQ(pic(0, 1).first, 32);  // FrameNumOffset 16
  EXPECT_EQ(c->poc.frame_num_offset, 16);
}

TEST_F(poc_fixture, gap_frames_advance_frame_num_offset_across_the_wrap) {
  sps.pic_order_cnt_type = 2;
  pic(0, 1, true);
  for (std::uint32_t fn = 1; fn <= 14; ++fn) pic(fn, 1);
  // Frames 15, 0 and 1 are missing.
  for (std::uint32_t fn : {15u, 0u, 1u}) compute_gap_frame_poc(*c, sps, fn);
  // Frame 0 follows 15, so FrameNumOffset becomes 16 inside the gap and frame 1 counts 34.
  EXPECT_EQ(c->poc.top_field_order_cnt, 2 * (16 + 1));
  EXPECT_EQ(pic(2, 1).first, 2 * (16 + 2));
}

TEST_F(poc_fixture, type0_gap_frames_keep_the_counts_and_advance_frame_numbers) {
  pic(0, 1, true, 0);
  pic(1, 1, false, 4);
  // Type 0 needs an Lsb from a slice header, which an inferred frame lacks, so the count stays at
  // 4.
  compute_gap_frame_poc(*c, sps, 2);
  EXPECT_EQ(c->poc.top_field_order_cnt, 4);
  EXPECT_EQ(c->poc.prev_frame_num, 2);
}

TEST(poc_limits, sums_stay_in_32_bits) {
  auto c = std::make_unique<sequence_context>();
  seq_parameter_set sps{};
  sps.pic_order_cnt_type = 1;
  sps.log2_max_frame_num_minus4 = 12;
  sps.num_ref_frames_in_pic_order_cnt_cycle = 1;
  sps.offset_for_ref_frame[0] = INT32_MAX;
  sps.expected_delta_per_pic_order_cnt_cycle = INT32_MAX;
  sps.offset_for_non_ref_pic = INT32_MIN;
  slice_header sh;
  std::memset(&sh, 0, sizeof sh);
  sh.nal.nal_ref_idc = 1;
  sh.delta_pic_order_cnt[0] = INT32_MAX;
  // With MaxFrameNum 65536, a step from 60000 to 1 is a wrap that raises FrameNumOffset. The first
  // picture already sums to 60001 x INT32_MAX, so the sum has to be limited to reach the expected
  // value.
  for (std::uint32_t fn : {60000u, 1u, 60000u, 1u}) {
    sh.frame_num = fn;
    compute_poc(*c, sps, sh);
    EXPECT_EQ(c->poc.top_field_order_cnt, INT32_MAX);
  }
  sh.nal.nal_ref_idc = 0;
  sh.delta_pic_order_cnt[0] = INT32_MIN;
  compute_poc(*c, sps, sh);
  EXPECT_GE(c->poc.top_field_order_cnt, INT32_MIN);
}

// Operation 5: the counts become relative to tempPicOrderCnt = Min(top,
// bottom), and the next picture's Lsb is measured from the new top count.
TEST(poc_after_mmco5, frame_counts_relative_to_the_smaller_field) {
  test::picture_harness h(4, 4, 4, 0);
  picture_object* p = h.start(false, 3);
  test::coded_picture pic = test::ref_frame(3, 10, {test::mmco(5)});
  pic.bottom_poc_delta = -1;  // bottom 9
  picture_structure& st = h.decode(p, pic);
  // Min(10, 9) = 9 is subtracted from both fields: top 1, bottom 0, and the frame takes the
  // smaller.
  EXPECT_EQ(st.poc, 0);
  EXPECT_EQ(p->structure[STRUCTURE_TOP].poc, 1);
  EXPECT_EQ(p->structure[STRUCTURE_BOTTOM].poc, 0);
  EXPECT_EQ(p->frame_num, 0u);
  EXPECT_EQ(p->output_poc, 0);
  const poc_state& ps = h.ctx().poc;
  EXPECT_EQ(ps.prev_poc_lsb, 1);
  EXPECT_EQ(ps.prev_poc_msb, 0);
  EXPECT_EQ(ps.prev_frame_num, 0);
  EXPECT_EQ(ps.prev_frame_num_offset, 0);
  EXPECT_EQ(ps.prev_ref_frame_num, 0);
  h.hand_over(p);
  h.finish();
}

TEST(poc_after_mmco5, bottom_field_restarts_at_zero) {
  test::picture_harness h(4, 4, 4, 0);
  picture_object* p = h.start(true, 3);
  picture_structure& st = h.decode(p, test::ref_field(STRUCTURE_BOTTOM, 3, 7, {test::mmco(5)}));
  EXPECT_EQ(st.poc, 0);
  EXPECT_EQ(p->structure[STRUCTURE_TOP].poc, 0);  // the undecoded first-field copy
  // After a bottom field with operation 5 the next Lsb is measured from 0, not from a top count.
  EXPECT_EQ(h.ctx().poc.prev_poc_lsb, 0);
  h.hand_over(p);
  h.finish();
}

TEST(poc_after_mmco5, type2_next_frame_counts_from_zero) {
  test::picture_harness h(4, 4, 4, 2);
  sequence_context& c = h.ctx();
  slice_header sh;
  std::memset(&sh, 0, sizeof sh);
  sh.nal.nal_ref_idc = 1;
  sh.frame_num = 5;
  // Runs before the decode so that the state holds frame_num 5 when operation 5 clears it.
  compute_poc(c, h.sps(), sh);
  picture_object* p = h.start(false, 5);
  h.decode(p, test::ref_frame(5, c.poc.top_field_order_cnt, {test::mmco(5)}));
  h.hand_over(p);
  sh.frame_num = 1;
  compute_poc(c, h.sps(), sh);
  // Without the reset, 1 after 5 would look like a wrap and give 2 x (16 + 1) = 34.
  EXPECT_EQ(c.poc.top_field_order_cnt, 2);
  h.finish();
}

}  // namespace
}  // namespace vl
