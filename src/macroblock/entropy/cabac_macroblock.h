// The macroblock layer with CABAC (ITU-T H.264 clauses 7.3.4, 7.3.5, 9.3):
// parses one macroblock of a slice whose picture parameter set selects CABAC
// into the current macroblock_record, the neighbour caches and the coefficient
// buffer, running the inverse transforms as it goes. It has the shape of the
// CAVLC layer (cavlc_macroblock.h) and shares its routines; it differs where
// the syntax does: skip flags (with the MBAFF pair rules), the context-coded
// elements of cabac_syntax.h, coded_block_flag before every residual block,
// the restart of the arithmetic decoder after I_PCM, and end_of_slice_flag.
//
// The count cells of the neighbour cache hold coded_block_flag values here (1
// for a coded block, 16 for I_PCM, 0 otherwise; for a neighbour that may not be
// used 1 when the current macroblock is intra, else 0).
//
// Threading: on the thread that owns the slice_worker.
#pragma once

#include <cstdint>

#include "macroblock/entropy/cabac_syntax.h"
#include "macroblock/entropy/cavlc_macroblock.h"
#include "macroblock/slice_worker.h"

namespace vl {

// `sw` positioned at the macroblock (`mb_address`, `mb_column`, `mb_row`, a
// reset `current_mb`), its CABAC decoder started. Answers mb_error (a syntax
// error, or the slice data ran out before end_of_slice_flag), mb_continue or
// mb_last (cavlc_macroblock.h).
mb_result decode_mb_cabac(slice_worker& sw);

namespace detail {

// Parts of the layer; true on success, false on a syntax error.
// transform_size_8x8_flag, I_NxN modes, intra_chroma_pred_mode
[[nodiscard]] bool cabac_intra_modes(slice_worker& sw);
[[nodiscard]] bool cabac_pcm(slice_worker& sw);  // I_PCM samples and the restart after them
// A P or B macroblock of mb_type `mb_type` (an inter type of the slice type):
// neighbour caches, sub_mb_type, ref_idx and mvd, with the motion vectors.
[[nodiscard]] bool cabac_inter_prediction(slice_worker& sw, int mb_type);
// transform_size_8x8_flag: +1 for each of A and B that is available and has
// MB_FLAG_TRANSFORM_8X8.
inline int cabac_transform_8x8_flag(slice_worker& sw) {
  auto counts = [](const macroblock_record* n) { return n && (n->mb_flags & MB_FLAG_TRANSFORM_8X8) ? 1 : 0; };
  return cabac_decode_flag(sw.cabac, ctx_transform_size_8x8_flag + counts(sw.mb_left) + counts(sw.mb_above));
}
// A skipped macroblock (its field flag and neighbours in place).
void cabac_skip_mb(slice_worker& sw);

// The record and 8x8 block row of the left neighbour of 8x8 row r8 (0 or 1) of
// the current macroblock: `mb_left` and r8 outside MBAFF frames; in MBAFF
// frames the macroblock and row of the left pair that Table 6-4 names for luma
// row 8 r8. Null when the left pair is not available.
struct left_8x8 {
  const macroblock_record* mb;
  int row;
};
left_8x8 cabac_left_8x8(const slice_worker& sw, int r8);

}  // namespace detail

}  // namespace vl
