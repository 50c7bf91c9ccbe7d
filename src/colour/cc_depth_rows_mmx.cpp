// Sample depth, copy and chroma interleave row kernels, MMX form (also serving
// the MMX-extension variant under the _mmxext names).
#include <cstddef>
#include <cstdint>

#include "colour/cc_depth_rows.h"
#include "colour/cc_mmx_io.h"
#include "colour/cc_word_io.h"

namespace vl::detail {

namespace {

// Realigns four 16-bit samples to the top of their words.
__m64 rescale4(__m64 x, std::int32_t src_depth, std::int32_t dst_depth) {
  // With depths 12 and 10, 0xABF becomes 0x2AF and then 0xABC0: the two lowest bits are dropped.
  // The plain shift below would keep them and give 0xABF0.
  if (cc_rescale_keeps_top_ten(src_depth, dst_depth))
    return _mm_slli_pi16(_mm_srl_pi16(x, _mm_cvtsi32_si64(src_depth - 10)), 6);
  return _mm_sll_pi16(x, _mm_cvtsi32_si64(16 - src_depth));
}

}  // namespace

// Needs a depth of at least 9, as the rounding term is 1 << (depth - 9). None of the kernels here
// calls `_mm_empty`, so the MMX state must be emptied before x87 floating-point code runs.
void cc_row_shift_to_8bit_mmx(const cc_shift_row_args* a, std::uint32_t bit_depth) {
  const __m64 rounding = _mm_set1_pi16(static_cast<short>(1 << (bit_depth - 9)));
  const __m64 shift = _mm_cvtsi32_si64(static_cast<int>(bit_depth - 8));
  std::ptrdiff_t i = 0;
  do {
    // The saturating add keeps a large sample from wrapping to 0. After a shift of at least 1 the
    // words are non-negative as signed values, which the pack needs to clamp correctly: at depth
    // 10, 1023 gives (1023 + 2) >> 2 = 256, stored as 255.
    const __m64 x = _mm_srl_pi16(_mm_adds_pu16(cc_load8(a->src + 2 * i), rounding), shift);
    cc_store4(a->dst + i, _mm_packs_pu16(x, x));
    i += 4;
  } while (i < a->count);
}

void cc_row_shift_to_8bit_mmxext(const cc_shift_row_args* a, std::uint32_t bit_depth) {
  cc_row_shift_to_8bit_mmx(a, bit_depth);
}

void cc_row_copy_mmx(const cc_copy_row_args* a) {
  const std::uint8_t* s = a->src;
  std::uint8_t* d = a->dst;
  std::ptrdiff_t n = a->bytes;
  // A row of exactly 32 bytes goes to the byte loop. A row of 100 takes three blocks and leaves 4
  // bytes for the tail.
  if (n > 32) {
    for (; n >= 32; n -= 32, s += 32, d += 32) {
      cc_prefetch_ahead(d);
      const __m64 m0 = cc_load8(s), m1 = cc_load8(s + 8), m2 = cc_load8(s + 16), m3 = cc_load8(s + 24);
      cc_store8(d, m0), cc_store8(d + 8, m1), cc_store8(d + 16, m2), cc_store8(d + 24, m3);
    }
  }
  for (std::ptrdiff_t k = 0; k < n; ++k) d[k] = s[k];
}

void cc_row_widen_8to16_mmx(void* dst, const std::uint8_t* src, std::int32_t count) {
  auto* d = static_cast<std::uint8_t*>(dst);
  const __m64 zero = _mm_setzero_si64();
  std::ptrdiff_t i = 0;
  for (; i + 8 <= count; i += 8) {
    const __m64 x = cc_load8(src + i);
    // Zero as the first operand lands in the low byte of each word and the sample in the high
    // byte, which is the shift by 8: 0x80 becomes 0x8000.
    cc_store8(d + 2 * i, _mm_unpacklo_pi8(zero, x));
    cc_store8(d + 2 * i + 8, _mm_unpackhi_pi8(zero, x));
  }
  // A chroma row of W / 2 samples may end on a half step: read no byte past it.
  if (i + 4 <= count) {
    cc_store8(d + 2 * i, _mm_unpacklo_pi8(zero, cc_load4(src + i)));
    i += 4;
  }
  // At most three samples are left here. A count of 15 is split into 8, then 4, then 3 singles.
  for (; i < count; ++i) cc_put_le16(d + 2 * i, static_cast<std::uint16_t>(src[i] << 8));
}

void cc_row_widen_8to16_mmxext(void* dst, const std::uint8_t* src, std::int32_t count) {
  cc_row_widen_8to16_mmx(dst, src, count);
}

void cc_row_rescale_16bit_mmx(void* dst, const void* src, std::int32_t bytes, std::int32_t src_depth,
                              std::int32_t dst_depth) {
  auto* d = static_cast<std::uint8_t*>(dst);
  const auto* s = static_cast<const std::uint8_t*>(src);
  std::ptrdiff_t i = 0;
  // `bytes` is a byte length, not a sample count. A length of 10 runs two steps and touches 16
  // bytes in both rows, so both need room up to the next multiple of 8.
  do {
    cc_store8(d + i, rescale4(cc_load8(s + i), src_depth, dst_depth));
    i += 8;
  } while (i < bytes);
}

void cc_row_rescale_16bit_mmxext(void* dst, const void* src, std::int32_t bytes, std::int32_t src_depth,
                                 std::int32_t dst_depth) {
  cc_row_rescale_16bit_mmx(dst, src, bytes, src_depth, dst_depth);
}

void cc_row_interleave_chroma_8to16_mmx(void* dst, const std::uint8_t* u, const std::uint8_t* v, std::int32_t pairs) {
  auto* d = static_cast<std::uint8_t*>(dst);
  const __m64 zero = _mm_setzero_si64();
  std::ptrdiff_t k = 0;
  do {
    // Interleaving the bytes first gives u0 v0 u1 v1 and so on; unpacking against zero then widens
    // them in that order. Six pairs run two steps and write 32 bytes.
    const __m64 uv = _mm_unpacklo_pi8(cc_load4(u + k), cc_load4(v + k));
    cc_store8(d + 4 * k, _mm_unpacklo_pi8(zero, uv));
    cc_store8(d + 4 * k + 8, _mm_unpackhi_pi8(zero, uv));
    k += 4;
  } while (k < pairs);
}

void cc_row_interleave_chroma_8to16_mmxext(void* dst, const std::uint8_t* u, const std::uint8_t* v,
                                           std::int32_t pairs) {
  cc_row_interleave_chroma_8to16_mmx(dst, u, v, pairs);
}

void cc_row_interleave_chroma_16bit_mmx(void* dst, const void* u, const void* v, std::int32_t bytes,
                                        std::int32_t src_depth, std::int32_t dst_depth) {
  auto* d = static_cast<std::uint8_t*>(dst);
  const auto* su = static_cast<const std::uint8_t*>(u);
  const auto* sv = static_cast<const std::uint8_t*>(v);
  std::ptrdiff_t k = 0;
  do {
    const __m64 uu = rescale4(cc_load8(su + k), src_depth, dst_depth);
    const __m64 vv = rescale4(cc_load8(sv + k), src_depth, dst_depth);
    // `k` counts bytes of one chroma row, and the output holds both rows, hence the doubled
    // offset: 8 bytes of U and 8 of V fill 16 bytes.
    cc_store8(d + 2 * k, _mm_unpacklo_pi16(uu, vv));
    cc_store8(d + 2 * k + 8, _mm_unpackhi_pi16(uu, vv));
    k += 8;
  } while (k < bytes);
}

void cc_row_interleave_chroma_16bit_mmxext(void* dst, const void* u, const void* v, std::int32_t bytes,
                                           std::int32_t src_depth, std::int32_t dst_depth) {
  cc_row_interleave_chroma_16bit_mmx(dst, u, v, bytes, src_depth, dst_depth);
}

}  // namespace vl::detail
