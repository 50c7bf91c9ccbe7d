// Steps that both macroblock layers take alike: the reference counts of a
// field macroblock of an MBAFF frame, the start of an I macroblock, the
// coded-block state of an I_PCM macroblock and the order of the intra
// prediction modes' elements.
//
// Threading: on the thread that owns the slice_worker.
#pragma once

#include "macroblock/entropy/mb_type_tables.h"
#include "macroblock/motion/neighbour_fill.h"
#include "macroblock/slice_worker.h"
#include "syntax/parameter_sets.h"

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

// An I macroblock of mb_type `type` (0..25 as an I slice codes it) right after
// its mb_type: the flags, coded_block_pattern and Intra16x16 mode of the type,
// and the neighbour caches with the entropy mode's count of unavailable
// neighbours.
inline void start_intra_macroblock(slice_worker& sw, int type, std::int8_t unavailable_count) {
  macroblock_record& mb = sw.current_mb;
  sw.mb_type_value = type;
  const mb_type_entry& e = mb_type_table_i[type];
  mb.mb_flags |= e.flags;
  mb.coded_block_pattern = e.cbp;
  mb.intra16x16_mode = e.mode;
  if (sw.pic.mbaff_frame)
    fill_neighbour_cache_mbaff(sw, unavailable_count);
  else
    fill_neighbour_cache(sw, unavailable_count);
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

// The intra prediction modes of an intra macroblock other than Intra16x16
// (clauses 7.3.5.1, 8.3.1.1, 8.3.2.1): an I_NxN macroblock's
// transform_size_8x8_flag (`transform_8x8()`, read when the picture parameter
// set has transform_8x8_mode_flag) and its blocks' modes (`nxn_modes()`, false
// on a syntax error), then with 4:2:0 or 4:2:2 intra_chroma_pred_mode
// (`chroma_mode()`, 0..3, or -1 on a syntax error). False on a syntax error.
template <class Transform8x8, class NxnModes, class ChromaMode>
[[nodiscard, gnu::always_inline]] inline bool read_intra_modes(slice_worker& sw, Transform8x8&& transform_8x8,
                                                              NxnModes&& nxn_modes, ChromaMode&& chroma_mode) {
  macroblock_record& mb = sw.current_mb;
  if (mb.mb_flags & MB_FLAG_I_NXN) {
    if (sw.active_pps->transform_8x8_mode_flag && transform_8x8()) mb.mb_flags |= MB_FLAG_TRANSFORM_8X8;
    if (!nxn_modes()) return false;
  }
  if (chroma_subsampled(sw.chroma_format)) {
    const int mode = chroma_mode();
    if (mode < 0) return false;
    mb.intra_chroma_mode = static_cast<std::uint8_t>(mode);
  }
  return true;
}

}  // namespace vl
