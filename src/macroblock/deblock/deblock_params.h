// Deblocking thresholds per QP value (ITU-T H.264 clause 8.7.2.2): one record
// for every averaged QP a slice's edges can have, built once per slice from the
// slice's FilterOffsetA and FilterOffsetB, so that an edge finds alpha, beta and
// tC0 by its averaged QP alone.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vl {

// deblock_mode of a slice (the slice_worker's copy decides whether the slice
// macroblock loop deblocks in the loop).
enum deblock_mode_value : std::int32_t {
  DEBLOCK_MODE_OFF = 0,              // not filtered now (idc 1, switched off, deferred, no edge filters)
  DEBLOCK_MODE_ALL_EDGES = 1,        // disable_deblocking_filter_idc 0 (DEBLOCKING_FILTER_ON)
  DEBLOCK_MODE_SLICE_EDGES_OFF = 3,  // idc 2: edges shared with another slice are not filtered
};

// Thresholds of one averaged QP value, at the 8-bit scale (the edge callers
// multiply them by 2^(bit depth - 8)).
struct deblock_params {
  std::int16_t alpha;    // alpha' of standard Table 8-16 at indexA
  std::int16_t beta;     // beta' at indexB
  std::int32_t index_a;  // indexA = Clip3(0, 51, qp + FilterOffsetA)
  // By bS 0 to 4: tC0' of Table 8-17 at indexA for bS 1 to 3, 0 for bS 4; 0xFF
  // for bS 0, and for bS 1 to 4 when indexA or indexB is 15 or less (alpha' or
  // beta' is then 0). 0xFF means: the lines of that bS are not filtered.
  std::uint8_t tc0[5];
  std::int32_t qp;  // the QP value the record serves
};
static_assert(sizeof(deblock_params) == 20);
static_assert(offsetof(deblock_params, beta) == 2 && offsetof(deblock_params, index_a) == 4);
static_assert(offsetof(deblock_params, tc0) == 8 && offsetof(deblock_params, qp) == 16);

inline constexpr std::uint8_t deblock_no_filter = 0xFF;

// QP values -24 .. 51 (QPY of 9- to 12-bit streams goes down to -QpBdOffsetY;
// chroma QPs likewise), record q + 24 for QP q.
inline constexpr int deblock_qp_min = -24;
inline constexpr int deblock_qp_max = 51;
inline constexpr int deblock_param_count = deblock_qp_max - deblock_qp_min + 1;

struct deblock_param_table {
  deblock_params by_qp[deblock_param_count];
  // Per-line tC0 values of one edge segment, [plane kind: 0 luma, 1 chroma]
  // [record][bS]: the record's tC0 for that bS scaled by 2^(bit depth - 8),
  // or -1 where the lines are not filtered, repeated over the 8 bytes in
  // samples of the plane's size (bytes at 8 bits, words above).
  std::uint64_t lines[2][deblock_param_count][5];

  // The record of QP q, q clamped to -24 .. 51.
  const deblock_params* at(int q) const {
    q = q < deblock_qp_min ? deblock_qp_min : q > deblock_qp_max ? deblock_qp_max : q;
    return &by_qp[q - deblock_qp_min];
  }
};

// Fills the 76 records for FilterOffsetA = 2 slice_alpha_c0_offset_div2 and
// FilterOffsetB = 2 slice_beta_offset_div2, each -12 .. 12 as the slice
// header gives them (indexA and indexB are clipped to 0 .. 51).
void deblock_build_params(deblock_param_table& table, int filter_offset_a, int filter_offset_b);

// Fills `lines` from the records for luma and chroma bit depths of 8 to 14.
void deblock_build_lines(deblock_param_table& table, int luma_depth, int chroma_depth);

}  // namespace vl
