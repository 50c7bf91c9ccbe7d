// Residual add with clipping (the u_ij = Clip1(pred_ij + r_ij) step of H.264
// 8.5.1 to 8.5.5) for bit depths 8 to 12, plain, MMX and SSE2 form.
//
// Contract (residual_add_fn): block = top-left sample of the shape in a
// macroblock_work_buffer region (rows 64 bytes apart; uint8_t samples at 8 bits,
// uint16_t at 9 to 12); coeffs = its first residual (int16_t at 8 bits, int32_t
// above), raster inside each 4x4 or 8x8 block. Each sample becomes
// clip(prediction + residual, 0, 2^BitDepth - 1) and every residual of the shape
// is set to zero; nothing else is touched. Shapes: 4x4; 8x8 (64 residuals);
// 16x16 (sixteen 4x4 blocks in the standard's block order); chroma 8x8 (four)
// and chroma 8x16 (eight 4x4 blocks in raster order).
//
// Agreement: 9- to 12-bit forms agree for every residual whose sum with the
// prediction fits in 32 bits. 8-bit SIMD forms add in wrapping 16-bit lanes and
// agree with the plain form whenever prediction + residual lies in
// -32768..32767 (every residual in -32768..32512).
// Alignment: coefficient blocks 16 bytes; the SSE2 forms access sample rows of
// 16 bytes or more (8-bit 16x16, 16-bit shapes but 4x4) with aligned accesses.
#pragma once

#include <array>
#include <cstdint>

#include "kernels/recon/recon_types.h"

namespace vl {

template <int BitDepth>
struct residual_add_plain {
  static void add_residual4x4(std::uint8_t* block, void* coeffs);
  static void add_residual8x8(std::uint8_t* block, void* coeffs);
  static void add_residual16x16(std::uint8_t* block, void* coeffs);
  static void add_residual_chroma8x8(std::uint8_t* block, void* coeffs);
  static void add_residual_chroma8x16(std::uint8_t* block, void* coeffs);
};

template <int BitDepth>
struct residual_add_mmx {
  static void add_residual4x4(std::uint8_t* block, void* coeffs);
  static void add_residual8x8(std::uint8_t* block, void* coeffs);
  static void add_residual16x16(std::uint8_t* block, void* coeffs);
  static void add_residual_chroma8x8(std::uint8_t* block, void* coeffs);
  static void add_residual_chroma8x16(std::uint8_t* block, void* coeffs);
};

template <int BitDepth>
struct residual_add_sse2 {
  static void add_residual4x4(std::uint8_t* block, void* coeffs);
  static void add_residual8x8(std::uint8_t* block, void* coeffs);
  static void add_residual16x16(std::uint8_t* block, void* coeffs);
  static void add_residual_chroma8x8(std::uint8_t* block, void* coeffs);
  static void add_residual_chroma8x16(std::uint8_t* block, void* coeffs);
};

template <template <int> class Form, int BitDepth>
constexpr residual_add_group make_residual_add_group() {
  using f = Form<BitDepth>;
  return {&f::add_residual4x4, &f::add_residual8x8, &f::add_residual16x16, &f::add_residual4x4,
          &f::add_residual_chroma8x8, &f::add_residual4x4, &f::add_residual_chroma8x16};
}

// The groups of 9, 10, 11 and 12 bits.
template <template <int> class Form>
constexpr std::array<residual_add_group, 4> make_residual_add_groups_hbd() {
  return {make_residual_add_group<Form, 9>(), make_residual_add_group<Form, 10>(),
          make_residual_add_group<Form, 11>(), make_residual_add_group<Form, 12>()};
}

namespace detail {

// Placement of the 4x4 residual blocks of a multi-block shape: block b of the
// 16x16 shape at (8 ((b / 4) % 2) + 4 (b % 2), 8 (b / 8) + 4 ((b / 2) % 2)), block
// b of a chroma shape at (4 (b % 2), 4 (b / 2)). In both, blocks 2k and 2k + 1
// lie side by side, so a row of 8 samples takes 4 residuals from each.
constexpr int residual_block_x(bool luma, int b) { return luma ? 8 * ((b / 4) % 2) + 4 * (b % 2) : 4 * (b % 2); }
constexpr int residual_block_y(bool luma, int b) { return luma ? 8 * (b / 8) + 4 * ((b / 2) % 2) : 4 * (b / 2); }

}  // namespace detail

}  // namespace vl
