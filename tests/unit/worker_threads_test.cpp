// The worker machinery on its own: the order in which a picture worker takes
// its slices, the row events a finished structure sets, the hand-off of
// pictures to workers in turn (and the host's wait for the oldest), the
// completion scan of a failed work item, the pad gap behind a handed-off picture, and creation failures that fall back
// to fewer workers or none.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "decoder/decoder_core.h"
#include "decoder/nal_buffer.h"
#include "decoder/picture_store.h"
#include "decoder/sequence_context.h"
#include "decoder/test_interface.h"
#include "decoder/worker_threads.h"
#include "slice/slice_record.h"
#include "support/test_allocator.h"

namespace vl {
namespace {

bool is_set(os_handle& event) { return event_wait(&event, 0) == wait_signalled; }

// A picture with row events only (no planes): enough for the workers, which
// decode no slice of it and then signal its rows.
class event_picture {
 public:
  explicit event_picture(int rows, bool field_picture = false, int store = 0)
      : events_(2 * static_cast<std::size_t>(rows)) {
    p_.store_index = 4 * store;
    for (os_handle& e : events_) EXPECT_EQ(event_create(&e, 1, 0), 0);
    p_.width_mbs = 2;
    p_.height_mbs = rows;
    p_.size_mbs = 2 * rows;
    p_.row_count = rows;
    p_.row_events = events_.data();
    p_.field_picture = field_picture;
    setup_structures(p_);
    for (picture_structure& st : p_.structure) st.marking = 0;
  }
  ~event_picture() {
    for (os_handle& e : events_) semaphore_close(&e);
  }
  event_picture(const event_picture&) = delete;
  event_picture& operator=(const event_picture&) = delete;

  picture_object& p() { return p_; }
  picture_structure& frame() { return p_.structure[STRUCTURE_FRAME]; }
  picture_structure& field(int kind) { return p_.structure[kind]; }
  int set_count() {
    int n = 0;
    for (os_handle& e : events_) n += is_set(e);
    return n;
  }

 private:
  picture_object p_{};
  std::vector<os_handle> events_;
};

// A decoder core state whose workers the tests create.
class worker_state {
 public:
  worker_state(std::int32_t mode, std::uint32_t count) : s_(new decoder_state()) {
    s_->mem = alloc_.mem();
    s_->settings.threading_mode = mode;
    s_->settings.worker_count = count;
    s_->nal.current = &s_->nal.buffers[0];
    s_->nal.current_escaped = &s_->nal.escaped[0];
    workers_apply_settings(*s_);
  }
  ~worker_state() {
    workers_stop(*s_);
    EXPECT_EQ(alloc_.live(), 0u);
  }
  worker_state(const worker_state&) = delete;
  worker_state& operator=(const worker_state&) = delete;
  decoder_state& s() { return *s_; }

 private:
  test::test_allocator alloc_;
  std::unique_ptr<decoder_state> s_;
};

TEST(picture_worker, takes_slices_in_order_of_first_macroblock) {
  struct order_case {
    std::vector<std::int32_t> first_mbs;
    std::vector<int> order;  // slice indices as decoded
  };
  const order_case cases[] = {
      {{40, 0, 20}, {1, 2, 0}},
      {{0, 20, 20, 5}, {0, 3, 2}},  // of two slices at 20 only the later one
      {{7}, {0}},
      {{}, {}},
  };
  for (const order_case& c : cases) {
    picture_structure st{};
    std::vector<slice_record> records(c.first_mbs.size());
    std::vector<slice_record*> pointers(records.size());
    for (std::size_t i = 0; i < records.size(); ++i) {
      records[i].header.first_mb_in_slice = c.first_mbs[i];
      pointers[i] = &records[i];
    }
    st.slices = pointers.data();
    st.slice_capacity = static_cast<std::int32_t>(pointers.size());
    const int n = static_cast<int>(records.size());
    std::vector<int> got;
    std::int64_t last = -1;
    for (int k = 0; k < n; ++k) {
      const int i = next_slice_in_address_order(st, n, last);
      if (i < 0) break;
      got.push_back(i);
      last = c.first_mbs[static_cast<std::size_t>(i)];
    }
    EXPECT_EQ(got, c.order);
  }
}

TEST(picture_worker, a_frame_signals_its_rows_and_those_of_both_fields) {
  event_picture pic(4);
  signal_structure_rows(pic.frame());
  EXPECT_EQ(pic.set_count(), 8);
}

TEST(picture_worker, a_first_field_signals_only_its_own_rows) {
  event_picture pic(4, true);
  pic.field(STRUCTURE_TOP).first_field = 1;
  signal_structure_rows(pic.field(STRUCTURE_TOP));
  EXPECT_EQ(pic.set_count(), 2);
  for (int j = 0; j < 2; ++j) EXPECT_TRUE(is_set(pic.field(STRUCTURE_TOP).row_done_events[j]));
}

TEST(picture_worker, a_second_field_completes_frame_rows_only_after_the_first_field) {
  event_picture pic(4, true);
  picture_structure& second = pic.field(STRUCTURE_BOTTOM);
  second.first_field = 0;
  std::atomic<bool> returned{false};
  std::thread worker([&] {
    signal_structure_rows(second);
    returned = true;
  });
  sleep_ms(20);
  EXPECT_FALSE(returned);
  EXPECT_FALSE(is_set(pic.frame().row_done_events[0]));
  for (int j = 0; j < 2; ++j) event_set(&pic.field(STRUCTURE_TOP).row_done_events[j]);
  worker.join();
  for (int r = 0; r < 4; ++r) EXPECT_TRUE(is_set(pic.frame().row_done_events[r])) << r;
}

TEST(picture_worker, a_failed_work_item_is_marked_suspect_at_its_scan) {
  event_picture pic(2);
  worker_thread w{};
  w.work_structure = &pic.frame();
  w.work_failed = 1;
  w.scan_pending = 1;
  pic.frame().size_mbs = 0;  // nothing to cover: only the failure counts
  scan_worker_structure(w);
  EXPECT_TRUE(pic.frame().marking & STRUCT_FLAG_SUSPECT);
  EXPECT_EQ(w.scan_pending, 0);
  pic.frame().marking = 0;
  scan_worker_structure(w);  // once only
  EXPECT_EQ(pic.frame().marking, 0);
}

TEST(picture_handoff, three_workers_are_used_in_turn_and_the_host_waits_for_the_oldest) {
  worker_state ws(THREADING_PICTURES, 3);
  decoder_state& s = ws.s();
  ASSERT_EQ(s.pool.created_count, 3u);
  // Picture 1 is a second field whose first field's rows are not done yet:
  // its worker cannot finish before the test sets them.
  event_picture p1(2, true), p2(2), p3(2), p4(2);
  picture_structure& blocked = p1.field(STRUCTURE_BOTTOM);
  blocked.first_field = 0;
  handoff_to_worker(s, blocked);
  handoff_to_worker(s, p2.frame());
  std::atomic<bool> third_returned{false};
  std::thread host([&] {
    handoff_to_worker(s, p3.frame());
    third_returned = true;
  });
  sleep_ms(20);
  EXPECT_FALSE(third_returned);  // waiting for picture 1
  event_set(&p1.field(STRUCTURE_TOP).row_done_events[0]);
  host.join();
  EXPECT_TRUE(is_set(p1.frame().row_done_events[1]));
  ASSERT_EQ(s.pool.in_flight_count, 3);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(s.pool.in_flight[i], &s.pool.workers[i]) << i;

  handoff_to_worker(s, p4.frame());  // worker 0 again, now the newest
  EXPECT_EQ(s.pool.in_flight[0], &s.pool.workers[1]);
  EXPECT_EQ(s.pool.in_flight[1], &s.pool.workers[2]);
  EXPECT_EQ(s.pool.in_flight[2], &s.pool.workers[0]);
  EXPECT_EQ(s.pool.workers[0].work_structure, &p4.frame());
  finish_workers_in_flight(s);
  EXPECT_EQ(p4.set_count(), 4);
}

TEST(picture_handoff, the_delay_gate_follows_the_pictures_in_flight) {
  worker_state ws(THREADING_PICTURES, 4);
  decoder_state& s = ws.s();
  // Picture 1 (blocked as above) has a slice that reads picture 3; picture 2
  // reads nothing and is done at once.
  event_picture p1(2, true, 1), p2(2, false, 2), p3(2, false, 3);
  picture_structure& blocked = p1.field(STRUCTURE_BOTTOM);
  blocked.first_field = 0;
  slice_record reading{};
  reading.structure = &blocked;
  reading.no_reconstruct = 1;
  reading.ref_list[0][0] = &p3.frame();
  slice_record* pointers[1] = {&reading};
  blocked.slices = pointers;
  blocked.slice_capacity = 1;
  blocked.slice_count = 1;
  handoff_to_worker(s, blocked);
  handoff_to_worker(s, p2.frame());
  const delay_gate gate = workers_delay_gate(s);
  EXPECT_FALSE(gate.may_move(gate.owner, p3.p(), 1));  // read by picture 1
  EXPECT_FALSE(gate.may_move(gate.owner, p1.p(), 0));  // not decoded
  EXPECT_FALSE(gate.may_move(gate.owner, p2.p(), 0));  // picture 1 comes first
  std::atomic<bool> waited{false};
  std::thread host([&] { waited = gate.wait_oldest(gate.owner); });
  sleep_ms(20);
  EXPECT_FALSE(waited);
  event_set(&p1.field(STRUCTURE_TOP).row_done_events[0]);
  host.join();
  EXPECT_TRUE(waited);
  EXPECT_TRUE(gate.may_move(gate.owner, p3.p(), 1));
  EXPECT_EQ(s.pool.in_flight[0]->scan_pending, 1);
  EXPECT_TRUE(gate.may_move(gate.owner, p1.p(), 0));
  EXPECT_EQ(s.pool.in_flight[0]->scan_pending, 0);  // scanned before it is shown
  finish_workers_in_flight(s);
  EXPECT_TRUE(gate.may_move(gate.owner, p2.p(), 0));
  EXPECT_TRUE(gate.may_move(gate.owner, p2.p(), 1));
  EXPECT_FALSE(gate.wait_oldest(gate.owner));  // nothing busy
}

// The unit the host receives behind a handed-off picture (here the first
// bytes of an SEI unit) moves behind a gap of pad bytes with its reader, so
// that the worker's reads past the last slice never meet the host's writes.
TEST(picture_handoff, the_unit_behind_a_picture_moves_past_a_pad_gap) {
  worker_state ws(THREADING_PICTURES, 2);
  decoder_state& s = ws.s();
  nal_buffer& b = s.nal.buffers[0];
  ASSERT_EQ(nalbuf_grow(b, s.mem, 4096), 1);
  const std::uint8_t slice_data[] = {0x65, 0x88, 0x84, 0x21};
  std::memcpy(b.base, slice_data, sizeof slice_data);
  reader_anchor slice_reader{b.base, b.base + 2};
  b.read = b.base + sizeof slice_data;
  b.read[0] = 0x06;
  b.write = b.read + 1;
  reader_anchor core_reader{b.read, b.read};
  ASSERT_EQ(nalbuf_register_reader(b, &slice_reader), 1);
  ASSERT_EQ(nalbuf_register_reader(b, &core_reader), 1);
  event_picture p(2);
  handoff_to_worker(s, p.frame());
  finish_workers_in_flight(s);
  EXPECT_EQ(std::memcmp(b.base, slice_data, sizeof slice_data), 0);
  EXPECT_EQ(slice_reader.start, b.base);
  EXPECT_EQ(slice_reader.next, b.base + 2);
  std::uint8_t* const unit = b.base + sizeof slice_data + nal_buffer_pad_bytes;
  EXPECT_EQ(b.read, unit);
  EXPECT_EQ(b.write, unit + 1);
  EXPECT_EQ(unit[0], 0x06);
  EXPECT_EQ(core_reader.start, unit);
  EXPECT_EQ(core_reader.next, unit);
  for (std::uint32_t i = 0; i < nal_buffer_pad_bytes; ++i)
    ASSERT_EQ(b.base[sizeof slice_data + i], nal_buffer_pad_value) << i;
  nalbuf_release(b, s.mem);
}

TEST(picture_handoff, an_idle_wait_scans_every_picture_in_flight) {
  worker_state ws(THREADING_PICTURES, 4);
  decoder_state& s = ws.s();
  event_picture p1(2), p2(2);
  handoff_to_worker(s, p1.frame());
  handoff_to_worker(s, p2.frame());
  EXPECT_EQ(s.pool.in_flight_count, 2);
  decoder_wait_workers_idle(s);
  for (int i = 0; i < 2; ++i) EXPECT_EQ(s.pool.in_flight[i]->scan_pending, 0) << i;
  // A structure without slices covers none of its macroblocks.
  EXPECT_TRUE(p1.frame().marking & STRUCT_FLAG_SUSPECT);
}

// Creation through the test hook: the n-th semaphore or thread fails.
struct failing_os {
  static inline std::atomic<int> threads_left{0}, semaphores_left{0};
  static int semaphore(os_handle* h, std::int32_t initial, std::int32_t maximum) {
    if (semaphores_left-- <= 0) {
      *h = nullptr;
      return 1;
    }
    return semaphore_create(h, initial, maximum);
  }
  static int thread(os_handle* h, thread_routine r, void* p, std::uint32_t* id) {
    if (threads_left-- <= 0) {
      *h = nullptr;
      return 0;
    }
    return thread_create(h, r, p, id);
  }
};

class creation_failure : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = test_interface::worker_os();
    test_interface::worker_os() = {failing_os::semaphore, failing_os::thread};
  }
  void TearDown() override { test_interface::worker_os() = saved_; }
  test_interface::worker_os_calls saved_{};
};

TEST_F(creation_failure, falls_back_to_the_workers_that_could_be_made) {
  struct failure_case {
    std::int32_t mode;
    int threads, semaphores;  // successful creations before the failure
    std::uint32_t expect_workers;
  };
  const failure_case cases[] = {
      {THREADING_PICTURES, 3, 100, 3},  // the fourth thread fails
      {THREADING_SLICES, 1, 100, 1},
      {THREADING_PICTURES, 0, 100, 0},  // no thread at all: no workers
      {THREADING_SLICES, 100, 5, 2},    // free-workers, then two pairs; the third pair's second fails
      {THREADING_PICTURES, 100, 0, 0},  // no free-workers semaphore
  };
  for (const failure_case& c : cases) {
    failing_os::threads_left = c.threads;
    failing_os::semaphores_left = c.semaphores;
    worker_state ws(c.mode, 8);
    decoder_state& s = ws.s();
    EXPECT_EQ(s.pool.created_count, c.expect_workers) << c.threads << " " << c.semaphores;
    EXPECT_EQ(threading_in_use(s), c.expect_workers ? c.mode : THREADING_NONE);
    EXPECT_EQ(s.pool.free_workers != nullptr, c.expect_workers != 0);
    // The settings count as applied: no new attempt at every picture.
    failing_os::threads_left = 100;
    failing_os::semaphores_left = 100;
    workers_apply_settings(s);
    EXPECT_EQ(s.pool.created_count, c.expect_workers);
    // The workers that run take work: an idle wait returns.
    decoder_wait_workers_idle(s);
  }
}

// The dispatch's seam follows the workers that were made, not the setting:
// a mode whose workers could not be made distributes as the host thread does,
// and the picture workers' table keeps an input buffer per worker.
TEST_F(creation_failure, the_distribution_follows_the_workers_made) {
  worker_state host(THREADING_NONE, 0);
  const slice_distribution* on_host = &slice_distribution_in_use(host.s());
  EXPECT_EQ(on_host->input_buffers_held(host.s()), 0);
  for (const std::int32_t mode : {THREADING_SLICES, THREADING_PICTURES}) {
    failing_os::threads_left = 0;
    failing_os::semaphores_left = 100;
    worker_state none_made(mode, 4);
    EXPECT_EQ(&slice_distribution_in_use(none_made.s()), on_host) << mode;
    failing_os::threads_left = 100;
    worker_state made(mode, 4);
    const slice_distribution& d = slice_distribution_in_use(made.s());
    EXPECT_NE(&d, on_host) << mode;
    EXPECT_EQ(d.input_buffers_held(made.s()), mode == THREADING_PICTURES ? 4 : 0) << mode;
    decoder_wait_workers_idle(made.s());
  }
}

TEST(worker_settings, a_change_recreates_the_workers_and_the_same_settings_keep_them) {
  worker_state ws(THREADING_SLICES, 2);
  decoder_state& s = ws.s();
  worker_thread* const first = s.pool.workers;
  ASSERT_NE(first, nullptr);
  workers_apply_settings(s);
  EXPECT_EQ(s.pool.workers, first);
  s.settings.threading_mode = THREADING_PICTURES;
  s.settings.worker_count = 16;
  workers_apply_settings(s);
  EXPECT_EQ(threading_in_use(s), THREADING_PICTURES);
  EXPECT_EQ(s.pool.created_count, 16u);
  s.settings.worker_count = 100;  // counts are clamped as the parameter is
  workers_apply_settings(s);
  EXPECT_EQ(s.pool.created_count, 16u);
  s.settings.threading_mode = 7;  // not a mode: no workers
  workers_apply_settings(s);
  EXPECT_EQ(s.pool.workers, nullptr);
  EXPECT_EQ(threading_in_use(s), THREADING_NONE);
}

}  // namespace
}  // namespace vl
