// Picture order count (standard 8.2.1, pic_order_cnt_type 0, 1 and 2).
//
// Sums are formed in 64 bits and results kept within 32 bits, so no stream can
// make them overflow.
//
// Threading: host thread, under the decoder core's lock.
#pragma once

#include <cstdint>

#include "decoder/sequence_context.h"

namespace vl {

// Derives TopFieldOrderCnt and BottomFieldOrderCnt of a new frame or field
// into `c.poc` and keeps what the next picture needs of this one.
void compute_poc(sequence_context& c, const seq_parameter_set& sps, const slice_header& sh);

// The counts of a frame inferred for a frame_num gap (a reference frame with
// frame_num `frame_num`): derived as for a coded frame with types 1 and 2; with
// type 0 the counts of the picture before the gap. Advances prevFrameNum and
// FrameNumOffset in every case.
void compute_gap_frame_poc(sequence_context& c, const seq_parameter_set& sps, std::uint32_t frame_num);

// After memory_management_control_operation 5 on structure `st`: the counts
// become relative to tempPicOrderCnt, and the state restarts (standard 8.2.1).
void reset_poc_after_mmco5(sequence_context& c, picture_structure& st);

// MaxFrameNum of a sequence.
inline std::uint32_t max_frame_num(const seq_parameter_set& sps) {
  return 1u << (sps.log2_max_frame_num_minus4 + 4);
}

// `v` limited to the 32-bit range.
inline std::int32_t clamp_to_i32(std::int64_t v) {
  return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : static_cast<std::int32_t>(v);
}

}  // namespace vl
