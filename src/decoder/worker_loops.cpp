// The worker threads' routines: the start routine, the slice-thread loop, the
// picture-thread loop with the decoding of one picture structure, and the row
// events a finished structure sets.
#include <cstddef>

#include "decoder/decoder_core.h"
#include "decoder/pending_parts.h"
#include "slice/deblock_pass.h"
#include "slice/picture_object.h"
#include "slice/slice_decode_host.h"
#include "slice/slice_record.h"
#include "decoder/worker_threads.h"
#include "macroblock/slice_decode.h"
#include "macroblock/slice_worker.h"

namespace vl {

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

bool any_slice_deferred(const picture_structure& st, int n) {
  for (int i = 0; i < n; ++i)
    if (st.slices[i] && st.slices[i]->deferred_deblock) return true;
  return false;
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
    const bool deferred = any_slice_deferred(st, n);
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
    if (deferred) deblock_picture_deferred(st, w.core->cpu_features);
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
