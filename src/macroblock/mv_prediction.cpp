// Motion-vector predictors of clause 8.4.1.3.
#include "macroblock/mv_prediction.h"

namespace vl {

namespace {

// Entry r + w is 1 when block (x + w, y - 1) of a partition at raster block
// r = 4y + x and w blocks wide is decoded before the partition (entries 1..16).
constexpr bool above_right_decoded[17] = {false, true, true,  true, true,  true, false, true,  false,
                                          true,  true, true,  false, true, false, true, false};

constexpr int block_x(int b) { return ((b >> 2) & 1) * 2 + (b & 1); }
constexpr int block_y(int b) { return (b >> 3) * 2 + ((b >> 1) & 1); }

int median(int a, int b, int c) {
  const int lo = a < b ? a : b;
  const int hi = a < b ? b : a;
  return c < lo ? lo : c > hi ? hi : c;
}

// Cell of C, or of D when C may not be used.
int corner_cell(const motion_grid& g, int x, int y, int w, bool mbaff) {
  const int c = 16 * y + 4 + x + w;
  if (above_right_decoded[4 * y + x + w] && mc_is_available(g.ref[c])) return c;
  if (mbaff && x == 0) return mc_row_corner(y);
  return 16 * y + 3 + x;
}

}  // namespace

motion_vector predict_mv(const motion_grid& g, int width_blocks, int first_block, int ref, bool mbaff) {
  const int x = block_x(first_block), y = block_y(first_block);
  const int a = mc_cell(x, y) - 1;
  const int b = mc_cell(x, y) - 16;
  const int c = corner_cell(g, x, y, width_blocks, mbaff);
  const int ra = g.ref[a], rb = g.ref[b], rc = g.ref[c];
  const int matches = (ra == ref) + (rb == ref) + (rc == ref);
  if (matches == 1) return ra == ref ? g.mv[a] : rb == ref ? g.mv[b] : g.mv[c];
  if (matches == 0 && !mc_is_available(rb) && !mc_is_available(rc)) return g.mv[a];
  const motion_vector va = g.mv[a], vb = g.mv[b], vc = g.mv[c];
  return {static_cast<std::int16_t>(median(va.x, vb.x, vc.x)), static_cast<std::int16_t>(median(va.y, vb.y, vc.y))};
}

motion_vector predict_mv_16x8(const motion_grid& g, int part, int ref, bool mbaff) {
  const int n = part == 0 ? mc_above(0) : mc_left(2);
  if (g.ref[n] == ref) return g.mv[n];
  return predict_mv(g, 4, part == 0 ? 0 : 8, ref, mbaff);
}

motion_vector predict_mv_8x16(const motion_grid& g, int part, int ref, bool mbaff) {
  int n = mc_left(0);
  if (part != 0) n = mc_is_available(g.ref[mc_above_right]) ? mc_above_right : mc_above(1);
  if (g.ref[n] == ref) return g.mv[n];
  return predict_mv(g, 2, part == 0 ? 0 : 4, ref, mbaff);
}

motion_vector predict_p_skip_mv(const motion_grid& g, bool mbaff) {
  const int a = mc_left(0), b = mc_above(0);
  if (!mc_is_available(g.ref[a]) || !mc_is_available(g.ref[b])) return {};
  if ((g.ref[a] == 0 && g.mv[a] == motion_vector{}) || (g.ref[b] == 0 && g.mv[b] == motion_vector{})) return {};
  return predict_mv(g, 4, 0, 0, mbaff);
}

}  // namespace vl
