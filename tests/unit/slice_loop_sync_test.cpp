// The slice loop's hooks for worker threads: row-done signalling of frames,
// MBAFF frames and fields (picture threads), and the claim of macroblocks
// under their row lock (slice threads).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>

#include "decoder/decoder_params.h"
#include "macroblock/entropy/cavlc_lookup.h"
#include "macroblock/slice_decode.h"
#include "macroblock/slice_worker.h"
#include "support/cavlc_writer.h"
#include "support/header_writer.h"
#include "support/slice_harness.h"
#include "support/test_allocator.h"

namespace vl::test {
namespace {

// Manual-reset events, closed at the end.
template <int N>
struct events {
  events() {
    for (os_handle& h : e) event_create(&h, 1, 0);
  }
  ~events() {
    for (os_handle& h : e) semaphore_close(&h);
  }
  bool set(int i) { return event_wait(&e[i], 0) == wait_signalled; }
  std::array<os_handle, N> e{};
};

struct signal_case {
  const char* what;
  int threading, mbaff, field, first_field, row;
  std::vector<int> own, paired, opposite;  // events expected set
};

TEST(slice_loop_sync, row_done_sets_the_rows_each_structure_finishes) {
  const signal_case cases[] = {
      {"no workers", THREADING_NONE, 0, 0, 0, 3, {}, {}, {}},
      {"slice threads", THREADING_SLICES, 0, 0, 0, 3, {3}, {}, {}},
      {"frame, even row", THREADING_PICTURES, 0, 0, 0, 2, {2}, {}, {}},
      {"frame, odd row completes a field row", THREADING_PICTURES, 0, 0, 0, 5, {5}, {2}, {2}},
      {"MBAFF pair row", THREADING_PICTURES, 1, 0, 0, 4, {4, 5}, {2}, {2}},
      {"first field", THREADING_PICTURES, 0, 1, 1, 3, {3}, {}, {}},
      {"second field completes two frame rows", THREADING_PICTURES, 0, 1, 0, 3, {3}, {6, 7}, {3}},
  };
  test_allocator alloc;
  slice_worker* sw = slice_worker_create(alloc.mem(), 0);
  for (const signal_case& c : cases) {
    events<8> own, paired, opposite;
    if (c.field && !c.first_field) event_set(&opposite.e[static_cast<std::size_t>(c.row)]);  // the first field's row
    sw->threading_mode = c.threading;
    sw->pic.row_done_events = own.e.data();
    sw->pic.paired_row_events = paired.e.data();
    sw->pic.opposite_row_events = opposite.e.data();
    sw->pic.mbaff_frame = c.mbaff;
    sw->pic.field_picture = c.field;
    sw->pic.first_field = c.first_field;
    signal_row_done(*sw, c.row);
    for (int i = 0; i < 8; ++i) {
      auto in = [i](const std::vector<int>& v) { return std::find(v.begin(), v.end(), i) != v.end(); };
      EXPECT_EQ(own.set(i), in(c.own)) << c.what << " own " << i;
      EXPECT_EQ(paired.set(i), in(c.paired)) << c.what << " paired " << i;
      const bool preset = c.field && !c.first_field && i == c.row;
      EXPECT_EQ(opposite.set(i), in(c.opposite) || preset) << c.what << " opposite " << i;
    }
  }
  slice_worker_destroy(sw, alloc.mem());
}

// An IDR I slice of `mbs` empty Intra16x16 macroblocks from `first` in a
// picture of 2 x 2 macroblocks, decoded with slice threads over real row locks
// and events; `before` may mark records first.
struct threaded_slice {
  int first = 0, mbs = 4;
  std::function<void(harness_picture&)> before;
  events<2> rows;
  std::array<critical_section, 2> locks{};
  harness_picture result;

  void run() {
    for (critical_section& l : locks) mutex_init(&l);
    sps_fields sps;
    sps.width_mbs_minus1 = 1;
    sps.height_map_units_minus1 = 1;
    pps_fields pps;
    pps.tail = true;
    rbsp_writer w = idr_slice_header(sps, pps, static_cast<std::uint64_t>(first));
    const int levels[16] = {};
    for (int i = 0; i < mbs; ++i) {
      w.ue(3).ue(0).se(0);
      write_cavlc_block(w, coeff_token_table(0), levels, 16, false);
    }
    slice_harness h;
    h.on_picture = [&](const harness_picture& p) { result = p; };
    h.adjust_input = [&](slice_setup_input& in) {
      if (before) before(*h.current());
      in.threading_mode = THREADING_SLICES;
      in.picture.row_locks = locks.data();
      in.picture.row_done_events = rows.e.data();
    };
    h.push_sets(sps, pps);
    h.push_slice(w.trailing().data());
    h.finish();
    for (critical_section& l : locks) mutex_destroy(&l);
  }
};

TEST(slice_loop_sync, slice_threads_signal_each_finished_row_once) {
  threaded_slice t;
  t.mbs = 3;  // ends in the middle of row 1
  t.run();
  EXPECT_EQ(t.result.decoded_mbs(), 3);
  EXPECT_TRUE(t.rows.set(0));
  EXPECT_FALSE(t.rows.set(1));

  threaded_slice u;
  u.first = 2;
  u.mbs = 2;  // ends exactly at the end of row 1: signalled after the loop
  u.run();
  EXPECT_EQ(u.result.decoded_mbs(), 2);
  EXPECT_FALSE(u.rows.set(0));
  EXPECT_TRUE(u.rows.set(1));
}

TEST(slice_loop_sync, a_claimed_macroblock_stops_the_slice) {
  threaded_slice t;
  t.before = [](harness_picture& p) { p.records[2].slice_number = 7; };  // owned by another slice
  t.run();
  EXPECT_EQ(t.result.records[0].slice_number, 0);
  EXPECT_EQ(t.result.records[1].slice_number, 0);
  EXPECT_EQ(t.result.records[2].slice_number, 7);
  EXPECT_EQ(t.result.records[3].slice_number, mb_not_decoded);
  EXPECT_EQ(t.result.mbs_attempted, 2);
}

}  // namespace
}  // namespace vl::test
