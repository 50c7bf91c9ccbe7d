// The per-slice_worker buffers in which a macroblock is reconstructed, the
// table that places blocks in them, and the constant vectors of the 16-bit
// kernels.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "syntax/parameter_sets.h"

namespace vl {

// macroblock_work_buffer: six plane regions of 21 rows x 64 bytes laid end to
// end (Y, Cb, Cr of the macroblock, then Y, Cb, Cr of the second prediction of
// weighted bi-prediction), every row on a 16-byte boundary.
// - Sample (x, y) of the macroblock lies at region + 64 (y + 1) + x s (s = 1 byte
//   at bit depth 8, 2 bytes at 9 to 12): row 0 holds the samples above (luma
//   x = 16..23 the above-right ones), rows 1-16 the macroblock (1-8 for 4:2:0
//   chroma), rows 17-20 saved neighbour samples of the reconstruction.
// - The left neighbour of a row is the last sample of the previous row; the
//   top-left neighbour of region 0 is the guard word just before it (last 4 of
//   the 16 leading bytes), of any other region the last sample of the previous
//   region's row 20. Pointers stay inside `bytes` for all of these.
inline constexpr int work_pitch = 64;
inline constexpr int work_rows = 21;
inline constexpr int work_region_bytes = work_pitch * work_rows;
inline constexpr int work_region_count = 6;
inline constexpr int work_lead_bytes = 16;

enum work_region : int { work_y, work_cb, work_cr, work_y2, work_cb2, work_cr2 };

// The planes of a macroblock, in the order of the first three work regions and
// of the coefficient areas; `plane - PLANE_CB` is a chroma component's index.
enum plane_index : int { PLANE_Y = 0, PLANE_CB = 1, PLANE_CR = 2 };

struct alignas(16) macroblock_work_buffer {
  std::uint8_t bytes[work_lead_bytes + work_region_count * work_region_bytes];

  std::uint8_t* region(int r) { return bytes + work_lead_bytes + r * work_region_bytes; }
  const std::uint8_t* region(int r) const { return bytes + work_lead_bytes + r * work_region_bytes; }
  // Top-left sample of the macroblock in region r.
  std::uint8_t* macroblock(int r) { return region(r) + work_pitch; }
};
static_assert(sizeof(macroblock_work_buffer) == 16 + 6 * 1344);

// coefficient_buffer: three areas of 1,024 bytes (Y, Cb, Cr). 4x4 block b of a
// plane starts at byte 16 w b of its area (w = 2 for 8-bit planes, 4 for 9 to
// 12 bits), 8x8 block k at the 4x4 block 4k. All zero between macroblocks.
inline constexpr int coeff_area_bytes = 1024;

struct alignas(16) coefficient_buffer {
  std::uint8_t bytes[3 * coeff_area_bytes];

  std::uint8_t* plane(int p) { return bytes + p * coeff_area_bytes; }
  const std::uint8_t* plane(int p) const { return bytes + p * coeff_area_bytes; }
};

// x, y of luma 4x4 block b in the standard's block order (8x8 quadrants in
// raster order, raster order inside each).
constexpr int luma4x4_block_x(int b) { return 8 * ((b / 4) % 2) + 4 * (b % 2); }
constexpr int luma4x4_block_y(int b) { return 8 * (b / 8) + 4 * ((b / 2) % 2); }

namespace detail {
constexpr std::array<std::int32_t, 112> make_block_offset_table() {
  std::array<std::int32_t, 112> t{};
  for (int half = 0; half < 2; ++half) {
    const int s = half + 1;
    std::int32_t* e = t.data() + 56 * half;
    for (int b = 0; b < 16; ++b) {
      const int x = luma4x4_block_x(b), y = luma4x4_block_y(b);
      e[b] = work_pitch * (y + 1) + x * s;
      e[16 + b] = work_pitch * (y / 2 + 1) + (x / 2) * s;
      e[40 + b] = work_pitch * (y + 1) + (x / 2) * s;
    }
    for (int k = 0; k < 8; ++k) e[32 + k] = work_pitch * (4 * (k / 2) + 1) + 4 * (k % 2) * s;
  }
  return t;
}
}  // namespace detail

// block_offset_table: byte offset from a region start of a block's top-left
// sample. Entries 0-55 for 8-bit samples, 56-111 the same blocks for 16-bit:
// 0-15 luma blocks (block order), 16-31 their 4:2:0 chroma positions, 32-39
// chroma 4x4 blocks in raster order over 8x16, 40-55 the 4:2:2 chroma positions
// of the luma blocks.
inline constexpr std::array<std::int32_t, 112> block_offset_table = detail::make_block_offset_table();
inline constexpr int block_offset_16bit = 56;
inline constexpr int block_offset_chroma420_inter = 16;
inline constexpr int block_offset_chroma_residual = 32;
inline constexpr int block_offset_chroma422_inter = 40;

// Where a slice's blocks start in block_offset_table: luma, the chroma
// positions of the luma blocks (inter prediction of 4:2:0 and 4:2:2) and the
// chroma 4x4 blocks of the residual (4:4:4: the luma blocks), by the chroma
// format and whether luma and chroma hold 16-bit samples.
struct block_bases {
  int luma, chroma_inter, chroma_residual;
};
constexpr block_bases block_bases_of(int chroma_format, bool luma_16bit, bool chroma_16bit) {
  const int chroma = chroma_16bit ? block_offset_16bit : 0;
  const int inter = chroma_format == CHROMA_420   ? block_offset_chroma420_inter
                    : chroma_format == CHROMA_422 ? block_offset_chroma422_inter
                                                  : 0;
  const int residual = chroma_subsampled(chroma_format) ? block_offset_chroma_residual : 0;
  return {luma_16bit ? block_offset_16bit : 0, inter + chroma, residual + chroma};
}

// Eight unsigned 16-bit lanes; the MMX forms use the low four.
struct alignas(16) lane_vector {
  std::uint16_t lane[8];
};

namespace detail {
constexpr std::array<lane_vector, 4> make_lane_vectors(bool rounding) {
  std::array<lane_vector, 4> v{};
  for (int k = 0; k < 4; ++k)
    for (auto& l : v[k].lane) l = static_cast<std::uint16_t>(rounding ? 1 << k : (512 << k) - 1);
  return v;
}
}  // namespace detail

// clip_vector: the largest sample value of 9, 10, 11, 12 bits (index bit depth - 9).
inline constexpr std::array<lane_vector, 4> clip_vector = detail::make_lane_vectors(false);
// rounding_vector: 1 << (bit depth - 9), added before the shift of the output
// conversion to 8 bits (index bit depth - 9).
inline constexpr std::array<lane_vector, 4> rounding_vector = detail::make_lane_vectors(true);

constexpr const lane_vector& clip_vector_for(int bit_depth) { return clip_vector[bit_depth - 9]; }
constexpr const lane_vector& rounding_vector_for(int bit_depth) { return rounding_vector[bit_depth - 9]; }

static_assert(clip_vector[0].lane[0] == 511 && clip_vector[3].lane[7] == 4095);
static_assert(rounding_vector[0].lane[0] == 1 && rounding_vector[3].lane[7] == 8);
static_assert(block_offset_table[2] == 64 * 5 && block_offset_table[56 + 5] == 64 * 1 + 12 * 2);

}  // namespace vl
