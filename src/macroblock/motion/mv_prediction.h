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

namespace detail {

// Entry r + w is 1 when block (x + w, y - 1) of a partition at raster block
// r = 4y + x and w blocks wide is decoded before the partition (entries 1..16).
inline constexpr bool above_right_decoded[17] = {false, true, true,  true, true,  true, false, true,  false,
                                                 true,  true, true,  false, true, false, true, false};

constexpr int median(int a, int b, int c) {
  const int lo = a < b ? a : b;
  const int hi = a < b ? b : a;
  return c < lo ? lo : c > hi ? hi : c;
}

}  // namespace detail

// The median predictor for reference index `ref` (0..31). Inline: with a
// known partition the neighbour cells are constants.
inline motion_vector predict_mv(const motion_grid& g, int width_blocks, int first_block, int ref, bool mbaff) {
  const int x = ((first_block >> 2) & 1) * 2 + (first_block & 1);
  const int y = (first_block >> 3) * 2 + ((first_block >> 1) & 1);
  const int a = mc_cell(x, y) - 1;
  const int b = mc_cell(x, y) - 16;
  // C, or D when C may not be used.
  int c = 16 * y + 4 + x + width_blocks;
  if (!detail::above_right_decoded[4 * y + x + width_blocks] || !mc_is_available(g.ref[c]))
    c = mbaff && x == 0 ? mc_row_corner(y) : 16 * y + 3 + x;
  const int ra = g.ref[a], rb = g.ref[b], rc = g.ref[c];
  const int matches = (ra == ref) + (rb == ref) + (rc == ref);
  if (matches == 1) return ra == ref ? g.mv[a] : rb == ref ? g.mv[b] : g.mv[c];
  if (matches == 0 && !mc_is_available(rb) && !mc_is_available(rc)) return g.mv[a];
  const motion_vector va = g.mv[a], vb = g.mv[b], vc = g.mv[c];
  return {static_cast<std::int16_t>(detail::median(va.x, vb.x, vc.x)),
          static_cast<std::int16_t>(detail::median(va.y, vb.y, vc.y))};
}

// 16x8 partitions (part 0 upper, 1 lower) and 8x16 partitions (0 left, 1
// right): the directional neighbour when its reference index equals `ref`,
// else the median predictor.
motion_vector predict_mv_16x8(const motion_grid& g, int part, int ref, bool mbaff);
motion_vector predict_mv_8x16(const motion_grid& g, int part, int ref, bool mbaff);

// The P_Skip vector of reference 0: zero when A or B is not available or
// either has reference 0 with a zero vector, else the median predictor.
motion_vector predict_p_skip_mv(const motion_grid& g, bool mbaff);

}  // namespace vl
