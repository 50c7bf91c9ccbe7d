// The dequantisation tables a slice scales its coefficients with: the scaling
// lists that apply to its picture and their LevelScale tables per list and
// qP % 6, in raster and in transposed coefficient order (ITU-T H.264 8.5.6,
// 8.5.9). The per-slice set-up selects and builds them
// (slice/dequant_tables.h).
//
// Threading: a `level_scale_tables` belongs to one slice_worker.
#pragma once

#include <cstdint>

namespace vl {

inline constexpr int scaling_position_count = 12;

// Positions 0-5: 4x4 Intra Y, Cb, Cr, Inter Y, Cb, Cr; 6-11: 8x8 Intra Y, Cb,
// Cr, Inter Y, Cb, Cr. Each pointer refers to 16 or 64 weights in zig-zag
// order, inside the parameter sets given to the selection or in the constant
// lists of the selection; it stays valid as long as those sets do.
struct scaling_list_ptrs {
  const std::int32_t* list[scaling_position_count];
};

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

}  // namespace vl
