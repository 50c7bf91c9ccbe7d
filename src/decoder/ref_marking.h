// Reference picture marking (standard 8.2.5): sliding window, the memory
// management control operations, IDR handling, and the frames inferred for
// frame_num gaps (8.2.5.2). Storage and bumping of the marked picture are the
// decoded picture buffer's.
//
// Threading: host thread, under the decoder core's lock.
#pragma once

#include <cstdint>

#include "decoder/sequence_context.h"

namespace vl {

// Marks the finished structure `st` of its picture and stores the picture.
void mark_reference_pictures(sequence_context& c, picture_structure& st);

// Applies the structure's operation list (standard 8.2.5.4).
void apply_mmco_operations(sequence_context& c, picture_structure& st);

// Clears a picture's four reference bits.
void unmark_reference(picture_object& p);

// Rebuilds the short-term and long-term lists from the DPB.
void dpb_collect_references(sequence_context& c);

// Inserts the non-existing frames of a gap before a picture with `frame_num`
// (from PrevRefFrameNum + 1 on), as far as gap stores are free.
void fill_frame_num_gap(sequence_context& c, const seq_parameter_set& sps, std::uint32_t frame_num);

// The frame_num gap test of standard 7.4.3: `frame_num` is neither
// PrevRefFrameNum nor the number after it.
bool frame_num_gap(const sequence_context& c, const seq_parameter_set& sps, std::uint32_t frame_num);

}  // namespace vl
