// The left neighbours of a macroblock of an MBAFF frame row by row (ITU-T
// H.264 6.4.12.2, Table 6-4 for xN < 0): which macroblock of the left pair and
// which of its luma rows lies left of row yN of the current macroblock. The
// rule follows from the rows' positions in the pairs' frames: row yN of a frame
// macroblock is frame row 16 x bottom + yN of its pair, row yN of a field
// macroblock frame row 2 yN + bottom; a frame pair holds frame row f in row
// f % 16 of macroblock f / 16, a field pair in row f / 2 of macroblock f % 2.
#pragma once

namespace vl {

struct mbaff_left_row {
  int mb;   // 0 the left pair's top macroblock, 1 its bottom one
  int row;  // luma row of that macroblock (0..15)
};

// `field` and `bottom`: the current macroblock; `left_field`: the left pair is
// a field pair; yN from -1 (the row above, for above-left neighbours) to 15.
constexpr mbaff_left_row mbaff_left_of_row(bool field, bool bottom, bool left_field, int yn) {
  const int f = field ? 2 * yn + (bottom ? 1 : 0) : (bottom ? 16 : 0) + yn;
  if (left_field) return {f & 1, f >> 1};
  return {f >= 16 ? 1 : 0, f & 15};
}

static_assert(mbaff_left_of_row(false, false, true, 8).mb == 0 && mbaff_left_of_row(false, false, true, 8).row == 4);
static_assert(mbaff_left_of_row(false, true, true, 0).mb == 0 && mbaff_left_of_row(false, true, true, 0).row == 8);
static_assert(mbaff_left_of_row(true, false, false, 8).mb == 1 && mbaff_left_of_row(true, false, false, 8).row == 0);
static_assert(mbaff_left_of_row(true, true, false, 0).mb == 0 && mbaff_left_of_row(true, true, false, 0).row == 1);
static_assert(mbaff_left_of_row(false, true, false, -1).mb == 0 && mbaff_left_of_row(false, true, false, -1).row == 15);

}  // namespace vl
