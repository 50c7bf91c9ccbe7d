// Luma quarter-sample interpolation, SSE2 form, 8-bit samples.
//
// Work is done in strips of H = min(w, 8) columns held as eight signed 16-bit
// lanes. Half samples: ((s0 + s1) x 4 - (s-1 + s2)) x 5 + (s-2 + s3) + 16, then
// >> 5 and unsigned saturation to bytes; every intermediate lies in
// -2550 .. 10726, so no lane wraps. Vertical filters keep five widened rows and
// load one per output row. Quarter positions and the avg operation use the
// rounding byte average (u + v + 1) >> 1, in the standard's order.
//
// The centre j: a vertical pass stores the unrounded sums V of columns
// -2 .. w + 2 (in -2550 .. 10710) as 16-bit values, with strips of 8 columns
// laid so that none reads outside the footprint (the last strip ends at column
// w + 2 and overlaps the one before). The horizontal pass forms the pair sums
// S3 = V(x-2) + V(x+3), S2 = V(x-1) + V(x+2), S1 = V(x) + V(x+1) and computes
// ((((S3 - S2) >> 2) - S2 +sat S1) >> 2 + S1 + 32) >> 6, which equals
// (S3 - 5 S2 + 20 S1 + 512) >> 10 because floor(floor(x / a) + n) / d) =
// floor((x + n a) / (a d)); the saturating add acts only when S1 > 21037 or
// S1 < -4718, where both results clip to 255 or 0 alike.
#include <emmintrin.h>

#include <cassert>

#include "kernels/interp/inter_entry_points.h"
#include "kernels/interp/simd_access.h"

namespace vl {
namespace {

constexpr std::ptrdiff_t dst_pitch = 64;
constexpr int max_rows = 16;

using detail::sse2::load;
using detail::sse2::store;

// N bytes widened to 16-bit lanes (N = 4 or 8).
template <int N>
__m128i widen(const std::uint8_t* p) {
  return _mm_unpacklo_epi8(load<N>(p), _mm_setzero_si128());
}

// Six-tap sum of widened samples, without rounding.
inline __m128i tap6(__m128i m2, __m128i m1, __m128i p0, __m128i p1, __m128i p2, __m128i p3) {
  __m128i t = _mm_sub_epi16(_mm_slli_epi16(_mm_add_epi16(p0, p1), 2), _mm_add_epi16(m1, p2));
  t = _mm_add_epi16(t, _mm_slli_epi16(t, 2));
  return _mm_add_epi16(t, _mm_add_epi16(m2, p3));
}

// Clip1((sum + 16) >> 5) as bytes in the low lanes.
inline __m128i round5(__m128i sum) {
  const __m128i r = _mm_srai_epi16(_mm_add_epi16(sum, _mm_set1_epi16(16)), 5);
  return _mm_packus_epi16(r, r);
}

// b of N = 4, 8 or 16 samples of one row at p (columns -2 .. N + 2 read).
// Inlined into the row loops (an out-of-line call per row costs more than the
// register moves it saves).
template <int N>
[[gnu::always_inline]] inline __m128i hhalf(const std::uint8_t* p) {
  if constexpr (N == 16) {
    const __m128i z = _mm_setzero_si128();
    __m128i lo[6], hi[6];
    for (int k = 0; k < 6; ++k) {
      const __m128i v = load<16>(p + k - 2);
      lo[k] = _mm_unpacklo_epi8(v, z);
      hi[k] = _mm_unpackhi_epi8(v, z);
    }
    const __m128i r = _mm_set1_epi16(16);
    const __m128i a = _mm_srai_epi16(_mm_add_epi16(tap6(lo[0], lo[1], lo[2], lo[3], lo[4], lo[5]), r), 5);
    const __m128i b = _mm_srai_epi16(_mm_add_epi16(tap6(hi[0], hi[1], hi[2], hi[3], hi[4], hi[5]), r), 5);
    return _mm_packus_epi16(a, b);
  } else {
    return round5(
        tap6(widen<N>(p - 2), widen<N>(p - 1), widen<N>(p), widen<N>(p + 1), widen<N>(p + 2), widen<N>(p + 3)));
  }
}

// Writes H prediction bytes to d: put, or the rounding average with d.
template <interp_op Op, int H>
void emit(std::uint8_t* d, __m128i v) {
  if constexpr (Op == interp_op::avg) v = _mm_avg_epu8(v, load<H>(d));
  store<H>(d, v);
}

// Vertical six-tap over a strip of H columns at src, one output row per step:
// calls out(y, h) with the packed h bytes of row y.
template <int H, class Out>
void vertical_strip(const std::uint8_t* src, std::ptrdiff_t pitch, int rows, Out&& out) {
  detail::six_row_window(
      rows, [&](int k) { return widen<H>(src + k * pitch); },
      [](auto... r) { return round5(tap6(r...)); }, out);
}

// Vertical sums of the centre: V(-2 .. W + 2, y) into v, row y at v + 32 y,
// value i of a row belonging to column i - 2.
template <int W>
void centre_vertical(std::int16_t* v, const std::uint8_t* src, std::ptrdiff_t pitch, int rows) {
  auto strip = [&](int x0) {
    detail::six_row_window(
        rows, [&](int k) { return widen<8>(src + x0 + k * pitch); }, [](auto... r) { return tap6(r...); },
        [&](int y, __m128i sum) { _mm_storeu_si128(reinterpret_cast<__m128i*>(v + 32 * y + x0 + 2), sum); });
  };
  for (int x0 = -2; x0 < W - 5; x0 += 8) strip(x0);
  strip(W - 5);  // columns W - 5 .. W + 2
}

// H 16-bit values of a V row from index i.
template <int H>
__m128i vload(const std::int16_t* p) {
  if constexpr (H == 4)
    return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
  else
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

// j of H outputs from the V row values at r (r points at the value of column x - 2).
template <int H>
__m128i centre_j(const std::int16_t* r) {
  const __m128i s3 = _mm_add_epi16(vload<H>(r), vload<H>(r + 5));
  const __m128i s2 = _mm_add_epi16(vload<H>(r + 1), vload<H>(r + 4));
  const __m128i s1 = _mm_add_epi16(vload<H>(r + 2), vload<H>(r + 3));
  __m128i t = _mm_srai_epi16(_mm_sub_epi16(s3, s2), 2);
  t = _mm_adds_epi16(_mm_sub_epi16(t, s2), s1);
  t = _mm_srai_epi16(t, 2);
  t = _mm_srai_epi16(_mm_add_epi16(_mm_add_epi16(t, s1), _mm_set1_epi16(32)), 6);
  return _mm_packus_epi16(t, t);
}

}  // namespace

template <interp_op Op, int W>
struct luma_interp_sse2<Op, W, 8> {
  static constexpr int H = W < 8 ? W : 8;  // strip width

  template <int Dx, int Dy>
  static void run(std::uint8_t* dst, const std::uint8_t* src, std::ptrdiff_t pitch, int rows) {
    assert(rows >= 0 && rows <= max_rows);
    if constexpr (Dx == 0 && Dy == 0) {
      for (int y = 0; y < rows; ++y) emit<Op, W>(dst + y * dst_pitch, load<W>(src + y * pitch));
    } else if constexpr (Dy == 0) {  // a, b, c
      for (int y = 0; y < rows; ++y) {
        const std::uint8_t* s = src + y * pitch;
        __m128i v = hhalf<W>(s);
        if constexpr (Dx != 2) v = _mm_avg_epu8(v, load<W>(s + (Dx == 3 ? 1 : 0)));
        emit<Op, W>(dst + y * dst_pitch, v);
      }
    } else if constexpr (Dx == 0) {  // d, h, n
      for (int x0 = 0; x0 < W; x0 += H)
        vertical_strip<H>(src + x0, pitch, rows, [&](int y, __m128i h) {
          if constexpr (Dy != 2) h = _mm_avg_epu8(h, load<H>(src + (y + (Dy == 3 ? 1 : 0)) * pitch + x0));
          emit<Op, H>(dst + y * dst_pitch + x0, h);
        });
    } else if constexpr (Dx == 2 || Dy == 2) {  // f, i, j, k, q
      alignas(16) std::int16_t v[max_rows * 32];
      centre_vertical<W>(v, src, pitch, rows);
      for (int y = 0; y < rows; ++y) {
        const std::int16_t* r = v + 32 * y;
        __m128i j = centre_j<H>(r);
        if constexpr (W == 16) j = _mm_unpacklo_epi64(j, centre_j<H>(r + 8));
        if constexpr (Dx == 2 && Dy != 2) {  // f, q: with b or s
          j = _mm_avg_epu8(j, hhalf<W>(src + (y + (Dy == 3 ? 1 : 0)) * pitch));
        } else if constexpr (Dx != 2) {  // i, k: with h or m from the same sums
          const std::int16_t* c = r + 2 + (Dx == 3 ? 1 : 0);
          const __m128i k16 = _mm_set1_epi16(16);
          const __m128i h0 = _mm_srai_epi16(_mm_add_epi16(vload<H>(c), k16), 5);
          __m128i h1 = h0;
          if constexpr (W == 16) h1 = _mm_srai_epi16(_mm_add_epi16(vload<H>(c + 8), k16), 5);
          j = _mm_avg_epu8(j, _mm_packus_epi16(h0, h1));
        }
        emit<Op, W>(dst + y * dst_pitch, j);
      }
    } else {  // e, g, p, r: h or m with b or s
      for (int x0 = 0; x0 < W; x0 += H)
        vertical_strip<H>(src + x0 + (Dx == 3 ? 1 : 0), pitch, rows, [&](int y, __m128i h) {
          const __m128i b = hhalf<H>(src + (y + (Dy == 3 ? 1 : 0)) * pitch + x0);
          emit<Op, H>(dst + y * dst_pitch + x0, _mm_avg_epu8(h, b));
        });
    }
  }
};

template struct luma_interp_entries<luma_interp_sse2<interp_op::put, 16, 8>>;
template struct luma_interp_entries<luma_interp_sse2<interp_op::put, 8, 8>>;
template struct luma_interp_entries<luma_interp_sse2<interp_op::put, 4, 8>>;
template struct luma_interp_entries<luma_interp_sse2<interp_op::avg, 16, 8>>;
template struct luma_interp_entries<luma_interp_sse2<interp_op::avg, 8, 8>>;
template struct luma_interp_entries<luma_interp_sse2<interp_op::avg, 4, 8>>;

}  // namespace vl
