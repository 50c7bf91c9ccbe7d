// Fills and stores of the motion half of the neighbour caches
// (motion_cache.h) around one macroblock, for frame and field pictures and for
// MBAFF frames (neighbours of ITU-T H.264 6.4.12, with the frame/field
// conversions of 8.4.1.3.1).
//
// A fill runs before the macroblock's prediction syntax is read (right after
// mb_type, or for a skipped macroblock before its motion is derived); a store
// runs when the macroblock's motion is complete. Between them the macroblock
// layer writes the current cells (reference indices, identities, vectors,
// differences, direct flags) and the predictions read the neighbour cells.
//
// The left neighbour's values stay in the cache from the macroblock before and
// are shifted into place, so the fills rely on the macroblocks of a slice being
// filled and stored in decoding order on the same motion_state. Availability
// (the neighbour belongs to the current slice) is the caller's to decide.
#pragma once

#include <cstring>

#include "macroblock/motion_cache.h"

namespace vl {

// Neighbouring macroblocks A, B, C, D: available or not; in MBAFF frames also
// whether each is a field macroblock.
struct motion_neighbours {
  bool left, above, above_right, above_left;
  bool left_field, above_field, above_right_field, above_left_field;
};

struct motion_fill_args {
  int column;  // macroblock column (MBAFF: pair column), below motion_line_columns
  int lists;   // 1 for P slices, 2 for B slices
  bool inter;  // the macroblock has motion (any MB_FLAG_INTER_ANY bit)
  motion_neighbours n;
  // MBAFF frames only.
  int address;  // CurrMbAddr: the parity tells top (even) or bottom (odd)
  bool field;   // mb_field_decoding_flag of the current pair
};

// Frame and field pictures. Neighbour cells of an intra macroblock are left as
// they are (nothing reads them).
void fill_motion_cache(motion_state& ms, const motion_fill_args& a);
// Slice groups: C and D taken from the picture's motion store (list 0 and, for
// two lists, list 1); null records are unavailable. Call after the fill.
void fill_corner_neighbours_from_picture(motion_state& ms, int lists, bool inter,
                                         const mb_motion_record* const above_right[2],
                                         const mb_motion_record* const above_left[2]);
// MBAFF frames, every macroblock.
void fill_motion_cache_mbaff(motion_state& ms, const motion_fill_args& a);

struct motion_store_args {
  int column;
  int lists;
  bool intra;  // intra macroblocks store reference -1 and zero vectors
  // The picture's motion records of the macroblock, per list, or null where the
  // picture has no store of that list. In a single-list slice a list-1 record
  // is written as unused.
  mb_motion_record* out[2];
  // MBAFF frames only.
  int address;
  bool field;
};

void store_motion(motion_state& ms, const motion_store_args& a);
void store_motion_mbaff(motion_state& ms, const motion_store_args& a);

namespace detail {

// Rows of a block rectangle w cells wide (1, 2 or 4 in partitions; any width
// works) with 16 cells between rows, every cell taking `cell`.
template <typename Cell>
[[gnu::always_inline]] inline void fill_cells(Cell* first, int w, int h, Cell cell) {
  const Cell row[4] = {cell, cell, cell, cell};
  if (w == 4) {
    for (int y = 0; y < h; ++y) std::memcpy(first + 16 * y, row, sizeof row);
  } else if (w == 2) {
    for (int y = 0; y < h; ++y) std::memcpy(first + 16 * y, row, 2 * sizeof(Cell));
  } else if (w == 1) {
    for (int y = 0; y < h; ++y) first[16 * y] = cell;
  } else {
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) first[16 * y + x] = cell;
  }
}

}  // namespace detail

// Writes the reference index r (and its identity) into the current cells of a
// w x h block rectangle (in 4x4 blocks) whose first block is `first_block`
// (standard block order), and likewise one vector. Used by the macroblock layer
// and by skip and direct prediction; inline, so that known shapes become a few
// stores.
inline void set_block_refs(motion_grid& g, int first_block, int w, int h, int ref, int identity) {
  const int at = mc_block(first_block);
  detail::fill_cells(g.ref + at, w, h, static_cast<std::int8_t>(ref));
  detail::fill_cells(g.ref + at + mc_side, w, h, static_cast<std::int8_t>(identity));
}

inline void set_block_mvs(motion_grid& g, int first_block, int w, int h, motion_vector mv) {
  detail::fill_cells(g.mv + mc_block(first_block), w, h, mv);
}

inline void set_block_mvds(motion_grid& g, int first_block, int w, int h, motion_vector mvd) {
  detail::fill_cells(g.mv + mc_block(first_block) + mc_side, w, h, mvd);
}

}  // namespace vl
