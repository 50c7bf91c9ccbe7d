// Chroma eighth-sample interpolation, MMX form (with the MMX extensions: the
// rounding byte average), 8-bit samples, 4:2:0 and 4:2:2.
//
// Paths as in the SSE2 form: the full-sample position copies or averages; at
// widths 8 and 4 a record with D = 0 uses two taps (weight B | C on the sample
// right of or below); every other record uses all four. Samples are widened to
// four 16-bit lanes and multiplied by the first four lanes of the weight
// vectors; no lane exceeds 64 x 255 + 32, so the sum, the logical shift and the
// unsigned packing are exact. Width 8 works in two halves of four lanes per
// plane, width 4 in one, width 2 holds Cb and Cr in one vector. Every kernel
// reads only columns 0 .. W and rows 0 .. rows of each source and writes exactly
// W samples of each of the rows.
//
// The kernels leave the MMX state in use; the caller runs leave_mmx_state.
#include <mmintrin.h>
#include <xmmintrin.h>

#include <cstring>

#include "kernels/interp/inter_entry_points.h"
#include "kernels/interp/simd_access.h"

namespace vl {
namespace {

constexpr std::ptrdiff_t dst_pitch = 64;

using detail::mmx::load;
using detail::mmx::store;

// Four bytes widened to 16-bit lanes: a row of one plane (widths 8 and 4) or the
// two samples of Cb then Cr (width 2).
template <int W>
__m64 widen(const std::uint8_t* cb, const std::uint8_t* cr, std::ptrdiff_t off) {
  if constexpr (W == 2)
    return _mm_unpacklo_pi8(_mm_unpacklo_pi16(load<2>(cb + off), load<2>(cr + off)), _mm_setzero_si64());
  else
    return _mm_unpacklo_pi8(load<4>(cb + off), _mm_setzero_si64());
}

template <interp_op Op, int N>
void emit(std::uint8_t* d, __m64 v) {
  if constexpr (Op == interp_op::avg) v = _mm_avg_pu8(v, load<N>(d));
  store<N>(d, v);
}

}  // namespace

template <interp_op Op, chroma_format Format, int BitDepth>
struct chroma_interp_mmx {
  static_assert(BitDepth == 8, "no MMX form for 16-bit samples");
  static constexpr int total = Format == chroma_format::c420 ? 64 : 32;
  static constexpr int shift = Format == chroma_format::c420 ? 6 : 5;

  // Writes the result bytes of one step: width 2 both planes, else 4 samples of one.
  template <int W>
  static void out(std::uint8_t* cb, std::uint8_t* cr, __m64 v) {
    if constexpr (W == 2) {
      if constexpr (Op == interp_op::avg) v = _mm_avg_pu8(v, _mm_unpacklo_pi16(load<2>(cb), load<2>(cr)));
      store<2>(cb, v);
      store<2>(cr, _mm_srli_si64(v, 16));
    } else {
      emit<Op, 4>(cb, v);
    }
  }

  template <int W>
  static void run(std::uint8_t* dst_cb, std::uint8_t* dst_cr, const std::uint8_t* src_cb, const std::uint8_t* src_cr,
                  std::ptrdiff_t pitch, int rows, const chroma_weight_record* wt) {
    __m64 a, b, c, d;
    std::memcpy(&a, wt->a, 8);
    std::memcpy(&b, wt->b, 8);
    std::memcpy(&c, wt->c, 8);
    std::memcpy(&d, wt->d, 8);
    const __m64 round = _mm_set1_pi16(total / 2);
    auto finish = [&](__m64 sum) {
      const __m64 p = _mm_srli_pi16(_mm_add_pi16(sum, round), shift);
      return _mm_packs_pu16(p, p);
    };
    // Columns of one step: widths 8 and 4 step over 4-column pieces of each plane.
    constexpr int planes = W == 2 ? 1 : 2;
    constexpr int pieces = W == 8 ? 2 : 1;
    auto plane_src = [&](int plane) { return plane ? src_cr : src_cb; };
    auto plane_dst = [&](int plane) { return plane ? dst_cr : dst_cb; };
    if (wt->a[0] == total) {
      for (int r = 0; r < rows; ++r)
        for (int plane = 0; plane < planes; ++plane)
          for (int x = 0; x < W; x += 4) {
            const std::uint8_t* s = plane_src(plane) + r * pitch + x;
            if constexpr (W == 2)
              out<W>(dst_cb + r * dst_pitch, dst_cr + r * dst_pitch,
                     _mm_unpacklo_pi16(load<2>(src_cb + r * pitch), load<2>(src_cr + r * pitch)));
            else
              emit<Op, 4>(plane_dst(plane) + r * dst_pitch + x, load<4>(s));
          }
    } else if (W != 2 && wt->d[0] == 0) {
      const __m64 e = _mm_or_si64(b, c);
      const std::ptrdiff_t step = wt->b[0] ? 1 : pitch;
      for (int r = 0; r < rows; ++r)
        for (int plane = 0; plane < planes; ++plane)
          for (int k = 0; k < pieces; ++k) {
            const std::uint8_t* s = plane_src(plane) + r * pitch + 4 * k;
            const __m64 sum = _mm_add_pi16(_mm_mullo_pi16(widen<4>(s, s, 0), a), _mm_mullo_pi16(widen<4>(s, s, step), e));
            emit<Op, 4>(plane_dst(plane) + r * dst_pitch + 4 * k, finish(sum));
          }
    } else {
      __m64 up[2][2][2];  // [plane][piece][column 0 or 1]
      for (int plane = 0; plane < planes; ++plane)
        for (int k = 0; k < pieces; ++k)
          for (int col = 0; col < 2; ++col) up[plane][k][col] = widen<W>(plane_src(plane) + 4 * k, src_cr, col);
      for (int r = 0; r < rows; ++r)
        for (int plane = 0; plane < planes; ++plane)
          for (int k = 0; k < pieces; ++k) {
            const std::uint8_t* s = plane_src(plane) + (r + 1) * pitch + 4 * k;
            const __m64 lo0 = widen<W>(s, src_cr + (r + 1) * pitch, 0);
            const __m64 lo1 = widen<W>(s, src_cr + (r + 1) * pitch, 1);
            const __m64 sum = _mm_add_pi16(_mm_add_pi16(_mm_mullo_pi16(up[plane][k][0], a), _mm_mullo_pi16(up[plane][k][1], b)),
                                           _mm_add_pi16(_mm_mullo_pi16(lo0, c), _mm_mullo_pi16(lo1, d)));
            out<W>(plane_dst(plane) + r * dst_pitch + 4 * k, dst_cr + r * dst_pitch, finish(sum));
            up[plane][k][0] = lo0;
            up[plane][k][1] = lo1;
          }
    }
  }
};

template struct chroma_interp_entries<chroma_interp_mmx<interp_op::put, chroma_format::c420, 8>>;
template struct chroma_interp_entries<chroma_interp_mmx<interp_op::avg, chroma_format::c420, 8>>;
template struct chroma_interp_entries<chroma_interp_mmx<interp_op::put, chroma_format::c422, 8>>;
template struct chroma_interp_entries<chroma_interp_mmx<interp_op::avg, chroma_format::c422, 8>>;

}  // namespace vl
