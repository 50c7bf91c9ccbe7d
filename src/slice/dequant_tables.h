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

namespace vl {

struct seq_parameter_set;
struct pic_parameter_set;

inline constexpr int scaling_position_count = 12;

// Positions 0-5: 4x4 Intra Y, Cb, Cr, Inter Y, Cb, Cr; 6-11: 8x8 Intra Y, Cb,
// Cr, Inter Y, Cb, Cr. Each pointer refers to 16 or 64 weights in zig-zag
// order, inside the parameter sets given to the selection or in the constant
// lists below; it stays valid as long as those sets do.
struct scaling_list_ptrs {
  const std::int32_t* list[scaling_position_count];
};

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

// layout 0: raster (position 4 row + column, or 8 row + column); layout 1:
// transposed (4 column + row), the coefficient buffer's order. list 0-5: Intra
// Y, Cb, Cr, Inter Y, Cb, Cr.
constexpr int level_scale_index(int layout, int list, int qp_mod6) { return layout * 36 + list * 6 + qp_mod6; }

struct alignas(16) level_scale_tables {
  std::int32_t tables_4x4[72][16];
  std::int32_t tables_8x8[72][64];
  // Pointers by level_scale_index into the tables above; several may refer to
  // one table.
  std::int32_t* level_scale_4x4[72];
  std::int32_t* level_scale_8x8[72];
};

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
