// Scaling-list selection and the LevelScale tables of dequantisation (ITU-T
// H.264 clauses 7.4.2.1.1 Table 7-2, 8.5.6, 8.5.9).
//
// `select_scaling_lists` decides which weights apply to a picture: the explicit
// lists of the picture or sequence parameter set, the default lists, the flat
// lists, or an earlier list by the fall-back rules A and B. The per-slice set-up
// turns them into LevelScale tables, per list and qP % 6, in raster and in
// transposed coefficient order.
//
// Threading: the functions keep no state; a `level_scale_tables` belongs to one
// slice_worker.
#pragma once

#include <cstdint>

#include "macroblock/entropy/level_scale.h"

namespace vl {

struct seq_parameter_set;
struct pic_parameter_set;

// Every weight 16.
extern const std::int32_t flat_4x4_16[16];
extern const std::int32_t flat_8x8_16[64];

// normAdjust4x4 and normAdjust8x8 (clause 8.5.9) by m = qP % 6, raster order
// (generated: src/slice/norm_adjust_tables.cpp).
extern const std::int32_t norm_adjust_4x4[6][16];
extern const std::int32_t norm_adjust_8x8[6][64];

// The parameter set's list number (clause 7.3.2.1.1.1) of a position.
constexpr int scaling_list_index(int position) {
  constexpr int index[scaling_position_count] = {0, 1, 2, 3, 4, 5, 6, 8, 10, 7, 9, 11};
  return index[position];
}

void select_scaling_lists(const seq_parameter_set& sps, const pic_parameter_set& pps, scaling_list_ptrs& out);

// Fill the tables of the six 4x4 lists (positions 0-5) or of the six 8x8 lists
// (positions 6-11). A list whose pointer equals the previous list's shares its
// tables.
void build_dequant_tables_4x4(level_scale_tables& t, const scaling_list_ptrs& lists);
void build_dequant_tables_8x8(level_scale_tables& t, const scaling_list_ptrs& lists);

// qpprime_y_zero_transform_bypass_flag: every raster 4x4 table becomes 16 and,
// when the 8x8 tables were built, the raster 8x8 tables of Intra Y and Inter Y
// (all six lists when `all_8x8` is set, for 4:4:4) become 64; the transposed
// tables of ordinary decoding stay as built.
void flatten_bypass_tables(level_scale_tables& t, bool built_8x8, bool all_8x8);

}  // namespace vl
