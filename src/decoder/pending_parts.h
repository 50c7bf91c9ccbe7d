// Entry points of the decoder that later work fills in. The decoder core calls
// them at the places the decoding flow needs them; pending_parts.cpp holds
// their present forms, each of which does only what is true while the part
// behind it does not exist yet (no worker ever exists, no macroblock is
// decoded). Whoever builds a part moves its entry out of pending_parts.cpp
// into the part's own file.
#pragma once

#include <cstdint>

#include "decoder/decoder_core.h"
#include "decoder/dpb.h"
#include "slice/picture_object.h"

namespace vl {

struct slice_record;

// NAL unit dispatch, picture-management side (nal_dispatch.cpp).
// `decode_nal_unit` (nal_unit_decode.cpp) reads each unit's header and parses
// parameter sets and SEI; it hands these on:
// - `decode_slice_unit`: a type 1 or 5 unit, its header in `s.nal_header`, the
//   core reader just behind it: slice header (with the activation between its
//   passes; activation refuses a set that fails `pps_slice_groups_fit`),
//   picture boundaries and the slice tail. Ends the unit itself
//   (discarded, kept, or left in the buffer while a picture start is postponed
//   or the rest of the slice is arriving) and answers as `decode_nal_unit`.
// - `decode_picture_boundary`: a postponed picture start, the rest of an
//   early-started slice, or the non-VCL-start hint with a picture open.
int decode_slice_unit(decoder_state& s);
int decode_picture_boundary(decoder_state& s);

// NAL unit input (nal_splitter.cpp) and the front end of the dispatch
// (nal_unit_decode.cpp): answers 1, 0 only when a slice record cannot be
// allocated.
int nal_split_push(decoder_state& s, const std::uint8_t* bytes, std::uint32_t length, std::uint32_t* consumed);
int decode_nal_unit(decoder_state& s);

// End of stream (nal_dispatch.cpp): finishes the last picture and outputs the
// pictures left (flag 1: every picture is also unmarked, and the recovery
// state is cleared).
void decoder_end_of_stream(decoder_state& s, int flag);

// Picture events and queries for the core (picture_events.cpp): takes the next
// picture event from the current sequence context's queues (completed,
// started, display), sets `next_output_picture` and answers its CORE_STATUS_*
// bit, or 0.
std::uint32_t decoder_take_picture_event(decoder_state& s);

// DPB size of a sequence parameter set in frames (dpb.cpp).
std::int32_t compute_dpb_size(const seq_parameter_set& sps);

// Fills reference entries from the current sequence context's DPB; answers how
// many were written (at most 16).
int decoder_reference_info(decoder_state& s, reference_info_entry* entries);

// Copies the decode-order output setting into every sequence context.
void sequence_contexts_set_decode_order_output(decoder_state& s, std::int32_t value);

// Releases every sequence context with its picture stores and frees it.
void sequence_contexts_release(decoder_state& s);

// Slice recording (slice_recording.cpp).
// The slice tail: records the slice that the dispatch placed in the open
// structure `s.current_structure` (the core reader just behind its header),
// builds its reference lists and distributes it. Answers 1 when the unit's bytes
// are to be kept (slices read later), 0 when they are to be discarded, and -1
// when no slice record can be allocated (the unit is then neither kept nor
// discarded).
int record_and_distribute_slice(decoder_state& s);

// Removes the readers of the structure's slice records from the input buffers.
void unregister_slice_readers(decoder_state& s, picture_structure& st);

// --- Worker threads (worker_pool.cpp, worker_handoff.cpp; worker_threads.h). ---

// Ends and joins every worker of the array (its created count and mode), frees
// it and the free-workers semaphore; the count of workers in flight becomes 0.
void workers_stop(decoder_state& s);
// Waits until every worker of the array has finished its work item; picture
// workers' structures get their completion scans.
void workers_wait_idle(decoder_state& s);
// Called by every activation: while no picture is open, makes the workers
// answer the current threading settings (workers_apply_settings). Answers 1.
int create_workers(decoder_state& s);
// Before the host changes the buffers of picture `p` (the picture being
// decoded): waits for every worker that may read them, that is every slice
// worker, or the picture worker that holds a field of `p`.
void workers_wait_for_picture(decoder_state& s, const picture_object& p);
// The gate of the picture-thread delays (dpb.h): a picture leaves the display
// delay once it and every picture handed off before it are decoded (and
// scanned), the release delay once no worker in flight decodes it or reads it
// as a reference; the wait is for the oldest worker in flight still busy.
delay_gate workers_delay_gate(decoder_state& s);
// Slice-thread mode: hands the recorded slice to a free worker (after the
// per-slice set-up on its context).
void distribute_slice_to_worker(decoder_state& s, slice_record& r, int index);
// Picture-thread mode: hands the finished structure to the next worker in
// turn; when every worker holds a picture, waits for the oldest.
void handoff_to_worker(decoder_state& s, picture_structure& st);
// Picture-thread mode: waits for every worker in flight and runs the
// completion scan of the structure it held.
void finish_workers_in_flight(decoder_state& s);
// Picture-thread mode: whether a worker in flight still reads input buffer
// `index`.
int worker_reads_input_buffer(const decoder_state& s, int index);

// --- Pending: per-slice set-up, macroblock loop, deblocking, export. ---

// Selects the structure's scaling lists from its PPS copy and the SPS.
// Present form: nothing.
void select_structure_scaling_lists(decoder_state& s, picture_structure& st);

}  // namespace vl
