// Strip workers: large progressive conversions to RGB and "v210" are split into
// horizontal strips of a multiple of 4 rows, converted at once by up to 64
// worker threads while the calling thread converts the rows left below them.
//
// A worker is created on the first split that needs it and then blocks on its
// `go` semaphore between conversions; `idle` is 1 while it waits for work. Every
// creation is checked: when a worker's semaphores, thread or scratch cannot be
// made, nothing is dispatched and the caller converts on its own thread.
#pragma once

#include <cstddef>
#include <cstdint>

#include "colour/colour_formats.h"
#include "colour/conversion_params.h"
#include "platform/aligned_alloc.h"
#include "platform/os_wrappers.h"

namespace vl::detail {

inline constexpr int cc_max_workers = 64;

struct conversion_worker;
using cc_worker_loop_fn = std::uint32_t (*)(conversion_worker* w);

// What the dispatcher tells a worker when it releases `go`.
enum cc_worker_command : std::uint32_t { CC_COMMAND_RUN = 0, CC_COMMAND_END = 1 };

struct conversion_worker {
  os_handle go;    // released by the dispatcher to start one command
  os_handle idle;  // released by the worker whenever it is ready
  os_handle thread;
  std::uint32_t thread_id;
  cc_worker_command command;  // run `driver` on `params`, or end the thread
  std::uint32_t stack_index;
  cc_worker_loop_fn loop;          // non-null: thread and semaphores exist
  std::size_t scratch_capacity;    // bytes of `scratch` (0: none)
  std::uint8_t* scratch;
  picture_driver driver;
  conversion_params params;
};

// The split of a picture: `count` strips of `rows` rows, `remainder` rows left
// to the calling thread.
struct cc_strip_layout {
  int count;
  int rows;
  int remainder;
};

cc_strip_layout cc_strip_layout_for(int height, int thread_count);

// A picture is split only when it is larger than this both ways.
inline constexpr int cc_strip_min_size = 512;

// True when the conversion is split: no CC_FLAG_NO_THREADS, more than one
// thread, height above cc_strip_min_size and a multiple of 4, width above it,
// mode 0, and an RGB or "v210" destination.
[[nodiscard]] bool cc_strip_split_applies(format_index dst_index, cc_mode mode, int width, int height,
                                          std::uint32_t flags, int thread_count);

// Moves a record `rows` source and destination rows down (chroma rows by half
// as many for a 4:2:0 source).
void cc_advance_rows(conversion_params* p, int rows, cc_source_kind kind);

// Runs `driver` over the picture of `whole` in strips. Answers false, having
// dispatched nothing, when a worker could not be made ready; the caller then
// converts on its own thread.
[[nodiscard]] bool cc_run_strips(conversion_worker* workers, int thread_count, host_alloc_fn alloc_fn,
                                 host_free_fn free_fn, picture_driver driver, cc_source_kind kind,
                                 std::size_t scratch_pitch, const conversion_params& whole);

// The operating-system services the workers use; tests replace them to make
// creations fail. Single-threaded set-up only.
struct cc_worker_services {
  int (*semaphore_create)(os_handle* handle, std::int32_t initial_count, std::int32_t maximum_count);
  int (*thread_create)(os_handle* handle, thread_routine routine, void* parameter, std::uint32_t* thread_id);
};
const cc_worker_services& cc_native_worker_services();
// Null puts the native services back.
void cc_set_worker_services(const cc_worker_services* services);

// Ends every worker thread and releases the workers' scratch.
void cc_end_workers(conversion_worker* workers, host_free_fn free_fn);

std::uint32_t cc_worker_loop(conversion_worker* w);
std::uint32_t cc_worker_thread_start(void* worker);

}  // namespace vl::detail
