// The per-slice reference tables from a slice record: the order counts the
// record snapshots when the slice is recorded, the view of its lists that the
// tables are built from, and the one call of the per-slice set-up.
//
// Threading: `snapshot_order_counts` runs on the host thread when the slice is
// recorded; the rest runs on the thread that decodes the slice and reads only
// the record and the co-located picture's kind, which do not change while the
// picture is decoded.
#pragma once

#include <cstdint>

#include "slice/slice_record.h"
#include "slice/slice_ref_tables.h"

namespace vl {

// Records the current structure's order count, those of its picture's two
// fields and those of the fields of list 1 entry 0's picture (after the lists
// and their snapshots are built).
void snapshot_order_counts(slice_record& r);

// The view of the record's lists: identities, order counts and long-term status
// from the snapshots; null entries have identity -1.
void make_slice_ref_view(const slice_record& r, slice_ref_view& v);

// The tables of a P or B slice (nothing for other slice types): reference
// identities and chroma offsets; for B slices with a list 1 entry 0 the direct
// tables; for B slices with weighted_bipred_idc 2 the implicit weights. Answers
// the weighting flags of implicit weights (0 or 4), else 0.
[[nodiscard]] std::int32_t setup_slice_ref_tables(slice_ref_tables& t, const slice_record& r,
                                                  std::int32_t weighted_bipred_idc);

}  // namespace vl
