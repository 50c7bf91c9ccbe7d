// Coefficient scans and DC positions shared by both entropy modes.
//
// Every scan table holds the frame (zig-zag) scan followed by the field scan;
// the `slice_worker` flag `field_scan` picks the half. The transposed forms give
// the coefficient index 4x + y (8x + y) of the coefficient in column x, row y,
// the layout of ordinary decoding; the raster forms give 4y + x (8y + x), used
// under transform bypass and coefficient export. AC blocks (maxNumCoeff 15) read
// a 4x4 scan from its second entry.
#pragma once

#include <cstdint>

namespace vl {

inline constexpr int scan4x4_field = 16;  // offset of the field half
inline constexpr int scan8x8_field = 64;

extern const std::int32_t scan4x4_transposed[32];  // Table 8-13
extern const std::int32_t scan4x4_raster[32];
extern const std::int32_t scan8x8_transposed[128];  // Table 8-14
extern const std::int32_t scan8x8_raster[128];

// The 8x8 scans as CAVLC reads them, four interleaved 4x4 parts: entries
// 16k .. 16k + 15 hold the 8x8 scan positions 4i + k (i = 0..15) of part k.
extern const std::int32_t scan8x8_cavlc_transposed[128];
extern const std::int32_t scan8x8_cavlc_raster[128];

// Coefficient offsets (multiples of 16 in the luma area) of the 16 Intra16x16
// DC levels in scan order: the level at column x, row y of the DC matrix goes to
// coefficient 0 of the block at block column y, block row x (transposed) or
// block column x, block row y (bypass).
extern const std::int32_t luma_dc_positions[32];
extern const std::int32_t luma_dc_positions_bypass[32];

// Chroma DC levels c0..c3 (4:2:0) or c0..c7 (4:2:2) in the component's area.
// 4:2:0: block k. 4:2:2: the arrangement the 4:2:2 DC transform reads (block
// 4 x column + row of the 4x2 DC matrix); `_bypass` places each level on its
// own block (2 x row + column) for when no DC transform runs.
extern const std::int32_t chroma_dc_positions_420[4];
extern const std::int32_t chroma_dc_positions_422[8];
extern const std::int32_t chroma_dc_positions_422_bypass[8];

}  // namespace vl
