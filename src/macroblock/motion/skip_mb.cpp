// P_Skip: reference 0 and the P_Skip predictor in all sixteen blocks; B_Skip:
// direct prediction.
#include "macroblock/motion/skip_mb.h"

#include "macroblock/motion/direct_pred.h"
#include "macroblock/motion/motion_fill.h"
#include "macroblock/motion/mv_prediction.h"
#include "macroblock/motion/neighbour_fill.h"
#include "macroblock/slice_worker.h"
#include "syntax/slice_header.h"

namespace vl {

void decode_skip_mb(slice_worker& sw, std::int8_t unavailable_count) {
  macroblock_record& mb = sw.current_mb;
  mb.mb_flags |= MB_FLAG_SKIP;
  const bool p_slice = sw.slice_type != SLICE_B;
  mb.mb_flags |= p_slice ? MB_FLAG_PART_16X16 | MB_FLAG_P0_L0 | MB_FLAG_P1_L0 : MB_FLAG_DIRECT;
  const bool mbaff = sw.pic.mbaff_frame != 0;
  if (mbaff)
    fill_neighbour_cache_mbaff(sw, unavailable_count);
  else
    fill_neighbour_cache(sw, unavailable_count);
  if (!p_slice) {
    predict_direct_mb(sw);
    return;
  }
  motion_grid& g = sw.motion.cache.list[0];
  const motion_vector mv = predict_p_skip_mv(g, mbaff);
  set_block_refs(g, 0, 4, 4, 0, reference_identity(sw.ref_tables, sw.ref_map_select, 0));
  set_block_mvs(g, 0, 4, 4, mv);
  set_block_mvds(g, 0, 4, 4, {});
}

}  // namespace vl
