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

}  // namespace vl
