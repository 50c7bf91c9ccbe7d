// The current macroblock's place in the picture, shared by both macroblock
// layers, the reconstruction, the deblocking filter and the information
// export: its sample position in the picture planes and its neighbouring
// macroblocks (with the MBAFF choice inside the neighbouring pairs).
//
// Threading: on the thread that owns the slice_worker; none allocates or locks.
#pragma once

#include <cstdint>

namespace vl {

struct macroblock_record;
struct slice_worker;

// `luma_mb_offset`, `chroma_mb_offset`, `mb_pitches`, `mb_sample_x`,
// `mb_sample_y` and the plane pointers of the current macroblock, from
// `mb_column`, `mb_row` (the pair's top row in MBAFF frames), the current
// mb_flags (MB_FLAG_FIELD) and the parity of `mb_address`.
void mb_pixel_offsets(slice_worker& sw);
// The first luma row of the current macroblock as mb_pixel_offsets places it
// (`mb_sample_y`): in MBAFF frames 16 rows down for a bottom frame macroblock,
// and in the rows of its field for a field macroblock.
int mb_sample_row(const slice_worker& sw);

// The neighbouring macroblocks A (left), B (above), C (above-right) and D
// (above-left) of the current macroblock, each only when it lies in the
// picture and belongs to the current slice, else null. In MBAFF frames they
// are the top records of the neighbouring pairs (mbaff_pick_neighbours then
// chooses inside each pair).
void find_neighbour_records(slice_worker& sw);

// MBAFF frames (ITU-T H.264 6.4.12.2): on entry `mb_left`, `mb_above`,
// `mb_above_right`, `mb_above_left` hold the top records of the neighbouring
// pairs (or null), the current mb_flags carry MB_FLAG_FIELD and the parity of
// `mb_address` tells top or bottom; on return each holds the one record that
// the neighbour rules name for the current macroblock, or null. `pair_top` is
// the current pair's top record (the above neighbour of a bottom frame
// macroblock). Nothing else changes.
void mbaff_pick_neighbours(slice_worker& sw, const macroblock_record* pair_top);

// The left neighbours of a macroblock of an MBAFF frame row by row (ITU-T
// H.264 6.4.12.2, Table 6-4 for xN < 0): which macroblock of the left pair and
// which of its luma rows lies left of row yN of the current macroblock. The
// rule follows from the rows' positions in the pairs' frames: row yN of a frame
// macroblock is frame row 16 x bottom + yN of its pair, row yN of a field
// macroblock frame row 2 yN + bottom; a frame pair holds frame row f in row
// f % 16 of macroblock f / 16, a field pair in row f / 2 of macroblock f % 2.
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
