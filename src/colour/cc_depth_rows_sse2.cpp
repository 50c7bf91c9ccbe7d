// Sample depth, copy and chroma interleave row kernels, SSE2 form.
#include <emmintrin.h>
#include <xmmintrin.h>

#include <cstddef>
#include <cstdint>

#include "colour/cc_depth_rows.h"

namespace vl::detail {

namespace {

// Host frames and source planes carry no alignment: every access but the
// copy's aligned blocks uses the unaligned moves.
__m128i loadu16(const void* p) { return _mm_loadu_si128(static_cast<const __m128i*>(p)); }
// Reads only 8 bytes and clears the upper half of the register.
__m128i load8(const void* p) { return _mm_loadl_epi64(static_cast<const __m128i*>(p)); }
void storeu16(void* p, __m128i m) { _mm_storeu_si128(static_cast<__m128i*>(p), m); }
// Faults on an address that is not a multiple of 16, so it is kept for the copy's block loop.
__m128i load16_aligned(const void* p) { return _mm_load_si128(static_cast<const __m128i*>(p)); }

void prefetch_ahead(const std::uint8_t* p) {
  // The sum is formed as an integer because it may lie beyond the end of the row, where pointer
  // arithmetic is undefined. The prefetch itself is only a hint and does not fault.
  _mm_prefetch(reinterpret_cast<const char*>(reinterpret_cast<std::uintptr_t>(p) + 256), _MM_HINT_NTA);
}

__m128i rescale8(__m128i x, std::int32_t src_depth, std::int32_t dst_depth) {
  if (cc_rescale_keeps_top_ten(src_depth, dst_depth))
    return _mm_slli_epi16(_mm_srl_epi16(x, _mm_cvtsi32_si128(src_depth - 10)), 6);
  // The shift count is 16 minus the source depth, so a 10-bit 0x3FF moves up by 6 to 0xFFC0.
  return _mm_sll_epi16(x, _mm_cvtsi32_si128(16 - src_depth));
}

}  // namespace

void cc_row_shift_to_8bit_sse2(const cc_shift_row_args* a, std::uint32_t bit_depth) {
  const __m128i rounding = _mm_set1_epi16(static_cast<short>(1 << (bit_depth - 9)));
  const __m128i shift = _mm_cvtsi32_si128(static_cast<int>(bit_depth - 8));
  std::ptrdiff_t i = 0;
  do {
    // The add saturates at 0xFFFF instead of wrapping, and the shift of at least 1 keeps the words
    // non-negative for the signed-input pack, which then clamps to 255. Only the low 8 result
    // bytes are stored.
    const __m128i x = _mm_srl_epi16(_mm_adds_epu16(loadu16(a->src + 2 * i), rounding), shift);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(a->dst + i), _mm_packus_epi16(x, x));
    i += 8;
  } while (i < a->count);
}

void cc_row_copy_sse2(const cc_copy_row_args* a) {
  const std::uint8_t* s = a->src;
  std::uint8_t* d = a->dst;
  std::ptrdiff_t n = a->bytes;
  // Exactly 64 bytes still go one by one, with no demand on alignment. Above that both rows must
  // be 16-byte aligned; 200 bytes make three blocks and a tail of 8.
  if (n > 64) {
    for (; n >= 64; n -= 64, s += 64, d += 64) {
      prefetch_ahead(d);
      const __m128i m0 = load16_aligned(s), m1 = load16_aligned(s + 16), m2 = load16_aligned(s + 32),
                    m3 = load16_aligned(s + 48);
      _mm_stream_si128(reinterpret_cast<__m128i*>(d), m0);
      _mm_stream_si128(reinterpret_cast<__m128i*>(d + 16), m1);
      _mm_stream_si128(reinterpret_cast<__m128i*>(d + 32), m2);
      _mm_stream_si128(reinterpret_cast<__m128i*>(d + 48), m3);
    }
  }
  for (std::ptrdiff_t k = 0; k < n; ++k) d[k] = s[k];
}

void cc_row_widen_8to16_sse2(void* dst, const std::uint8_t* src, std::int32_t count) {
  auto* d = static_cast<std::uint8_t*>(dst);
  const __m128i zero = _mm_setzero_si128();
  std::ptrdiff_t i = 0;
  do {
    // The first step runs before the count is tested, and each step reads 16 bytes and writes 32.
    // A count of 20 therefore reads 32 samples and writes 64 bytes, which both rows must have room
    // for.
    const __m128i x = loadu16(src + i);
    storeu16(d + 2 * i, _mm_unpacklo_epi8(zero, x));
    storeu16(d + 2 * i + 16, _mm_unpackhi_epi8(zero, x));
    i += 16;
  } while (i < count);
}

void cc_row_rescale_16bit_sse2(void* dst, const void* src, std::int32_t bytes, std::int32_t src_depth,
                               std::int32_t dst_depth) {
  auto* d = static_cast<std::uint8_t*>(dst);
  const auto* s = static_cast<const std::uint8_t*>(src);
  std::ptrdiff_t i = 0;
  // Steps are 16 bytes long whatever the remainder: a length of 18 touches 32 bytes of each row.
  do {
    storeu16(d + i, rescale8(loadu16(s + i), src_depth, dst_depth));
    i += 16;
  } while (i < bytes);
}

void cc_row_interleave_chroma_8to16_sse2(void* dst, const std::uint8_t* u, const std::uint8_t* v, std::int32_t pairs) {
  auto* d = static_cast<std::uint8_t*>(dst);
  const __m128i zero = _mm_setzero_si128();
  std::ptrdiff_t k = 0;
  do {
    // Eight U and eight V bytes become one register of alternating pairs, whose two halves are
    // then widened by placing each byte above a zero byte.
    const __m128i uv = _mm_unpacklo_epi8(load8(u + k), load8(v + k));
    storeu16(d + 4 * k, _mm_unpacklo_epi8(zero, uv));
    storeu16(d + 4 * k + 16, _mm_unpackhi_epi8(zero, uv));
    k += 8;
  } while (k < pairs);
}

void cc_row_interleave_chroma_16bit_sse2(void* dst, const void* u, const void* v, std::int32_t bytes,
                                         std::int32_t src_depth, std::int32_t dst_depth) {
  auto* d = static_cast<std::uint8_t*>(dst);
  const auto* su = static_cast<const std::uint8_t*>(u);
  const auto* sv = static_cast<const std::uint8_t*>(v);
  std::ptrdiff_t k = 0;
  // The two paths differ in how far they run past the end: with `bytes` at 8, this one reads 16
  // bytes per chroma row and writes 32, the other reads 8 and writes 16.
  if (cc_rescale_keeps_top_ten(src_depth, dst_depth)) {
    do {
      const __m128i uu = rescale8(loadu16(su + k), src_depth, dst_depth);
      const __m128i vv = rescale8(loadu16(sv + k), src_depth, dst_depth);
      storeu16(d + 2 * k, _mm_unpacklo_epi16(uu, vv));
      storeu16(d + 2 * k + 16, _mm_unpackhi_epi16(uu, vv));
      k += 16;
    } while (k < bytes);
    return;
  }
  do {
    const __m128i uu = rescale8(load8(su + k), src_depth, dst_depth);
    const __m128i vv = rescale8(load8(sv + k), src_depth, dst_depth);
    // The 8-byte loads filled only the low halves, so the low unpack already yields all four
    // pairs.
    storeu16(d + 2 * k, _mm_unpacklo_epi16(uu, vv));
    k += 8;
  } while (k < bytes);
}

}  // namespace vl::detail
