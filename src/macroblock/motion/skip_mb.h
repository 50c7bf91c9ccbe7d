// Skipped macroblocks (ITU-T H.264 7.4.4, 8.4.1.1): flags, neighbour caches and
// motion of a P_Skip macroblock. Shared by both macroblock layers; the caller
// has found the neighbour records (and in MBAFF frames the pair's field flag,
// with mbaff_pick_neighbours and the field reference counts).
//
// Threading: on the thread that owns the slice_worker.
#pragma once

#include <cstdint>

namespace vl {

struct slice_worker;

// Completes the skipped current macroblock: MB_FLAG_SKIP and, in P slices,
// one 16x16 partition from list 0 with reference 0 and the P_Skip vector.
// `unavailable_count` is the count-cache value of unavailable neighbours of the
// macroblock layer (CAVLC: nc_unavailable). In B slices, MB_FLAG_DIRECT and
// the motion of direct prediction (direct_pred.h).
void decode_skip_mb(slice_worker& sw, std::int8_t unavailable_count);

}  // namespace vl
