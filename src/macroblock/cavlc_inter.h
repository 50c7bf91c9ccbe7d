// The inter parts of the CAVLC macroblock layer (ITU-T H.264 7.3.5.1, 7.3.5.2):
// skipped macroblocks of an mb_skip_run, and P and B macroblock types with
// their sub_mb_type, ref_idx and mvd syntax, the motion-vector prediction
// and the residual.
//
// Threading: on the thread that owns the slice_worker.
#pragma once

#include <cstdint>

namespace vl {

struct slice_worker;

namespace detail {

// A skipped macroblock of the current mb_skip_run (`skip_run_left` already
// counted down); `run_ends` when it is the last one of the run. In MBAFF frames
// finds the pair's field flag first. Answers as decode_mb_cavlc.
int cavlc_skip_mb(slice_worker& sw, bool run_ends);

// A P or B macroblock of mb_type `mb_type` (below the slice type's count of
// inter types), right after mb_type. Answers as decode_mb_cavlc.
int cavlc_inter_mb(slice_worker& sw, std::uint32_t mb_type);

}  // namespace detail

}  // namespace vl
