// Entry points of the decoder that later work fills in. The decoder core calls
// them at the places the decoding flow needs them; pending_parts.cpp holds
// their present forms, each of which does only what is true while the part
// behind it does not exist yet (no NAL unit is ever split, no picture, sequence
// context or worker ever exists). Whoever builds a part moves its entry out of
// pending_parts.cpp into the part's own file.
#pragma once

#include <cstdint>

#include "decoder/decoder_core.h"

namespace vl {

// NAL unit dispatch, picture-management side. `decode_nal_unit`
// (nal_unit_decode.cpp) reads each unit's header and parses parameter sets and
// SEI; it hands these on:
// - `decode_slice_unit`: a type 1 or 5 unit, its header in `s.nal_header`, the
//   core reader just behind it. Slice header (`parse_slice_header`, which
//   commits into `s.header` only on success, with the activation between its
//   passes; activation refuses a set that fails `pps_slice_groups_fit`),
//   picture boundaries and the slice tail. A unit dropped while the main
//   buffer's slice-start hint is set goes through `nal_unit_discard`, which
//   skips the rest of it up to the next start code.
//   Ends the unit itself (`nal_unit_discard` and `nal_unit_finish`, or keeps
//   it) and answers as `decode_nal_unit` does. Present form: the unit is
//   discarded.
// - `decode_picture_boundary`: a postponed picture start, the rest of an
//   early-started slice, or the non-VCL-start hint with a picture open. Present
//   form: none of these can happen without picture management; the unit is
//   discarded.
int decode_slice_unit(decoder_state& s);
int decode_picture_boundary(decoder_state& s);

// NAL unit input (nal_splitter.cpp) and the front end of the dispatch
// (nal_unit_decode.cpp): answers 1, 0 only when a slice record cannot be
// allocated.
int nal_split_push(decoder_state& s, const std::uint8_t* bytes, std::uint32_t length, std::uint32_t* consumed);
int decode_nal_unit(decoder_state& s);

// End of stream: finishes the last picture and outputs the pictures left
// (flag 1: every picture, and the recovery state is cleared). Present form: no
// picture exists.
void decoder_end_of_stream(decoder_state& s, int flag);

// Picture objects: references and queries by number (1 answered, 0 refused;
// the answer pointer receives one 32-bit word unless the query says otherwise).
void picture_add_ref(picture_object* picture);
void picture_release(picture_object* picture);
int picture_query(picture_object* picture, std::int32_t query, void* answer, void* extra);

// Takes the next picture event from the current sequence context's queues
// (completed, started, display), sets `next_output_picture` and answers its
// CORE_STATUS_* bit, or 0.
std::uint32_t decoder_take_picture_event(decoder_state& s);

// DPB size of a sequence parameter set (frames), or -1 when unknown.
std::int32_t compute_dpb_size(const seq_parameter_set& sps);

// Fills reference entries from the current sequence context's DPB; answers how
// many were written (at most 16).
int decoder_reference_info(decoder_state& s, reference_info_entry* entries);

// Copies the decode-order output setting into every sequence context.
void sequence_contexts_set_decode_order_output(decoder_state& s, std::int32_t value);

// Ends and joins every worker of the array (its created count and mode), frees
// it and the free-workers semaphore; moves each context's delayed pictures on.
void workers_stop(decoder_state& s);
// Waits until every worker of the array has finished its work item.
void workers_wait_idle(decoder_state& s);
// Frees the worker context used on the calling thread.
void own_worker_free(decoder_state& s);
// Releases every sequence context with its picture stores and frees it.
void sequence_contexts_release(decoder_state& s);

}  // namespace vl
