// Sample depth, copy and chroma interleave row kernels.
//
// - shift_to_8bit (record, n = 9..12): dst[i] = min(255, (x + 2^(n-9)) >> (n-8)).
//   plain: count >= 1. mmx/mmxext: 4 samples per step. sse2: 8 per step. The
//   SIMD forms write whole steps from the row start (the last step is
//   completed past count).
// - copy (record): exactly `bytes` bytes. mmx (also variant 2): bytes one by
//   one up to 32, else 32-byte blocks then the tail. sse2: up to 64 byte by
//   byte, else 64-byte blocks with aligned loads and non-temporal stores (both
//   rows 16-byte aligned, as the variant choice proves), then the tail.
// - widen_8to16 (dst, src, count): dst[i] = src[i] << 8. mmx/mmxext: 8
//   samples per step, then a half step of 4 and single samples, reading and
//   writing exactly `count` samples. sse2: 16 samples per step, at least one
//   step.
// - rescale_16bit (dst, src, bytes, s, d): (x >> (s-10)) << 6 when d is 10
//   and s above 10, else x << (16 - s) kept to 16 bits. mmx 4, sse2 8 samples
//   per step.
// - interleave_chroma_8to16 (dst, u, v, pairs): dst[2k] = u[k] << 8,
//   dst[2k+1] = v[k] << 8. mmx 4, sse2 8 pairs per step.
// - interleave_chroma_16bit (dst, u, v, bytes of one chroma row, s, d): U and V
//   words rescaled as above and interleaved. mmx 4 pairs per step; sse2 4 pairs
//   per step, or 8 when d is 10 and s above 10.
// Words are 16-bit little-endian. Every form of every kernel but the sse2
// copy takes its rows at any byte address: these kernels write host frames
// and read source planes, which carry no alignment (loads and stores copy
// bytes, or use the unaligned forms of the SIMD moves).
// The plain widen, rescale and 8-bit interleave forms serve the plain drivers
// (exactly `count` samples or pairs).
// The _mmxext kernels are the _mmx code under a second name; none of these
// kernels stores non-temporally except the sse2 copy.
#pragma once

#include <cstdint>

#include "colour/cc_row_args.h"

namespace vl::detail {

// Whether rescale_16bit keeps the top ten bits of each sample ((x >> (s - 10))
// << 6) rather than shifting it up to the top of the word.
constexpr bool cc_rescale_keeps_top_ten(std::int32_t src_depth, std::int32_t dst_depth) {
  return dst_depth == 10 && src_depth > 10;
}

void cc_row_shift_to_8bit_plain(const cc_shift_row_args* a, std::uint32_t bit_depth);
void cc_row_shift_to_8bit_mmx(const cc_shift_row_args* a, std::uint32_t bit_depth);
void cc_row_shift_to_8bit_mmxext(const cc_shift_row_args* a, std::uint32_t bit_depth);
void cc_row_shift_to_8bit_sse2(const cc_shift_row_args* a, std::uint32_t bit_depth);

void cc_row_copy_plain(const cc_copy_row_args* a);
void cc_row_copy_mmx(const cc_copy_row_args* a);
void cc_row_copy_sse2(const cc_copy_row_args* a);

void cc_row_widen_8to16_plain(void* dst, const std::uint8_t* src, std::int32_t count);
void cc_row_widen_8to16_mmx(void* dst, const std::uint8_t* src, std::int32_t count);
void cc_row_widen_8to16_mmxext(void* dst, const std::uint8_t* src, std::int32_t count);
void cc_row_widen_8to16_sse2(void* dst, const std::uint8_t* src, std::int32_t count);

void cc_row_rescale_16bit_plain(void* dst, const void* src, std::int32_t bytes, std::int32_t src_depth,
                                std::int32_t dst_depth);
void cc_row_rescale_16bit_mmx(void* dst, const void* src, std::int32_t bytes, std::int32_t src_depth,
                              std::int32_t dst_depth);
void cc_row_rescale_16bit_mmxext(void* dst, const void* src, std::int32_t bytes, std::int32_t src_depth,
                                 std::int32_t dst_depth);
void cc_row_rescale_16bit_sse2(void* dst, const void* src, std::int32_t bytes, std::int32_t src_depth,
                               std::int32_t dst_depth);

void cc_row_interleave_chroma_8to16_plain(void* dst, const std::uint8_t* u, const std::uint8_t* v, std::int32_t pairs);
void cc_row_interleave_chroma_8to16_mmx(void* dst, const std::uint8_t* u, const std::uint8_t* v, std::int32_t pairs);
void cc_row_interleave_chroma_8to16_mmxext(void* dst, const std::uint8_t* u, const std::uint8_t* v,
                                           std::int32_t pairs);
void cc_row_interleave_chroma_8to16_sse2(void* dst, const std::uint8_t* u, const std::uint8_t* v, std::int32_t pairs);

void cc_row_interleave_chroma_16bit_plain(void* dst, const void* u, const void* v, std::int32_t bytes,
                                          std::uint8_t src_depth, std::uint8_t dst_depth);
void cc_row_interleave_chroma_16bit_mmx(void* dst, const void* u, const void* v, std::int32_t bytes,
                                        std::int32_t src_depth, std::int32_t dst_depth);
void cc_row_interleave_chroma_16bit_mmxext(void* dst, const void* u, const void* v, std::int32_t bytes,
                                           std::int32_t src_depth, std::int32_t dst_depth);
void cc_row_interleave_chroma_16bit_sse2(void* dst, const void* u, const void* v, std::int32_t bytes,
                                         std::int32_t src_depth, std::int32_t dst_depth);

}  // namespace vl::detail
