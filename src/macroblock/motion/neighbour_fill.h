// Fills and stores of the count-and-mode neighbour cache (neighbour_cache.h)
// around one macroblock, for frame and field pictures and for MBAFF frames.
//
// `fill_neighbour_cache*` run after mb_type, before the prediction syntax; the
// neighbour record pointers (`mb_left`, `mb_above`, ...) must be set (MBAFF:
// after mbaff_pick_neighbours). `store_mb_motion*` run when the macroblock's
// syntax is complete: they leave the neighbour values that later macroblocks of
// the slice read (the left column in the cache or the MBAFF spare rows, the
// bottom row in the neighbour line store).
#pragma once

#include <cstdint>

namespace vl {

struct slice_worker;

// `unavailable_count` is the count of a block that may not be used:
// nc_unavailable for CAVLC.
void fill_neighbour_cache(slice_worker& sw, std::int8_t unavailable_count);
void fill_neighbour_cache_mbaff(slice_worker& sw, std::int8_t unavailable_count);
void store_mb_motion(slice_worker& sw);
void store_mb_motion_mbaff(slice_worker& sw);

// The count and mode values of I_PCM: every count 16.
void set_pcm_counts(slice_worker& sw);

// The motion half of the neighbour caches seen from the slice_worker: the
// count-and-mode fills and stores (neighbour_fill.h) call these so that every
// macroblock gets both halves. They read the neighbour records the macroblock
// layer chose (`mb_left` ... `mb_above_left`, after mbaff_pick_neighbours in
// MBAFF frames), the current mb_flags, the slice type and position. They live
// with the motion fills (motion_fill.cpp), whose work they inline.
//
// Threading: on the thread that owns the slice_worker.

void fill_motion_neighbours(slice_worker& sw);
void store_motion_neighbours(slice_worker& sw);

// Lists of the slice: 0 for I, 1 for P, 2 for B slices.
int slice_list_count(const slice_worker& sw);

}  // namespace vl
