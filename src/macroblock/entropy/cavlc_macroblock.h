// The macroblock layer with CAVLC (ITU-T H.264 clauses 7.3.4, 7.3.5, 9.1,
// 9.2): parses one macroblock of a slice whose picture parameter set selects
// CAVLC into the current macroblock_record, the neighbour caches and the
// coefficient buffer, running the inverse transforms as it goes.
//
// Threading: on the thread that owns the slice_worker.
#pragma once

#include <cstdint>

namespace vl {

struct macroblock_record;
struct slice_worker;

// What decoding one macroblock's syntax gave (both entropy modes).
enum mb_result : int {
  mb_error = 0,     // syntax error: the slice is abandoned here
  mb_continue = 1,  // the slice goes on
  mb_last = 2,      // this was the last macroblock of the slice
};

// `sw` positioned at the macroblock (`mb_address`, `mb_column`, `mb_row`, a
// reset `current_mb`). Answers mb_error, mb_continue or mb_last.
mb_result decode_mb_cavlc(slice_worker& sw);

namespace detail {

// Parts of the layer, each on the slice_worker's reader; true on success, false on a
// syntax error.
[[nodiscard]] bool cavlc_intra_modes(slice_worker& sw);  // I_NxN modes and intra_chroma_pred_mode
[[nodiscard]] bool cavlc_pcm(slice_worker& sw);  // I_PCM samples
// The end of every macroblock: neighbour stores, field reference counts back,
// and the answer of decode_mb_cavlc.
mb_result cavlc_finish_mb(slice_worker& sw);

}  // namespace detail

// The inter parts of the CAVLC macroblock layer (ITU-T H.264 7.3.5.1, 7.3.5.2):
// skipped macroblocks of an mb_skip_run, and P and B macroblock types with
// their sub_mb_type, ref_idx and mvd syntax, the motion-vector prediction
// and the residual.
//
// Threading: on the thread that owns the slice_worker.

struct slice_worker;

namespace detail {

// A skipped macroblock of the current mb_skip_run (`skip_run_left` already
// counted down); `run_ends` when it is the last one of the run. In MBAFF frames
// finds the pair's field flag first. Answers as decode_mb_cavlc.
mb_result cavlc_skip_mb(slice_worker& sw, bool run_ends);

// A P or B macroblock of mb_type `mb_type` (below the slice type's count of
// inter types), right after mb_type. Answers as decode_mb_cavlc.
mb_result cavlc_inter_mb(slice_worker& sw, std::uint32_t mb_type);

}  // namespace detail

}  // namespace vl
