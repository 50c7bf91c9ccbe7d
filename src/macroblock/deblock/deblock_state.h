// The deblocking filter's record of one slice: what the per-slice set-up
// prepares (mode, thresholds per QP, edge filters, the picture structure's
// planes, records and motion stores) and what the filter derives for the
// macroblock being filtered (boundary strengths, threshold records per edge).
// A slice_worker holds one for in-loop deblocking; the deferred pass over a
// finished picture uses one of its own.
//
// Threading: used by one thread at a time; the filter writes only the
// per-macroblock part, the picture's samples and the I_PCM records' QPs.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kernels/deblock/deblock_edge.h"
#include "macroblock/deblock/deblock_inter_strengths.h"
#include "macroblock/deblock/deblock_params.h"
#include "macroblock/macroblock_record.h"
#include "macroblock/motion_cache.h"

namespace vl {

// Boundary strengths (bS 0 to 4) of one macroblock, [direction][entry][segment]:
// direction 0 the vertical edges, 1 the horizontal edges; entries 0 to 3 the
// edges at luma offset 0, 4, 8, 12 (entry 0 the left or top macroblock edge);
// segment k the luma lines (vertical edges) or columns (horizontal edges)
// 4k .. 4k + 3. Entry 4 holds the MBAFF extras: direction 0 the lower half of
// a mixed left edge, direction 1 the top edge against the top field macroblock
// of a field pair above a frame macroblock. On the two halves of a mixed left
// edge (direction 0, entries 0 and 4) segment k covers lines 2k and 2k + 1 of
// the 8-line half. Chroma edges take the values of the luma edge at the
// corresponding luma position.
struct deblock_strengths {
  std::uint8_t bs[2][5][4];
};

// Which macroblock's QPs an edge averages with the current macroblock's.
enum deblock_edge_index : int {
  deblock_edge_own = 0,         // internal edges
  deblock_edge_left = 1,        // left edge (upper half of a mixed left edge)
  deblock_edge_top = 2,         // top edge
  deblock_edge_left_lower = 3,  // lower half of a mixed left edge
  deblock_edge_top_extra = 4,   // the top field macroblock above a frame macroblock
  deblock_edge_count = 5,
};

// Threshold records of each edge kind, per plane (Y, Cb, Cr).
struct deblock_edge_params {
  const deblock_params* p[deblock_edge_count][3];
};

// Reference identity of a block that does not use a list, as the motion store
// holds it (-1); identities are read unsigned (they go up to 130) and are
// equal exactly when two blocks use the same reference picture.
inline constexpr std::uint8_t deblock_no_reference = 0xFF;

// The picture structure a slice is decoded into, as the filter sees it.
struct deblock_picture_view {
  std::uint8_t* plane[3];  // luma, Cb, Cr origins of the structure
  std::int32_t pitch[3];   // bytes per row of the structure (a field's are twice the frame's)
  macroblock_record* records;  // one per macroblock address (MBAFF: pairs, top then bottom)
  const mb_motion_record* motion[2];  // motion stores of lists 0 and 1 (by address), or null
  std::int32_t width_mbs;
  std::int32_t height_mbs;  // macroblock rows of the structure
  std::int32_t size_mbs;    // records (MBAFF: macroblocks of the frame)
  std::int32_t mbaff_frame;
  std::int32_t field_picture;
};

// No QP value marks transform bypass.
inline constexpr std::int32_t deblock_no_lossless = 1000;

struct deblock_slice_state {
  // ---- Per slice (deblock_setup_slice) ----
  std::int32_t mode;          // deblock_mode_value (4 to 7 for idc 3 to 6: only edges inside the slice)
  std::int32_t slice_number;  // the slice whose macroblocks are filtered
  std::int32_t chroma_format;  // ChromaArrayType
  std::int32_t luma_depth, chroma_depth;
  std::int32_t mb_width_c, mb_height_c;  // chroma samples of a macroblock (MbWidthC, MbHeightC)
  // QPY of a transform-bypass (lossless) macroblock: -QpBdOffsetY when the
  // sequence has qpprime_y_zero_transform_bypass_flag, else deblock_no_lossless.
  std::int32_t lossless_qp;
  std::int32_t pcm_qp_chroma[2];  // QPc of Cb and Cr for QPY 0 (the QPs of I_PCM macroblocks)
  const deblock_edge_fn* luma_set;    // deblock_edge_set of the luma depth
  const deblock_edge_fn* chroma_set;  // of the chroma depth and format (the luma kind for 4:4:4)
  // Slots 0-3 of chroma_set for both planes in one call, or null (the per-plane filters serve).
  const deblock_chroma_pair_fn* chroma_pair;
  deblock_inter_strength_fn inter_strengths;  // the form of the tier
  deblock_picture_view pic;
  deblock_param_table params;

  // ---- Per macroblock (deblock_macroblock_strengths) ----
  deblock_strengths strengths;
  deblock_edge_params edge_params;
  // 1 where the macroblock behind edge params i (0: the current one) is coded
  // with transform bypass: its samples are not changed by the filter.
  std::int32_t edge_lossless[deblock_edge_count];
  std::int32_t double_top;  // direction 1 entry 4 is in use
  std::int32_t mixed_left;  // the left edge is a mixed frame/field edge (two halves)
};

}  // namespace vl
