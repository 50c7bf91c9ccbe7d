// Reference picture lists (standard 8.2.4): initialisation, modification and
// the field lists of MBAFF frames, built into a slice record.
//
// Lists hold picture_structure pointers: frame structures in frame decoding,
// field structures in field decoding and in the MBAFF field lists. Missing
// references never stop a slice: the lists hold fewer entries, and the
// positions up to num_ref_idx_lX_active_minus1 repeat the last valid entry.
// Frames inferred for a frame_num gap take their place in the lists like any
// short-term reference; their structures carry PIC_FLAG_NON_EXISTING in their
// picture's flags and have no planes, so a prediction from one is a missing
// reference.
//
// Threading: host thread, under the decoder core's lock.
#pragma once

#include <cstdint>

#include "decoder/sequence_context.h"

namespace vl {

struct slice_record;

// PicNum and LongTermPicNum of the reference pictures (standard 8.2.4.1) for a
// current picture with `frame_num`, a field or not, of which parity.
void compute_frame_num_wrap(sequence_context& c, const seq_parameter_set& sps, std::uint32_t frame_num, bool field,
                            bool bottom);

// Frame decoding: both fields short-term references; field decoding: the field
// of that parity is a short-term reference.
bool is_short_term_frame(const picture_object& p);
bool is_short_term_field(const picture_object& p, int kind);
bool is_long_term_frame(const picture_object& p);
bool is_long_term_field(const picture_object& p, int kind);

// Builds lists 0 and 1 of the slice (P, SP: list 0; B: both) for the current
// structure, and for MBAFF frames lists 2 to 5.
void build_ref_lists(sequence_context& c, const picture_structure& cur, const slice_header& sh, slice_record& r);

// Initial lists only (before modification), counts already limited to the
// active counts.
void init_ref_lists(sequence_context& c, const picture_structure& cur, const slice_header& sh, slice_record& r);
void modify_ref_lists(sequence_context& c, const picture_structure& cur, const slice_header& sh, slice_record& r);

}  // namespace vl
