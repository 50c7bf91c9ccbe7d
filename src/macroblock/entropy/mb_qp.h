// Quantiser values of the current macroblock (ITU-T H.264 clauses 7.4.5,
// 8.5.8): mb_qp_delta applied to QPY and every derived luma and chroma value
// that dequantisation needs.
#pragma once

#include <cstdint>

namespace vl {

struct slice_worker;

// The range of mb_qp_delta (clause 7.4.5) for a luma bit depth offset
// QpBdOffsetY: -(26 + QpBdOffsetY / 2) .. 25 + QpBdOffsetY / 2.
constexpr bool mb_qp_delta_in_range(std::int32_t delta, int qp_bd_offset_y) {
  return delta >= -(26 + qp_bd_offset_y / 2) && delta <= 25 + qp_bd_offset_y / 2;
}

// QPY = ((QPY + mb_qp_delta + 52 + 2 QpBdOffsetY) % (52 + QpBdOffsetY)) -
// QpBdOffsetY (clamped to -QpBdOffsetY .. 51 for deltas outside the standard's
// range), then QP'Y / 6, QP'Y % 6, QPc of Cb and Cr (chroma_qp_index_offset,
// second_chroma_qp_index_offset), QP'c / 6 and % 6, and the chroma DC values
// (QP'c + 3 for 4:2:2). Reads the slice_worker's active parameter sets.
void update_qp(slice_worker& sw, std::int32_t mb_qp_delta);

}  // namespace vl
