// The per-slice set-up's reference part: the reference tables of P and B
// slices (identities, chroma field offsets, direct prediction, implicit
// weights) and the direct-prediction state of B slices.
//
// Threading: runs inside setup_slice_context, on the thread that decodes the
// slice next.
#pragma once

#include "slice/slice_setup.h"

namespace vl {

// Fills `sw.ref_tables` from the slice's record (P and B slices with a
// record); for B slices `sw.direct` (list 1 entry 0's picture structures, the
// direct mode, 8x8 inference, row waits in picture threads) and, with
// weighted_bipred_idc 2, the weighting flags (4, or 0 when every implicit
// weight is 32) and both weight denominators 5.
void setup_reference_tables(slice_worker& sw, const slice_setup_input& in);

}  // namespace vl
