// The per-slice set-up's inter part: the reference pictures of a P or B slice
// as the inter prediction reads them (planes, sizes, row events), and the
// picture's motion store, from the slice record's lists.
//
// Threading: runs inside setup_slice_context, on the thread that decodes the
// slice next; reads only the record and the referenced structures, which do
// not change while the picture is decoded.
#pragma once

#include "slice/picture_object.h"
#include "slice/slice_setup.h"
#include "macroblock/inter_block_pred.h"

namespace vl {

// Fills `sw.inter`: every non-null entry of the record's six lists (entries
// 0 to 31) whose structure has a luma plane becomes a present reference, the
// structure's motion arrays the motion store. Other slice types, or a missing
// record: no reference and no motion store.
void setup_inter_references(slice_worker& sw, const slice_setup_input& in);

// What the prediction reads of a picture structure.
inter_reference inter_reference_of(const picture_structure& st);

}  // namespace vl
