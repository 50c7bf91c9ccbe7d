/*
 * Converts a picture in horizontal strips on a pool of threads that are made on first use and kept
 * between calls. The dispatcher readies all the workers it needs, then takes each one's `idle`,
 * fills in its record and releases `go`; the worker runs the driver and releases `idle` again.
 * Holding `idle` is what entitles the dispatcher to write the record, and shutdown follows the
 * same exchange.
 */
#include "colour/cc_workers.h"

#include <xmmintrin.h>

#include <cstring>

#include "colour/colour_formats.h"

namespace vl::detail {

namespace {

constexpr cc_worker_services native_services{semaphore_create, thread_create};
const cc_worker_services* services = &native_services;

void close_worker_handles(conversion_worker* w) {
  if (w->idle) semaphore_close(&w->idle);
  if (w->go) semaphore_close(&w->go);
  w->loop = nullptr;
}

// Creates the semaphores and the thread of an absent worker.
[[nodiscard]] bool make_worker(conversion_worker* w) {
  if (w->loop) return true;
  if (services->semaphore_create(&w->idle, 0, 1) != 0 || services->semaphore_create(&w->go, 0, 1) != 0) {
    close_worker_handles(w);
    return false;
  }
  // Set before the thread exists, because the start routine calls through `loop` at once.
  w->loop = cc_worker_loop;
  services->thread_create(&w->thread, cc_worker_thread_start, w, &w->thread_id);
  if (!w->thread) {
    close_worker_handles(w);
    return false;
  }
  return true;
}

[[nodiscard]] bool ensure_scratch(conversion_worker* w, host_alloc_fn alloc_fn, host_free_fn free_fn,
                                  std::size_t bytes) {
  if (w->scratch && w->scratch_capacity >= bytes) return true;
  host_aligned_free(free_fn, w->scratch);
  // Cleared first, so a failed allocation does not leave the old size on record.
  w->scratch_capacity = 0;
  w->scratch = static_cast<std::uint8_t*>(host_aligned_alloc(alloc_fn, bytes, 16));
  if (!w->scratch) return false;
  w->scratch_capacity = bytes;
  return true;
}

// The worker's scratch rows: the narrow rows and all wide rows but the last
// in its own buffer; the last wide row stays the caller's (no strip driver
// uses it).
void point_worker_scratch(conversion_params* p, std::uint8_t* scratch, std::size_t pitch) {
  for (int k = 0; k < cc_scratch_narrow_rows; ++k) p->scratch_row[k] = scratch + cc_narrow_row_offset(k, pitch);
  for (int k = 0; k < cc_scratch_wide_rows_worker; ++k)
    p->scratch_wide_row[k] = scratch + cc_wide_row_offset(k, pitch);
}

}  // namespace

const cc_worker_services& cc_native_worker_services() { return native_services; }

void cc_set_worker_services(const cc_worker_services* s) { services = s ? s : &native_services; }

// Needs at least 4 rows and one thread, or `count` is 0 and the division fails. For 1080 rows and
// 16 threads, `count` is 16, 1080 / 16 = 67 rounds down to 64 rows, and 1080 - 16 * 64 leaves 56.
cc_strip_layout cc_strip_layout_for(int height, int thread_count) {
  const int count = height / 4 < thread_count ? height / 4 : thread_count;
  const int rows = (height / count) & ~3;
  return {count, rows, height - count * rows};
}

bool cc_strip_split_applies(format_index dst_index, cc_mode mode, int width, int height, std::uint32_t flags,
                            int thread_count) {
  // The range test relies on the RGB classes 9 to 14 being consecutive.
  const bool rgb_or_v210 = (dst_index >= fmt_bgra && dst_index <= fmt_r555) || dst_index == fmt_v210 ||
                           dst_index == fmt_r24c;
  return !(flags & CC_FLAG_NO_THREADS) && thread_count > 1 && height > cc_strip_min_size && height % 4 == 0 &&
         width > cc_strip_min_size && mode == CC_MODE_PROGRESSIVE && rgb_or_v210;
}

// Moves destination plane 0 alone, which suffices for the single-plane RGB and "v210" layouts.
// Strips are multiples of 4 rows, so the halving is exact: 64 luma rows pass 32 chroma rows.
void cc_advance_rows(conversion_params* p, int rows, cc_source_kind kind) {
  const std::ptrdiff_t chroma_rows = kind == CC_SOURCE_420 ? rows / 2 : rows;
  p->src_y += static_cast<std::ptrdiff_t>(rows) * p->src_stride_y;
  p->src_u += chroma_rows * p->src_stride_u;
  p->src_v += chroma_rows * p->src_stride_v;
  p->dst_plane[0] += static_cast<std::ptrdiff_t>(rows) * p->dst_stride[0];
}

bool cc_run_strips(conversion_worker* workers, int thread_count, host_alloc_fn alloc_fn, host_free_fn free_fn,
                   picture_driver driver, cc_source_kind kind, std::size_t scratch_pitch,
                   const conversion_params& whole) {
  const cc_strip_layout layout = cc_strip_layout_for(whole.height, thread_count);
  const std::size_t scratch_bytes = cc_scratch_rows_worker * scratch_pitch;
  // Everything a strip needs is made before the first strip starts.
  for (int i = 0; i < layout.count; ++i)
    if (!make_worker(&workers[i]) || !ensure_scratch(&workers[i], alloc_fn, free_fn, scratch_bytes)) return false;

  conversion_params strip = whole;
  strip.height = layout.rows;
  for (int i = 0; i < layout.count; ++i) {
    conversion_worker* w = &workers[i];
    semaphore_wait(&w->idle, -1);
    w->driver = driver;
    w->params = strip;
    // Replaces the caller's scratch pointers copied from `strip`, so that strips running at once
    // do not share these rows.
    point_worker_scratch(&w->params, w->scratch, scratch_pitch);
    w->command = CC_COMMAND_RUN;
    semaphore_release(&w->go, nullptr);
    // Skipped when no rows follow, so the pointers are not moved past the picture.
    if (i + 1 < layout.count || layout.remainder) cc_advance_rows(&strip, layout.rows, kind);
  }
  if (layout.remainder) {
    strip.height = layout.remainder;
    driver(&strip);
  }
  for (int i = 0; i < layout.count; ++i) {
    // Waits for the strip to finish, then puts the count back: the next dispatch or cc_end_workers
    // takes `idle` first and would block without it.
    semaphore_wait(&workers[i].idle, -1);
    semaphore_release(&workers[i].idle, nullptr);
  }
  return true;
}

void cc_end_workers(conversion_worker* workers, host_free_fn free_fn) {
  for (int i = 0; i < cc_max_workers; ++i) {
    conversion_worker* w = &workers[i];
    if (w->loop) {
      // A worker still busy with a strip finishes it before its command is overwritten.
      semaphore_wait(&w->idle, -1);
      w->command = CC_COMMAND_END;
      semaphore_release(&w->go, nullptr);
      thread_join(&w->thread, -1);
      thread_close(&w->thread);
      close_worker_handles(w);
    }
    host_aligned_free(free_fn, w->scratch);
    w->scratch = nullptr;
    w->scratch_capacity = 0;
  }
}

std::uint32_t cc_worker_loop(conversion_worker* w) {
  for (;;) {
    // The first pass announces a new worker, whose `idle` was created at 0.
    semaphore_release(&w->idle, nullptr);
    semaphore_wait(&w->go, -1);
    if (w->command == CC_COMMAND_RUN) {
      w->driver(&w->params);
      _mm_sfence();  // the strip's non-temporal stores are complete before `idle`
    } else if (w->command == CC_COMMAND_END) {
      return 0;
    }
  }
}

std::uint32_t cc_worker_thread_start(void* worker) {
  auto* w = static_cast<conversion_worker*>(worker);
  return w->loop(w);
}

}  // namespace vl::detail
