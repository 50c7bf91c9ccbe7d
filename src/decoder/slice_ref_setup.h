// The per-slice set-up's reference part: the reference tables of P and B
// slices (identities, chroma field offsets, direct prediction, implicit
// weights).
//
// Threading: runs inside setup_slice_context, on the thread that decodes the
// slice next.
#pragma once

#include "decoder/slice_setup.h"

namespace vl {

// Fills `sw.ref_tables` from the slice's record (P and B slices with a
// record); for B slices with weighted_bipred_idc 2 sets the weighting flags (4,
// or 0 when every implicit weight is 32) and both weight denominators to 5.
void setup_reference_tables(slice_worker& sw, const slice_setup_input& in);

}  // namespace vl
