// The Intra4x4 and Intra8x8 prediction modes of an I_NxN macroblock from
// prev_intra_pred_mode_flag and rem_intra_pred_mode (clause 8.3.1.1, 8.3.2.1),
// for both entropy modes: each block's predicted mode comes from the mode
// cells of the neighbour cache and its mode goes back into them.
//
// Threading: on the thread that owns the slice_worker.
#pragma once

#include <cstdint>

#include "macroblock/slice_worker.h"

namespace vl {

// predIntra4x4PredMode / predIntra8x8PredMode of the block whose mode cell is
// `cell`: the smaller of the left and upper cached modes, whose low 7 bits are
// 2 where the standard sets dcPredModePredictedFlag.
inline int predicted_intra_mode(const std::int8_t* c, int cell) {
  const int left = c[cell - 1], above = c[cell - 16];
  return (left < above ? left : above) & 0x7F;
}

// The modes of the 16 4x4 blocks, or of the four 8x8 blocks when the current
// macroblock has MB_FLAG_TRANSFORM_8X8, in decoding order. `rem()` reads one
// block's syntax: -1 for prev_intra_pred_mode_flag 1, else rem_intra_pred_mode.
// Answers false for a mode above 8.
template <typename Rem>
[[nodiscard]] bool assign_intra_nxn_modes(slice_worker& sw, Rem rem) {
  std::int8_t* c = sw.nc.cell;
  const bool blocks8x8 = (sw.current_mb.mb_flags & MB_FLAG_TRANSFORM_8X8) != 0;
  const int step = blocks8x8 ? 4 : 1;
  for (int b = 0; b < 16; b += step) {
    const int predicted = predicted_intra_mode(c, nc_mode(b));
    const int r = rem();
    const int mode = r < 0 ? predicted : (r >= predicted ? r + 1 : r);
    if (mode > INTRA_NXN_HORIZONTAL_UP) return false;
    for (int i = 0; i < step; ++i) c[nc_mode(b + i)] = static_cast<std::int8_t>(mode);
  }
  return true;
}

}  // namespace vl
