// The motion half of a slice_worker's neighbour caches (ITU-T H.264 clauses
// 6.4.11.7, 8.4.1.3): motion vectors, reference indices, reference identities,
// motion-vector differences and direct flags of the current macroblock's 4x4
// blocks and of the blocks around it, so that motion-vector prediction, skip
// and direct derivation and the CABAC contexts read one small grid instead of
// the picture. The count-and-mode half is neighbour_cache.h.
//
// Grids of 10 rows of 16 entries, one cell index `16 row + column` for all of
// them. For block column x and block row y (0..3) of the current macroblock:
//   current block           row y + 1, column 4 + x   (mc_cell)
//   its difference/identity row y + 1, column 12 + x  (mc_cell + mc_side)
//   left neighbour A        row y + 1, column 3       (its side values column 11)
//   above neighbour B       row 0, columns 4-7        (side values columns 12-15)
//   above-right C           row 0, column 8 (inside the macroblock: the cell of
//                           the block up and right, usable as the decoding
//                           order allows, see mv_prediction.h)
//   above-left D            row 0, column 3
// Motion vectors and differences live in `mv`, reference indices and
// identities (the byte of the reference_id_table; -1 for no reference) in
// `ref`. Rows 5 to 9 are private to the fills and stores (saved corner values,
// MBAFF per-row corners and the right columns of the latest macroblocks).
//
// Reference index values: 0..31 a reference (of the list of the macroblock's
// own frame or field kind), -1 intra or list not used, below -3 not available
// (mc_unavailable); the marker stays below -3 through halving and doubling.
// Unavailable and intra neighbours hold zero vectors.
#pragma once

#include <cstdint>

namespace vl {

struct motion_vector {
  std::int16_t x;
  std::int16_t y;
};
static_assert(sizeof(motion_vector) == 4);

constexpr bool operator==(motion_vector a, motion_vector b) { return a.x == b.x && a.y == b.y; }

inline constexpr std::int8_t mc_unavailable = -8;
inline constexpr std::int8_t mc_no_reference = -1;
inline constexpr std::int8_t mc_no_identity = -1;  // identity byte 255
// Reference entries below this are not available.
inline constexpr int mc_available_min = -3;
constexpr bool mc_is_available(int ref) { return ref >= mc_available_min; }

inline constexpr int mc_cells = 160;
inline constexpr int mc_side = 8;  // current (or A, B) cell to its difference / identity cell
constexpr int mc_cell(int x, int y) { return 16 * (y + 1) + 4 + x; }
// Cell of 4x4 block b in the standard's block order.
constexpr int mc_block(int b) { return mc_cell(((b >> 2) & 1) * 2 + (b & 1), (b >> 3) * 2 + ((b >> 1) & 1)); }
constexpr int mc_left(int y) { return 16 * (y + 1) + 3; }
constexpr int mc_above(int x) { return 4 + x; }
inline constexpr int mc_above_right = 8;
inline constexpr int mc_above_left = 3;
// MBAFF frames: the above-left candidate of the left-column block of block row
// y (its corner need not be the left neighbour of the row above).
constexpr int mc_row_corner(int y) { return 16 * (y + 1) + 2; }

struct alignas(16) motion_grid {
  motion_vector mv[mc_cells];
  std::int8_t ref[mc_cells];
};

struct alignas(16) motion_cache {
  motion_grid list[2];
  std::uint8_t direct[mc_cells];  // B slices: 1 when the block was direct-predicted
};

// The bottom block row of the last macroblock of a column, per list.
struct motion_line_list {
  motion_vector mv[4];
  motion_vector mvd[4];
  std::int8_t ref[4];
  std::int8_t identity[4];
};
static_assert(sizeof(motion_line_list) == 40);

struct motion_line_entry {
  motion_line_list list[2];
  std::uint8_t direct[4];
};
static_assert(sizeof(motion_line_entry) == 84);

// Columns of the line store: one entry per macroblock column, two per pair
// column in MBAFF frames (first: the top macroblock's, or after a frame pair
// its bottom macroblock's, bottom block row; second: the bottom macroblock's).
inline constexpr int motion_line_columns = 256;

// Motion data of one macroblock and list in a picture's motion store (96
// bytes, indexed by macroblock address): raster order of the 4x4 blocks.
struct mb_motion_record {
  motion_vector mv[16];
  std::int8_t ref[16];       // -1 for intra blocks and unused lists
  std::int8_t identity[16];  // -1 likewise
};
static_assert(sizeof(mb_motion_record) == 96);

// Everything the motion fills and stores keep per slice_worker.
struct alignas(16) motion_state {
  motion_cache cache;
  motion_line_entry line_store[2 * motion_line_columns];
};

}  // namespace vl
