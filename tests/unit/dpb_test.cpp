/*
 * Checks how large the decoded picture buffer (DPB) becomes, in what order pictures leave it, and
 * when their stores can be reused. The sizing tests call the functions directly; the others feed
 * coded pictures through picture_harness and read what reached the display queue. With
 * picture_threads set, a picture leaving the DPB first passes through delay lists that empty as
 * started_counter advances. take_outputs drains the queue, so an expectation covers just what
 * appeared since the previous call, and the order of calls within a test matters.
 */
#include <gtest/gtest.h>

#include "decoder/dpb.h"
#include "support/picture_harness.h"

namespace vl {
namespace {

using test::picture_harness;
using test::ref_frame;
using test::coded_picture;
using outputs = std::vector<std::int32_t>;

coded_picture non_ref_frame(std::uint32_t frame_num, std::int32_t poc) {
  coded_picture s = ref_frame(frame_num, poc);
  // Clearing the mark lets the picture leave the DPB once it is output, or bypass it altogether.
  // It also does not advance frame_num, which is why a reference following it in these tests can
  // carry the same number.
  s.ref = false;
  return s;
}

struct dpb_size_case {
  // Becomes part of the generated test name, so it must be unique and hold only letters, digits
  // and underscores.
  const char* name;
  std::int32_t level_idc, width_mbs, height_mbs, max_num_ref_frames;
  std::int32_t profile_idc, constraint_set3;
  std::int32_t vui_max_dec_frame_buffering;  // -1: no VUI restriction
  std::int32_t expected;
};

class dpb_size : public ::testing::TestWithParam<dpb_size_case> {};

TEST_P(dpb_size, from_level_vui_and_profile) {
  const dpb_size_case& c = GetParam();
  seq_parameter_set sps{};
  sps.level_idc = c.level_idc;
  sps.pic_width_in_mbs_minus1 = c.width_mbs - 1;
  sps.pic_height_in_map_units_minus1 = c.height_mbs - 1;
  // With frame macroblocks only, a map unit is one macroblock high, so height_mbs needs no halving
  // above.
  sps.frame_mbs_only_flag = 1;
  sps.max_num_ref_frames = c.max_num_ref_frames;
  sps.profile_idc = c.profile_idc;
  sps.constraint_set3_flag = c.constraint_set3;
  // A negative value leaves both flags at zero from the initializer, so the size must come from
  // the level. Zero would count as a real restriction.
  if (c.vui_max_dec_frame_buffering >= 0) {
    sps.vui_parameters_present_flag = 1;
    sps.vui.bitstream_restriction_flag = 1;
    sps.vui.max_dec_frame_buffering = c.vui_max_dec_frame_buffering;
  }
  EXPECT_EQ(compute_dpb_size(sps), c.expected);
}

// Without VUI the size is the level's macroblock limit divided by the frame size, rounded down and
// held within 1 to 16: 32768 / (120 * 68) gives 4, and 184320 / (240 * 135) gives 5. A larger
// max_num_ref_frames raises it, as from 5 to 6 in the second row. The intra profile row is the
// exception that yields 0.
INSTANTIATE_TEST_SUITE_P(table, dpb_size,
    ::testing::Values(dpb_size_case{"level30_576p", 30, 45, 36, 0, 77, 0, -1, 5},
                      dpb_size_case{"level30_576p_refs6", 30, 45, 36, 6, 77, 0, -1, 6},
                      dpb_size_case{"vui_one", 30, 45, 36, 1, 77, 0, 1, 1},
                      dpb_size_case{"vui_above_15", 30, 45, 36, 1, 77, 0, 40, 16},
                      dpb_size_case{"high10_intra", 40, 80, 45, 0, 110, 1, -1, 0},
                      dpb_size_case{"level42_keeps_32768", 42, 120, 68, 0, 100, 0, -1, 4},
                      // Level 5.2 uses its Table A-1 row (184,320), not 0.
                      dpb_size_case{"level52_1080p", 52, 120, 68, 0, 100, 0, -1, 16},
                      dpb_size_case{"level52_4k", 52, 240, 135, 0, 100, 0, -1, 5},
                      dpb_size_case{"level60_8k", 60, 480, 270, 0, 100, 0, -1, 5},
                      dpb_size_case{"level9_last_but_one_row", 9, 11, 9, 0, 100, 0, -1, 16},
                      dpb_size_case{"tiny_frame_capped", 10, 1, 1, 0, 66, 0, -1, 16},
                      dpb_size_case{"huge_frame_at_least_1", 10, 200, 200, 0, 66, 0, -1, 1}),
    [](const auto& info) { return std::string(info.param.name); });

// Checks the rows directly because the cap of 16 can hide a wrong one: 184320 / 8160 is 22 before
// capping.
TEST(max_dpb_mbs, levels_above_52_take_their_row) {
  EXPECT_EQ(max_dpb_mbs(52), 184320);
  EXPECT_EQ(max_dpb_mbs(60), 696320);
  EXPECT_EQ(max_dpb_mbs(62), 696320);
  EXPECT_EQ(max_dpb_mbs(42), 32768);
  EXPECT_EQ(max_dpb_mbs(70), 696320);  // unlisted: the largest row
}

TEST(bumping, one_frame_dpb_displays_earlier_b_pictures_at_once) {
  picture_harness h(1, 1);
  h.frame(ref_frame(0, 0));
  h.frame(ref_frame(1, 4));
  EXPECT_EQ(h.take_outputs(), (outputs{0}));
  h.frame(non_ref_frame(2, 2));
  EXPECT_EQ(h.take_outputs(), (outputs{2}));  // displayed without being stored
  h.frame(ref_frame(2, 8));
  EXPECT_EQ(h.take_outputs(), (outputs{4}));  // the host fetches before the next picture
  h.frame(non_ref_frame(3, 6));
  EXPECT_EQ(h.take_outputs(), (outputs{6}));
  EXPECT_EQ(h.finish(), (outputs{8}));
  EXPECT_EQ(h.stores_in_use(), 0);
}

TEST(bumping, idr_outputs_the_waiting_pictures_in_order_first) {
  picture_harness h(4, 4);
  h.frame(ref_frame(0, 4));
  h.frame(ref_frame(1, 2));
  h.frame(ref_frame(2, 6));
  // Four places hold three pictures, so nothing is forced out yet even though count 2 is already
  // decoded.
  EXPECT_TRUE(h.take_outputs().empty());
  coded_picture idr = ref_frame(0, 0);
  idr.idr = true;
  h.frame(idr);
  EXPECT_EQ(h.take_outputs(), (outputs{2, 4, 6}));
  // The IDR picture has emptied the DPB of the earlier references and is now its sole entry.
  EXPECT_EQ(h.ctx().dpb.count, 1);
  EXPECT_EQ(h.finish(), (outputs{0}));
  EXPECT_EQ(h.stores_in_use(), 0);
}

TEST(bumping, equal_counts_leave_in_dpb_order) {
  picture_harness h(4, 4);
  h.frame(ref_frame(0, 5));
  h.frame(ref_frame(1, 5));
  h.frame(ref_frame(2, 3));
  // With true, the results number the pictures as decoded instead of giving their counts. Count 3
  // leaves first, then the two with count 5 in the order they were stored.
  EXPECT_EQ(h.finish(true), (outputs{2, 0, 1}));
}

TEST(bumping, full_dpb_bumps_the_smallest_count) {
  picture_harness h(2, 2);
  h.frame(ref_frame(0, 0));
  h.frame(ref_frame(1, 8));
  // 4 is above 0: count 0 is bumped, but it stays a reference and the DPB is
  // still full; 4 is below 8: displayed without being stored.
  h.frame(non_ref_frame(2, 4));
  EXPECT_EQ(h.take_outputs(), (outputs{0, 4}));
  // Both entries are still references and count 0 has already been output, so 6 is compared with 8
  // alone and goes straight to display.
  h.frame(non_ref_frame(2, 6));
  EXPECT_EQ(h.take_outputs(), (outputs{6}));
  EXPECT_EQ(h.finish(), (outputs{8}));
}

TEST(bumping, decode_order_output_queues_at_once) {
  picture_harness h(4, 4);
  // Counts no longer matter: 4 arrives after 8 and is still queued third, and nothing is left for
  // finish to output.
  h.ctx().decode_order_output = 1;
  h.frame(ref_frame(0, 0));
  h.frame(ref_frame(1, 8));
  h.frame(non_ref_frame(2, 4));
  EXPECT_EQ(h.take_outputs(true), (outputs{0, 1, 2}));
  EXPECT_TRUE(h.finish().empty());
  EXPECT_EQ(h.stores_in_use(), 0);
}

TEST(bumping, dpb_full_of_references_unmarks_the_oldest) {
  picture_harness h(2, 16);
  h.ctx().dpb_size = 2;  // a broken stream: more references than the DPB holds
  h.ctx().decode_order_output = 1;
  h.frame(ref_frame(0, 0));
  h.frame(ref_frame(1, 2));
  h.frame(ref_frame(2, 4));
  // Output is immediate here, so only the reference marks keep pictures in the DPB. The third
  // picture finds both places taken, and frame_num 0 gives way.
  EXPECT_EQ(h.short_term_frames(), (std::vector<std::uint32_t>{1, 2}));
  h.take_outputs();
  h.finish();
  EXPECT_EQ(h.stores_in_use(), 0);
}

TEST(bumping, dpb_size_zero_displays_every_picture_at_once) {
  picture_harness h(0, 0);
  for (std::uint32_t i = 0; i < 4; ++i) {
    coded_picture s = ref_frame(0, 0);
    s.idr = true;
    h.frame(s);
    EXPECT_EQ(h.take_outputs().size(), 1u);
    // Even a reference is not stored when the size is 0.
    EXPECT_EQ(h.ctx().dpb.count, 0);
  }
  EXPECT_EQ(h.stores_in_use(), 0);
}

TEST(bumping, unpaired_and_paired_fields_are_one_picture_each) {
  picture_harness h(4, 4);
  h.pair(0, 0, 1);
  picture_object* lone = h.start(true, 1);
  h.decode(lone, test::ref_field(STRUCTURE_TOP, 1, 4));
  // Handed over without a second field, so the picture is ordered by the count of its single
  // field, 4.
  h.hand_over(lone);
  // The second field of a pair whose bottom field came first, with the lower count.
  h.pair(2, 9, 8, true, STRUCTURE_TOP);
  EXPECT_EQ(h.finish(), (outputs{0, 4, 8}));
  EXPECT_EQ(h.stores_in_use(), 0);
}

TEST(picture_threads, display_and_release_wait_for_workers_minus_one_starts) {
  picture_harness h(1, 1);
  sequence_context& c = h.ctx();
  c.picture_threads = 1;
  // Four workers mean a wait of three starts: a picture stamped 11 moves on when the counter
  // reaches 14, not at 13.
  c.worker_count = 4;
  c.started_counter = 9;
  h.frame(ref_frame(0, 0));  // started: counter 10, stored
  h.frame(ref_frame(1, 2));  // counter 11: frame 0 is unmarked, queued and removed
  EXPECT_EQ(c.display_delay.count, 1);
  EXPECT_EQ(c.release_delay.count, 1);
  EXPECT_EQ(c.display_delay.item[0]->display_delay_stamp, 11u);
  // Besides rebasing, this call moves on the delayed pictures whose wait is over, so it must
  // follow each change of the counter.
  dpb_rebase_counters(c);
  EXPECT_TRUE(c.display_queue.empty());
  c.started_counter = 13;
  dpb_rebase_counters(c);
  EXPECT_TRUE(c.display_queue.empty());
  c.started_counter = 14;
  dpb_rebase_counters(c);
  EXPECT_EQ(h.take_outputs(), (outputs{0}));
  EXPECT_EQ(c.release_delay.count, 0);
  dpb_bump_outputs(c, true);
  // The flush stamps frame 1 with the current 14, so it too needs three more starts.
  c.started_counter += 3;
  dpb_rebase_counters(c);
  EXPECT_EQ(h.take_outputs(), (outputs{2}));
  EXPECT_EQ(h.stores_in_use(), 0);
}

TEST(picture_threads, counters_are_rebased_near_their_limit) {
  picture_harness h(2, 2);
  sequence_context& c = h.ctx();
  c.picture_threads = 1;
  c.worker_count = 3;
  c.started_counter = 0x7FFFFFFDu;
  h.frame(non_ref_frame(0, 0));
  h.frame(non_ref_frame(0, 2));
  h.frame(non_ref_frame(0, 4));  // the DPB of 2 is full: count 0 is queued at stamp 0x80000000
  dpb_rebase_counters(c);
  // The waiting picture's stamp has to shift along with the counter. If it stayed at 0x80000000,
  // the two starts added below would not reach it.
  EXPECT_LT(c.started_counter, 0x7FFFFFFEu);
  EXPECT_EQ(c.display_delay.count, 1);
  c.started_counter += 2;
  dpb_rebase_counters(c);
  EXPECT_EQ(h.take_outputs(), (outputs{0}));
  dpb_bump_outputs(c, true);
  c.started_counter += 2;
  dpb_rebase_counters(c);
  EXPECT_EQ(h.take_outputs(), (outputs{2, 4}));
}

// A gate whose workers are all busy until the first wait, and then idle.
struct counting_gate {
  // Counts the waits and also acts as the switch that lets pictures move.
  int waits = 0;
  static bool may_move(void* owner, const picture_object&, int) { return static_cast<counting_gate*>(owner)->waits > 0; }
  static bool wait_oldest(void* owner) {
    ++static_cast<counting_gate*>(owner)->waits;
    return true;
  }
  // The returned gate points back to this object, which must outlive it.
  delay_gate gate() { return {may_move, wait_oldest, this}; }
};

TEST(picture_threads, a_dry_pool_moves_delayed_pictures_on_for_the_host) {
  picture_harness h(1, 1);
  sequence_context& c = h.ctx();
  c.picture_threads = 1;
  // The wait of fifteen starts cannot run out in this test, so only the gate can get the delayed
  // picture moving.
  c.worker_count = 16;
  h.frame(ref_frame(0, 0));
  h.frame(ref_frame(1, 2));
  // Two stores (DPB 1 + 1): one in the DPB, one delayed for display and release.
  ASSERT_EQ(c.store_count, 2);
  EXPECT_FALSE(pool_has_free_store(c));
  counting_gate workers;
  const delay_gate gate = workers.gate();
  EXPECT_TRUE(dpb_release_delays_for_store(c, &gate));
  // The first attempt is refused because the workers are busy; after one wait both delay lists can
  // empty.
  EXPECT_EQ(workers.waits, 1);
  EXPECT_TRUE(c.display_delay.empty());
  EXPECT_TRUE(c.release_delay.empty());
  // The host takes the picture before the next picture starts: nothing is lost.
  EXPECT_EQ(h.take_outputs(), (outputs{0}));
  EXPECT_TRUE(pool_has_free_store(c));
  // A store is already free, so this neither waits nor drops anything.
  release_queued_pictures(c, &gate);
  EXPECT_EQ(workers.waits, 1);
  // Nothing is delayed any more, so there is no progress to report.
  EXPECT_FALSE(dpb_release_delays_for_store(c, &gate));
  h.finish();
}

TEST(release_queued_pictures, drops_the_oldest_unfetched_only_while_no_store_is_free) {
  picture_harness h(1, 1);
  sequence_context& c = h.ctx();
  h.frame(ref_frame(0, 0));
  h.frame(ref_frame(1, 2));  // frame 0 displayed, store 0 held only by the display queue
  ASSERT_EQ(c.display_queue.count, 1);
  EXPECT_FALSE(pool_has_free_store(c));
  // Count 0 is given up without being shown, because its queue entry is the last hold on a store
  // that the next picture needs.
  release_queued_pictures(c, nullptr);
  EXPECT_TRUE(c.display_queue.empty());
  EXPECT_TRUE(pool_has_free_store(c));
  h.finish();
  EXPECT_EQ(h.stores_in_use(), 0);
}

}  // namespace
}  // namespace vl
