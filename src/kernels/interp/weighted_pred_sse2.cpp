// Weighted sample prediction, SSE2 form, 8-, 9- and 10-bit samples.
//
// Samples are widened to 32-bit lanes as (p, 0) word pairs (single list) or
// interleaved as (p0, p1) pairs (bi-prediction) and multiplied and added with
// (w, 0) or (w0, w1): pmaddwd forms p w or p0 w0 + p1 w1 exactly for weights in
// the signed 16-bit range and samples of the depth. The rounding term R (single:
// o 2^logWD + ((1 << logWD) >> 1); bi: ((o + 1) | 1) 2^logWD) is added in 32
// bits, the sum shifted arithmetically and packed with signed saturation; 8-bit
// results are packed to bytes with unsigned saturation (the clip to 0 .. 255),
// 16-bit results limited to 0 .. max. Rows are done one at a time, in groups of
// up to 8 samples, and exactly W samples of each row are stored. The 8-bit single
// weighting with weights in -128 .. 128 (all that streams give), and the 8-bit
// bi-prediction of width 16 whose sums fit (implicit weights always), work in
// 16-bit lanes instead.
#include <emmintrin.h>

#include "kernels/interp/inter_entry_points.h"
#include "kernels/interp/simd_access.h"

namespace vl {
namespace {

constexpr std::ptrdiff_t pitch = 64;

using detail::sse2::load;
using detail::sse2::store;

// The 32-bit rounding terms, formed with wrapping arithmetic (exact for the
// offsets of the contract).
inline int single_round(int log_wd, int o) {
  return static_cast<int>((static_cast<unsigned>(o) << log_wd) + ((1u << log_wd) >> 1));
}
inline int bi_round(int log_wd, int o) {
  return static_cast<int>(((static_cast<unsigned>(o) + 1u) | 1u) << log_wd);
}

// Weighting of up to 8 samples held as 16-bit lanes in s (and s1 for bi):
// answers the eight 32-bit results packed to signed 16-bit lanes.
struct weigher {
  __m128i w, round, shift;
  __m128i single(__m128i s) const {
    const __m128i z = _mm_setzero_si128();
    const __m128i lo = _mm_sra_epi32(_mm_add_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(s, z), w), round), shift);
    const __m128i hi = _mm_sra_epi32(_mm_add_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(s, z), w), round), shift);
    return _mm_packs_epi32(lo, hi);
  }
  __m128i bi(__m128i s0, __m128i s1) const {
    const __m128i lo = _mm_sra_epi32(_mm_add_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(s0, s1), w), round), shift);
    const __m128i hi = _mm_sra_epi32(_mm_add_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(s0, s1), w), round), shift);
    return _mm_packs_epi32(lo, hi);
  }
};

inline weigher single_weigher(int log_wd, int w, int o) {
  return {_mm_set1_epi32(static_cast<std::uint16_t>(w)), _mm_set1_epi32(single_round(log_wd, o)),
          _mm_cvtsi32_si128(log_wd)};
}
inline weigher bi_weigher(int log_wd, int w0, int w1, int o) {
  const int pair = static_cast<int>(static_cast<std::uint16_t>(w0) | (static_cast<unsigned>(w1) << 16));
  return {_mm_set1_epi32(pair), _mm_set1_epi32(bi_round(log_wd, o)), _mm_cvtsi32_si128(log_wd + 1)};
}

// 16-bit samples of both depths; max is the depth's largest value in every lane.
struct wpred16 {
  template <int W>
  static void single(std::uint8_t* block, int log_wd, int w, int o, int rows, __m128i max) {
    const weigher k = single_weigher(log_wd, w, o);
    constexpr int n = W < 8 ? 2 * W : 16;  // bytes per group
    for (int y = 0; y < rows; ++y)
      for (int x = 0; x < 2 * W; x += n) {
        std::uint8_t* p = block + y * pitch + x;
        store<n>(p, _mm_min_epi16(_mm_max_epi16(k.single(load<n>(p)), _mm_setzero_si128()), max));
      }
  }
  template <int W>
  static void bi(std::uint8_t* block0, const std::uint8_t* block1, int log_wd, int w0, int w1, int o, int rows,
                 __m128i max) {
    const weigher k = bi_weigher(log_wd, w0, w1, o);
    constexpr int n = W < 8 ? 2 * W : 16;
    for (int y = 0; y < rows; ++y)
      for (int x = 0; x < 2 * W; x += n) {
        std::uint8_t* p = block0 + y * pitch + x;
        const __m128i v = k.bi(load<n>(p), load<n>(block1 + y * pitch + x));
        store<n>(p, _mm_min_epi16(_mm_max_epi16(v, _mm_setzero_si128()), max));
      }
  }
};

}  // namespace

template <>
struct wpred_sse2<8> {
  template <int W>
  static void single(std::uint8_t* block, int log_wd, int w, int o, int rows) {
    const __m128i z = _mm_setzero_si128();
    if (w >= -128 && w <= 128 && o >= -32768 && o <= 32767) {
      // Sixteen samples a move in 16-bit lanes: p w + 2^(logWD-1) lies in
      // -32640 .. 32704, and the offset, a multiple of 2^logWD before the
      // shift, is added after it (saturating, as the clip to bytes follows).
      const __m128i wv = _mm_set1_epi16(static_cast<short>(w));
      const __m128i rv = _mm_set1_epi16(static_cast<short>((1 << log_wd) >> 1));
      const __m128i ov = _mm_set1_epi16(static_cast<short>(o));
      const __m128i sh = _mm_cvtsi32_si128(log_wd);
      auto weigh = [&](__m128i p) {
        return _mm_adds_epi16(_mm_sra_epi16(_mm_add_epi16(_mm_mullo_epi16(p, wv), rv), sh), ov);
      };
      constexpr int n = W < 16 ? W : 16;
      for (int y = 0; y < rows; ++y) {
        std::uint8_t* p = block + y * pitch;
        const __m128i v = load<n>(p);
        const __m128i lo = weigh(_mm_unpacklo_epi8(v, z));
        store<n>(p, _mm_packus_epi16(lo, n == 16 ? weigh(_mm_unpackhi_epi8(v, z)) : lo));
      }
      return;
    }
    const weigher k = single_weigher(log_wd, w, o);
    constexpr int n = W < 8 ? W : 8;
    for (int y = 0; y < rows; ++y)
      for (int x = 0; x < W; x += n) {
        std::uint8_t* p = block + y * pitch + x;
        const __m128i v = k.single(_mm_unpacklo_epi8(load<n>(p), z));
        store<n>(p, _mm_packus_epi16(v, v));
      }
  }
  template <int W>
  static void bi(std::uint8_t* block0, const std::uint8_t* block1, int log_wd, int w0, int w1, int o, int rows) {
    const __m128i z = _mm_setzero_si128();
    if constexpr (W == 16) {
      const int up = 255 * ((w0 > 0 ? w0 : 0) + (w1 > 0 ? w1 : 0)) + (1 << log_wd);
      const int down = 255 * ((w0 < 0 ? w0 : 0) + (w1 < 0 ? w1 : 0));
      const int half_o = (o + 1) >> 1;
      if (w0 >= -128 && w0 <= 128 && w1 >= -128 && w1 <= 128 && up <= 32767 && down >= -32768 &&
          half_o >= -32768 && half_o <= 32767) {
        // Sixteen samples a move in 16-bit lanes (implicit weights always, as
        // their sum is 64; narrower blocks gain less than the test costs):
        // each product and p0 w0 + p1 w1 + 2^logWD lie within the lanes, and
        // the offset term ((o + 1) >> 1) 2^(logWD+1) of the rounding, a
        // multiple of the shift's divisor, is added after the shift
        // (saturating, as the clip to bytes follows).
        const __m128i w0v = _mm_set1_epi16(static_cast<short>(w0));
        const __m128i w1v = _mm_set1_epi16(static_cast<short>(w1));
        const __m128i rv = _mm_set1_epi16(static_cast<short>(1 << log_wd));
        const __m128i ov = _mm_set1_epi16(static_cast<short>(half_o));
        const __m128i sh = _mm_cvtsi32_si128(log_wd + 1);
        auto weigh = [&](__m128i p0, __m128i p1) {
          const __m128i sum = _mm_add_epi16(_mm_mullo_epi16(p0, w0v), _mm_mullo_epi16(p1, w1v));
          return _mm_adds_epi16(_mm_sra_epi16(_mm_add_epi16(sum, rv), sh), ov);
        };
        for (int y = 0; y < rows; ++y) {
          std::uint8_t* p = block0 + y * pitch;
          const __m128i a = load<16>(p), b = load<16>(block1 + y * pitch);
          store<16>(p, _mm_packus_epi16(weigh(_mm_unpacklo_epi8(a, z), _mm_unpacklo_epi8(b, z)),
                                        weigh(_mm_unpackhi_epi8(a, z), _mm_unpackhi_epi8(b, z))));
        }
        return;
      }
    }
    const weigher k = bi_weigher(log_wd, w0, w1, o);
    constexpr int n = W < 8 ? W : 8;
    for (int y = 0; y < rows; ++y)
      for (int x = 0; x < W; x += n) {
        std::uint8_t* p = block0 + y * pitch + x;
        const __m128i v =
            k.bi(_mm_unpacklo_epi8(load<n>(p), z), _mm_unpacklo_epi8(load<n>(block1 + y * pitch + x), z));
        store<n>(p, _mm_packus_epi16(v, v));
      }
  }
};

template <>
struct wpred_sse2<9> {
  template <int W>
  static void single(std::uint8_t* block, int log_wd, int w, int o, int rows) {
    wpred16::single<W>(block, log_wd, w, o, rows, _mm_set1_epi16(511));
  }
  template <int W>
  static void bi(std::uint8_t* block0, const std::uint8_t* block1, int log_wd, int w0, int w1, int o, int rows) {
    wpred16::bi<W>(block0, block1, log_wd, w0, w1, o, rows, _mm_set1_epi16(511));
  }
};

template <>
struct wpred_sse2<10> {
  template <int W>
  static void single(std::uint8_t* block, int log_wd, int w, int o, int rows) {
    wpred16::single<W>(block, log_wd, w, o, rows, _mm_set1_epi16(1023));
  }
  template <int W>
  static void bi(std::uint8_t* block0, const std::uint8_t* block1, int log_wd, int w0, int w1, int o, int rows) {
    wpred16::bi<W>(block0, block1, log_wd, w0, w1, o, rows, _mm_set1_epi16(1023));
  }
};

template struct wpred_single_entries<wpred_sse2<8>>;
template struct wpred_single_entries<wpred_sse2<9>>;
template struct wpred_single_entries<wpred_sse2<10>>;
template struct wpred_bi_entries<wpred_sse2<8>>;
template struct wpred_bi_entries<wpred_sse2<9>>;
template struct wpred_bi_entries<wpred_sse2<10>>;

}  // namespace vl
