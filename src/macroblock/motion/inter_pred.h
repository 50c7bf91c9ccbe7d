// The inter prediction driver of a macroblock: each partition (or
// sub-macroblock partition) is motion-compensated from its references into
// the slice_worker's work buffer, the two lists combined by default averaging,
// explicit or implicit weights (ITU-T H.264 8.4.2), then the inter residual is
// added.
//
// Order: partitions are predicted one after the other, left before right and
// top before bottom, each completely (list 0, list 1, weighting) before the
// next. The SIMD interpolation and weighting kernels may only rely on the
// blocks they are given, but keeping this order means a block to the right of
// another in the same rows is always written after it.
//
// Reads from the slice_worker: the motion cache (vectors and reference indices
// of the partitions' first blocks), `ref_map_select`, `motion_vector_mask`, the
// macroblock's sample position (mb_pixel_offsets), the inter state of the
// slice (references, offsets, weights), the weighting flags and the slice
// header's explicit weights, the inter kernel sets and the awaited-row cache.
//
// Threading: on the thread that owns the slice_worker; in picture-thread mode
// it waits on the row-done events of the references it reads.
#pragma once

#include "kernels/interp/inter_kernel_set.h"

namespace vl {

struct slice_worker;

// One partition: first 4x4 block (standard order), uses of list 0 and list 1,
// luma size and offset inside the macroblock, the kernel set of its width.
// Answers true, or false when a reference is missing or cannot be read (the
// destinations then keep whatever they held).
[[nodiscard]] bool predict_inter_partition(slice_worker& sw, int first_block, bool list1, int width, int height,
                                           int x, int y, bool list0, const inter_kernel_set& set);

// A hint to the caches: the reference samples of the current macroblock's
// first block, for each list it uses, over the macroblock's whole area.
// Called after the macroblock's vectors are read and before its residual, so
// that the loads are under way when the prediction reads them. References
// read in place; changes no state.
void prefetch_inter_sources(const slice_worker& sw);

namespace detail {

// Every partition of the current inter macroblock by its partition flags (and
// sub-macroblock flags), then its residual. Answers the AND of the partition
// results; false also when no partition flag is set.
[[nodiscard]] bool reconstruct_inter(slice_worker& sw);

}  // namespace detail

}  // namespace vl
