// Intra reconstruction of a macroblock: the neighbour samples around it in the
// work buffer, the edge save after it, I_PCM samples, and the intra prediction
// with the residual (ITU-T H.264 8.3).
//
// Intra prediction never reads the picture: the samples left of the macroblock
// are the previous macroblock's right columns, still in the work buffer; the
// samples above come from the edge line store, a per-column copy of the bottom
// rows of the macroblocks above, written before any in-loop deblocking. So
// prediction sees unfiltered samples even when deblocking runs in the loop.
//
// Threading: on the thread that owns the slice_worker.
#pragma once

#include <cstdint>

#include "macroblock/slice_worker.h"
#include "syntax/parameter_sets.h"

namespace vl {

namespace detail {

// Which neighbour samples each luma 4x4 block (bit n for block n in the
// standard's order) may use.
struct intra_masks {
  std::uint32_t left, above, above_right, above_left;
};

inline constexpr intra_masks inside_masks = {0xfafa, 0xffcc, 0x5744, 0xfac8};
inline constexpr std::uint32_t left_column_blocks = 0x505;  // blocks 0, 2, 8, 10

intra_masks intra_availability(const slice_worker& sw);

// Neighbour samples around the macroblock in the work buffer (frames and
// fields without MBAFF), and the edge save after it.
void fetch_intra_neighbours(slice_worker& sw);
void save_mb_edges(slice_worker& sw);
// The same for MBAFF frames (ITU-T H.264 6.4.12.2).
void fetch_intra_neighbours_mbaff(slice_worker& sw);
void save_mb_edge_lines(slice_worker& sw);

// The three planes as the intra neighbour fetches and edge saves see them.
struct edge_plane {
  int region;        // work buffer region
  int edge;          // byte offset inside an edge_line_store entry
  int row_bytes;     // bytes of one macroblock row
  int rows;          // 16, or MbHeightC
  int sample_bytes;
  int right_bytes;   // above-right bytes the predictors may read (only the
                     // 4x4 and 8x8 predictors do: luma and 4:4:4 chroma)
};

inline int edge_plane_count(const slice_worker& sw) { return sw.chroma_format == CHROMA_400 ? 1 : 3; }

inline edge_plane edge_plane_of(const slice_worker& sw, int p) {
  if (p == PLANE_Y) return {work_y, 0, 16 * sw.luma_sample_bytes, 16, sw.luma_sample_bytes, 8 * sw.luma_sample_bytes};
  const int s = sw.chroma_sample_bytes;
  return {p, p == PLANE_CB ? edge_cb_offset : edge_cr_offset, sw.chroma_block_width * s, sw.chroma_block_height, s,
          sw.chroma_format == CHROMA_444 ? 8 * s : 0};
}

// I_PCM: the samples that read_pcm_samples left in the coefficient buffer into
// the work buffer; the bytes used are cleared.
void copy_pcm_samples(slice_worker& sw);

// Intra prediction with the residual, chroma then luma.
void reconstruct_intra(slice_worker& sw, const intra_masks& m);

// Chroma DC prediction per 4x4 block (clause 8.3.4.1 to 8.3.4.3) with each
// block's own neighbour availability, for MBAFF frames under constrained intra
// prediction where only half of the left column may be used.
void chroma_dc_neighbour_sums(slice_worker& sw);

}  // namespace detail

}  // namespace vl
