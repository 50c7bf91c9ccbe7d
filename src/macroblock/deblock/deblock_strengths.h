// Boundary strengths of one macroblock (ITU-T H.264 clause 8.7.2.1) and the
// threshold records of its edges (clause 8.7.2.2), read from the picture
// structure's records and motion stores (deblock_state.h).
//
// Threading: on the thread that owns the deblock_slice_state.
#pragma once

#include "macroblock/deblock/deblock_state.h"

namespace vl {

// Fills `strengths`, `edge_params`, `edge_lossless`, `double_top` and
// `mixed_left` of `st` for the macroblock at `address` of the structure (its
// record `r`), by the bS rules of clause 8.7.2.1 for frame, field and MBAFF
// pictures. An I_PCM record gets QP Y 0 and the chroma QPs of QPY 0 written
// into it. Neighbours that are not decoded, or (unless the mode is
// DEBLOCK_MODE_ALL_EDGES) lie in another slice, give no edge.
void deblock_macroblock_strengths(deblock_slice_state& st, int address, macroblock_record& r);

}  // namespace vl
