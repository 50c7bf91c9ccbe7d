// CAVLC residual block reading (ITU-T H.264 clause 7.3.5.3.2 and 9.2): the
// trailing-one signs, levels, total_zeros and run_before of one transform block
// whose coeff_token the caller has read, and the placement of the levels, raw
// or dequantised, at their positions in the coefficient buffer.
//
// Arguments of a `cavlc_residual_fn`:
// - br: the slice data's reader, just after coeff_token;
// - token: coeff_token as decoded, TotalCoeff | TrailingOnes << 5 (TotalCoeff 0
//   reads nothing and answers 0);
// - kind: a `cavlc_block_kind`;
// - max_coeff: maxNumCoeff, 16 (luma DC, 4x4 blocks, 8x8 parts), 15 (AC blocks),
//   4 or 8 (chroma DC of 4:2:0 or 4:2:2; with kind chroma DC this chooses the
//   total_zeros tables);
// - qp_div6: qP / 6, 0..15;
// - scan: max_coeff coefficient indices in scan order (for AC blocks the 4x4
//   scan from its second entry; for an 8x8 part its 16 entries of the CAVLC 8x8
//   scan; for DC blocks a position list of scan_tables.h);
// - level_scale: LevelScale by coefficient index (the layout of `scan`), or
//   null for raw levels;
// - coeffs: the block (or plane area for DC blocks), int16_t coefficients for
//   `cavlc_residual_8bit`, int32_t for `cavlc_residual_hbd`. Positions that
//   receive no level are not written.
// Answer: TotalCoeff (1..16), or `cavlc_syntax_error` when the block breaks a
// rule of the syntax: TotalCoeff above maxNumCoeff, TotalCoeff + total_zeros
// above maxNumCoeff, a run_before above zerosLeft, or a level_prefix of 25 or
// more zero bits. The bits read and the coefficients written up to the error are
// not undone; the caller abandons the slice. Impossible codes of total_zeros
// and run_before read as 0, as the lookups answer them.
//
// Dequantised value: ((LevelScale[pos] << qp_div6) * level + r) >> s, with r, s =
// 32, 6 for 8x8 parts and 8, 4 otherwise, computed in 64 bits; the store keeps
// the low 16 or 32 bits.
#pragma once

#include <cstdint>

#include "platform/bit_reader.h"

namespace vl {

enum cavlc_block_kind : int {
  cavlc_luma_dc = 0,   // Intra16x16 DC
  cavlc_luma_ac = 1,   // Intra16x16 AC
  cavlc_luma_4x4 = 2,  // luma 4x4
  cavlc_chroma_dc = 3,
  cavlc_chroma_ac = 4,  // chroma AC, and Cb/Cr blocks of 4:4:4 other than 8x8 parts
  cavlc_8x8_part = 5,   // one of the four interleaved parts of an 8x8 block
};

inline constexpr int cavlc_syntax_error = -1;

using cavlc_residual_fn = int (*)(bit_reader& br, int token, int kind, int max_coeff, int qp_div6,
                                  const std::int32_t* scan, const std::int32_t* level_scale, void* coeffs);

int cavlc_residual_8bit(bit_reader& br, int token, int kind, int max_coeff, int qp_div6, const std::int32_t* scan,
                        const std::int32_t* level_scale, void* coeffs);
int cavlc_residual_hbd(bit_reader& br, int token, int kind, int max_coeff, int qp_div6, const std::int32_t* scan,
                       const std::int32_t* level_scale, void* coeffs);

}  // namespace vl
