// The motion half of the neighbour caches seen from the slice_worker: the
// count-and-mode fills and stores (neighbour_fill.h) call these so that every
// macroblock gets both halves. They read the neighbour records the macroblock
// layer chose (`mb_left` ... `mb_above_left`, after mbaff_pick_neighbours in
// MBAFF frames), the current mb_flags, the slice type and position.
//
// Threading: on the thread that owns the slice_worker.
#pragma once

namespace vl {

struct slice_worker;

void fill_motion_neighbours(slice_worker& sw);
void store_motion_neighbours(slice_worker& sw);

// Lists of the slice: 0 for I, 1 for P, 2 for B slices.
int slice_list_count(const slice_worker& sw);

}  // namespace vl
