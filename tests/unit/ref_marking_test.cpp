/*
 * Drives reference marking by decoding short picture sequences and comparing which frames stay
 * short-term, which long-term indices are held and what is output. Whole frames go through h.frame
 * in one call; field tests use start, a decode per field and hand_over, so the marking can be
 * inspected between the fields. take_outputs collects the order counts released so far, and finish
 * returns those still waiting. Most frame_num_gap tests set the previous frame numbers in the
 * context themselves before fill_frame_num_gap inserts the inferred frames.
 */
#include <gtest/gtest.h>

#include "decoder/ref_lists.h"
#include "slice/slice_record.h"
#include "support/picture_harness.h"

namespace vl {
namespace {

using test::mmco;
using test::picture_harness;
using test::ref_field;
using test::ref_frame;
using test::coded_picture;
using frames = std::vector<std::uint32_t>;
using indices = std::vector<std::int32_t>;

TEST(sliding_window, one_reference_frame_keeps_only_the_latest) {
  picture_harness h(1, 1);
  for (std::uint32_t fn = 0; fn < 3; ++fn) {
    h.frame(ref_frame(fn, 2 * static_cast<std::int32_t>(fn)));
    EXPECT_EQ(h.short_term_frames(), (frames{fn}));
    h.take_outputs();
  }
  h.finish();
  EXPECT_EQ(h.stores_in_use(), 0);
}

TEST(sliding_window, runs_for_the_first_field_only) {
  picture_harness h(2, 2);
  h.frame(ref_frame(0, 0));
  h.frame(ref_frame(1, 4));
  picture_object* p = h.start(true, 2);
  h.decode(p, ref_field(STRUCTURE_TOP, 2, 8));
  EXPECT_EQ(h.short_term_frames(), (frames{1, 2}));  // frame 0 went with the first field
  h.decode(p, ref_field(STRUCTURE_BOTTOM, 2, 9));
  // The second field belongs to a frame already in the short-term list, so the window must not
  // slide again; a second slide would drop frame 1.
  EXPECT_EQ(h.short_term_frames(), (frames{1, 2}));
  // The low two bits mark the top and bottom field as reference; the next two would make them
  // long-term.
  EXPECT_EQ(p->flags & pic_flag_marking_bits, 0x3u);
  EXPECT_EQ(p->structure[STRUCTURE_FRAME].poc, 8);
  h.hand_over(p);
  h.finish();
}

// The second argument of mmco is the picture number difference minus 1; the third is a long-term
// value, which is an index, a LongTermPicNum or a limit depending on the operation.
TEST(mmco, op1_unmarks_a_short_term_frame) {
  picture_harness h(4, 4);
  h.frame(ref_frame(0, 0));
  h.frame(ref_frame(1, 2));
  h.frame(ref_frame(2, 4));
  h.frame(ref_frame(3, 6, {mmco(1, 1)}));  // picNumX = 3 - 2 = 1
  EXPECT_EQ(h.short_term_frames(), (frames{0, 2, 3}));
  h.finish();
}

TEST(mmco, op1_in_a_field_unmarks_only_the_named_field) {
  picture_harness h(4, 4);
  h.pair(0, 0, 1);
  // Current top field with frame_num 1: CurrPicNum 3; the bottom field of frame
  // 0 (opposite parity) has PicNum 2 x 0 = 0, so difference 3 (minus1 2).
  picture_object* p = h.start(true, 1);
  h.decode(p, ref_field(STRUCTURE_TOP, 1, 4, {mmco(1, 2)}));
  const picture_object* first = h.ctx().dpb.item[0];
  // One marked field is enough to keep frame 0 in the short-term list.
  EXPECT_EQ(first->flags & pic_flag_marking_bits, PIC_FLAG_TOP_REF);
  EXPECT_EQ(h.short_term_frames(), (frames{0, 1}));
  h.hand_over(p);
  h.finish();
}

TEST(mmco, op2_unmarks_a_long_term_frame_and_op6_marks_the_current_one) {
  picture_harness h(4, 4);
  h.frame(ref_frame(0, 0, {mmco(6, 0, 2)}));
  EXPECT_EQ(h.long_term_indices(), (indices{2}));
  h.frame(ref_frame(1, 2, {mmco(6, 0, 0)}));
  // The indices appear in the order in which the frames became long-term, not sorted.
  EXPECT_EQ(h.long_term_indices(), (indices{2, 0}));
  h.frame(ref_frame(2, 4, {mmco(2, 0, 2)}));  // LongTermPicNum 2
  EXPECT_EQ(h.long_term_indices(), (indices{0}));
  // Operation 6 marked frames 0 and 1 long-term as they were decoded, so they are absent here.
  EXPECT_EQ(h.short_term_frames(), (frames{2}));
  h.frame(ref_frame(3, 6, {mmco(6, 0, 0)}));  // index 0 moves to the current frame
  EXPECT_EQ(h.long_term_indices(), (indices{0}));
  EXPECT_EQ(h.ctx().long_term.item[0]->frame_num, 3u);
  h.finish();
  EXPECT_EQ(h.stores_in_use(), 0);
}

TEST(mmco, op3_takes_the_index_from_its_holder) {
  picture_harness h(4, 4);
  h.frame(ref_frame(0, 0));
  h.frame(ref_frame(1, 2));
  h.frame(ref_frame(2, 4, {mmco(3, 1, 1)}));  // frame 0 (picNumX 0) becomes long-term 1
  h.take_outputs();
  EXPECT_EQ(h.long_term_indices(), (indices{1}));
  EXPECT_EQ(h.short_term_frames(), (frames{1, 2}));
  h.frame(ref_frame(3, 6, {mmco(3, 1, 1)}));  // frame 1 takes index 1: frame 0 is unmarked
  EXPECT_EQ(h.long_term_indices(), (indices{1}));
  EXPECT_EQ(h.ctx().long_term.item[0]->frame_num, 1u);
  EXPECT_EQ(h.short_term_frames(), (frames{2, 3}));
  h.take_outputs();
  h.frame(ref_frame(4, 8, {mmco(3, 99, 1)}));  // no such picture: nothing happens
  h.take_outputs();
  h.frame(ref_frame(5, 10, {mmco(3, 0, 16)}));  // index out of range: ignored
  EXPECT_EQ(h.long_term_indices(), (indices{1}));
  h.finish();
}

TEST(mmco, op3_on_fields_keeps_the_index_within_the_pair) {
  picture_harness h(4, 4);
  h.pair(0, 0, 1);
  // Second frame's top field: frame 0's top field (same parity) has PicNum 1,
  // CurrPicNum 3: difference 2 (minus1 1).
  picture_object* p = h.start(true, 1);
  h.decode(p, ref_field(STRUCTURE_TOP, 1, 4, {mmco(3, 1, 0)}));
  const picture_object* first = h.ctx().dpb.item[0];
  EXPECT_EQ(first->flags & pic_flag_marking_bits, PIC_FLAG_TOP_REF | PIC_FLAG_BOTTOM_REF | PIC_FLAG_TOP_LONG);
  // The bottom field: frame 0's bottom field now has PicNum 2 x 0 + 1 = 1, CurrPicNum 3.
  h.decode(p, ref_field(STRUCTURE_BOTTOM, 1, 5, {mmco(3, 1, 0)}));
  // Index 0 is already held by the top field of this same frame, so giving it to the bottom field
  // must not unmark the holder, as it would if another frame held it.
  EXPECT_EQ(first->flags & pic_flag_marking_bits, 0xFu);
  EXPECT_EQ(first->long_term_frame_idx, 0);
  h.hand_over(p);
  h.finish();
}

// The limit is one more than the highest index allowed, so an index at or above it is unmarked:
// limit 1 removes 1 and keeps 0, limit 0 leaves none.
TEST(mmco, op4_zero_unmarks_every_long_term_picture) {
  picture_harness h(4, 4);
  h.frame(ref_frame(0, 0, {mmco(6, 0, 0)}));
  h.frame(ref_frame(1, 2, {mmco(6, 0, 1)}));
  h.frame(ref_frame(2, 4, {mmco(4, 0, 2)}));  // limit 2: both stay
  EXPECT_EQ(h.long_term_indices(), (indices{0, 1}));
  h.frame(ref_frame(3, 6, {mmco(4, 0, 1)}));  // limit 1: index 1 goes
  EXPECT_EQ(h.long_term_indices(), (indices{0}));
  h.frame(ref_frame(4, 8, {mmco(4, 0, 0)}));
  EXPECT_TRUE(h.long_term_indices().empty());
  h.finish();
}

TEST(mmco, op5_outputs_and_unmarks_everything_before) {
  picture_harness h(4, 4);
  h.frame(ref_frame(0, 0));
  h.frame(ref_frame(1, 8));
  h.frame(ref_frame(2, 4));
  h.frame(ref_frame(3, 12, {mmco(5)}));
  // Order counts restart at operation 5, so earlier pictures must leave first: the current count
  // drops from 12 to 0 and would no longer sort behind 4 and 8. They come out by count, although
  // they were decoded as 0, 8, 4.
  EXPECT_EQ(h.take_outputs(), (indices{0, 4, 8}));
  EXPECT_EQ(h.short_term_frames(), (frames{0}));  // the current picture, frame_num now 0
  EXPECT_EQ(h.finish(), (indices{0}));
  EXPECT_EQ(h.stores_in_use(), 0);
}

TEST(mmco, op5_in_a_first_field_and_the_second_field_after_it) {
  picture_harness h(4, 4);
  h.frame(ref_frame(0, 0));
  h.frame(ref_frame(1, 4));
  picture_object* p = h.start(true, 2);
  h.decode(p, ref_field(STRUCTURE_TOP, 2, 10, {mmco(5)}));
  // The first field alone triggers the output: both earlier frames come out before the second
  // field is decoded.
  EXPECT_EQ(h.take_outputs(), (indices{0, 4}));
  EXPECT_EQ(p->frame_num, 0u);
  // The frame's number is now 0, so its second field carries 0 too. Its count 1 leaves the frame
  // at Min(0, 1) = 0, which finish returns.
  h.decode(p, ref_field(STRUCTURE_BOTTOM, 0, 1));
  EXPECT_EQ(p->flags & pic_flag_marking_bits, 0x3u);
  EXPECT_EQ(h.short_term_frames(), (frames{0}));
  h.hand_over(p);
  EXPECT_EQ(h.finish(), (indices{0}));
}

TEST(mmco, idr_with_long_term_reference_flag_is_long_term_index_0) {
  picture_harness h(4, 4);
  coded_picture idr = ref_frame(0, 0);
  idr.idr = true;
  idr.long_term = true;
  h.frame(idr);
  EXPECT_EQ(h.long_term_indices(), (indices{0}));
  EXPECT_EQ(h.ctx().long_term.item[0]->flags & pic_flag_marking_bits, 0xFu);
  h.finish();
}

TEST(frame_num_gap, inferred_frames_slide_through_the_window_and_never_show) {
  picture_harness h(2, 2);
  h.sps().gaps_in_frame_num_value_allowed_flag = 1;
  for (std::uint32_t fn = 0; fn <= 3; ++fn) {
    h.frame(ref_frame(fn, 2 * static_cast<std::int32_t>(fn)));
    h.take_outputs();
  }
  sequence_context& c = h.ctx();
  c.poc.prev_ref_frame_num = 3;
  ASSERT_TRUE(frame_num_gap(c, h.sps(), 7));
  fill_frame_num_gap(c, h.sps(), 7);
  // Frames 4, 5 and 6 are inferred. In a window of two, 4 pushes out 2, 5 pushes out 3 and 6
  // pushes out 4.
  EXPECT_EQ(h.short_term_frames(), (frames{5, 6}));
  for (int i = 0; i < c.short_term.count; ++i) EXPECT_TRUE(c.short_term.item[i]->flags & PIC_FLAG_NON_EXISTING);
  EXPECT_EQ(c.poc.prev_ref_frame_num, 6);
  EXPECT_FALSE(frame_num_gap(c, h.sps(), 7));
  h.frame(ref_frame(7, 14));
  EXPECT_EQ(h.short_term_frames(), (frames{6, 7}));
  // Counts 0 and 2 were already collected in the loop, so finish does not return them again.
  const auto shown = h.finish();
  EXPECT_EQ(shown, (indices{4, 6, 14}));  // frames 2, 3 and 7; 4, 5 and 6 are never displayed
  EXPECT_EQ(h.stores_in_use(), 0);
}

TEST(frame_num_gap, is_measured_from_the_previous_reference_frame) {
  picture_harness h(4, 4);
  sequence_context& c = h.ctx();
  c.poc.prev_ref_frame_num = 5;
  c.poc.prev_frame_num = 6;  // a non-reference picture with frame_num 6 came last
  EXPECT_TRUE(frame_num_gap(c, h.sps(), 8));
  fill_frame_num_gap(c, h.sps(), 8);
  // Measured from 6, frame 7 alone would be missing. Frame 6 is inferred too, because a
  // non-reference picture does not stand in for a reference frame.
  EXPECT_EQ(h.short_term_frames(), (frames{6, 7}));
  h.finish();
}

TEST(frame_num_gap, across_the_wrap_and_beyond_the_gap_pool) {
  picture_harness h(16, 16, 6);  // MaxFrameNum 64
  sequence_context& c = h.ctx();
  c.poc.prev_ref_frame_num = 62;
  fill_frame_num_gap(c, h.sps(), 1);
  EXPECT_EQ(h.short_term_frames(), (frames{63, 0}));
  c.poc.prev_ref_frame_num = 0;
  // 40 missing frames: the window keeps 16, the 32 gap stores are enough
  // because unmarked ones are free again.
  fill_frame_num_gap(c, h.sps(), 41);
  EXPECT_EQ(c.short_term.count, 16);
  EXPECT_EQ(c.short_term.item[15]->frame_num, 40u);
  h.finish();
  EXPECT_EQ(h.stores_in_use(), 0);
}

TEST(frame_num_gap, a_long_gap_infers_only_the_frames_that_stay_marked) {
  picture_harness h(4, 3, 10, 2);  // MaxFrameNum 1024, order count type 2
  sequence_context& c = h.ctx();
  h.frame(ref_frame(100, 0));
  c.poc.prev_ref_frame_num = 100;
  // prev_ref_frame_num fixes where the gap starts, while prev_frame_num is what the order count
  // compares to notice a wrap.
  c.poc.prev_frame_num = 100;
  fill_frame_num_gap(c, h.sps(), 50);  // 973 missing frames, across the wrap
  EXPECT_EQ(h.short_term_frames(), (frames{47, 48, 49}));
  EXPECT_EQ(c.poc.prev_ref_frame_num, 49);
  // The one wrap inside the gap must be counted even when frames before the last three are passed
  // over; otherwise frame 49 would get the count 98 instead of 2146.
  EXPECT_EQ(c.poc.prev_frame_num_offset, 1024);
  EXPECT_EQ(c.short_term.item[2]->output_poc, 2 * (1024 + 49));
  h.finish();
  EXPECT_EQ(h.stores_in_use(), 0);
}

TEST(frame_num_gap, inferred_frames_take_their_place_in_p_lists) {
  picture_harness h(4, 4);
  h.sps().gaps_in_frame_num_value_allowed_flag = 1;
  h.frame(ref_frame(0, 0));
  sequence_context& c = h.ctx();
  c.poc.prev_ref_frame_num = 0;
  fill_frame_num_gap(c, h.sps(), 2);  // frame 1 is missing
  picture_object* p = h.start(false, 2);
  slice_header sh{};
  sh.slice_type = SLICE_P;
  sh.frame_num = 2;
  sh.num_ref_idx_l0_active_minus1 = 1;
  auto r = std::make_unique<slice_record>();
  p->structure[0].poc = 4;
  build_ref_lists(c, p->structure[0], sh, *r);
  // ref_count gives the two references found, although the slice has one active entry. The
  // assertion ends the test before absent entries could be dereferenced.
  ASSERT_EQ(r->ref_count[0], 2);
  // P lists run by descending picture number, so the inferred frame 1 comes before the decoded
  // frame 0.
  EXPECT_EQ(r->ref_list[0][0]->picture->frame_num, 1u);
  EXPECT_TRUE(r->ref_list[0][0]->picture->flags & PIC_FLAG_NON_EXISTING);
  EXPECT_GE(r->ref_list[0][0]->identity, pool_identity_count);  // a missing reference to pool-sized tables
  EXPECT_LT(r->ref_list[0][1]->identity, pool_identity_count);
  EXPECT_EQ(r->ref_list[0][1]->picture->frame_num, 0u);
  h.hand_over(p);
  h.finish();
}

}  // namespace
}  // namespace vl
