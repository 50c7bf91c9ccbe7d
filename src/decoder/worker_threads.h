// Worker threads of the decoder core, and the one seam through which the
// picture dispatch hands a picture's slices to whoever decodes them
// (slice_distribution). THREADING_SLICES: workers decode different slices of
// the current picture at the same time; THREADING_PICTURES: each worker
// decodes a whole picture structure, several pictures at once, waiting on the
// row-done events of the references it reads; without workers the host thread
// decodes each slice as it is recorded.
//
// Hand-shake per worker: the worker releases the shared free-workers semaphore
// and its own done semaphore, then waits on its start semaphore and runs its
// command. The host claims a worker by taking its done semaphore, fills its
// work item and releases its start semaphore; taking the done semaphore and
// giving it back at once waits until the worker has finished its item.
//
// Threading: everything here but the thread routines runs on the host thread
// under the decoder core's lock. Workers never take that lock: they read only
// their work item (the slice records and the structure, complete before the
// start release) and meet each other through the pictures' row locks and
// row-done events.
#pragma once

#include <cstdint>

#include "decoder/dpb.h"
#include "platform/os_wrappers.h"

namespace vl {

struct decoder_state;
struct nal_buffer;
struct picture_object;
struct picture_structure;
struct sequence_context;
struct slice_record;
struct slice_worker;

// How the slices of a picture reach the macroblock loop: one table for each
// threading mode in use (the host thread, slice workers, picture workers).
// The picture dispatch calls it at its fixed points and never asks which mode
// runs; the picture-worker entries keep the pictures, input buffers and
// counters that workers still read from moving under them.
struct slice_distribution {
  // Slice `index` of its structure has just been recorded: it is decoded at
  // once (host thread), handed to a free slice worker, or left for the
  // picture's worker. Answers true when the unit's bytes are read later and
  // stay in the input buffer, false when the unit may be discarded.
  bool (*take_slice)(decoder_state& s, slice_record& r, int index);
  // The open structure has all its slices (a picture boundary): afterwards
  // they are decoded and deblocked, or its picture worker has them.
  void (*finish_structure)(decoder_state& s, picture_structure& st);
  // End of stream: the open structure (null when there is none) and every
  // structure a worker still holds are decoded, deblocked and scanned.
  void (*finish_stream)(decoder_state& s, picture_structure* st);
  // End of stream, once the remaining pictures are queued for display: the
  // pictures held back for the workers move on.
  void (*release_held_pictures)(decoder_state& s);
  // A picture has started in store `p`.
  void (*picture_started)(decoder_state& s, picture_object& p);
  // The picture under way went to the completed queue of `c`.
  void (*picture_handed_over)(sequence_context& c);
  // A frame_num gap is about to be filled with inferred frames, which reuse
  // stores that left the DPB at once.
  void (*before_gap_fill)(decoder_state& s);
  // Input buffers that the slices of finished pictures still occupy while
  // later pictures arrive (0: a finished structure's slices are read no
  // more), and whether buffer `index` is one of them.
  int (*input_buffers_held)(const decoder_state& s);
  bool (*reads_input_buffer)(const decoder_state& s, int index);
};

// The table of the threading mode in use (threading_in_use): the mode the
// worker array was created with, or the host thread's without workers.
const slice_distribution& slice_distribution_in_use(const decoder_state& s);

inline constexpr std::int32_t WORKER_RUN = 0;
inline constexpr std::int32_t WORKER_EXIT = 1;

// The thread part of a worker. An array of them lives in one zeroed block
// (16-byte aligned) for as long as the workers run; the decoding context is a
// slice_worker of its own.
struct alignas(16) worker_thread {
  os_handle* free_workers;  // the core's, shared by all workers
  os_handle start;          // host to worker, maximum 1
  os_handle done;           // worker to host, maximum 1
  os_handle thread;
  std::uint32_t thread_id;
  std::int32_t command;  // WORKER_RUN or WORKER_EXIT; written before the start release
  std::int32_t index;    // 0 .. count - 1
  std::int32_t count;
  std::int32_t stack_step;  // bytes of stack left untouched per index step
  std::int32_t mode;        // THREADING_SLICES or THREADING_PICTURES
  std::uint32_t (*routine)(worker_thread& w);
  // The core: picture workers pass it to the deferred deblocking pass, which
  // reads only its processor features (fixed while workers run).
  decoder_state* core;
  slice_worker* context;
  // The structure being decoded (slice threads: the structure of the current
  // slice; picture threads: the whole work item) and, for picture threads,
  // the input buffer that holds its slice data.
  picture_structure* work_structure;
  const nal_buffer* work_input;
  // Picture threads. Written by the worker before it releases its done
  // semaphore: the structure may show errors beyond what its slices report.
  std::int32_t work_failed;
  // Host only: the completion scan of `work_structure` is still to be run;
  // the worker was seen done since its hand-off; the pool stores the work
  // item reads (bit i: store i; its own picture and every reference of its
  // slices).
  std::int32_t scan_pending;
  std::int32_t finished;
  std::uint64_t stores_read;
};

// Ends and joins every worker of the array (its created count and mode), frees
// it and the free-workers semaphore; the count of workers in flight becomes 0.
void workers_stop(decoder_state& s);
// Waits until every worker of the array has finished its work item; picture
// workers' structures get their completion scans.
void workers_wait_idle(decoder_state& s);
// Called by every activation: while no picture is open, makes the workers
// answer the current threading settings (workers_apply_settings).
void create_workers(decoder_state& s);
// Before the host changes the buffers of picture `p` (the picture being
// decoded): waits for every worker that may read them, that is every slice
// worker, or the picture worker that holds a field of `p`.
void workers_wait_for_picture(decoder_state& s, const picture_object& p);
// The gate of the picture-thread delays (dpb.h): a picture leaves the display
// delay once it and every picture handed off before it are decoded (and
// scanned), the release delay once no worker in flight decodes it or reads it
// as a reference; the wait is for the oldest worker in flight still busy.
delay_gate workers_delay_gate(decoder_state& s);
// Picture-thread mode: hands the finished structure to the next worker in
// turn; when every worker holds a picture, waits for the oldest.
void handoff_to_worker(decoder_state& s, picture_structure& st);
// Picture-thread mode: waits for every worker in flight and runs the
// completion scan of the structure it held.
void finish_workers_in_flight(decoder_state& s);
// Whether no worker decodes picture `p` any more: every picture worker in
// flight that holds a structure of it has finished (seen without waiting).
// Slice workers are done with a picture once it is no longer the one under
// way (its structures finish only after every slice), which the caller checks.
bool workers_done_with_picture(decoder_state& s, const picture_object& p);

// Applies the threading mode and worker count set on the core when they differ
// from those the workers answer to: the old workers finish and are joined
// (picture threads: every picture in flight is finished and scanned, and the
// pictures held back for them move on), new ones are made, and the sequence
// context and its picture pool follow. Called where no picture is open or
// between two pictures. Creation failures fall back to fewer workers, or to
// none.
void workers_apply_settings(decoder_state& s);

// The decoding of one picture-thread work item on `w` (also used by tests on
// the calling thread): the structure's slices in increasing first_mb_in_slice
// (among equal ones the one recorded last), the deferred pass when a slice asks
// for it, then every row event of the structure.
void decode_picture_work(worker_thread& w);

// The thread routines: the start routine (parameter: the worker_thread), and
// the loops of the two modes; each answers 0 when told to exit.
std::uint32_t worker_thread_start(void* parameter);
std::uint32_t worker_loop_slices(worker_thread& w);
std::uint32_t worker_loop_pictures(worker_thread& w);

// Host, after the worker's done semaphore was taken: runs the completion scan
// of its picture structure once (marking it suspect first when the worker
// reported a failure).
void scan_worker_structure(worker_thread& w);

// The order in which a picture worker decodes the slices of `st`: the index
// (below n) of the slice with the smallest first_mb_in_slice above `last`, the
// last recorded among equal ones, or -1 when none is left.
int next_slice_in_address_order(const picture_structure& st, int n, std::int64_t last);

// Sets every row-done event that the finished structure `st` completes: its
// own, a frame's field rows, and a second field's frame rows (each after the
// first field's row).
void signal_structure_rows(picture_structure& st);

}  // namespace vl
