// Steps that both macroblock layers take alike: the reference counts of a
// field macroblock of an MBAFF frame, and the coded-block state of an I_PCM
// macroblock.
//
// Threading: on the thread that owns the slice_worker.
#pragma once

#include "macroblock/motion/neighbour_fill.h"
#include "macroblock/slice_worker.h"

namespace vl {

// A field macroblock of an MBAFF frame addresses the references of its field
// kind: twice as many, with the identity rows of its parity (2 top, 4 bottom).
inline void enter_field_macroblock(slice_worker& sw) {
  if (!(sw.current_mb.mb_flags & MB_FLAG_FIELD)) return;
  sw.num_ref_idx_active[0] *= 2;
  sw.num_ref_idx_active[1] *= 2;
  sw.ref_map_select = (sw.mb_address & 1) ? REF_MAP_BOTTOM_FIELD : REF_MAP_TOP_FIELD;
}

inline void leave_field_macroblock(slice_worker& sw) {
  if (!(sw.current_mb.mb_flags & MB_FLAG_FIELD)) return;
  sw.num_ref_idx_active[0] /= 2;
  sw.num_ref_idx_active[1] /= 2;
}

// After the samples of an I_PCM macroblock: every block coded (coded block
// pattern 47, all mask bits, counts 16) and no mb_qp_delta.
inline void set_pcm_macroblock(slice_worker& sw) {
  macroblock_record& mb = sw.current_mb;
  mb.coded_block_pattern = 47;
  mb.coded_luma_mask = ~0u;
  mb.coded_chroma_mask = ~0u;
  sw.last_qp_delta = 0;
  set_pcm_counts(sw);
}

}  // namespace vl
