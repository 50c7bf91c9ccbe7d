// coded_block_pattern, mb_qp_delta and the residual of a macroblock for both
// entropy modes (ITU-T H.264 7.3.5, 7.3.5.3 with 9.2.1 for CAVLC and
// 9.3.3.1.1.4, 9.3.3.1.1.9 for CABAC). One walk over the blocks serves both
// modes: blocks are read into the coefficient buffer, each block's count (CAVLC
// TotalCoeff) or coded_block_flag (CABAC) goes to its cells of the neighbour
// cache, and the inverse transforms run right after each block unless they are
// deferred (residual_blocks.h).
//
// Threading: on the thread that owns the slice_worker.
#pragma once

namespace vl {

struct slice_worker;

namespace detail {

// The residual part of the current macroblock after its prediction syntax, on
// the slice_worker's reader (CAVLC) or arithmetic decoder (CABAC). Answers
// true, or false on a syntax error.
[[nodiscard]] bool cavlc_residual(slice_worker& sw);
[[nodiscard]] bool cabac_residual(slice_worker& sw);

}  // namespace detail

}  // namespace vl
