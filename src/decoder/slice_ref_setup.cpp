/*
 * Builds the reference tables of a P or B slice and, under implicit weighting, adopts the flags
 * that building them returned.
 */
#include "decoder/slice_ref_setup.h"

#include "decoder/slice_ref_view.h"

namespace vl {

void setup_reference_tables(slice_worker& sw, const slice_setup_input& in) {
  if ((sw.slice_type != SLICE_P && sw.slice_type != SLICE_B) || !in.references) return;
  const pic_parameter_set& pps = *in.pps;
  const std::int32_t implicit = setup_slice_ref_tables(sw.ref_tables, *in.references, pps.weighted_bipred_idc);
  if (sw.slice_type == SLICE_B && pps.weighted_bipred_idc == 2) {
    sw.weighting_flags = implicit;
    // With a denominator of 5, a weight of 32 (1 << 5) is neutral.
    sw.luma_log2_weight_denom = 5;
    sw.chroma_log2_weight_denom = 5;
  }
}

}  // namespace vl
