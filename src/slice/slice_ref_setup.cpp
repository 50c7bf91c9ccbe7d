/*
 * Prepares what a worker needs from the reference lists: the reference tables for P and B slices,
 * then direct prediction and implicit weighting for B slices only. The worker's slice type, active
 * SPS and threading mode must be set beforehand, as they are read here.
 */
#include "slice/slice_ref_setup.h"

#include "macroblock/threading_mode.h"
#include "slice/slice_ref_view.h"

namespace vl {
namespace {

colocated_structure colocated_of(const picture_structure& st) {
  colocated_structure c{};
  c.records = reinterpret_cast<const macroblock_record*>(st.mb_records);
  for (int l = 0; l < 2; ++l) c.motion[l] = reinterpret_cast<const mb_motion_record*>(st.motion[l]);
  c.row_done_events = st.row_done_events;
  c.width_mbs = st.width_mbs;
  c.height_mbs = st.height_mbs;
  c.size_mbs = st.size_mbs;
  return c;
}

// The direct-prediction state of a B slice: list 1 entry 0's picture and the
// slice's direct mode.
void setup_direct_state(slice_worker& sw, const slice_record& r) {
  direct_slice_state& d = sw.direct;
  // The reset drops the previous slice's state, so the early return below leaves `available` at 0.
  d = direct_slice_state{};
  d.spatial = r.header.direct_spatial_mv_pred_flag;
  d.inference_8x8 = sw.active_sps->direct_8x8_inference_flag;
  d.wait_rows = sw.threading_mode == THREADING_PICTURES;
  reset_direct_waits(d);
  const picture_structure* col = r.ref_count[1] > 0 ? r.ref_list[1][0] : nullptr;
  if (!col || !col->picture) return;
  d.available = 1;
  d.first_kind = col->identity & 3;
  // All three structures are taken; first_kind tells which one the list entry named.
  for (int k = 0; k < 3; ++k) d.col[k] = colocated_of(col->picture->structure[k]);
}

}  // namespace

void setup_reference_tables(slice_worker& sw, const slice_setup_input& in) {
  if ((sw.slice_type != SLICE_P && sw.slice_type != SLICE_B) || !in.references) return;
  const pic_parameter_set& pps = *in.pps;
  const std::int32_t implicit = setup_slice_ref_tables(sw.ref_tables, *in.references, pps.weighted_bipred_idc);
  if (sw.slice_type != SLICE_B) return;
  setup_direct_state(sw, *in.references);
  // Implicit mode replaces the weighting flags, with 0 when all weights are 32. Denominator 5 fits
  // weight pairs summing to 64, so 32 and 32 average.
  if (pps.weighted_bipred_idc == 2) {
    sw.weighting_flags = implicit;
    sw.luma_log2_weight_denom = 5;
    sw.chroma_log2_weight_denom = 5;
  }
}

}  // namespace vl
