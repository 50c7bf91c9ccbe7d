// Neighbour samples of the intra predictors in frames and fields without
// MBAFF, and the edge save that keeps them for later macroblocks.
#include <cstring>

#include "macroblock/intra_edge_planes.h"
#include "macroblock/mb_reconstruct.h"
#include "macroblock/slice_worker.h"

namespace vl {

namespace {

// The saved above-left corner: the four bytes before sample (0, 16).
std::uint8_t* saved_corner(std::uint8_t* region) { return region + work_pitch * 17 - 4; }

}  // namespace

namespace detail {

// Relies on the work buffer still holding the macroblock to the left, so it must run before
// prediction overwrites those samples. Availability is not checked here.
void fetch_intra_neighbours(slice_worker& sw) {
  const int x = sw.mb_column;
  const bool has_next = x + 1 < sw.pic_width_in_mbs && x + 1 < max_mb_columns;
  for (int p = 0; p < edge_plane_count(sw); ++p) {
    const edge_plane s = edge_plane_of(sw, p);
    std::uint8_t* region = sw.work.region(s.region);
    for (int y = 1; y <= s.rows; ++y) {
      std::uint8_t* row = region + work_pitch * y;
      // The left macroblock's last four bytes become the left neighbours: for 8-bit luma, bytes 12
      // to 15 move to -4 to -1.
      std::memcpy(row - 4, row + s.row_bytes - 4, 4);
    }
    // The corner cannot come from edge_line_store[x - 1], which by now holds the left macroblock's
    // own bottom row.
    std::memcpy(region - 4, saved_corner(region), 4);
    std::memcpy(region, sw.edge_line_store[x] + s.edge, static_cast<std::size_t>(s.row_bytes));
    if (has_next && s.right_bytes)
      std::memcpy(region + s.row_bytes, sw.edge_line_store[x + 1] + s.edge, static_cast<std::size_t>(s.right_bytes));
  }
}

void save_mb_edges(slice_worker& sw) {
  std::uint8_t* entry = sw.edge_line_store[sw.mb_column];
  for (int p = 0; p < edge_plane_count(sw); ++p) {
    const edge_plane s = edge_plane_of(sw, p);
    std::uint8_t* region = sw.work.region(s.region);
    // Must precede the next copy, which overwrites the row above; its last four bytes are the next
    // macroblock's above-left corner.
    std::memcpy(saved_corner(region), entry + s.edge + s.row_bytes - 4, 4);
    // Samples start at row 1 of the region, so row s.rows is the last one.
    std::memcpy(entry + s.edge, region + work_pitch * s.rows, static_cast<std::size_t>(s.row_bytes));
  }
}

void copy_pcm_samples(slice_worker& sw) {
  for (int p = 0; p < edge_plane_count(sw); ++p) {
    const edge_plane s = edge_plane_of(sw, p);
    std::uint8_t* dst = sw.work.region(s.region) + work_pitch;
    std::uint8_t* src = sw.coeffs.plane(p);
    for (int y = 0; y < s.rows; ++y) std::memcpy(dst + work_pitch * y, src + s.row_bytes * y, static_cast<std::size_t>(s.row_bytes));
    // PCM samples share the coefficient buffer and would otherwise remain there as coefficients
    // for a later macroblock.
    std::memset(src, 0, static_cast<std::size_t>(s.row_bytes * s.rows));
  }
}

}  // namespace detail

}  // namespace vl
