// CABAC residual block reading (ITU-T H.264 clause 7.3.5.3.3 and 9.3.2.3,
// 9.3.3.1.3): the significance map, the coefficient levels and signs of one
// transform block whose coded_block_flag is 1 (or that has none), and the
// placement of the levels, raw or dequantised, in the coefficient buffer.
//
// Arguments of a `cabac_residual_fn`:
// - d: the slice's CABAC decoder (contexts and engine);
// - cat: ctxBlockCat 0..13 (cabac_syntax_tables.h);
// - last_index: maxNumCoeff - 1: 15 (DC and 4x4 blocks), 14 (AC blocks), 63
//   (8x8 blocks), 3 or 7 (chroma DC of 4:2:0 or 4:2:2);
// - field: 1 for field coded blocks (field pictures and field macroblocks);
// - qp_div6: qP / 6, 0..15;
// - scan: last_index + 1 coefficient indices in scan order (for AC blocks the
//   4x4 scan from its second entry; for DC blocks a position list);
// - level_scale: LevelScale by coefficient index, or null for raw levels;
// - coeffs: the block (or plane area for DC blocks), int16_t coefficients for
//   `cabac_residual_8bit`, int32_t for `cabac_residual_hbd`. Positions that
//   receive no level are not written.
// Answer: the number of significant coefficients (1..64), or
// `cabac_residual_error` when coeff_abs_level_minus1 has an Exp-Golomb prefix
// longer than any coefficient of a conforming stream needs (coefficients then
// written are not undone; the caller abandons the slice).
//
// Dequantised value: ((LevelScale[pos] << qp_div6) * level + r) >> s, with r, s
// = 32, 6 for 8x8 blocks (ctxBlockCat 5, 9, 13) and 8, 4 otherwise, computed in
// 64 bits; the store keeps the low 16 or 32 bits.
#pragma once

#include <cstdint>

#include "macroblock/cabac_engine.h"

namespace vl {

inline constexpr int cabac_residual_error = -1;

// Longest Exp-Golomb prefix of the coeff_abs_level_minus1 suffix that is read:
// a coefficient level has at most 22 bits (7 + BitDepth + 1 at 14 bits).
inline constexpr int cabac_level_prefix_limit = 22;

using cabac_residual_fn = int (*)(cabac_decoder& d, int cat, int last_index, int field, int qp_div6,
                                  const std::int32_t* scan, const std::int32_t* level_scale, void* coeffs);

int cabac_residual_8bit(cabac_decoder& d, int cat, int last_index, int field, int qp_div6, const std::int32_t* scan,
                        const std::int32_t* level_scale, void* coeffs);
int cabac_residual_hbd(cabac_decoder& d, int cat, int last_index, int field, int qp_div6, const std::int32_t* scan,
                       const std::int32_t* level_scale, void* coeffs);

}  // namespace vl
