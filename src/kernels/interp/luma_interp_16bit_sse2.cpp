// Luma quarter-sample interpolation, SSE2 form, 9- and 10-bit samples (16-bit
// words).
//
// Work is done in strips of 4 columns widened to four signed 32-bit lanes, so
// no sum wraps or saturates for any 16-bit input: half samples
// ((s0 + s1) x 4 - (s-1 + s2)) x 5 + (s-2 + s3) + 16 >> 5, the centre j from
// 32-bit vertical sums V with (((P - Q) >> 2) - Q + R) >> 2 + R + 32 >> 6, which
// equals (P - 5 Q + 20 R + 512) >> 10 (floor(floor(x / a) + n) / d) =
// floor((x + n a) / (a d))). Results are packed to 16 bits with signed
// saturation and limited to 0 .. max, max being 511 or 1023 by entry. One set of
// kernels serves both depths; the full-sample copy does not clip and the 9-bit
// instance stands in the 10-bit groups too.
#include <emmintrin.h>

#include <cassert>

#include "kernels/interp/inter_entry_points.h"
#include "kernels/interp/simd_access.h"

namespace vl {
namespace {

constexpr std::ptrdiff_t dst_pitch = 64;
constexpr int max_rows = 16;
constexpr int v_stride = 24;  // 32-bit values per row of the centre's sums

inline __m128i load4(const std::uint8_t* p) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)); }
inline void store4(std::uint8_t* p, __m128i v) { _mm_storel_epi64(reinterpret_cast<__m128i*>(p), v); }
inline __m128i widen(const std::uint8_t* p) { return _mm_unpacklo_epi16(load4(p), _mm_setzero_si128()); }

inline __m128i tap6(__m128i m2, __m128i m1, __m128i p0, __m128i p1, __m128i p2, __m128i p3) {
  __m128i t = _mm_sub_epi32(_mm_slli_epi32(_mm_add_epi32(p0, p1), 2), _mm_add_epi32(m1, p2));
  t = _mm_add_epi32(t, _mm_slli_epi32(t, 2));
  return _mm_add_epi32(t, _mm_add_epi32(m2, p3));
}

// Four 32-bit values to 16-bit samples limited to 0 .. max (low 8 bytes).
inline __m128i pack_clip(__m128i v, __m128i max) {
  return _mm_min_epi16(_mm_max_epi16(_mm_packs_epi32(v, v), _mm_setzero_si128()), max);
}
inline __m128i round5(__m128i sum, __m128i max) {
  return pack_clip(_mm_srai_epi32(_mm_add_epi32(sum, _mm_set1_epi32(16)), 5), max);
}
inline __m128i hhalf(const std::uint8_t* p, __m128i max) {
  return round5(tap6(widen(p - 4), widen(p - 2), widen(p), widen(p + 2), widen(p + 4), widen(p + 6)), max);
}

template <interp_op Op>
void emit(std::uint8_t* d, __m128i v) {
  if constexpr (Op == interp_op::avg) v = _mm_avg_epu16(v, load4(d));
  store4(d, v);
}

template <interp_op Op>
void emit8(std::uint8_t* d, __m128i v) {
  __m128i* p = reinterpret_cast<__m128i*>(d);
  if constexpr (Op == interp_op::avg) v = _mm_avg_epu16(v, _mm_loadu_si128(p));
  _mm_storeu_si128(p, v);
}

// Vertical six-tap sums of a strip of 4 columns, one output row per step.
template <class Out>
void vertical_sums(const std::uint8_t* src, std::ptrdiff_t pitch, int rows, Out&& out) {
  detail::six_row_window(
      rows, [&](int k) { return widen(src + k * pitch); }, [](auto... r) { return tap6(r...); }, out);
}

// V(-2 .. W + 2, y) into v (row y at v + 24 y, value i for column i - 2); the
// last strip ends at column W + 2.
template <int W>
void centre_vertical(std::int32_t* v, const std::uint8_t* src, std::ptrdiff_t pitch, int rows) {
  auto strip = [&](int x0) {
    vertical_sums(src + 2 * x0, pitch, rows, [&](int y, __m128i sum) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(v + v_stride * y + x0 + 2), sum);
    });
  };
  for (int x0 = -2; x0 < W - 1; x0 += 4) strip(x0);
  strip(W - 1);
}

inline __m128i vload(const std::int32_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }

inline __m128i centre_j(const std::int32_t* r, __m128i max) {
  const __m128i p = _mm_add_epi32(vload(r), vload(r + 5));
  const __m128i q = _mm_add_epi32(vload(r + 1), vload(r + 4));
  const __m128i s = _mm_add_epi32(vload(r + 2), vload(r + 3));
  __m128i t = _mm_srai_epi32(_mm_sub_epi32(p, q), 2);
  t = _mm_srai_epi32(_mm_add_epi32(_mm_sub_epi32(t, q), s), 2);
  return pack_clip(_mm_srai_epi32(_mm_add_epi32(_mm_add_epi32(t, s), _mm_set1_epi32(32)), 6), max);
}

template <interp_op Op, int W>
struct luma16 {
  template <int Dx, int Dy>
  static void run(std::uint8_t* dst, const std::uint8_t* src, std::ptrdiff_t pitch, int rows, __m128i max) {
    assert(rows >= 0 && rows <= max_rows);
    constexpr int x_step = 8;  // bytes of a strip of 4 samples
    if constexpr (Dx == 0 && Dy == 0) {
      // Eight samples a move where the block is that wide.
      constexpr int copy_step = W >= 8 ? 16 : x_step;
      for (int y = 0; y < rows; ++y)
        for (int x0 = 0; x0 < 2 * W; x0 += copy_step) {
          const std::uint8_t* s = src + y * pitch + x0;
          std::uint8_t* d = dst + y * dst_pitch + x0;
          if constexpr (copy_step == 16)
            emit8<Op>(d, _mm_loadu_si128(reinterpret_cast<const __m128i*>(s)));
          else
            emit<Op>(d, load4(s));
        }
    } else if constexpr (Dy == 0) {  // a, b, c
      for (int y = 0; y < rows; ++y)
        for (int x0 = 0; x0 < 2 * W; x0 += x_step) {
          const std::uint8_t* s = src + y * pitch + x0;
          __m128i v = hhalf(s, max);
          if constexpr (Dx != 2) v = _mm_avg_epu16(v, load4(s + (Dx == 3 ? 2 : 0)));
          emit<Op>(dst + y * dst_pitch + x0, v);
        }
    } else if constexpr (Dx == 0) {  // d, h, n
      for (int x0 = 0; x0 < 2 * W; x0 += x_step)
        vertical_sums(src + x0, pitch, rows, [&](int y, __m128i sum) {
          __m128i h = round5(sum, max);
          if constexpr (Dy != 2) h = _mm_avg_epu16(h, load4(src + (y + (Dy == 3 ? 1 : 0)) * pitch + x0));
          emit<Op>(dst + y * dst_pitch + x0, h);
        });
    } else if constexpr (Dx == 2 || Dy == 2) {  // f, i, j, k, q
      alignas(16) std::int32_t v[max_rows * v_stride];
      centre_vertical<W>(v, src, pitch, rows);
      for (int y = 0; y < rows; ++y)
        for (int x = 0; x < W; x += 4) {
          const std::int32_t* r = v + v_stride * y + x;
          __m128i j = centre_j(r, max);
          if constexpr (Dx == 2 && Dy != 2) {
            j = _mm_avg_epu16(j, hhalf(src + (y + (Dy == 3 ? 1 : 0)) * pitch + 2 * x, max));
          } else if constexpr (Dx != 2) {
            j = _mm_avg_epu16(j, round5(vload(r + 2 + (Dx == 3 ? 1 : 0)), max));
          }
          emit<Op>(dst + y * dst_pitch + 2 * x, j);
        }
    } else {  // e, g, p, r
      for (int x0 = 0; x0 < 2 * W; x0 += x_step)
        vertical_sums(src + x0 + (Dx == 3 ? 2 : 0), pitch, rows, [&](int y, __m128i sum) {
          const __m128i b = hhalf(src + (y + (Dy == 3 ? 1 : 0)) * pitch + x0, max);
          emit<Op>(dst + y * dst_pitch + x0, _mm_avg_epu16(round5(sum, max), b));
        });
    }
  }
};

}  // namespace

template <interp_op Op, int W>
struct luma_interp_sse2<Op, W, 9> {
  template <int Dx, int Dy>
  static void run(std::uint8_t* dst, const std::uint8_t* src, std::ptrdiff_t pitch, int rows) {
    luma16<Op, W>::template run<Dx, Dy>(dst, src, pitch, rows, _mm_set1_epi16(511));
  }
};

template <interp_op Op, int W>
struct luma_interp_sse2<Op, W, 10> {
  template <int Dx, int Dy>
  static void run(std::uint8_t* dst, const std::uint8_t* src, std::ptrdiff_t pitch, int rows) {
    luma16<Op, W>::template run<Dx, Dy>(dst, src, pitch, rows, _mm_set1_epi16(1023));
  }
};

template struct luma_interp_entries<luma_interp_sse2<interp_op::put, 16, 9>>;
template struct luma_interp_entries<luma_interp_sse2<interp_op::put, 8, 9>>;
template struct luma_interp_entries<luma_interp_sse2<interp_op::put, 4, 9>>;
template struct luma_interp_entries<luma_interp_sse2<interp_op::avg, 16, 9>>;
template struct luma_interp_entries<luma_interp_sse2<interp_op::avg, 8, 9>>;
template struct luma_interp_entries<luma_interp_sse2<interp_op::avg, 4, 9>>;
template struct luma_interp_entries<luma_interp_sse2<interp_op::put, 16, 10>>;
template struct luma_interp_entries<luma_interp_sse2<interp_op::put, 8, 10>>;
template struct luma_interp_entries<luma_interp_sse2<interp_op::put, 4, 10>>;
template struct luma_interp_entries<luma_interp_sse2<interp_op::avg, 16, 10>>;
template struct luma_interp_entries<luma_interp_sse2<interp_op::avg, 8, 10>>;
template struct luma_interp_entries<luma_interp_sse2<interp_op::avg, 4, 10>>;

}  // namespace vl
