// Block stores (work buffer to picture), output conversion of 9- to 12-bit
// samples to 8 bits, and the picture-to-work-buffer loads, in plain, MMX and
// SSE2 form (the loads in plain form only).
//
// Contracts:
// - luma_store_fn (dst, src, dst_pitch): 16 rows from the work buffer (src =
//   region start + 64, rows 64 bytes apart) to the picture: 16 bytes per row
//   (8-bit), 32 bytes (16-bit unchanged) or 16 bytes converted from 16-bit
//   samples. Also the chroma-plane store of 4:4:4.
// - chroma_pair_store_fn (dst_cb, dst_cr, src_cb, src_cr, dst_pitch): both
//   planes, 8 rows (4:2:0) or 16 rows (4:2:2) of 8 samples.
// - Conversion of a sample x of depth bd to 8 bits: min(255, (x + 2^(bd-9)) >> (bd-8)),
//   for every 16-bit x (the SIMD forms: saturating add of the rounding_vector,
//   shift, pack with unsigned saturation). No decoding path stores through
//   the converting stores: pictures handed out at 8 bits are decoded at full
//   depth and reduced by this rule only at hand-out. They keep their table
//   slots and are checked against the plain form like every kernel.
// - Loads: the store shapes with source and destination exchanged (work buffer
//   first, picture pitch last); the chroma load moves 16 rows of 16 bytes per plane.
// Alignment: the SSE2 forms move picture rows of 16 bytes or more with aligned
// 16-byte accesses (destination rows on 16-byte boundaries); rows of 8 bytes use
// 8-byte moves. The MMX forms move 8 bytes at a time. The 8-bit MMX and SSE2
// stores prefetch the destination, which changes no result.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "kernels/recon/recon_types.h"

namespace vl {

struct block_store_plain {
  static void store_luma16x16_8bit(std::uint8_t* dst, const std::uint8_t* src, std::ptrdiff_t dst_pitch);
  static void store_chroma8x8_pair_8bit(std::uint8_t* dst_cb, std::uint8_t* dst_cr, const std::uint8_t* src_cb,
                                        const std::uint8_t* src_cr, std::ptrdiff_t dst_pitch);
  static void store_chroma8x16_pair_8bit(std::uint8_t* dst_cb, std::uint8_t* dst_cr, const std::uint8_t* src_cb,
                                         const std::uint8_t* src_cr, std::ptrdiff_t dst_pitch);
  static void store_luma16x16_hbd(std::uint8_t* dst, const std::uint8_t* src, std::ptrdiff_t dst_pitch);
  static void store_chroma8x8_pair_hbd(std::uint8_t* dst_cb, std::uint8_t* dst_cr, const std::uint8_t* src_cb,
                                       const std::uint8_t* src_cr, std::ptrdiff_t dst_pitch);
  static void store_chroma8x16_pair_hbd(std::uint8_t* dst_cb, std::uint8_t* dst_cr, const std::uint8_t* src_cb,
                                        const std::uint8_t* src_cr, std::ptrdiff_t dst_pitch);

  static void load_luma16x16_8bit(std::uint8_t* dst, const std::uint8_t* src, std::ptrdiff_t src_pitch);
  static void load_chroma8x8_pair_8bit(std::uint8_t* dst_cb, std::uint8_t* dst_cr, const std::uint8_t* src_cb,
                                       const std::uint8_t* src_cr, std::ptrdiff_t src_pitch);
  static void load_chroma16x16_pair_8bit(std::uint8_t* dst_cb, std::uint8_t* dst_cr, const std::uint8_t* src_cb,
                                         const std::uint8_t* src_cr, std::ptrdiff_t src_pitch);

  // Building blocks: rows of `row_bytes` (a multiple of 4) between two pitches,
  // and the conversion cores with the bit depth as an argument.
  static void copy_block(std::uint8_t* dst, int rows, int row_bytes, std::ptrdiff_t src_pitch,
                         const std::uint8_t* src, std::ptrdiff_t dst_pitch);
  static void store_luma16x16_hbd_to_8bit(std::uint8_t* dst, const std::uint8_t* src, std::ptrdiff_t dst_pitch,
                                          std::ptrdiff_t src_pitch, int bit_depth);
  static void store_chroma8x8_pair_hbd_to_8bit(std::uint8_t* dst_cb, std::uint8_t* dst_cr,
                                               const std::uint8_t* src_cb, const std::uint8_t* src_cr,
                                               std::ptrdiff_t dst_pitch, std::ptrdiff_t src_pitch, int bit_depth);
};

struct block_store_mmx {
  static void store_luma16x16_8bit(std::uint8_t* dst, const std::uint8_t* src, std::ptrdiff_t dst_pitch);
  static void store_chroma8x8_pair_8bit(std::uint8_t* dst_cb, std::uint8_t* dst_cr, const std::uint8_t* src_cb,
                                        const std::uint8_t* src_cr, std::ptrdiff_t dst_pitch);
  static void store_chroma8x16_pair_8bit(std::uint8_t* dst_cb, std::uint8_t* dst_cr, const std::uint8_t* src_cb,
                                         const std::uint8_t* src_cr, std::ptrdiff_t dst_pitch);
  static void store_luma16x16_hbd(std::uint8_t* dst, const std::uint8_t* src, std::ptrdiff_t dst_pitch);
  static void store_chroma8x8_pair_hbd(std::uint8_t* dst_cb, std::uint8_t* dst_cr, const std::uint8_t* src_cb,
                                       const std::uint8_t* src_cr, std::ptrdiff_t dst_pitch);
  static void store_chroma8x16_pair_hbd(std::uint8_t* dst_cb, std::uint8_t* dst_cr, const std::uint8_t* src_cb,
                                        const std::uint8_t* src_cr, std::ptrdiff_t dst_pitch);
};

// Same members as block_store_mmx.
struct block_store_sse2 {
  static void store_luma16x16_8bit(std::uint8_t* dst, const std::uint8_t* src, std::ptrdiff_t dst_pitch);
  static void store_chroma8x8_pair_8bit(std::uint8_t* dst_cb, std::uint8_t* dst_cr, const std::uint8_t* src_cb,
                                        const std::uint8_t* src_cr, std::ptrdiff_t dst_pitch);
  static void store_chroma8x16_pair_8bit(std::uint8_t* dst_cb, std::uint8_t* dst_cr, const std::uint8_t* src_cb,
                                         const std::uint8_t* src_cr, std::ptrdiff_t dst_pitch);
  static void store_luma16x16_hbd(std::uint8_t* dst, const std::uint8_t* src, std::ptrdiff_t dst_pitch);
  static void store_chroma8x8_pair_hbd(std::uint8_t* dst_cb, std::uint8_t* dst_cr, const std::uint8_t* src_cb,
                                       const std::uint8_t* src_cr, std::ptrdiff_t dst_pitch);
  static void store_chroma8x16_pair_hbd(std::uint8_t* dst_cb, std::uint8_t* dst_cr, const std::uint8_t* src_cb,
                                        const std::uint8_t* src_cr, std::ptrdiff_t dst_pitch);
};

// Output conversion to 8 bits of one depth (9 to 12) and form.
template <int BitDepth>
struct to_8bit_store_plain {
  static void store_luma16x16(std::uint8_t* dst, const std::uint8_t* src, std::ptrdiff_t dst_pitch);
  static void store_chroma8x8_pair(std::uint8_t* dst_cb, std::uint8_t* dst_cr, const std::uint8_t* src_cb,
                                   const std::uint8_t* src_cr, std::ptrdiff_t dst_pitch);
  static void store_chroma8x16_pair(std::uint8_t* dst_cb, std::uint8_t* dst_cr, const std::uint8_t* src_cb,
                                    const std::uint8_t* src_cr, std::ptrdiff_t dst_pitch);
};

// Output conversion to 8 bits of one depth (9 to 12) and form.
template <int BitDepth>
struct to_8bit_store_mmx {
  static void store_luma16x16(std::uint8_t* dst, const std::uint8_t* src, std::ptrdiff_t dst_pitch);
  static void store_chroma8x8_pair(std::uint8_t* dst_cb, std::uint8_t* dst_cr, const std::uint8_t* src_cb,
                                   const std::uint8_t* src_cr, std::ptrdiff_t dst_pitch);
  static void store_chroma8x16_pair(std::uint8_t* dst_cb, std::uint8_t* dst_cr, const std::uint8_t* src_cb,
                                    const std::uint8_t* src_cr, std::ptrdiff_t dst_pitch);
};

// Output conversion to 8 bits of one depth (9 to 12) and form.
template <int BitDepth>
struct to_8bit_store_sse2 {
  static void store_luma16x16(std::uint8_t* dst, const std::uint8_t* src, std::ptrdiff_t dst_pitch);
  static void store_chroma8x8_pair(std::uint8_t* dst_cb, std::uint8_t* dst_cr, const std::uint8_t* src_cb,
                                   const std::uint8_t* src_cr, std::ptrdiff_t dst_pitch);
  static void store_chroma8x16_pair(std::uint8_t* dst_cb, std::uint8_t* dst_cr, const std::uint8_t* src_cb,
                                    const std::uint8_t* src_cr, std::ptrdiff_t dst_pitch);
};

// Chroma output-conversion pair (4:2:0 kernel, 4:2:2 kernel) of a form and depth.
template <template <int> class Form, int BitDepth>
constexpr chroma_store_pair make_chroma_to_8bit_pair() {
  return {&Form<BitDepth>::store_chroma8x8_pair, &Form<BitDepth>::store_chroma8x16_pair};
}

template <template <int> class Form>
constexpr std::array<chroma_store_pair, 4> make_chroma_to_8bit_pairs() {
  return {make_chroma_to_8bit_pair<Form, 9>(), make_chroma_to_8bit_pair<Form, 10>(),
          make_chroma_to_8bit_pair<Form, 11>(), make_chroma_to_8bit_pair<Form, 12>()};
}

template <template <int> class Form>
constexpr std::array<luma_store_fn, 4> make_luma_to_8bit_stores() {
  return {&Form<9>::store_luma16x16, &Form<10>::store_luma16x16, &Form<11>::store_luma16x16,
          &Form<12>::store_luma16x16};
}

}  // namespace vl
