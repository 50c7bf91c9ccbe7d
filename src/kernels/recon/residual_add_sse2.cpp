// Residual add, SSE2 form. 8-bit samples: rows widened to 16-bit lanes, the
// residuals added, packed back with unsigned saturation (the clip to 0..255).
// 16-bit samples: residuals packed to 16 bits with signed saturation, added with
// a saturating add, clamped to 0 and the clip_vector; the 4x4 form adds in 32
// bits. Residuals are cleared with aligned 16-byte stores.
#include <emmintrin.h>

#include <cstdint>
#include <cstring>

#include "kernels/recon/residual_add.h"
#include "kernels/recon/work_buffers.h"

namespace vl {
namespace {

__m128i load(const void* p) { return _mm_load_si128(static_cast<const __m128i*>(p)); }
__m128i load8(const void* p) { return _mm_loadl_epi64(static_cast<const __m128i*>(p)); }
void store(void* p, __m128i v) { _mm_store_si128(static_cast<__m128i*>(p), v); }
void store8(void* p, __m128i v) { _mm_storel_epi64(static_cast<__m128i*>(p), v); }

__m128i load4(const std::uint8_t* p) {
  std::int32_t v;
  std::memcpy(&v, p, 4);
  return _mm_cvtsi32_si128(v);
}
void store4(std::uint8_t* p, __m128i v) {
  const std::int32_t x = _mm_cvtsi128_si32(v);
  std::memcpy(p, &x, 4);
}

void clear(void* coeffs, int bytes) {
  auto* p = static_cast<std::uint8_t*>(coeffs);
  for (int k = 0; k < bytes; k += 16) store(p + k, _mm_setzero_si128());
}

// ---- 8-bit samples, 16-bit residuals ----

// Eight samples of one row; `r` holds their eight residuals.
void row8_8bit(std::uint8_t* row, __m128i r) {
  const __m128i p = _mm_unpacklo_epi8(load8(row), _mm_setzero_si128());
  store8(row, _mm_packus_epi16(_mm_add_epi16(p, r), p));
}

void add4x4_8bit(std::uint8_t* block, std::int16_t* c) {
  for (int y = 0; y < 4; y += 2) {
    // Two rows of four samples against eight consecutive residuals.
    const __m128i p = _mm_unpacklo_epi8(_mm_unpacklo_epi32(load4(block + work_pitch * y),
                                                           load4(block + work_pitch * (y + 1))),
                                        _mm_setzero_si128());
    const __m128i s = _mm_packus_epi16(_mm_add_epi16(p, load(c + 4 * y)), p);
    store4(block + work_pitch * y, s);
    store4(block + work_pitch * (y + 1), _mm_srli_si128(s, 4));
  }
  clear(c, 32);
}

void add8x8_8bit(std::uint8_t* block, std::int16_t* c) {
  for (int y = 0; y < 8; ++y) row8_8bit(block + work_pitch * y, load(c + 8 * y));
  clear(c, 128);
}

// Chroma shapes: blocks 2k and 2k + 1 side by side, `pairs` of them down.
void add_chroma_8bit(std::uint8_t* block, std::int16_t* c, int pairs) {
  for (int k = 0; k < pairs; ++k)
    for (int r = 0; r < 4; ++r)
      row8_8bit(block + work_pitch * (4 * k + r),
                _mm_unpacklo_epi64(load8(c + 32 * k + 4 * r), load8(c + 32 * k + 16 + 4 * r)));
  clear(c, 64 * pairs);
}

void add16x16_8bit(std::uint8_t* block, std::int16_t* c) {
  for (int y = 0; y < 16; ++y) {
    // Row y takes row y % 4 of blocks b, b + 1 (x 0..7) and b + 4, b + 5 (x 8..15).
    const int b = 8 * (y / 8) + 2 * ((y / 4) % 2), r = 4 * (y % 4);
    const __m128i lo = _mm_unpacklo_epi64(load8(c + 16 * b + r), load8(c + 16 * (b + 1) + r));
    const __m128i hi = _mm_unpacklo_epi64(load8(c + 16 * (b + 4) + r), load8(c + 16 * (b + 5) + r));
    std::uint8_t* row = block + work_pitch * y;
    const __m128i p = load(row);
    const __m128i plo = _mm_unpacklo_epi8(p, _mm_setzero_si128()), phi = _mm_unpackhi_epi8(p, _mm_setzero_si128());
    store(row, _mm_packus_epi16(_mm_add_epi16(plo, lo), _mm_add_epi16(phi, hi)));
  }
  clear(c, 512);
}

// ---- 16-bit samples, 32-bit residuals ----

__m128i clamp16(__m128i v, __m128i clip) { return _mm_min_epi16(_mm_max_epi16(v, _mm_setzero_si128()), clip); }

// Eight samples of one row against two groups of four residuals.
void row8_hbd(std::uint8_t* row, const std::int32_t* left, const std::int32_t* right, __m128i clip) {
  const __m128i r = _mm_packs_epi32(load(left), load(right));
  store(row, clamp16(_mm_adds_epi16(load(row), r), clip));
}

void add4x4_hbd(std::uint8_t* block, std::int32_t* c, __m128i clip) {
  for (int y = 0; y < 4; ++y) {
    std::uint8_t* row = block + work_pitch * y;
    const __m128i p = _mm_unpacklo_epi16(load8(row), _mm_setzero_si128());
    const __m128i s = _mm_add_epi32(p, load(c + 4 * y));
    store8(row, clamp16(_mm_packs_epi32(s, s), clip));
  }
  clear(c, 64);
}

void add8x8_hbd(std::uint8_t* block, std::int32_t* c, __m128i clip) {
  for (int y = 0; y < 8; ++y) row8_hbd(block + work_pitch * y, c + 8 * y, c + 8 * y + 4, clip);
  clear(c, 256);
}

void add_chroma_hbd(std::uint8_t* block, std::int32_t* c, int pairs, __m128i clip) {
  for (int k = 0; k < pairs; ++k)
    for (int r = 0; r < 4; ++r)
      row8_hbd(block + work_pitch * (4 * k + r), c + 32 * k + 4 * r, c + 32 * k + 16 + 4 * r, clip);
  clear(c, 128 * pairs);
}

void add16x16_hbd(std::uint8_t* block, std::int32_t* c, __m128i clip) {
  for (int y = 0; y < 16; ++y) {
    const int b = 8 * (y / 8) + 2 * ((y / 4) % 2), r = 4 * (y % 4);
    std::uint8_t* row = block + work_pitch * y;
    row8_hbd(row, c + 16 * b + r, c + 16 * (b + 1) + r, clip);
    row8_hbd(row + 16, c + 16 * (b + 4) + r, c + 16 * (b + 5) + r, clip);
  }
  clear(c, 1024);
}

template <int BitDepth>
__m128i clip_of() {
  return load(clip_vector_for(BitDepth).lane);
}

}  // namespace

template <int BitDepth>
void residual_add_sse2<BitDepth>::add_residual4x4(std::uint8_t* block, void* coeffs) {
  if constexpr (BitDepth == 8) add4x4_8bit(block, static_cast<std::int16_t*>(coeffs));
  else add4x4_hbd(block, static_cast<std::int32_t*>(coeffs), clip_of<BitDepth>());
}
template <int BitDepth>
void residual_add_sse2<BitDepth>::add_residual8x8(std::uint8_t* block, void* coeffs) {
  if constexpr (BitDepth == 8) add8x8_8bit(block, static_cast<std::int16_t*>(coeffs));
  else add8x8_hbd(block, static_cast<std::int32_t*>(coeffs), clip_of<BitDepth>());
}
template <int BitDepth>
void residual_add_sse2<BitDepth>::add_residual16x16(std::uint8_t* block, void* coeffs) {
  if constexpr (BitDepth == 8) add16x16_8bit(block, static_cast<std::int16_t*>(coeffs));
  else add16x16_hbd(block, static_cast<std::int32_t*>(coeffs), clip_of<BitDepth>());
}
template <int BitDepth>
void residual_add_sse2<BitDepth>::add_residual_chroma8x8(std::uint8_t* block, void* coeffs) {
  if constexpr (BitDepth == 8) add_chroma_8bit(block, static_cast<std::int16_t*>(coeffs), 2);
  else add_chroma_hbd(block, static_cast<std::int32_t*>(coeffs), 2, clip_of<BitDepth>());
}
template <int BitDepth>
void residual_add_sse2<BitDepth>::add_residual_chroma8x16(std::uint8_t* block, void* coeffs) {
  if constexpr (BitDepth == 8) add_chroma_8bit(block, static_cast<std::int16_t*>(coeffs), 4);
  else add_chroma_hbd(block, static_cast<std::int32_t*>(coeffs), 4, clip_of<BitDepth>());
}

template struct residual_add_sse2<8>;
template struct residual_add_sse2<9>;
template struct residual_add_sse2<10>;
template struct residual_add_sse2<11>;
template struct residual_add_sse2<12>;

}  // namespace vl
