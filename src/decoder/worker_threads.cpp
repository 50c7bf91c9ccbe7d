#include "decoder/worker_threads.h"

#include <cstring>
#include <cstddef>

#include "decoder/decoder_core.h"
#include "decoder/dpb.h"
#include "decoder/sequence_context.h"
#if defined(VL_TEST_INTERFACE)
#include "decoder/test_interface.h"
#endif
#include "macroblock/slice_decode.h"
#include "macroblock/slice_worker.h"
#include "slice/deblock_pass.h"
#include "slice/picture_object.h"
#include "slice/slice_decode_host.h"
#include "slice/slice_record.h"

namespace vl {

// The life of the worker array: creation with the settings in force (falling
// back to fewer workers, or none, when a context, semaphore or thread cannot
// be made), the idle wait, and the end of every worker, at a reset or when the
// settings change at a picture boundary.

#if defined(VL_TEST_INTERFACE)
namespace test_interface {

worker_os_calls& worker_os() {
  static worker_os_calls calls{semaphore_create, thread_create};
  return calls;
}

}  // namespace test_interface
#endif

namespace {

// The semaphore and thread creation of the workers: the platform's, or in
// the tests' library the calls a test may replace.
struct os_calls {
  decltype(&semaphore_create) create_semaphore;
  decltype(&thread_create) create_thread;
};
#if defined(VL_TEST_INTERFACE)
os_calls os() { return {test_interface::worker_os().semaphore_create, test_interface::worker_os().thread_create}; }
#else
constexpr os_calls os() { return {semaphore_create, thread_create}; }
#endif

}  // namespace

namespace {

inline constexpr std::int32_t worker_stack_step = 4096;
inline constexpr std::size_t worker_array_alignment = 16;

struct worker_settings {
  std::int32_t mode;
  std::uint32_t count;
};

worker_settings requested_settings(const decoder_state& s) {
  const std::int32_t m = s.settings.threading_mode;
  const std::int32_t mode = m == THREADING_SLICES || m == THREADING_PICTURES ? m : THREADING_NONE;
  const std::uint32_t n = s.settings.worker_count == 0            ? 1
                          : s.settings.worker_count > max_workers ? max_workers
                                                                  : s.settings.worker_count;
  return {mode, mode == THREADING_NONE ? 0 : n};
}

void free_worker_parts(decoder_state& s, worker_thread& w) {
  if (w.start) semaphore_close(&w.start);
  if (w.done) semaphore_close(&w.done);
  slice_worker_destroy(w.context, s.mem);
  w.context = nullptr;
}

// Makes the parts of worker i and starts its thread; false (nothing left
// behind) when any of them cannot be made.
bool start_worker(decoder_state& s, worker_thread& w, int index, int count, std::int32_t mode) {
  w.free_workers = &s.pool.free_workers;
  w.index = index;
  w.count = count;
  w.stack_step = worker_stack_step;
  w.mode = mode;
  w.routine = mode == THREADING_SLICES ? worker_loop_slices : worker_loop_pictures;
  w.core = &s;
  w.context = slice_worker_create(s.mem, s.settings.cpu_features);
  bool made =
      w.context != nullptr && os().create_semaphore(&w.done, 0, 1) == 0 && os().create_semaphore(&w.start, 0, 1) == 0;
  if (made) {
    os().create_thread(&w.thread, worker_thread_start, &w, &w.thread_id);
    made = w.thread != nullptr;
  }
  if (!made) free_worker_parts(s, w);
  return made;
}

// Ends the first `count` workers: each finishes its work item, is told to
// exit, and is joined.
void end_workers(decoder_state& s, std::uint32_t count) {
  for (std::uint32_t i = 0; i < count; ++i) {
    worker_thread& w = s.pool.workers[i];
    semaphore_wait(&w.done, -1);
    w.command = WORKER_EXIT;
    semaphore_release(&w.start, nullptr);
    thread_join(&w.thread, -1);
    thread_close(&w.thread);
    free_worker_parts(s, w);
  }
}

void make_workers(decoder_state& s, std::int32_t mode, std::uint32_t count) {
  const std::size_t bytes = sizeof(worker_thread) * count;
  auto* array = static_cast<worker_thread*>(s.mem.alloc(s.mem.owner, bytes, worker_array_alignment));
  if (array == nullptr) return;
  std::memset(static_cast<void*>(array), 0, bytes);
  // The free-workers semaphore counts the workers that announced themselves
  // ready; only started workers release it.
  if (os().create_semaphore(&s.pool.free_workers, 0, static_cast<std::int32_t>(max_workers)) != 0) {
    s.mem.free(s.mem.owner, array);
    return;
  }
  s.pool.workers = array;
  std::uint32_t started = 0;
  while (started < count && start_worker(s, array[started], static_cast<int>(started), static_cast<int>(count), mode))
    ++started;
  if (started == 0) {
    semaphore_close(&s.pool.free_workers);
    s.mem.free(s.mem.owner, array);
    s.pool.workers = nullptr;
    return;
  }
  s.pool.created_mode = mode;
  s.pool.created_count = started;
}

// Pictures held back for the picture workers move on: those waiting for
// display to the display queue (with `hold`, also to the hold queue with a
// reference of its own, so that they outlive the queues at the end of the
// stream), those waiting for release are released.
void flush_picture_delays(sequence_context& c, bool hold) {
  while (!c.display_delay.empty()) {
    picture_object* p = c.display_delay.item[0];
    c.display_delay.remove_at(0);
    if (!c.display_queue.push(p)) {
      picture_release(p);
      continue;
    }
    if (hold && c.hold_queue.push(p)) picture_add_ref(p);
  }
  for (int i = 0; i < c.release_delay.count; ++i) picture_release(c.release_delay.item[i]);
  c.release_delay.count = 0;
}

// Finishes every work item and ends the workers; the pictures they held are
// scanned and the picture-thread delays are emptied.
void retire_workers(decoder_state& s) {
  if (s.pool.workers == nullptr) return;
  if (s.pool.created_mode == THREADING_PICTURES) {
    finish_workers_in_flight(s);
    for (sequence_context* c : s.pic.contexts)
      if (c) flush_picture_delays(*c, false);
  }
  workers_stop(s);
}

// Pictures decoded without picture workers never had their row events set:
// once picture workers may wait on them as references, every decoded picture
// is complete, all its rows done.
void mark_decoded_rows_done(decoder_state& s) {
  for (sequence_context* c : s.pic.contexts) {
    if (c == nullptr) continue;
    for (int i = 0; i < c->store_count; ++i) {
      picture_object& p = c->stores[i];
      if (p.row_events == nullptr) continue;
      for (std::int32_t r = 0; r < 2 * p.row_count; ++r) event_set(&p.row_events[r]);
    }
  }
}

}  // namespace

void workers_apply_settings(decoder_state& s) {
  const worker_settings want = requested_settings(s);
  if (s.pool.applied && s.pool.applied_mode == want.mode && s.pool.applied_count == want.count) return;
  retire_workers(s);
  if (want.mode != THREADING_NONE) make_workers(s, want.mode, want.count);
  if (threading_in_use(s) == THREADING_PICTURES) mark_decoded_rows_done(s);
  s.pool.applied = 1;
  s.pool.applied_mode = want.mode;
  s.pool.applied_count = want.count;
  sequence_context* c = s.pic.current_context;
  if (c == nullptr) return;
  c->picture_threads = threading_in_use(s) == THREADING_PICTURES ? 1 : 0;
  c->worker_count = s.pool.workers ? s.pool.created_count : 0;
  if (s.store.active_sps) setup_picture_pool(s, *c);
}

bool decoder_uses_workers(decoder_core* core) {
  lock_guard hold(core->lock);
  return core->state.pool.workers != nullptr;
}

void create_workers(decoder_state& s) {
  // Settings change only where no picture is open; between pictures the
  // dispatch applies them (workers_apply_settings).
  if (s.pic.current_picture == nullptr && s.pic.current_structure == nullptr) workers_apply_settings(s);
}

void workers_stop(decoder_state& s) {
  if (s.pool.workers) {
    end_workers(s, s.pool.created_count);
    s.mem.free(s.mem.owner, s.pool.workers);
    s.pool.workers = nullptr;
  }
  if (s.pool.free_workers) semaphore_close(&s.pool.free_workers);
  s.pool.created_mode = THREADING_NONE;
  s.pool.created_count = 0;
  s.pool.in_flight_count = 0;
  for (worker_thread*& w : s.pool.in_flight) w = nullptr;
}

void workers_wait_for_picture(decoder_state& s, const picture_object& p) {
  if (s.pool.workers == nullptr) return;
  if (s.pool.created_mode != THREADING_PICTURES) {
    workers_wait_idle(s);
    return;
  }
  for (int i = 0; i < s.pool.in_flight_count; ++i) {
    worker_thread& w = *s.pool.in_flight[i];
    if (w.work_structure == nullptr || w.work_structure->picture != &p) continue;
    semaphore_wait(&w.done, -1);
    semaphore_release(&w.done, nullptr);
    w.finished = 1;
  }
}

void workers_wait_idle(decoder_state& s) {
  for (std::uint32_t i = 0; i < s.pool.created_count; ++i) {
    semaphore_wait(&s.pool.workers[i].done, -1);
    semaphore_release(&s.pool.workers[i].done, nullptr);
    s.pool.workers[i].finished = 1;
  }
  // Every picture in flight is finished: its completion scan can run now, in
  // the order of the hand-offs.
  for (int i = 0; i < s.pool.in_flight_count; ++i) scan_worker_structure(*s.pool.in_flight[i]);
}

// Giving work to the workers: a slice to any free slice worker, a finished
// picture structure to the next picture worker in turn, and the bookkeeping of
// the picture workers in flight (their completion scans, the input buffers
// they still read).

void scan_worker_structure(worker_thread& w) {
  if (!w.scan_pending) return;
  w.scan_pending = 0;
  if (w.work_structure == nullptr) return;
  if (w.work_failed) w.work_structure->marking |= STRUCT_FLAG_SUSPECT;
  picture_scan_completion(*w.work_structure);
}

namespace {

// Room for `more` bytes behind the buffer's data, growing it when needed
// (growing moves the data: no worker may be reading it then). Answers false
// when the buffer cannot grow so far.
bool room_behind(decoder_state& s, nal_buffer& b, std::uint64_t more) {
  const std::uint64_t used = static_cast<std::uint64_t>(b.write - b.base);
  if (used + more <= b.capacity) return true;
  decoder_wait_workers_idle(s);
  // Pads add up over many slices: the buffer doubles, so that the copies of
  // its growth stay in proportion to its size.
  std::uint64_t want = std::uint64_t{b.capacity} + (b.capacity > nal_buffer_growth ? b.capacity : nal_buffer_growth);
  if (want < used + more) want = used + more;
  if (want > b.maximum) want = b.maximum;
  return want > b.capacity && nalbuf_grow(b, s.mem, static_cast<std::uint32_t>(want));
}

// Puts pad bytes between the data before the unit being received (read..write)
// and the unit, moving the unit and its readers along.
void gap_before_unit(decoder_state& s, nal_buffer& b) {
  if (b.base == nullptr || !room_behind(s, b, nal_buffer_pad_bytes)) return;
  std::uint8_t* const unit = b.read;
  const std::size_t length = static_cast<std::size_t>(b.write - b.read);
  std::memmove(unit + nal_buffer_pad_bytes, unit, length);
  std::memset(unit, nal_buffer_pad_value, nal_buffer_pad_bytes);
  reader_anchor** list = nalbuf_readers(b);
  for (int i = 0; i < b.reader_count; ++i) {
    reader_anchor* r = list[i];
    if (r->start < unit) continue;
    r->start += nal_buffer_pad_bytes;
    r->next += nal_buffer_pad_bytes;
  }
  b.read += nal_buffer_pad_bytes;
  b.write += nal_buffer_pad_bytes;
}

// The slice just recorded stays in the input buffer for a slice worker: a gap
// of pad bytes behind it keeps the bytes a reader loads past its end apart
// from the units the host appends next.
void pad_unit_for_workers(decoder_state& s) {
  nal_buffer& b = *s.nal.current;
  if (b.base == nullptr) return;
  if (!room_behind(s, b, nal_buffer_pad_bytes)) {
    // No room: the rest of the block is pad, and its own pad follows.
    std::memset(b.write, nal_buffer_pad_value, b.capacity - static_cast<std::size_t>(b.write - b.base));
    b.write = b.base + b.capacity;
    return;
  }
  std::memset(b.write, nal_buffer_pad_value, nal_buffer_pad_bytes);
  b.write += nal_buffer_pad_bytes;
}

}  // namespace

namespace {

std::uint64_t store_bit(const picture_object& p) {
  const std::int32_t i = p.store_index / 4;
  return p.store_index >= 0 && i < 64 ? std::uint64_t{1} << i : 0;
}

// The stores a picture work item reads: its own and its slices' references.
std::uint64_t stores_read_by(const picture_structure& st) {
  std::uint64_t bits = st.picture ? store_bit(*st.picture) : 0;
  const int n = structure_slices(st);
  for (int i = 0; i < n; ++i) {
    const slice_record* r = st.slices[i];
    if (r == nullptr) continue;
    for (int l = 0; l < ref_list_count; ++l)
      for (const picture_structure* ref : r->ref_list[l])
        if (ref && ref->picture) bits |= store_bit(*ref->picture);
  }
  return bits;
}

// Whether the worker has finished its work item, without waiting.
bool worker_finished(worker_thread& w) {
  if (w.finished) return true;
  if (semaphore_wait(&w.done, 0) != wait_signalled) return false;
  semaphore_release(&w.done, nullptr);
  w.finished = 1;
  return true;
}

void wait_worker_done(worker_thread& w) {
  if (w.finished) return;
  semaphore_wait(&w.done, -1);
  semaphore_release(&w.done, nullptr);
  w.finished = 1;
}

bool gate_may_move(void* owner, const picture_object& p, int release) {
  decoder_state& s = *static_cast<decoder_state*>(owner);
  if (release) {
    const std::uint64_t bit = store_bit(p);
    for (int i = 0; i < s.pool.in_flight_count; ++i) {
      worker_thread& w = *s.pool.in_flight[i];
      if ((w.stores_read & bit) && !worker_finished(w)) return false;
    }
    return true;
  }
  // Shown only once decoded and scanned; the scans go in the order of the
  // hand-offs, so every work item before the picture's must be done too.
  int last = -1;
  for (int i = 0; i < s.pool.in_flight_count; ++i)
    if (s.pool.in_flight[i]->work_structure && s.pool.in_flight[i]->work_structure->picture == &p) last = i;
  for (int i = 0; i <= last; ++i)
    if (!worker_finished(*s.pool.in_flight[i])) return false;
  for (int i = 0; i <= last; ++i) scan_worker_structure(*s.pool.in_flight[i]);
  return true;
}

bool gate_wait_oldest(void* owner) {
  decoder_state& s = *static_cast<decoder_state*>(owner);
  for (int i = 0; i < s.pool.in_flight_count; ++i) {
    worker_thread& w = *s.pool.in_flight[i];
    if (worker_finished(w)) continue;
    wait_worker_done(w);
    return true;
  }
  return false;
}

}  // namespace

delay_gate workers_delay_gate(decoder_state& s) { return delay_gate{gate_may_move, gate_wait_oldest, &s}; }

bool workers_done_with_picture(decoder_state& s, const picture_object& p) {
  for (int i = 0; i < s.pool.in_flight_count; ++i) {
    worker_thread& w = *s.pool.in_flight[i];
    if (w.work_structure && w.work_structure->picture == &p && !worker_finished(w)) return false;
  }
  return true;
}

void handoff_to_worker(decoder_state& s, picture_structure& st) {
  // The host appends the units that follow the picture while the worker reads
  // its slices: pad bytes keep what a reader loads past a slice's end apart
  // from them. The slices of one picture are all written before the worker
  // starts, so they need none between them.
  gap_before_unit(s, *s.nal.current);
  if (s.settings.input_options & input_option_keep_escaped) gap_before_unit(s, *s.nal.current_escaped);
  const int most = static_cast<int>(s.pool.created_count < max_workers ? s.pool.created_count : max_workers);
  // Workers are used in turn: the next unused one, then the oldest in flight.
  worker_thread* w = s.pool.in_flight_count < most ? &s.pool.workers[s.pool.in_flight_count] : s.pool.in_flight[0];
  semaphore_wait(&w->done, -1);
  scan_worker_structure(*w);
  w->finished = 0;
  int at = 0;
  while (at < s.pool.in_flight_count && s.pool.in_flight[at] != w) ++at;
  if (at < s.pool.in_flight_count) {
    for (int k = at; k + 1 < s.pool.in_flight_count; ++k) s.pool.in_flight[k] = s.pool.in_flight[k + 1];
    --s.pool.in_flight_count;
  }
  s.pool.in_flight[s.pool.in_flight_count++] = w;
  w->work_structure = &st;
  w->work_input = s.nal.current;
  w->work_failed = 0;
  w->scan_pending = 1;
  w->stores_read = stores_read_by(st);
  w->command = WORKER_RUN;
  semaphore_release(&w->start, nullptr);
  if (s.pool.in_flight_count < most) return;
  // All workers hold a picture: the oldest is finished before the host goes on.
  worker_thread& oldest = *s.pool.in_flight[0];
  wait_worker_done(oldest);
  scan_worker_structure(oldest);
}

void finish_workers_in_flight(decoder_state& s) {
  for (int i = 0; i < s.pool.in_flight_count; ++i) {
    worker_thread& w = *s.pool.in_flight[i];
    wait_worker_done(w);
    scan_worker_structure(w);
  }
}

// The slice distributions: what the host thread, the slice workers and the
// picture workers each do at the dispatch's fixed points.

namespace {

bool has_deferred_slices(const picture_structure& st) {
  const int n = structure_slices(st);
  for (int i = 0; i < n; ++i)
    if (st.slices[i] && st.slices[i]->deferred_deblock) return true;
  return false;
}

bool keeps_escaped_input(const decoder_state& s) { return (s.settings.input_options & input_option_keep_escaped) != 0; }

void nothing_started(decoder_state&, picture_object&) {}
void nothing_handed_over(sequence_context&) {}
void nothing_before_gap_fill(decoder_state&) {}
void nothing_held(decoder_state&) {}
int no_input_buffers_held(const decoder_state&) { return 0; }
bool reads_no_input_buffer(const decoder_state&, int) { return false; }

// The host thread: each slice is decoded as it is recorded; its unit stays
// only for the escaped copy's readers.

bool host_take_slice(decoder_state& s, slice_record& r, int index) {
  decode_slice_on_host(s.pool.own_worker, s.mem, s.settings.cpu_features, r, index);
  return keeps_escaped_input(s);
}

void host_finish_structure(decoder_state& s, picture_structure& st) {
  if (has_deferred_slices(st)) deblock_picture_deferred(st, s.settings.cpu_features);
}

void host_finish_stream(decoder_state& s, picture_structure* st) {
  if (st) host_finish_structure(s, *st);
}

constexpr slice_distribution host_thread_distribution{
    .take_slice = host_take_slice,
    .finish_structure = host_finish_structure,
    .finish_stream = host_finish_stream,
    .release_held_pictures = nothing_held,
    .picture_started = nothing_started,
    .picture_handed_over = nothing_handed_over,
    .before_gap_fill = nothing_before_gap_fill,
    .input_buffers_held = no_input_buffers_held,
    .reads_input_buffer = reads_no_input_buffer,
};

// Slice workers: each slice goes to a free worker as it is recorded; a
// structure is finished once every worker is idle, by the deferred pass over
// it (slices decoded side by side are deblocked there).

bool slice_workers_take_slice(decoder_state& s, slice_record& r, int index) {
  pad_unit_for_workers(s);
  semaphore_wait(&s.pool.free_workers, -1);
  // A worker releases the free-workers semaphore just before its done
  // semaphore: the poll finds it at once or after that short moment.
  const std::uint32_t n = s.pool.created_count;
  std::uint32_t i = 0;
  while (semaphore_wait(&s.pool.workers[i].done, 0) != wait_signalled) i = i + 1 < n ? i + 1 : 0;
  worker_thread& w = s.pool.workers[i];
  setup_slice_context(*w.context, r, index, THREADING_SLICES);
  w.work_structure = r.structure;
  w.command = WORKER_RUN;
  semaphore_release(&w.start, nullptr);
  return true;
}

// Removes the readers of the structure's slice records from the input buffers.
void unregister_slice_readers(decoder_state& s, picture_structure& st) {
  const int n = structure_slices(st);
  // Latest first: each is then found at the end of the lists.
  for (int i = n - 1; i >= 0; --i) {
    slice_record* r = st.slices[i];
    if (r == nullptr) continue;
    nalbuf_unregister_reader(*s.nal.current, &r->reader.at);
    if (keeps_escaped_input(s)) nalbuf_unregister_reader(*s.nal.current_escaped, &r->escaped.at);
  }
}

void slice_workers_finish_structure(decoder_state& s, picture_structure& st) {
  decoder_wait_workers_idle(s);
  deblock_picture_deferred(st, s.settings.cpu_features);
  unregister_slice_readers(s, st);
}

void slice_workers_finish_stream(decoder_state& s, picture_structure* st) {
  decoder_wait_workers_idle(s);
  if (st == nullptr) return;
  deblock_picture_deferred(*st, s.settings.cpu_features);
  picture_scan_completion(*st);
}

// What the end of the stream leaves behind for any workers: the delayed
// pictures move on, and no worker is in flight any more.
void workers_release_held(decoder_state& s) {
  for (sequence_context* c : s.pic.contexts)
    if (c) flush_picture_delays(*c, true);
  s.pool.in_flight_count = 0;
}

constexpr slice_distribution slice_worker_distribution{
    .take_slice = slice_workers_take_slice,
    .finish_structure = slice_workers_finish_structure,
    .finish_stream = slice_workers_finish_stream,
    .release_held_pictures = workers_release_held,
    .picture_started = nothing_started,
    .picture_handed_over = nothing_handed_over,
    .before_gap_fill = nothing_before_gap_fill,
    .input_buffers_held = no_input_buffers_held,
    .reads_input_buffer = reads_no_input_buffer,
};

// Picture workers: the slices are recorded while the picture arrives and the
// finished structure goes to the next worker in turn, which reads them from
// the input buffer the dispatch then leaves alone.

bool picture_workers_take_slice(decoder_state&, slice_record&, int) { return true; }

void picture_workers_finish_stream(decoder_state& s, picture_structure* st) {
  if (st) handoff_to_worker(s, *st);
  finish_workers_in_flight(s);
}

// The row-done events of a new picture are reset: its workers' readers wait
// on them.
void picture_workers_picture_started(decoder_state&, picture_object& p) {
  for (std::int32_t i = 0; i < 2 * p.row_count; ++i) event_reset(&p.row_events[i]);
}

void picture_workers_before_gap_fill(decoder_state& s) { finish_workers_in_flight(s); }

int picture_workers_input_buffers_held(const decoder_state& s) { return static_cast<int>(s.pool.created_count); }

bool picture_workers_read_input_buffer(const decoder_state& s, int index) {
  if (index < 0 || index >= input_buffers_per_set) return false;
  for (int i = 0; i < s.pool.in_flight_count; ++i)
    if (s.pool.in_flight[i]->work_input == &s.nal.buffers[index]) return true;
  return false;
}

constexpr slice_distribution picture_worker_distribution{
    .take_slice = picture_workers_take_slice,
    .finish_structure = handoff_to_worker,
    .finish_stream = picture_workers_finish_stream,
    .release_held_pictures = workers_release_held,
    .picture_started = picture_workers_picture_started,
    .picture_handed_over = dpb_rebase_counters,
    .before_gap_fill = picture_workers_before_gap_fill,
    .input_buffers_held = picture_workers_input_buffers_held,
    .reads_input_buffer = picture_workers_read_input_buffer,
};

}  // namespace

const slice_distribution& slice_distribution_in_use(const decoder_state& s) {
  switch (threading_in_use(s)) {
    case THREADING_SLICES: return slice_worker_distribution;
    case THREADING_PICTURES: return picture_worker_distribution;
    default: return host_thread_distribution;
  }
}

// The worker threads' routines: the start routine, the slice-thread loop, the
// picture-thread loop with the decoding of one picture structure, and the row
// events a finished structure sets.

namespace {

// Announces the worker ready and waits for its next command: true to run a
// work item, false to exit.
bool next_work_item(worker_thread& w) {
  for (;;) {
    semaphore_release(w.free_workers, nullptr);
    semaphore_release(&w.done, nullptr);
    semaphore_wait(&w.start, -1);
    if (w.command == WORKER_EXIT) return false;
    if (w.command == WORKER_RUN) return true;
  }
}

void set_events(os_handle* events, std::int32_t first, std::int32_t count) {
  if (events == nullptr) return;
  for (std::int32_t i = first; i < first + count; ++i) event_set(&events[i]);
}

// Whether every slice is recorded and starts past the one before: the order
// of the records is then the order of first macroblocks.
bool slices_ascending(const picture_structure& st, int n) {
  std::int64_t last = -1;
  for (int i = 0; i < n; ++i) {
    const slice_record* r = st.slices[i];
    if (r == nullptr || r->header.first_mb_in_slice <= last) return false;
    last = r->header.first_mb_in_slice;
  }
  return true;
}

}  // namespace

int next_slice_in_address_order(const picture_structure& st, int n, std::int64_t last) {
  int pick = -1;
  std::int64_t best = 0;
  for (int i = 0; i < n; ++i) {
    const slice_record* r = st.slices[i];
    if (r == nullptr) continue;
    const std::int64_t first = r->header.first_mb_in_slice;
    if (first > last && (pick < 0 || first <= best)) {
      pick = i;
      best = first;
    }
  }
  return pick;
}

std::uint32_t worker_thread_start(void* parameter) {
  auto& w = *static_cast<worker_thread*>(parameter);
  // Each worker runs its routine at a different stack depth, so that the hot
  // frames of the workers do not fall on the same cache sets.
  void* untouched = __builtin_alloca(static_cast<std::size_t>(w.index + 1) * static_cast<std::size_t>(w.stack_step));
  asm volatile("" : : "r"(untouched) : "memory");
  return w.routine(w);
}

std::uint32_t worker_loop_slices(worker_thread& w) {
  while (next_work_item(w)) {
    // The decoding is bounds-checked and throws nothing of its own; anything
    // thrown from below ends the slice, whose missing macroblocks the
    // completion scan then finds.
    try {
      decode_slice_macroblocks(*w.context);
    } catch (...) {
    }
  }
  return 0;
}

std::uint32_t worker_loop_pictures(worker_thread& w) {
  while (next_work_item(w)) decode_picture_work(w);
  return 0;
}

void decode_picture_work(worker_thread& w) {
  picture_structure& st = *w.work_structure;
  w.work_failed = 0;
  try {
    const int n = structure_slices(st);
    // Rows of a structure whose filtering waits for the pass over the whole
    // structure are final only after it: they are all signalled at the end.
    const bool deferred = has_deferred_slices(st);
    // The search for the next slice looks at every slice: it is needed only
    // when the slices came out of order.
    const bool ascending = slices_ascending(st, n);
    std::int64_t last = -1;
    w.context->decoded_prefix = 0;
    for (int k = 0; k < n; ++k) {
      const int i = ascending ? k : next_slice_in_address_order(st, n, last);
      if (i < 0) break;
      slice_record& r = *st.slices[i];
      setup_slice_context(*w.context, r, i, THREADING_PICTURES);
      if (deferred) {
        slice_picture& sp = w.context->pic;
        sp.row_done_events = sp.paired_row_events = sp.opposite_row_events = nullptr;
      }
      decode_slice_macroblocks(*w.context);
      last = r.header.first_mb_in_slice;
    }
    if (deferred) deblock_picture_deferred(st, w.core->settings.cpu_features);
  } catch (...) {
    w.work_failed = 1;
  }
  signal_structure_rows(st);
}

void signal_structure_rows(picture_structure& st) {
  set_events(st.row_done_events, 0, st.height_mbs);
  picture_object& p = *st.picture;
  const std::int32_t h = p.row_count;
  if (p.row_events == nullptr || h <= 0) return;
  if (!st.field) {
    // The frame's rows make the rows of both its fields.
    set_events(p.row_events, h, h);
    return;
  }
  if (st.first_field) return;
  // A second field completes the frame rows together with the first field's
  // rows, which another worker may still be decoding.
  os_handle* first = p.structure[st.bottom ? STRUCTURE_TOP : STRUCTURE_BOTTOM].row_done_events;
  for (std::int32_t j = 0; j < st.height_mbs && 2 * j + 1 < h; ++j) {
    if (first) event_wait(&first[j], -1);
    event_set(&p.row_events[2 * j]);
    event_set(&p.row_events[2 * j + 1]);
  }
}

}  // namespace vl
