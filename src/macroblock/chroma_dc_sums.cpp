// Chroma DC prediction block by block (clause 8.3.4.1 to 8.3.4.3) when only
// part of the left column may be used (MBAFF frames under constrained intra
// prediction).
#include <cstring>

#include "macroblock/mb_reconstruct.h"
#include "macroblock/slice_worker.h"

namespace vl {

namespace {

template <class Sample>
Sample sample(const std::uint8_t* p) {
  Sample v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

template <class Sample>
void predict_plane(std::uint8_t* mb, int blocks, const bool* left_ok, bool above_ok, int depth) {
  constexpr int s = sizeof(Sample);
  for (int n = 0; n < blocks; ++n) {
    const int xo = 4 * (n % 2), yo = 4 * (n / 2);
    std::uint8_t* block = mb + work_pitch * yo + s * xo;
    const bool left = left_ok[n / 2];
    int sum_left = 0, sum_above = 0;
    for (int i = 0; i < 4; ++i) {
      sum_left += sample<Sample>(block + work_pitch * i - s);
      sum_above += sample<Sample>(block - work_pitch * (yo + 1) + s * i);
    }
    bool use_left, use_above;
    if ((xo == 0) == (yo == 0)) {
      use_left = left;
      use_above = above_ok;
    } else if (yo == 0) {  // first row: above first
      use_above = above_ok;
      use_left = left && !above_ok;
    } else {  // first column: left first
      use_left = left;
      use_above = above_ok && !left;
    }
    int v;
    if (use_left && use_above)
      v = (sum_left + sum_above + 4) >> 3;
    else if (use_left)
      v = (sum_left + 2) >> 2;
    else if (use_above)
      v = (sum_above + 2) >> 2;
    else
      v = 1 << (depth - 1);
    const auto value = static_cast<Sample>(v);
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 4; ++x) std::memcpy(block + work_pitch * y + s * x, &value, s);
  }
}

}  // namespace

namespace detail {

void chroma_dc_neighbour_sums(slice_worker& sw) {
  const int blocks = 4 << (sw.chroma_format - 1);
  const std::int8_t* c = sw.nc.cell;
  // The mode cells beside the luma rows that a chroma block row covers tell
  // whether its left samples may be used; the cell above luma column 0 the
  // samples above (the row above is all or nothing).
  bool left_ok[4];
  for (int r = 0; r < blocks / 2; ++r) {
    const int luma_row = sw.chroma_format == 1 ? 2 * r : r;
    left_ok[r] = c[nc_luma_cell(0, luma_row) + 144 - 1] >= 0;
  }
  const bool above_ok = c[nc_luma_cell(0, 0) + 144 - 16] >= 0;
  for (int p = 0; p < 2; ++p) {
    std::uint8_t* mb = sw.work.macroblock(work_cb + p);
    if (sw.chroma_sample_bytes == 1)
      predict_plane<std::uint8_t>(mb, blocks, left_ok, above_ok, sw.chroma_depth);
    else
      predict_plane<std::uint16_t>(mb, blocks, left_ok, above_ok, sw.chroma_depth);
  }
}

}  // namespace detail

}  // namespace vl
