// Skipped macroblocks and the prediction syntax of P and B macroblocks with
// CABAC (clauses 7.3.4, 7.3.5.1, 7.3.5.2, 9.3.3.1.1.6, 9.3.3.1.1.7).
#include <cstdlib>

#include "syntax/slice_header.h"
#include "macroblock/cabac_macroblock.h"
#include "macroblock/cabac_syntax.h"
#include "macroblock/inter_syntax.h"
#include "macroblock/skip_mb.h"
#include "macroblock/slice_worker.h"

namespace vl {

namespace {

// The CABAC forms of the prediction elements (inter_syntax.h). Their contexts
// come from the cells of the blocks left of and above the partition's first
// block, as the motion fills placed them (vertical differences and reference
// indices of MBAFF neighbours already in the current macroblock's frame or
// field units).
struct cabac_inter_entropy {
  static constexpr std::int8_t unavailable_count = 0;

  int sub_mb_type(slice_worker& sw, bool b_slice) {
    return b_slice ? cabac_sub_mb_type_b(sw.cabac) : cabac_sub_mb_type_p(sw.cabac);
  }

  // refIdxZeroFlag terms: a neighbour counts when its index is above 0 and,
  // in B slices, it was not direct-predicted (unavailable, intra and
  // unused-list blocks hold indices below 0).
  int ref_idx(slice_worker& sw, int list, int first_block, int active) {
    if (active <= 1) return 0;
    const motion_grid& g = sw.motion.cache.list[list];
    const std::uint8_t* direct = sw.slice_type == SLICE_B ? sw.motion.cache.direct : nullptr;
    const int cell = mc_block(first_block);
    auto counts = [&](int c) { return g.ref[c] > 0 && !(direct && direct[c]) ? 1 : 0; };
    const int r = cabac_ref_idx(sw.cabac, counts(cell - 1) + 2 * counts(cell - 16));
    return r < 0 ? -1 : r;
  }

  // absMvdComp: the sums of the left and upper blocks' absolute differences
  // (0 for blocks without one).
  bool mvd(slice_worker& sw, int list, int first_block, motion_vector& d) {
    const motion_grid& g = sw.motion.cache.list[list];
    const int cell = mc_block(first_block);
    const motion_vector a = g.mv[cell - 1 + mc_side];
    const motion_vector b = g.mv[cell - 16 + mc_side];
    int x = 0, y = 0;
    if (!cabac_mvd(sw.cabac, 0, cabac_mvd_inc(std::abs(a.x) + std::abs(b.x)), x)) return false;
    if (!cabac_mvd(sw.cabac, 1, cabac_mvd_inc(std::abs(a.y) + std::abs(b.y)), y)) return false;
    d = {static_cast<std::int16_t>(x), static_cast<std::int16_t>(y)};
    return true;
  }
};

}  // namespace

namespace detail {

int cabac_inter_prediction(slice_worker& sw, int mb_type) {
  cabac_inter_entropy en;
  return read_inter_prediction(sw, mb_type, en);
}

void cabac_skip_mb(slice_worker& sw) {
  decode_skip_mb(sw, cabac_inter_entropy::unavailable_count);
  sw.prev_mb_skipped = 1;
  sw.last_qp_delta = 0;
}

}  // namespace detail

}  // namespace vl
