// Picture dispatch: what the decoder core does with each NAL unit the splitter
// reports. Parameter sets and SEI messages are parsed into the core; a slice
// unit has its header parsed (activating its parameter sets), finishes,
// hands over or starts pictures at the boundaries of primary coded pictures
// (decoder/picture_start.h), opens its structure, and is recorded
// (decoder/slice_recording.h) and handed to whoever decodes it
// (slice_distribution, decoder/worker_threads.h). A unit that cannot be
// finished at once waits in the input buffer (dispatch_resume). The picture
// events the core's status operation reports (pictures started, completed,
// ready for display) come from here too.
//
// Threading: under the decoder core's lock, on the host's thread.
#pragma once

#include <cstdint>

#include "decoder/decoder_core.h"
#include "syntax/parameter_sets.h"
#include "syntax/slice_header.h"

namespace vl {

// Decodes the unit the splitter reported (read..write of the current main
// buffer). Answers true, or false only when a slice record cannot be allocated.
[[nodiscard]] bool decode_nal_unit(decoder_state& s);

// How the stream ends (the flag of the core's end-of-stream slot).
enum class stream_end : std::int32_t {
  outputs_only = 0,  // the pictures left are output (the host pushed a null pointer)
  unmark_all = 1,    // also every picture is unmarked and the recovery state cleared (the end-of-stream message)
};

// End of stream: resumes a unit left waiting, finishes the last picture and
// every picture a worker holds, outputs the pictures left, and empties the
// input.
void decoder_end_of_stream(decoder_state& s, stream_end end);

// Takes the next picture event from the current sequence context's queues
// (completed, started, display), sets `next_output_picture` and answers its
// CORE_STATUS_* bit, or 0.
std::uint32_t decoder_take_picture_event(decoder_state& s);

// The DEC_PARAM_REFERENCE_INFO entries: one per picture of the current
// sequence context's DPB (non-existing frames left out), the rest with -1 in
// their first word. Answers how many pictures were listed (at most 16).
int decoder_reference_info(decoder_state& s, reference_info_entry (&entries)[reference_info_entries]);

// Pictures the stores hold at once: the larger of the latest sequence's DPB
// size + 1, the host's minimum and the stores the current sequence context
// made; 0 without a sequence parameter set.
std::int32_t picture_pool_size(const decoder_state& s);

// True while the picture of decode order number `key` waits for output: in
// the DPB and not yet queued for display, or in a display queue.
bool picture_waits_for_output(const decoder_state& s, std::uint32_t key);

// Where primary coded pictures begin (ITU-T H.264 7.4.1.2.4): true when `cur` is
// the first slice of a new primary coded picture after `prev` (the header of
// the slice before it; pic_parameter_set_id -1 when there was none), false when it
// belongs to the picture of `prev`.
[[nodiscard]] bool slice_starts_new_picture(const slice_header& cur, const slice_header& prev,
                                           const seq_parameter_set& sps);

// Facts about the picture under way that `slice_not_second_field` needs from
// picture management.
struct open_picture_state {
  int picture_open;         // a picture object is under way
  int started_as_field;     // it was started as a field picture
  int one_field_undecoded;  // one of its two field structures is still undecoded
};

// false when `cur` begins the second field of the picture under way, else true.
[[nodiscard]] bool slice_not_second_field(const seq_parameter_set& sps, const slice_header& cur,
                                         const slice_header& prev, const open_picture_state& pic);

}  // namespace vl
