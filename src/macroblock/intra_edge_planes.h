// The three planes as the intra neighbour fetches and edge saves see them.
#pragma once

#include "macroblock/slice_worker.h"

namespace vl::detail {

struct edge_plane {
  int region;        // work buffer region
  int edge;          // byte offset inside an edge_line_store entry
  int row_bytes;     // bytes of one macroblock row
  int rows;          // 16, or MbHeightC
  int sample_bytes;
  int right_bytes;   // above-right bytes the predictors may read (only the
                     // 4x4 and 8x8 predictors do: luma and 4:4:4 chroma)
};

inline int edge_plane_count(const slice_worker& sw) { return sw.chroma_format == 0 ? 1 : 3; }

inline edge_plane edge_plane_of(const slice_worker& sw, int p) {
  if (p == 0) return {work_y, 0, 16 * sw.luma_sample_bytes, 16, sw.luma_sample_bytes, 8 * sw.luma_sample_bytes};
  const int s = sw.chroma_sample_bytes;
  return {p, p == 1 ? edge_cb_offset : edge_cr_offset, sw.chroma_block_width * s, sw.chroma_block_height, s,
          sw.chroma_format == 3 ? 8 * s : 0};
}

}  // namespace vl::detail
