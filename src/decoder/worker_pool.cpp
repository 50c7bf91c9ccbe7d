// The life of the worker array: creation with the settings in force (falling
// back to fewer workers, or none, when a context, semaphore or thread cannot
// be made), the idle wait, and the end of every worker, at a reset or when the
// settings change at a picture boundary.
#include <cstring>

#include "decoder/decoder_core.h"
#include "decoder/pending_parts.h"
#include "slice/picture_object.h"
#include "decoder/sequence_context.h"
#include "decoder/worker_threads.h"
#include "macroblock/slice_worker.h"

namespace vl {

namespace detail {

worker_os_calls& worker_os() {
  static worker_os_calls calls{semaphore_create, thread_create};
  return calls;
}

}  // namespace detail

namespace {

inline constexpr std::int32_t worker_stack_step = 4096;
inline constexpr std::size_t worker_array_alignment = 16;

struct worker_settings {
  std::int32_t mode;
  std::uint32_t count;
};

worker_settings requested_settings(const decoder_state& s) {
  const std::int32_t m = s.threading_mode;
  const std::int32_t mode = m == THREADING_SLICES || m == THREADING_PICTURES ? m : THREADING_NONE;
  const std::uint32_t n = s.worker_count == 0 ? 1 : s.worker_count > max_workers ? max_workers : s.worker_count;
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
  const detail::worker_os_calls& os = detail::worker_os();
  w.free_workers = &s.free_workers;
  w.index = index;
  w.count = count;
  w.stack_step = worker_stack_step;
  w.mode = mode;
  w.routine = mode == THREADING_SLICES ? worker_loop_slices : worker_loop_pictures;
  w.core = &s;
  w.context = slice_worker_create(s.mem, s.cpu_features);
  bool made = w.context != nullptr && os.semaphore_create(&w.done, 0, 1) == 0 && os.semaphore_create(&w.start, 0, 1) == 0;
  if (made) {
    os.thread_create(&w.thread, worker_thread_start, &w, &w.thread_id);
    made = w.thread != nullptr;
  }
  if (!made) free_worker_parts(s, w);
  return made;
}

// Ends the first `count` workers: each finishes its work item, is told to
// exit, and is joined.
void end_workers(decoder_state& s, std::uint32_t count) {
  for (std::uint32_t i = 0; i < count; ++i) {
    worker_thread& w = s.workers[i];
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
  if (detail::worker_os().semaphore_create(&s.free_workers, 0, static_cast<std::int32_t>(max_workers)) != 0) {
    s.mem.free(s.mem.owner, array);
    return;
  }
  s.workers = array;
  std::uint32_t started = 0;
  while (started < count && start_worker(s, array[started], static_cast<int>(started), static_cast<int>(count), mode))
    ++started;
  if (started == 0) {
    semaphore_close(&s.free_workers);
    s.mem.free(s.mem.owner, array);
    s.workers = nullptr;
    return;
  }
  s.workers_created_mode = mode;
  s.workers_created_count = started;
}

// Pictures held back for the picture workers move on: those waiting for
// display to the display queue, those waiting for release are released.
void flush_picture_delays(sequence_context& c) {
  while (!c.display_delay.empty()) {
    picture_object* p = c.display_delay.item[0];
    c.display_delay.remove_at(0);
    if (!c.display_queue.push(p)) picture_release(p);
  }
  for (int i = 0; i < c.release_delay.count; ++i) picture_release(c.release_delay.item[i]);
  c.release_delay.count = 0;
}

// Finishes every work item and ends the workers; the pictures they held are
// scanned and the picture-thread delays are emptied.
void retire_workers(decoder_state& s) {
  if (s.workers == nullptr) return;
  if (s.workers_created_mode == THREADING_PICTURES) {
    finish_workers_in_flight(s);
    for (sequence_context* c : s.contexts)
      if (c) flush_picture_delays(*c);
  }
  workers_stop(s);
}

// Pictures decoded without picture workers never had their row events set:
// once picture workers may wait on them as references, every decoded picture
// is complete, all its rows done.
void mark_decoded_rows_done(decoder_state& s) {
  for (sequence_context* c : s.contexts) {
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
  if (s.workers_applied && s.workers_applied_mode == want.mode && s.workers_applied_count == want.count) return;
  retire_workers(s);
  if (want.mode != THREADING_NONE) make_workers(s, want.mode, want.count);
  if (threading_in_use(s) == THREADING_PICTURES) mark_decoded_rows_done(s);
  s.workers_applied = 1;
  s.workers_applied_mode = want.mode;
  s.workers_applied_count = want.count;
  sequence_context* c = s.current_context;
  if (c == nullptr) return;
  c->picture_threads = threading_in_use(s) == THREADING_PICTURES ? 1 : 0;
  c->worker_count = s.workers ? s.workers_created_count : 0;
  if (s.active_sps) setup_picture_pool(s, *c);
}

int decoder_uses_workers(decoder_core* core) {
  lock_guard hold(core->lock);
  return core->state.workers != nullptr ? 1 : 0;
}

int create_workers(decoder_state& s) {
  // Settings change only where no picture is open; between pictures the
  // dispatch applies them (workers_apply_settings).
  if (s.current_picture == nullptr && s.current_structure == nullptr) workers_apply_settings(s);
  return 1;
}

void workers_stop(decoder_state& s) {
  if (s.workers) {
    end_workers(s, s.workers_created_count);
    s.mem.free(s.mem.owner, s.workers);
    s.workers = nullptr;
  }
  if (s.free_workers) semaphore_close(&s.free_workers);
  s.workers_created_mode = THREADING_NONE;
  s.workers_created_count = 0;
  s.in_flight_count = 0;
  for (worker_thread*& w : s.in_flight) w = nullptr;
}

void workers_wait_for_picture(decoder_state& s, const picture_object& p) {
  if (s.workers == nullptr) return;
  if (s.workers_created_mode != THREADING_PICTURES) {
    workers_wait_idle(s);
    return;
  }
  for (int i = 0; i < s.in_flight_count; ++i) {
    worker_thread& w = *s.in_flight[i];
    if (w.work_structure == nullptr || w.work_structure->picture != &p) continue;
    semaphore_wait(&w.done, -1);
    semaphore_release(&w.done, nullptr);
    w.finished = 1;
  }
}

void workers_wait_idle(decoder_state& s) {
  for (std::uint32_t i = 0; i < s.workers_created_count; ++i) {
    semaphore_wait(&s.workers[i].done, -1);
    semaphore_release(&s.workers[i].done, nullptr);
    s.workers[i].finished = 1;
  }
  // Every picture in flight is finished: its completion scan can run now, in
  // the order of the hand-offs.
  for (int i = 0; i < s.in_flight_count; ++i) scan_worker_structure(*s.in_flight[i]);
}

}  // namespace vl
