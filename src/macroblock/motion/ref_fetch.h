// Edge-extended copies of reference samples: the block of a reference plane
// that a motion-compensated prediction reads, with every position outside the
// plane replaced by the nearest sample inside it (the reference sample
// arrays of ITU-T H.264 8.4.2.2 extended by clamping the coordinates).
//
// Each copy writes n columns x m rows into `dst`, rows `fetch_pitch` bytes
// apart; sample (i, j) of the copy is the plane sample at
// (clamp(x + i, 0, width - 1), clamp(y + j, 0, height - 1)). The plane is given
// by its origin, pitch in bytes and size in samples; only samples inside the
// plane are read and no pointer outside it is formed. width and height must be
// at least 1; x and y may be anywhere.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vl {

inline constexpr int fetch_pitch = 64;

// 8-bit samples; n x m at most 64 x 21.
void fetch_ref_block_clamped(std::uint8_t* dst, const std::uint8_t* origin, std::ptrdiff_t pitch, int width,
                             int height, int x, int y, int n, int m);
// 16-bit samples; n at most 32.
void fetch_ref_block_clamped_16bit(std::uint8_t* dst, const std::uint8_t* origin, std::ptrdiff_t pitch, int width,
                                   int height, int x, int y, int n, int m);
// 8-bit samples of a reference kept as 8-bit output, widened to 16-bit samples
// of `bit_depth` (9 or 10) by shifting left by bit_depth - 8; n at most 32.
void fetch_ref_block_widened(std::uint8_t* dst, const std::uint8_t* origin, std::ptrdiff_t pitch, int width,
                             int height, int x, int y, int n, int m, int bit_depth);

}  // namespace vl
