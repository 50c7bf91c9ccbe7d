// The in-loop deblocking filter of one macroblock (ITU-T H.264 clause 8.7):
// boundary strengths of its edges and the filtering of its internal edges and
// of its left and top edges against the macroblocks already stored, in place in
// the picture, chroma (Cb, then Cr) and then luma.
//
// Both callers run the same code on the same data: the slice macroblock loop
// right after a macroblock's record (and motion) is stored, and the deferred
// pass over a finished picture in address order. Everything is read from the
// picture structure (records, motion stores, samples), never from the
// macroblock layer's caches.
//
// Threading: on the thread that owns the deblock_slice_state; writes samples of
// the macroblock and up to three samples into its left and upper neighbours.
#pragma once

#include "macroblock/deblock/deblock_state.h"
#include "macroblock/deblock/deblock_strengths.h"

namespace vl {

struct slice_worker;

// Derives the strengths and filters the macroblock at `address`. The record
// must be the structure's record of that address, decoded (slice number not
// negative) in the slice `st` was set up for, and `st.mode` not
// DEBLOCK_MODE_OFF. Samples of transform-bypass macroblocks
// (qpprime_y_zero_transform_bypass_flag with QP'Y 0) keep their values.
void deblock_filter_macroblock(deblock_slice_state& st, int address, macroblock_record& r);

// In-loop form: the slice_worker's current macroblock (`mb_address`) with the
// picture's record just stored; keeps the slice_worker's copy of the record
// (`current_mb`) equal to it.
void deblock_macroblock(slice_worker& sw, macroblock_record& r);

}  // namespace vl
