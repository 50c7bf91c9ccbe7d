// Chroma DC prediction block by block (clause 8.3.4.3) with part of the left
// column unavailable, as in MBAFF frames under constrained intra prediction.
#include <gtest/gtest.h>

#include "macroblock/recon/intra_recon.h"
#include "macroblock/recon/mb_reconstruct.h"
#include "macroblock/slice_worker.h"
#include "support/test_allocator.h"

namespace vl {
namespace {

struct chroma_case {
  int chroma_format;
  bool left_rows[4];  // left samples of chroma block row r usable
  bool above;
  int want[8];        // DC of chroma blocks 0.. in raster order
};

TEST(chroma_dc_sums, each_block_uses_its_own_neighbours_in_the_standards_order) {
  // Left column: 20 + 60 r in chroma block row r; above: 50 over columns 0-3,
  // 90 over 4-7. (0,0) and (4,4) use both sides when both are usable, else
  // the usable one; (4,0) prefers the row above, (0,4) the left column.
  const chroma_case cases[] = {
      {1, {true, false}, true, {(4 * 20 + 4 * 50 + 4) >> 3, 90, 50, 90}},
      {1, {false, true}, true, {50, 90, 80, (4 * 80 + 4 * 90 + 4) >> 3}},
      {1, {true, false}, false, {20, 20, 128, 128}},
      {2, {false, true, false, true}, false, {128, 128, 80, 80, 128, 128, 200, 200}},
  };
  test::test_allocator alloc;
  slice_worker* sw = slice_worker_create(alloc.mem(), 0);
  for (const chroma_case& c : cases) {
    sw->chroma_format = c.chroma_format;
    sw->chroma_sample_bytes = 1;
    sw->chroma_depth = 8;
    const int rows = c.chroma_format == 1 ? 8 : 16;
    for (int p = 0; p < 2; ++p) {
      std::uint8_t* mb = sw->work.macroblock(work_cb + p);
      for (int y = 0; y < rows; ++y) mb[work_pitch * y - 1] = static_cast<std::uint8_t>(20 + 60 * (y / 4));
      for (int x = 0; x < 8; ++x) mb[x - work_pitch] = x < 4 ? 50 : 90;
    }
    std::int8_t* cells = sw->nc.cell;
    for (int r = 0; r < 4; ++r) cells[nc_luma_cell(0, r) + 144 - 1] = mode_unavailable;
    for (int r = 0; r < rows / 4; ++r)
      cells[nc_luma_cell(0, c.chroma_format == 1 ? 2 * (r & 1) : r & 3) + 144 - 1] = c.left_rows[r] ? 2 : mode_unavailable;
    cells[nc_luma_cell(0, 0) + 144 - 16] = c.above ? 2 : mode_unavailable;
    detail::chroma_dc_neighbour_sums(*sw);
    for (int p = 0; p < 2; ++p)
      for (int n = 0; n < rows / 2; ++n) {
        const std::uint8_t* mb = sw->work.macroblock(work_cb + p);
        const std::uint8_t* block = mb + work_pitch * 4 * (n / 2) + 4 * (n % 2);
        for (int y = 0; y < 4; ++y)
          for (int x = 0; x < 4; ++x)
            ASSERT_EQ(block[work_pitch * y + x], c.want[n]) << "format " << c.chroma_format << " block " << n;
      }
  }
  slice_worker_destroy(sw, alloc.mem());
}

}  // namespace
}  // namespace vl
