// Boundary strengths 0 to 2 of the four vertical and four horizontal luma
// edges of an inter macroblock, from the coded blocks and the motion stores'
// records: the part of the bS rules that compares coefficients and motion. A
// plain and an SSE2 form; the per-slice set-up chooses one by processor tier.
//
// Threading: pure functions of their arguments.
#pragma once

#include <cstdint>

#include "macroblock/motion_cache.h"

namespace vl {

// One macroblock as the inter rules see it: its motion records per list (null
// for a list the macroblock does not use: its blocks then count as using no
// reference picture in it) and its 4x4 luma blocks with coefficients, bit
// 4y + x for block (x, y).
struct deblock_inter_mb {
  const mb_motion_record* list[2];
  std::uint32_t coded;
};

// Fills vertical[4e + k] with the bS of segment k (luma lines 4k .. 4k + 3)
// of vertical edge e (luma column 4e; edge 0 against column 3 of `left`) and
// horizontal[4e + k] likewise for horizontal edge e (row 4e; edge 0 against
// row 3 of `top`): 2 where either block has coefficients, else 1 where the
// blocks are predicted differently, else 0. Two blocks are predicted
// differently when they use other reference pictures, another number of
// vectors, or vectors for the same picture 4 or more quarter samples apart
// horizontally (`limit_y` vertically, 4 or 2), the pictures compared whatever
// list holds them; a list a block does not use (identity 255) counts with a
// zero vector. Vectors may take any 16-bit value. Where no left or top
// macroblock is compared, pass the current one: edge 0 is then to be
// replaced by the caller.
using deblock_inter_strength_fn = void (*)(const deblock_inter_mb& cur, const deblock_inter_mb& left,
                                           const deblock_inter_mb& top, int limit_y, std::uint8_t* vertical,
                                           std::uint8_t* horizontal);

void deblock_inter_strengths_plain(const deblock_inter_mb& cur, const deblock_inter_mb& left,
                                   const deblock_inter_mb& top, int limit_y, std::uint8_t* vertical,
                                   std::uint8_t* horizontal);
void deblock_inter_strengths_sse2(const deblock_inter_mb& cur, const deblock_inter_mb& left,
                                  const deblock_inter_mb& top, int limit_y, std::uint8_t* vertical,
                                  std::uint8_t* horizontal);

}  // namespace vl
