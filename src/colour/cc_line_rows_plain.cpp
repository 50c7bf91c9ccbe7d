// Line filter row kernels, plain form, and the six-tap coefficient block.
#include <cstddef>
#include <cstdint>

#include "colour/cc_line_rows.h"

namespace vl::detail {

namespace {

inline std::uint8_t mean(std::uint8_t a, std::uint8_t b) { return static_cast<std::uint8_t>((a + b + 1) >> 1); }

// The arithmetic is done in int, where v runs from -506 to 2554. Inner rows of 200 between outer
// rows of 100 give 2000 - 200 + 4 = 1804, and 1804 >> 3 = 225: the filter may overshoot its
// inputs, hence the clamp at 255.
inline std::uint8_t interp(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d) {
  const int v = 5 * (b + c) - (a + d) + 4;
  if (v < 0) return 0;
  return static_cast<std::uint8_t>(v >> 3 > 255 ? 255 : v >> 3);
}

// Stands in for the unsigned saturating 16-bit add of the SIMD forms; the sum is formed in 32
// bits, so it cannot wrap before the clamp.
inline std::uint32_t sat16(std::uint32_t x) { return x > 0xFFFF ? 0xFFFF : x; }

inline std::uint8_t six_tap(const std::uint8_t* const r[6], const cc_chroma6_coefficient_rows& k, std::ptrdiff_t i) {
  // The mask keeps the low 16 bits, as the SIMD multiply does, so that the forms agree byte for
  // byte.
  auto prod = [&](int t) { return static_cast<std::uint32_t>(r[t][i] * k.lane[t][0]) & 0xFFFF; };
  std::uint32_t p = sat16(prod(0) + prod(2));
  p = p > prod(1) ? p - prod(1) : 0;
  std::uint32_t q = sat16(prod(3) + prod(5));
  q = q > prod(4) ? q - prod(4) : 0;
  const std::uint32_t s = sat16(p + q);
  return static_cast<std::uint8_t>(s >= 0xFF80 ? 255 : (s + 128) >> 8);
}

}  // namespace

// The weights are magnitudes; the kernels subtract taps 1 and 4. 3 - 16 + 67 + 227 - 32 + 7 = 256,
// so the final shift by 8 leaves a flat area unchanged. Each weight fills a whole lane for the
// SSE2 load, while the plain form reads only the first entry. The alignment is required by that
// aligned load.
alignas(16) const cc_chroma6_coefficient_rows cc_chroma6_coefficients = {{
    {3, 3, 3, 3, 3, 3, 3, 3},
    {16, 16, 16, 16, 16, 16, 16, 16},
    {67, 67, 67, 67, 67, 67, 67, 67},
    {227, 227, 227, 227, 227, 227, 227, 227},
    {32, 32, 32, 32, 32, 32, 32, 32},
    {7, 7, 7, 7, 7, 7, 7, 7},
}};

void cc_row_blend_plane_plain(const cc_blend_row_args* a) {
  for (std::ptrdiff_t i = a->width - 1; i >= 0; --i) {
    a->dst[i] = mean(a->a[i], a->b[i]);
  }
}

void cc_row_halve_chroma_plain(const cc_blend_row_args* a) { cc_row_blend_plane_plain(a); }

void cc_row_blend_yuv_plain(const cc_blend_yuv_row_args* a) {
  // Each chroma position writes a luma pair, so an odd last luma sample is not written: width 5
  // covers luma 0 to 3.
  for (std::ptrdiff_t i = (a->width >> 1) - 1; i >= 0; --i) {
    a->u_dst[i] = mean(a->u_a[i], a->u_b[i]);
    a->v_dst[i] = mean(a->v_a[i], a->v_b[i]);
    a->y_dst[2 * i] = mean(a->y_a[2 * i], a->y_b[2 * i]);
    a->y_dst[2 * i + 1] = mean(a->y_a[2 * i + 1], a->y_b[2 * i + 1]);
  }
}

void cc_row_interp4_plane_plain(const cc_interp4_row_args* a) {
  for (std::ptrdiff_t i = a->width - 1; i >= 0; --i) {
    a->dst[i] = interp(a->a[i], a->b[i], a->c[i], a->d[i]);
  }
}

void cc_row_interp4_yuv_plain(const cc_interp4_yuv_row_args* a) {
  for (std::ptrdiff_t i = (a->width >> 1) - 1; i >= 0; --i) {
    a->u_dst[i] = interp(a->u[0][i], a->u[1][i], a->u[2][i], a->u[3][i]);
    a->v_dst[i] = interp(a->v[0][i], a->v[1][i], a->v[2][i], a->v[3][i]);
    // Luma positions 2i and 2i + 1 are filtered with the luma taps alone; the chroma rows never
    // mix into them.
    for (std::ptrdiff_t x = 2 * i; x < 2 * i + 2; ++x) a->y_dst[x] = interp(a->y[0][x], a->y[1][x], a->y[2][x], a->y[3][x]);
  }
}

void cc_row_chroma_6tap_plain(const cc_chroma6_row_args* a) {
  // Both outputs use the same coefficients but their own set of six rows.
  for (std::ptrdiff_t i = (a->width >> 1) - 1; i >= 0; --i) {
    a->dst_first[i] = six_tap(a->first, *a->coefficients, i);
    a->dst_second[i] = six_tap(a->second, *a->coefficients, i);
  }
}

}  // namespace vl::detail
