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

namespace vl {

// Boundary strengths of one macroblock (clause 8.7.2.1) and the threshold
// records of its edges (clause 8.7.2.2), read from the structure's records and
// motion stores (deblock_macroblock_strengths.cpp): fills `strengths`,
// `edge_params`, `edge_lossless`, `double_top` and `mixed_left` of `ds` for the
// macroblock at `address` of the structure (its record `r`), by the bS rules
// for frame, field and MBAFF pictures. An I_PCM record gets QP Y 0 and the chroma QPs of QPY 0 written
// into it. Neighbours that are not decoded, or (unless the mode is
// DEBLOCK_MODE_ALL_EDGES) lie in another slice, give no edge.
void deblock_macroblock_strengths(deblock_slice_state& ds, int address, macroblock_record& r);

// Derives the strengths and filters the macroblock at `address`. The record
// must be the structure's record of that address, decoded (slice number not
// negative) in the slice `ds` was set up for, and `ds.mode` not
// DEBLOCK_MODE_OFF. Samples of transform-bypass macroblocks
// (qpprime_y_zero_transform_bypass_flag with QP'Y 0) keep their values.
void deblock_filter_macroblock(deblock_slice_state& ds, int address, macroblock_record& r);

}  // namespace vl
