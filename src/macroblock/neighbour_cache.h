// The count-and-mode neighbour cache of a slice_worker (ITU-T H.264 clauses
// 6.4.11, 9.2.1, 8.3.1.1): the non-zero coefficient counts and the intra 4x4 and
// 8x8 prediction modes of the current macroblock's blocks and of the blocks
// around it, so that nC, the predicted intra modes and the DC neighbour rules
// read one small grid instead of the picture.
//
// Grid: 14 rows of 16 signed bytes. The current macroblock's 4x4 block at
// block column x, block row y:
//   luma count  row y + 1,  column x       (row 0: the blocks above)
//   Cb count    row y + 1,  column 8 + x
//   mode        row y + 10, column x       (row 9: the blocks above)
//   Cr count    row y + 10, column 8 + x
// The left neighbour of a luma or mode cell in column 0 is the cell just before
// it (column 15 of the row before); of a Cb or Cr cell in column 8, column 7.
// Chroma counts use the 4 x 4 grid whatever the chroma format: a 4:2:0 block
// fills 2 x 2 cells, a 4:2:2 block 2 x 1 (side by side).
// Rows 5 to 8 hold, in MBAFF frames, the right columns of the four latest
// macroblocks (row 5 + address mod 4: luma counts in columns 0-3, Cb 4-7,
// modes 8-11, Cr 12-15, top row first).
//
// Values of a neighbour that may not be used: counts `nc_unavailable` with
// CAVLC (the CABAC layer chooses its own), modes `mode_unavailable` (negative,
// low 7 bits 2: dcPredModePredictedFlag). A macroblock that is not I_NxN leaves
// mode 2 in its right column and bottom row, or `mode_unavailable` when it is
// inter and constrained_intra_pred_flag is set. I_PCM blocks count 16.
#pragma once

#include <cstdint>

#include "kernels/recon/work_buffers.h"
#include "syntax/parameter_sets.h"

namespace vl {

inline constexpr std::int8_t nc_unavailable = 64;
inline constexpr std::int8_t mode_unavailable = -126;
inline constexpr int nc_cache_bytes = 14 * 16;

constexpr int nc_luma_cell(int x, int y) { return 16 * (y + 1) + x; }
// Cells of 4x4 block b in the standard's block order.
constexpr int nc_luma(int b) { return nc_luma_cell(luma4x4_block_x(b) / 4, luma4x4_block_y(b) / 4); }
constexpr int nc_cb(int b) { return nc_luma(b) + 8; }
constexpr int nc_mode(int b) { return nc_luma(b) + 144; }
constexpr int nc_cr(int b) { return nc_luma(b) + 152; }
// Count cells of chroma component c (0 Cb, 1 Cr) at block column x, row y.
constexpr int nc_chroma_cell(int c, int x, int y) { return nc_luma_cell(x, y) + 8 + 144 * c; }
// First cell of chroma AC block n (raster order) of 4:2:0 (ChromaArrayType 1)
// or 4:2:2 (2).
constexpr int nc_chroma_block(int c, int n, int chroma_array_type) {
  return chroma_array_type == CHROMA_420 ? nc_chroma_cell(c, 2 * (n % 2), 2 * (n / 2))
                                         : nc_chroma_cell(c, 2 * (n % 2), n / 2);
}
constexpr int nc_spare_row(int address) { return 16 * (5 + (address & 3)); }

// One neighbour_line_store entry of the count half: the bottom block row of the
// last macroblock of a column (luma counts, Cb counts, modes, Cr counts).
struct nc_line_entry {
  std::int8_t luma[4];
  std::int8_t cb[4];
  std::int8_t mode[4];
  std::int8_t cr[4];
};
static_assert(sizeof(nc_line_entry) == 16);

struct alignas(16) neighbour_cache {
  std::int8_t cell[nc_cache_bytes];
};

}  // namespace vl
