// Luma quarter-sample interpolation, MMX form (with the MMX extensions: the
// rounding byte average), 8-bit samples.
//
// Work is done in strips of 4 columns held as four signed 16-bit lanes; the
// arithmetic is that of the SSE2 form: half samples
// ((s0 + s1) x 4 - (s-1 + s2)) x 5 + (s-2 + s3) + 16 >> 5 with unsigned
// saturation (intermediates in -2550 .. 10726), and the centre j from 16-bit
// vertical sums V with the chain ((((S3 - S2) >> 2) - S2 +sat S1) >> 2 + S1 + 32)
// >> 6, equal to (S3 - 5 S2 + 20 S1 + 512) >> 10 for every input (the
// saturating add acts only where both clip alike). The vertical pass of the
// centre covers columns -2 .. w + 2 in strips of 4, the last strip ending at
// column w + 2, so nothing outside the footprint is read.
//
// The kernels leave the MMX state in use; the caller runs leave_mmx_state.
#include <mmintrin.h>
#include <xmmintrin.h>

#include <cassert>
#include <cstring>

#include "kernels/interp/inter_entry_points.h"
#include "kernels/interp/simd_access.h"

namespace vl {
namespace {

constexpr std::ptrdiff_t dst_pitch = 64;
constexpr int max_rows = 16;

inline __m64 load4(const std::uint8_t* p) { return detail::mmx::load<4>(p); }
inline void store4(std::uint8_t* p, __m64 v) { detail::mmx::store<4>(p, v); }
inline __m64 widen(const std::uint8_t* p) { return _mm_unpacklo_pi8(load4(p), _mm_setzero_si64()); }

inline __m64 tap6(__m64 m2, __m64 m1, __m64 p0, __m64 p1, __m64 p2, __m64 p3) {
  __m64 t = _mm_sub_pi16(_mm_slli_pi16(_mm_add_pi16(p0, p1), 2), _mm_add_pi16(m1, p2));
  t = _mm_add_pi16(t, _mm_slli_pi16(t, 2));
  return _mm_add_pi16(t, _mm_add_pi16(m2, p3));
}
inline __m64 round5(__m64 sum) {
  const __m64 r = _mm_srai_pi16(_mm_add_pi16(sum, _mm_set1_pi16(16)), 5);
  return _mm_packs_pu16(r, r);
}
inline __m64 hhalf(const std::uint8_t* p) {
  return round5(tap6(widen(p - 2), widen(p - 1), widen(p), widen(p + 1), widen(p + 2), widen(p + 3)));
}

template <interp_op Op>
void emit(std::uint8_t* d, __m64 v) {
  if constexpr (Op == interp_op::avg) v = _mm_avg_pu8(v, load4(d));
  store4(d, v);
}

template <class Out>
void vertical_strip(const std::uint8_t* src, std::ptrdiff_t pitch, int rows, Out&& out) {
  detail::six_row_window(
      rows, [&](int k) { return widen(src + k * pitch); }, [](auto... r) { return round5(tap6(r...)); }, out);
}

// V(-2 .. W + 2, y) into v (row y at v + 32 y, value i for column i - 2).
template <int W>
void centre_vertical(std::int16_t* v, const std::uint8_t* src, std::ptrdiff_t pitch, int rows) {
  auto strip = [&](int x0) {
    detail::six_row_window(
        rows, [&](int k) { return widen(src + x0 + k * pitch); }, [](auto... r) { return tap6(r...); },
        [&](int y, __m64 sum) { std::memcpy(v + 32 * y + x0 + 2, &sum, 8); });
  };
  for (int x0 = -2; x0 < W - 1; x0 += 4) strip(x0);
  strip(W - 1);  // columns W - 1 .. W + 2
}

inline __m64 vload(const std::int16_t* p) {
  __m64 v;
  std::memcpy(&v, p, 8);
  return v;
}

// j of 4 outputs from the V row values at r (the value of column x - 2).
inline __m64 centre_j(const std::int16_t* r) {
  const __m64 s3 = _mm_add_pi16(vload(r), vload(r + 5));
  const __m64 s2 = _mm_add_pi16(vload(r + 1), vload(r + 4));
  const __m64 s1 = _mm_add_pi16(vload(r + 2), vload(r + 3));
  __m64 t = _mm_srai_pi16(_mm_sub_pi16(s3, s2), 2);
  t = _mm_adds_pi16(_mm_sub_pi16(t, s2), s1);
  t = _mm_srai_pi16(t, 2);
  t = _mm_srai_pi16(_mm_add_pi16(_mm_add_pi16(t, s1), _mm_set1_pi16(32)), 6);
  return _mm_packs_pu16(t, t);
}

}  // namespace

template <interp_op Op, int W>
struct luma_interp_mmx<Op, W, 8> {
  template <int Dx, int Dy>
  static void run(std::uint8_t* dst, const std::uint8_t* src, std::ptrdiff_t pitch, int rows) {
    assert(rows >= 0 && rows <= max_rows);
    if constexpr (Dx == 0 && Dy == 0) {
      for (int y = 0; y < rows; ++y)
        for (int x0 = 0; x0 < W; x0 += 4) emit<Op>(dst + y * dst_pitch + x0, load4(src + y * pitch + x0));
    } else if constexpr (Dy == 0) {  // a, b, c
      for (int y = 0; y < rows; ++y)
        for (int x0 = 0; x0 < W; x0 += 4) {
          const std::uint8_t* s = src + y * pitch + x0;
          __m64 v = hhalf(s);
          if constexpr (Dx != 2) v = _mm_avg_pu8(v, load4(s + (Dx == 3 ? 1 : 0)));
          emit<Op>(dst + y * dst_pitch + x0, v);
        }
    } else if constexpr (Dx == 0) {  // d, h, n
      for (int x0 = 0; x0 < W; x0 += 4)
        vertical_strip(src + x0, pitch, rows, [&](int y, __m64 h) {
          if constexpr (Dy != 2) h = _mm_avg_pu8(h, load4(src + (y + (Dy == 3 ? 1 : 0)) * pitch + x0));
          emit<Op>(dst + y * dst_pitch + x0, h);
        });
    } else if constexpr (Dx == 2 || Dy == 2) {  // f, i, j, k, q
      alignas(16) std::int16_t v[max_rows * 32];
      centre_vertical<W>(v, src, pitch, rows);
      for (int y = 0; y < rows; ++y)
        for (int x0 = 0; x0 < W; x0 += 4) {
          const std::int16_t* r = v + 32 * y + x0;
          __m64 j = centre_j(r);
          if constexpr (Dx == 2 && Dy != 2) {
            j = _mm_avg_pu8(j, hhalf(src + (y + (Dy == 3 ? 1 : 0)) * pitch + x0));
          } else if constexpr (Dx != 2) {
            const __m64 h = _mm_srai_pi16(_mm_add_pi16(vload(r + 2 + (Dx == 3 ? 1 : 0)), _mm_set1_pi16(16)), 5);
            j = _mm_avg_pu8(j, _mm_packs_pu16(h, h));
          }
          emit<Op>(dst + y * dst_pitch + x0, j);
        }
    } else {  // e, g, p, r
      for (int x0 = 0; x0 < W; x0 += 4)
        vertical_strip(src + x0 + (Dx == 3 ? 1 : 0), pitch, rows, [&](int y, __m64 h) {
          const __m64 b = hhalf(src + (y + (Dy == 3 ? 1 : 0)) * pitch + x0);
          emit<Op>(dst + y * dst_pitch + x0, _mm_avg_pu8(h, b));
        });
    }
  }
};

template struct luma_interp_entries<luma_interp_mmx<interp_op::put, 16, 8>>;
template struct luma_interp_entries<luma_interp_mmx<interp_op::put, 8, 8>>;
template struct luma_interp_entries<luma_interp_mmx<interp_op::put, 4, 8>>;
template struct luma_interp_entries<luma_interp_mmx<interp_op::avg, 16, 8>>;
template struct luma_interp_entries<luma_interp_mmx<interp_op::avg, 8, 8>>;
template struct luma_interp_entries<luma_interp_mmx<interp_op::avg, 4, 8>>;

}  // namespace vl
