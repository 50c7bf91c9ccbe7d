// Motion-vector predictors of clause 8.4.1.3.
#include "macroblock/motion/mv_prediction.h"

namespace vl {

motion_vector predict_mv_16x8(const motion_grid& g, int part, int ref, bool mbaff) {
  const int n = part == 0 ? mc_above(0) : mc_left(2);
  if (g.ref[n] == ref) return g.mv[n];
  // Block 8 starts the lower half (x 0, y 2). Table entry 4 * 2 + 0 + 4 = 12 is false, so this
  // median takes D in place of C.
  return predict_mv(g, 4, part == 0 ? 0 : 8, ref, mbaff);
}

motion_vector predict_mv_8x16(const motion_grid& g, int part, int ref, bool mbaff) {
  int n = mc_left(0);
  // The right half prefers C; without it, D is the cell above column 1, the same substitution
  // predict_mv makes.
  if (part != 0) n = mc_is_available(g.ref[mc_above_right]) ? mc_above_right : mc_above(1);
  if (g.ref[n] == ref) return g.mv[n];
  return predict_mv(g, 2, part == 0 ? 0 : 4, ref, mbaff);
}

motion_vector predict_p_skip_mv(const motion_grid& g, bool mbaff) {
  const int a = mc_left(0), b = mc_above(0);
  if (!mc_is_available(g.ref[a]) || !mc_is_available(g.ref[b])) return {};
  // Both conditions must hold in one neighbour: reference 1 with a zero vector, or reference 0
  // with (1, 0), still goes to the median.
  if ((g.ref[a] == 0 && g.mv[a] == motion_vector{}) || (g.ref[b] == 0 && g.mv[b] == motion_vector{})) return {};
  return predict_mv(g, 4, 0, 0, mbaff);
}

}  // namespace vl
