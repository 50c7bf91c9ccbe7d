// The macroblock layer with CAVLC (ITU-T H.264 clauses 7.3.4, 7.3.5, 9.1,
// 9.2): parses one macroblock of a slice whose picture parameter set selects
// CAVLC into the current macroblock_record, the neighbour caches and the
// coefficient buffer, running the inverse transforms as it goes.
//
// Threading: on the thread that owns the slice_worker.
#pragma once

namespace vl {

struct macroblock_record;
struct slice_worker;

inline constexpr int mb_error = 0;       // syntax error: the slice is abandoned here
inline constexpr int mb_continue = 1;
inline constexpr int mb_last = 2;        // this was the last macroblock of the slice

// `sw` positioned at the macroblock (`mb_address`, `mb_column`, `mb_row`, a
// reset `current_mb`); `record` is the picture's record of the address (not
// written here). Answers mb_error, mb_continue or mb_last.
int decode_mb_cavlc(slice_worker& sw, macroblock_record* record);

namespace detail {

// Parts of the layer, each on the slice_worker's reader; 1 on success, 0 on a
// syntax error.
int cavlc_intra_modes(slice_worker& sw);  // I_NxN modes and intra_chroma_pred_mode
int cavlc_pcm(slice_worker& sw);          // I_PCM samples
int cavlc_residual(slice_worker& sw);     // coded_block_pattern, mb_qp_delta, residual
// The end of every macroblock: neighbour stores, field reference counts back,
// and the answer of decode_mb_cavlc.
int cavlc_finish_mb(slice_worker& sw);

}  // namespace detail

}  // namespace vl
