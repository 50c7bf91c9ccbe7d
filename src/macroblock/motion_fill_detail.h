// Cell helpers shared by the frame and the MBAFF motion fills and stores.
#pragma once

#include "macroblock/motion_cache.h"
#include "macroblock/motion_fill.h"

namespace vl::detail {

// Row 5: the corner saved for the next macroblock (frames and fields), and in
// MBAFF frames the two halves of the corner saved for the next pair column,
// alternating between two slots by pair column parity.
inline constexpr int mc_saved_corner = 16 * 5 + 3;
constexpr int mc_saved_pair_corner(int slot, int half) { return 16 * 5 + 8 + 2 * slot + half; }
// Rows 6-9 (MBAFF): the right column of the macroblock of address a, index
// a mod 4: vectors in columns 0-3 and differences in 4-7 of `mv`, reference
// indices in 0-3 and identities in 4-7 of `ref`, direct flags in 0-3.
constexpr int mc_spare(int address, int row) { return 16 * (6 + (address & 3)) + row; }

void clear_left_motion(motion_grid& g);
void clear_above_motion(motion_grid& g);
void load_above_motion(motion_grid& g, const motion_line_list& e);
void save_bottom_motion(const motion_grid& g, motion_line_list& e);
void save_bottom_direct(const motion_cache& c, motion_line_entry& e);
void clear_current_motion(motion_grid& g);
void clear_current_direct(motion_cache& c);
void write_picture_records(const motion_cache& c, const motion_store_args& a);

}  // namespace vl::detail
