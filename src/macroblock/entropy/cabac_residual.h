// CABAC residual block reading (ITU-T H.264 clause 7.3.5.3.3 and 9.3.2.3,
// 9.3.3.1.3): the significance map, the coefficient levels and signs of one
// transform block whose coded_block_flag is 1 (or that has none), and the
// placement of the levels, raw or dequantised, in the coefficient buffer.
//
// Arguments of a `cabac_residual_fn`:
// - d: the slice's CABAC decoder (contexts and engine);
// - cat: ctxBlockCat 0..13 (ctx_block_cat below);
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

#include "macroblock/entropy/cabac_engine.h"

namespace vl {

inline constexpr int cabac_residual_error = -1;

// ctxBlockCat (ITU-T H.264 Table 9-42): the kind of a residual block, which
// selects its coded_block_flag, significance, last and level contexts (the
// index of cabac_block_context_table). The Cb and Cr planes of 4:4:4 repeat
// the luma kinds from 6 and from 10.
enum ctx_block_cat : int {
  CAT_LUMA_DC = 0,    // Intra16x16DCLevel
  CAT_LUMA_AC = 1,    // Intra16x16ACLevel
  CAT_LUMA_4X4 = 2,   // LumaLevel4x4
  CAT_CHROMA_DC = 3,  // ChromaDCLevel of 4:2:0 and 4:2:2
  CAT_CHROMA_AC = 4,  // ChromaACLevel
  CAT_LUMA_8X8 = 5,   // LumaLevel8x8
  CAT_CB_DC = 6,
  CAT_CB_AC = 7,
  CAT_CB_4X4 = 8,
  CAT_CB_8X8 = 9,
  CAT_CR_DC = 10,
  CAT_CR_AC = 11,
  CAT_CR_4X4 = 12,
  CAT_CR_8X8 = 13,
};

// Longest Exp-Golomb prefix of the coeff_abs_level_minus1 suffix that is read:
// a coefficient level has at most 22 bits (7 + BitDepth + 1 at 14 bits).
inline constexpr int cabac_level_prefix_limit = 22;

using cabac_residual_fn = int (*)(cabac_decoder& d, int cat, int last_index, int field, int qp_div6,
                                  const std::int32_t* scan, const std::int32_t* level_scale, void* coeffs);

int cabac_residual_8bit(cabac_decoder& d, int cat, int last_index, int field, int qp_div6, const std::int32_t* scan,
                        const std::int32_t* level_scale, void* coeffs);
int cabac_residual_hbd(cabac_decoder& d, int cat, int last_index, int field, int qp_div6, const std::int32_t* scan,
                       const std::int32_t* level_scale, void* coeffs);

// A run of the blocks of one kind in one macroblock, read on one copy of the
// engine registers: each block's coded_block_flag, from the cells left of and
// above it (ctxIdxInc condTermFlagA + 2 condTermFlagB) or for chroma DC from
// the caller, then, when it is 1, the block as above, its cells set to 1 (a
// 4:2:0 chroma block's 2 x 2 cells, a 4:2:2 one's 2 x 1, an 8x8 block's 2 x 2).
// 8x8 blocks outside 4:4:4 have no flag. Kinds:
//   luma_4x4         ctxBlockCat 2, 8, 12; blocks 0..15
//   luma_ac          ctxBlockCat 1, 7, 11 (Intra16x16 AC); blocks 0..15
//   luma_8x8         ctxBlockCat 5 (no flags); blocks 0..3
//   luma_8x8_flagged ctxBlockCat 5, 9, 13 of 4:4:4; blocks 0..3
//   chroma_dc_420    ctxBlockCat 3, 4 levels; block 0 Cb, 1 Cr (no cells)
//   chroma_dc_422    ctxBlockCat 3, 8 levels; block 0 Cb, 1 Cr (no cells)
//   chroma_ac_420    ctxBlockCat 4; blocks 0..3 of one component
//   chroma_ac_422    ctxBlockCat 4; blocks 0..7 of one component
enum class cabac_run_kind : int {
  luma_4x4,
  luma_ac,
  luma_8x8,
  luma_8x8_flagged,
  chroma_dc_420,
  chroma_dc_422,
  chroma_ac_420,
  chroma_ac_422
};

struct cabac_block_run {
  int cat;               // ctx_block_cat
  int field;             // 1 for field coded blocks
  int qp_div6;
  std::uint32_t blocks;  // bit k: block k is read, in order of k
  // luma_8x8_flagged: bit r (0, 1) when the macroblock left of 8x8 row r coded
  // 8x8 blocks itself (or is I_PCM or not available), bit 2 the same for the
  // macroblock above; a neighbour's cells count for the flag only then.
  // Chroma DC: the flag's ctxIdxInc of block k at bits 2 k, 2 k + 1.
  std::uint32_t flag_incs;
  const std::int32_t* scan;         // as for a block of the kind (chroma DC: the positions)
  const std::int32_t* level_scale;  // or null for raw levels
  // Block 0; block k lies 16 k (8x8: 64 k) coefficients on, chroma DC block 1
  // one coefficient area (coeff_area_bytes) on.
  void* coeffs;
  std::int8_t* cells;  // the neighbour grid moved to the plane's or component's first cell
};

// Answers the mask of the blocks read with coefficients (bit k) and their
// counts in counts[k] (0 for a block whose flag was 0; entries of blocks not
// read are not written), or cabac_residual_error.
int cabac_residual_run_8bit(cabac_decoder& d, cabac_run_kind kind, const cabac_block_run& r, std::uint8_t* counts);
int cabac_residual_run_hbd(cabac_decoder& d, cabac_run_kind kind, const cabac_block_run& r, std::uint8_t* counts);

}  // namespace vl
