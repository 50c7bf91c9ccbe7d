// Residual add, MMX form (with the MMX-extension minimum and maximum), 4- and
// 8-byte accesses only. 8-bit samples: widened to 16-bit lanes, residuals added,
// packed with unsigned saturation. 16-bit samples: widened to 32-bit lanes,
// residuals added, packed with signed saturation, clamped to 0 and the low four
// lanes of the clip_vector. Leaves the MMX state to the caller.
#include <mmintrin.h>
#include <xmmintrin.h>

#include <cstdint>
#include <cstring>

#include "kernels/recon/residual_add.h"
#include "kernels/recon/work_buffers.h"

namespace vl {
namespace {

__m64 load(const void* p) { return *static_cast<const __m64*>(p); }
void store(void* p, __m64 v) { *static_cast<__m64*>(p) = v; }

void clear(void* coeffs, int bytes) {
  auto* p = static_cast<std::uint8_t*>(coeffs);
  for (int k = 0; k < bytes; k += 8) store(p + k, _mm_setzero_si64());
}

// ---- 8-bit samples, 16-bit residuals ----

// Four samples of one row.
void row4_8bit(std::uint8_t* row, const std::int16_t* r) {
  std::int32_t v;
  std::memcpy(&v, row, 4);
  const __m64 p = _mm_unpacklo_pi8(_mm_cvtsi32_si64(v), _mm_setzero_si64());
  const __m64 s = _mm_add_pi16(p, load(r));
  v = _mm_cvtsi64_si32(_mm_packs_pu16(s, s));
  std::memcpy(row, &v, 4);
}

// Eight samples of one row against four residuals for each half.
void row8_8bit(std::uint8_t* row, const std::int16_t* left, const std::int16_t* right) {
  const __m64 p = load(row);
  const __m64 lo = _mm_add_pi16(_mm_unpacklo_pi8(p, _mm_setzero_si64()), load(left));
  const __m64 hi = _mm_add_pi16(_mm_unpackhi_pi8(p, _mm_setzero_si64()), load(right));
  store(row, _mm_packs_pu16(lo, hi));
}

void add4x4_8bit(std::uint8_t* block, std::int16_t* c) {
  for (int y = 0; y < 4; ++y) row4_8bit(block + work_pitch * y, c + 4 * y);
  clear(c, 32);
}

void add8x8_8bit(std::uint8_t* block, std::int16_t* c) {
  for (int y = 0; y < 8; ++y) row8_8bit(block + work_pitch * y, c + 8 * y, c + 8 * y + 4);
  clear(c, 128);
}

// Side-by-side residual blocks b, b + 1 over four rows.
void block_pair_8bit(std::uint8_t* block, const std::int16_t* c) {
  for (int r = 0; r < 4; ++r) row8_8bit(block + work_pitch * r, c + 4 * r, c + 16 + 4 * r);
}

// ---- 16-bit samples, 32-bit residuals ----

void row4_hbd(std::uint8_t* row, const std::int32_t* r, __m64 clip) {
  const __m64 p = load(row);
  const __m64 lo = _mm_add_pi32(_mm_unpacklo_pi16(p, _mm_setzero_si64()), load(r));
  const __m64 hi = _mm_add_pi32(_mm_unpackhi_pi16(p, _mm_setzero_si64()), load(r + 2));
  store(row, _mm_min_pi16(_mm_max_pi16(_mm_packs_pi32(lo, hi), _mm_setzero_si64()), clip));
}

void add4x4_hbd(std::uint8_t* block, std::int32_t* c, __m64 clip) {
  for (int y = 0; y < 4; ++y) row4_hbd(block + work_pitch * y, c + 4 * y, clip);
  clear(c, 64);
}

void add8x8_hbd(std::uint8_t* block, std::int32_t* c, __m64 clip) {
  for (int y = 0; y < 8; ++y) {
    row4_hbd(block + work_pitch * y, c + 8 * y, clip);
    row4_hbd(block + work_pitch * y + 8, c + 8 * y + 4, clip);
  }
  clear(c, 256);
}

void block_pair_hbd(std::uint8_t* block, const std::int32_t* c, __m64 clip) {
  for (int r = 0; r < 4; ++r) {
    row4_hbd(block + work_pitch * r, c + 4 * r, clip);
    row4_hbd(block + work_pitch * r + 8, c + 16 + 4 * r, clip);
  }
}

// Multi-block shapes as side-by-side pairs (2k, 2k + 1).
template <class Coeff, class Pair>
void add_pairs(std::uint8_t* block, Coeff* c, bool luma, int blocks, int sample_bytes, Pair pair) {
  for (int b = 0; b < blocks; b += 2)
    pair(block + work_pitch * detail::residual_block_y(luma, b) + detail::residual_block_x(luma, b) * sample_bytes,
         c + 16 * b);
  clear(c, blocks * 16 * static_cast<int>(sizeof(Coeff)));
}

template <int BitDepth>
void add_shape(std::uint8_t* block, void* coeffs, bool luma, int blocks) {
  if constexpr (BitDepth == 8) {
    add_pairs(block, static_cast<std::int16_t*>(coeffs), luma, blocks, 1, block_pair_8bit);
  } else {
    const __m64 clip = load(clip_vector_for(BitDepth).lane);
    add_pairs(block, static_cast<std::int32_t*>(coeffs), luma, blocks, 2,
              [clip](std::uint8_t* b, const std::int32_t* c) { block_pair_hbd(b, c, clip); });
  }
}

}  // namespace

template <int BitDepth>
void residual_add_mmx<BitDepth>::add_residual4x4(std::uint8_t* block, void* coeffs) {
  if constexpr (BitDepth == 8) add4x4_8bit(block, static_cast<std::int16_t*>(coeffs));
  else add4x4_hbd(block, static_cast<std::int32_t*>(coeffs), load(clip_vector_for(BitDepth).lane));
}
template <int BitDepth>
void residual_add_mmx<BitDepth>::add_residual8x8(std::uint8_t* block, void* coeffs) {
  if constexpr (BitDepth == 8) add8x8_8bit(block, static_cast<std::int16_t*>(coeffs));
  else add8x8_hbd(block, static_cast<std::int32_t*>(coeffs), load(clip_vector_for(BitDepth).lane));
}
template <int BitDepth>
void residual_add_mmx<BitDepth>::add_residual16x16(std::uint8_t* block, void* coeffs) {
  add_shape<BitDepth>(block, coeffs, true, 16);
}
template <int BitDepth>
void residual_add_mmx<BitDepth>::add_residual_chroma8x8(std::uint8_t* block, void* coeffs) {
  add_shape<BitDepth>(block, coeffs, false, 4);
}
template <int BitDepth>
void residual_add_mmx<BitDepth>::add_residual_chroma8x16(std::uint8_t* block, void* coeffs) {
  add_shape<BitDepth>(block, coeffs, false, 8);
}

template struct residual_add_mmx<8>;
template struct residual_add_mmx<9>;
template struct residual_add_mmx<10>;
template struct residual_add_mmx<11>;
template struct residual_add_mmx<12>;

}  // namespace vl
