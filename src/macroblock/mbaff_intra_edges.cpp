// Neighbour samples of the intra predictors in MBAFF frames (ITU-T H.264
// 6.4.12.2, Table 6-4), and the edge save that keeps them.
//
// Storage: each edge_line_store pair column holds frame rows 30 and 31 of the
// pair above (entries 2x and 2x + 1); the spare rows y = 16..19 of each work
// buffer plane hold the right columns of the four latest macroblocks (row by
// macroblock address mod 4), so that any row of the left pair can be read.
#include <cstring>

#include "macroblock/intra_edge_planes.h"
#include "macroblock/mb_reconstruct.h"
#include "macroblock/slice_worker.h"

namespace vl {

namespace {

std::uint8_t* spare_row(std::uint8_t* region, int address) { return region + work_pitch * (17 + (address & 3)); }

// The sample of the left pair at frame row `f` of the pair (0 .. 2 rows - 1),
// in its right column.
const std::uint8_t* left_pair_sample(std::uint8_t* region, int left_top, bool left_field, const detail::edge_plane& s, int f) {
  const int mb = left_field ? f & 1 : f / s.rows;
  const int row = left_field ? f >> 1 : f % s.rows;
  return spare_row(region, left_top + mb) + row * s.sample_bytes;
}

}  // namespace

namespace detail {

void fetch_intra_neighbours_mbaff(slice_worker& sw) {
  const int x = sw.mb_column;
  const bool field = (sw.current_mb.mb_flags & MB_FLAG_FIELD) != 0;
  const bool bottom = (sw.mb_address & 1) != 0;
  const int half = field == bottom ? 1 : 0;  // above: frame row 31 (1) or 30 (0) of the pair above
  const bool has_next = x + 1 < sw.pic_width_in_mbs && x + 1 < max_mb_columns;
  const int left_top = (sw.mb_address & ~1) - 2;
  const macroblock_record* left = x > 0 ? &sw.pic.records[left_top] : nullptr;
  const bool left_ok = left && mb_slice_number(*left) == sw.slice_number;
  const bool left_field = left_ok && (left->mb_flags & MB_FLAG_FIELD);
  for (int p = 0; p < edge_plane_count(sw); ++p) {
    const edge_plane s = edge_plane_of(sw, p);
    std::uint8_t* region = sw.work.region(s.region);
    if (left_ok) {
      for (int y = 0; y < s.rows; ++y) {
        const int f = field ? 2 * y + bottom : s.rows * bottom + y;
        std::memcpy(region + work_pitch * (y + 1) - s.sample_bytes, left_pair_sample(region, left_top, left_field, s, f),
                    static_cast<std::size_t>(s.sample_bytes));
      }
    }
    // Above-left: frame row 15 of the left pair for a bottom frame macroblock,
    // else frame row 30 or 31 of the pair above-left.
    if (!field && bottom) {
      if (left_ok)
        std::memcpy(region - s.sample_bytes, left_pair_sample(region, left_top, left_field, s, s.rows - 1),
                    static_cast<std::size_t>(s.sample_bytes));
    } else {
      std::memcpy(region - 4, sw.edge_corners[p][half], 4);
    }
    std::memcpy(region, sw.edge_line_store[2 * x + half] + s.edge, static_cast<std::size_t>(s.row_bytes));
    if (has_next && s.right_bytes)
      std::memcpy(region + s.row_bytes, sw.edge_line_store[2 * (x + 1) + half] + s.edge,
                  static_cast<std::size_t>(s.right_bytes));
  }
}

void save_mb_edge_lines(slice_worker& sw) {
  const int x = sw.mb_column;
  const bool field = (sw.current_mb.mb_flags & MB_FLAG_FIELD) != 0;
  const bool bottom = (sw.mb_address & 1) != 0;
  std::uint8_t* first = sw.edge_line_store[2 * x];
  std::uint8_t* second = sw.edge_line_store[2 * x + 1];
  for (int p = 0; p < edge_plane_count(sw); ++p) {
    const edge_plane s = edge_plane_of(sw, p);
    std::uint8_t* region = sw.work.region(s.region);
    std::uint8_t* spare = spare_row(region, sw.mb_address);
    for (int y = 0; y < s.rows; ++y)
      std::memcpy(spare + y * s.sample_bytes, region + work_pitch * (y + 1) + s.row_bytes - s.sample_bytes,
                  static_cast<std::size_t>(s.sample_bytes));
    const std::uint8_t* last = region + work_pitch * s.rows;
    if (!bottom) {
      std::memcpy(sw.edge_corners_next[p][0], first + s.edge + s.row_bytes - 4, 4);
      std::memcpy(first + s.edge, last, static_cast<std::size_t>(s.row_bytes));
      continue;
    }
    std::memcpy(sw.edge_corners_next[p][1], second + s.edge + s.row_bytes - 4, 4);
    if (!field) std::memcpy(first + s.edge, last - work_pitch, static_cast<std::size_t>(s.row_bytes));
    std::memcpy(second + s.edge, last, static_cast<std::size_t>(s.row_bytes));
    std::memcpy(sw.edge_corners[p], sw.edge_corners_next[p], sizeof sw.edge_corners[p]);
  }
}

}  // namespace detail

}  // namespace vl
