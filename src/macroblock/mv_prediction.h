// Motion-vector prediction (ITU-T H.264 8.4.1.3) over the motion half of the
// neighbour cache (motion_cache.h), and the P_Skip vector (8.4.1.1).
//
// The grid must hold, for the list predicted, the neighbours that the motion
// fill left (A, B, C, D; unavailable ones below -3 with zero vectors) and the
// reference indices and vectors of the partitions of the current macroblock
// decoded so far. Partitions are given by their first 4x4 block in the
// standard's block order and their width in 4x4 blocks (1, 2 or 4).
//
// C, the block above-right of a partition, counts only when it is available
// and already decoded (decoding-order table of clause 6.4.11.7); otherwise D,
// the block above-left, takes its place. In MBAFF frames the D of a partition
// in the left column is the per-row corner of its block row.
//
// Threading: pure functions of the grid.
#pragma once

#include "macroblock/motion_cache.h"

namespace vl {

// The median predictor for reference index `ref` (0..31).
motion_vector predict_mv(const motion_grid& g, int width_blocks, int first_block, int ref, bool mbaff);

// 16x8 partitions (part 0 upper, 1 lower) and 8x16 partitions (0 left, 1
// right): the directional neighbour when its reference index equals `ref`,
// else the median predictor.
motion_vector predict_mv_16x8(const motion_grid& g, int part, int ref, bool mbaff);
motion_vector predict_mv_8x16(const motion_grid& g, int part, int ref, bool mbaff);

// The P_Skip vector of reference 0: zero when A or B is not available or
// either has reference 0 with a zero vector, else the median predictor.
motion_vector predict_p_skip_mv(const motion_grid& g, bool mbaff);

}  // namespace vl
