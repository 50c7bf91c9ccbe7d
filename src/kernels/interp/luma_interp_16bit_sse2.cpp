// Luma quarter-sample interpolation, SSE2 form, 9- and 10-bit samples (16-bit
// words).
//
// Work is done in strips of H = min(w, 8) columns held as eight 16-bit lanes.
// A six-tap sum of samples in 0 .. 1023 lies in -10230 .. 42966, a span below
// 2^16: the lanes compute it with wrapping arithmetic (exact modulo 2^16) and
// read it biased by -10240, which lies in -20470 .. 32726 and so is exact as a
// signed lane. Half samples are then (sum - 10240 + 16) >> 5 plus 320 (10240 =
// 320 x 32), limited to 0 .. max by one saturating add and one saturating
// subtraction.
//
// The centre j: a vertical pass stores the biased sums V - 10240 of columns
// -2 .. w + 2 as 16-bit values (the last strip ends at column w + 2 and
// overlaps the one before). The horizontal pass multiplies and adds value
// pairs into 32-bit lanes, even and odd outputs apart (pairs at r, r + 2,
// r + 4 for even, r + 1, r + 3, r + 5 for odd, weights (1, -5), (20, 20),
// (-5, 1)), adds back 32 x 10240 with the rounding 512, shifts by 10 and
// interleaves the two halves; results lie in -840 .. 1862 before the limit.
// The same kernels serve 9 bits, whose sums lie inside those of 10 bits.
#include <emmintrin.h>

#include <cassert>

#include "kernels/interp/inter_entry_points.h"
#include "kernels/interp/simd_access.h"

namespace vl {
namespace {

constexpr std::ptrdiff_t dst_pitch = 64;
constexpr int max_rows = 16;
constexpr int v_stride = 32;  // 16-bit values per row of the centre's sums
constexpr int bias = 10240;   // taken from every six-tap sum; 320 x 32

using detail::sse2::load;
using detail::sse2::store;

// Six-tap sum of 16-bit samples, exact modulo 2^16.
inline __m128i tap6(__m128i m2, __m128i m1, __m128i p0, __m128i p1, __m128i p2, __m128i p3) {
  __m128i t = _mm_sub_epi16(_mm_slli_epi16(_mm_add_epi16(p0, p1), 2), _mm_add_epi16(m1, p2));
  t = _mm_add_epi16(t, _mm_slli_epi16(t, 2));
  return _mm_add_epi16(t, _mm_add_epi16(m2, p3));
}

template <int BitDepth>
struct depth16 {
  static constexpr int max = (1 << BitDepth) - 1;

  // v + Add limited to 0 .. max, for v + Add >= max - 32767 (the saturating
  // add caps the top, the unsigned saturating subtraction the bottom).
  template <int Add>
  static __m128i limit(__m128i v) {
    v = _mm_adds_epi16(v, _mm_set1_epi16(static_cast<short>(0x7fff - max + Add)));
    return _mm_subs_epu16(v, _mm_set1_epi16(static_cast<short>(0x7fff - max)));
  }
  // Clip1((V + 16) >> 5) from the biased sum V - 10240.
  static __m128i round_biased(__m128i vb) {
    return limit<bias / 32>(_mm_srai_epi16(_mm_add_epi16(vb, _mm_set1_epi16(16)), 5));
  }
  // Clip1((sum + 16) >> 5) from the sum modulo 2^16.
  static __m128i round5(__m128i sum) {
    return limit<bias / 32>(_mm_srai_epi16(_mm_add_epi16(sum, _mm_set1_epi16(16 - bias)), 5));
  }
  // b of H samples of one row at p (columns -2 .. H + 2 read).
  template <int H>
  static __m128i hhalf(const std::uint8_t* p) {
    constexpr int n = 2 * H;
    return round5(tap6(load<n>(p - 4), load<n>(p - 2), load<n>(p), load<n>(p + 2), load<n>(p + 4), load<n>(p + 6)));
  }
};

template <interp_op Op, int Bytes>
void emit(std::uint8_t* d, __m128i v) {
  if constexpr (Op == interp_op::avg) v = _mm_avg_epu16(v, load<Bytes>(d));
  store<Bytes>(d, v);
}

// Vertical six-tap sums of a strip of H columns, one output row per step.
template <int H, class Out>
void vertical_sums(const std::uint8_t* src, std::ptrdiff_t pitch, int rows, Out&& out) {
  detail::six_row_window(
      rows, [&](int k) { return load<2 * H>(src + k * pitch); }, [](auto... r) { return tap6(r...); }, out);
}

// Biased sums V - 10240 of columns -2 .. W + 2 into v, row y at v + 32 y,
// value i of a row belonging to column i - 2.
template <int W>
void centre_vertical(std::int16_t* v, const std::uint8_t* src, std::ptrdiff_t pitch, int rows) {
  auto strip = [&](int x0) {
    vertical_sums<8>(src + 2 * x0, pitch, rows, [&](int y, __m128i sum) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(v + v_stride * y + x0 + 2),
                       _mm_sub_epi16(sum, _mm_set1_epi16(bias)));
    });
  };
  for (int x0 = -2; x0 < W - 5; x0 += 8) strip(x0);
  strip(W - 5);  // columns W - 5 .. W + 2
}

// H 16-bit values of a row of sums from p.
template <int H>
__m128i vload(const std::int16_t* p) {
  return load<2 * H>(reinterpret_cast<const std::uint8_t*>(p));
}

// j of H outputs from the biased sums at r (r points at the value of column x - 2).
template <int BitDepth, int H>
__m128i centre_j(const std::int16_t* r) {
  const __m128i w0 = _mm_set1_epi32(static_cast<int>(0xfffb0001u));  // (1, -5)
  const __m128i w1 = _mm_set1_epi32(0x00140014);                      // (20, 20)
  const __m128i w2 = _mm_set1_epi32(0x0001fffb);                      // (-5, 1)
  const __m128i round = _mm_set1_epi32(32 * bias + 512);
  auto half = [&](const std::int16_t* q) {
    const __m128i s = _mm_add_epi32(_mm_add_epi32(_mm_madd_epi16(vload<H>(q), w0), _mm_madd_epi16(vload<H>(q + 2), w1)),
                                    _mm_add_epi32(_mm_madd_epi16(vload<H>(q + 4), w2), round));
    return _mm_srai_epi32(s, 10);
  };
  const __m128i eo = _mm_packs_epi32(half(r), half(r + 1));  // even outputs, then odd ones
  return depth16<BitDepth>::template limit<0>(_mm_unpacklo_epi16(eo, _mm_unpackhi_epi64(eo, eo)));
}

template <interp_op Op, int W, int BitDepth>
struct luma16 {
  using d16 = depth16<BitDepth>;
  static constexpr int H = W < 8 ? W : 8;  // strip width in samples
  static constexpr int hb = 2 * H;         // strip width in bytes

  template <int Dx, int Dy>
  static void run(std::uint8_t* dst, const std::uint8_t* src, std::ptrdiff_t pitch, int rows) {
    assert(rows >= 0 && rows <= max_rows);
    if constexpr (Dx == 0 && Dy == 0) {
      for (int y = 0; y < rows; ++y)
        for (int x0 = 0; x0 < 2 * W; x0 += hb) emit<Op, hb>(dst + y * dst_pitch + x0, load<hb>(src + y * pitch + x0));
    } else if constexpr (Dy == 0) {  // a, b, c
      for (int y = 0; y < rows; ++y)
        for (int x0 = 0; x0 < 2 * W; x0 += hb) {
          const std::uint8_t* s = src + y * pitch + x0;
          __m128i v = d16::template hhalf<H>(s);
          if constexpr (Dx != 2) v = _mm_avg_epu16(v, load<hb>(s + (Dx == 3 ? 2 : 0)));
          emit<Op, hb>(dst + y * dst_pitch + x0, v);
        }
    } else if constexpr (Dx == 0) {  // d, h, n
      for (int x0 = 0; x0 < 2 * W; x0 += hb)
        vertical_sums<H>(src + x0, pitch, rows, [&](int y, __m128i sum) {
          __m128i h = d16::round5(sum);
          if constexpr (Dy != 2) h = _mm_avg_epu16(h, load<hb>(src + (y + (Dy == 3 ? 1 : 0)) * pitch + x0));
          emit<Op, hb>(dst + y * dst_pitch + x0, h);
        });
    } else if constexpr (Dx == 2 || Dy == 2) {  // f, i, j, k, q
      alignas(16) std::int16_t v[max_rows * v_stride];
      centre_vertical<W>(v, src, pitch, rows);
      for (int y = 0; y < rows; ++y)
        for (int x = 0; x < W; x += H) {
          const std::int16_t* r = v + v_stride * y + x;
          __m128i j = centre_j<BitDepth, H>(r);
          if constexpr (Dx == 2 && Dy != 2) {  // f, q: with b or s
            j = _mm_avg_epu16(j, d16::template hhalf<H>(src + (y + (Dy == 3 ? 1 : 0)) * pitch + 2 * x));
          } else if constexpr (Dx != 2) {  // i, k: with h or m from the same sums
            j = _mm_avg_epu16(j, d16::round_biased(vload<H>(r + 2 + (Dx == 3 ? 1 : 0))));
          }
          emit<Op, hb>(dst + y * dst_pitch + 2 * x, j);
        }
    } else {  // e, g, p, r: h or m with b or s
      for (int x0 = 0; x0 < 2 * W; x0 += hb)
        vertical_sums<H>(src + x0 + (Dx == 3 ? 2 : 0), pitch, rows, [&](int y, __m128i sum) {
          const __m128i b = d16::template hhalf<H>(src + (y + (Dy == 3 ? 1 : 0)) * pitch + x0);
          emit<Op, hb>(dst + y * dst_pitch + x0, _mm_avg_epu16(d16::round5(sum), b));
        });
    }
  }
};

}  // namespace

template <interp_op Op, int W>
struct luma_interp_sse2<Op, W, 9> : luma16<Op, W, 9> {};

template <interp_op Op, int W>
struct luma_interp_sse2<Op, W, 10> : luma16<Op, W, 10> {};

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
