// Chroma eighth-sample interpolation, SSE2 form, 8-, 9- and 10-bit samples,
// 4:2:0 and 4:2:2.
//
// Paths, chosen once per call from lane 0 of the record: the full-sample
// position (A equals the weight sum) copies or averages without arithmetic; at
// 8 bits, widths 8 and 4, a record with D = 0 uses two taps, the second weight
// being B | C (one of them is 0) on the sample right of or below; every other
// record uses all four taps.
//
// 8-bit arithmetic: samples widened to 16-bit lanes times the weights; no lane
// exceeds 64 x 255 + 32, so the sum, the logical shift and the unsigned packing
// are exact. 16-bit arithmetic: (s(x), s(x + 1)) word pairs multiplied and added
// with (A, B) and (C, D) into 32-bit lanes (at most 64 x 1023 + 32), shifted,
// packed with signed saturation and limited to 0 .. max.
//
// Widths 4 and 2 hold Cb in the low and Cr in the high lanes of one vector.
// Every kernel reads only columns 0 .. W and rows 0 .. rows of each source and
// writes exactly W samples of each of the rows.
#include <emmintrin.h>

#include "kernels/interp/inter_entry_points.h"
#include "kernels/interp/simd_access.h"

namespace vl {
namespace {

constexpr std::ptrdiff_t dst_pitch = 64;

using detail::sse2::load;
using detail::sse2::store;

// Row r of both planes as one vector of bytes (widths 4 and 2: Cb then Cr) or
// of 16-bit samples; `col` is the byte offset of the first column.
template <int Bytes>
__m128i pair_row(const std::uint8_t* cb, const std::uint8_t* cr, std::ptrdiff_t off) {
  if constexpr (Bytes == 2)
    return _mm_unpacklo_epi16(load<2>(cb + off), load<2>(cr + off));
  else if constexpr (Bytes == 4)
    return _mm_unpacklo_epi32(load<4>(cb + off), load<4>(cr + off));
  else
    return _mm_unpacklo_epi64(load<8>(cb + off), load<8>(cr + off));
}

// Stores the low Bytes of v to cb and the next Bytes to cr.
template <interp_op Op, int Bytes, bool Words>
void emit_pair(std::uint8_t* cb, std::uint8_t* cr, __m128i v) {
  if constexpr (Op == interp_op::avg) {
    const __m128i d = Bytes == 2   ? _mm_unpacklo_epi16(load<2>(cb), load<2>(cr))
                      : Bytes == 4 ? _mm_unpacklo_epi32(load<4>(cb), load<4>(cr))
                                   : _mm_unpacklo_epi64(load<8>(cb), load<8>(cr));
    v = Words ? _mm_avg_epu16(v, d) : _mm_avg_epu8(v, d);
  }
  store<Bytes>(cb, v);
  store<Bytes>(cr, _mm_srli_si128(v, Bytes));
}

template <interp_op Op, int Bytes>
void emit(std::uint8_t* d, __m128i v) {
  if constexpr (Op == interp_op::avg) v = _mm_avg_epu8(v, load<Bytes>(d));
  store<Bytes>(d, v);
}

template <interp_op Op, int Bytes>
void emit16(std::uint8_t* d, __m128i v) {
  if constexpr (Op == interp_op::avg) v = _mm_avg_epu16(v, load<Bytes>(d));
  store<Bytes>(d, v);
}

}  // namespace

template <interp_op Op, chroma_format Format>
struct chroma_interp_sse2<Op, Format, 8> {
  static constexpr int total = Format == chroma_format::c420 ? 64 : 32;
  static constexpr int shift = Format == chroma_format::c420 ? 6 : 5;

  template <int W>
  static void run(std::uint8_t* dst_cb, std::uint8_t* dst_cr, const std::uint8_t* src_cb, const std::uint8_t* src_cr,
                  std::ptrdiff_t pitch, int rows, const chroma_weight_record* wt) {
    const __m128i z = _mm_setzero_si128();
    const __m128i a = _mm_load_si128(reinterpret_cast<const __m128i*>(wt->a));
    const __m128i b = _mm_load_si128(reinterpret_cast<const __m128i*>(wt->b));
    const __m128i c = _mm_load_si128(reinterpret_cast<const __m128i*>(wt->c));
    const __m128i d = _mm_load_si128(reinterpret_cast<const __m128i*>(wt->d));
    const __m128i round = _mm_set1_epi16(total / 2);
    auto finish = [&](__m128i sum) {
      const __m128i p = _mm_srli_epi16(_mm_add_epi16(sum, round), shift);
      return _mm_packus_epi16(p, p);
    };
    if (wt->a[0] == total) {  // full sample
      for (int r = 0; r < rows; ++r) {
        if constexpr (W == 8) {
          emit<Op, 8>(dst_cb + r * dst_pitch, load<8>(src_cb + r * pitch));
          emit<Op, 8>(dst_cr + r * dst_pitch, load<8>(src_cr + r * pitch));
        } else {
          emit_pair<Op, W, false>(dst_cb + r * dst_pitch, dst_cr + r * dst_pitch,
                                  pair_row<W>(src_cb + r * pitch, src_cr + r * pitch, 0));
        }
      }
    } else if (W != 2 && wt->d[0] == 0) {  // one-dimensional
      const __m128i e = _mm_or_si128(b, c);
      const std::ptrdiff_t step = wt->b[0] ? 1 : pitch;
      for (int r = 0; r < rows; ++r) {
        const std::uint8_t* s0 = src_cb + r * pitch;
        const std::uint8_t* s1 = src_cr + r * pitch;
        if constexpr (W == 8) {
          for (int plane = 0; plane < 2; ++plane) {
            const std::uint8_t* s = plane ? s1 : s0;
            const __m128i t0 = _mm_unpacklo_epi8(load<8>(s), z);
            const __m128i t1 = _mm_unpacklo_epi8(load<8>(s + step), z);
            emit<Op, 8>((plane ? dst_cr : dst_cb) + r * dst_pitch,
                        finish(_mm_add_epi16(_mm_mullo_epi16(t0, a), _mm_mullo_epi16(t1, e))));
          }
        } else {
          const __m128i t0 = _mm_unpacklo_epi8(pair_row<4>(s0, s1, 0), z);
          const __m128i t1 = _mm_unpacklo_epi8(pair_row<4>(s0, s1, step), z);
          emit_pair<Op, 4, false>(dst_cb + r * dst_pitch, dst_cr + r * dst_pitch,
                                  finish(_mm_add_epi16(_mm_mullo_epi16(t0, a), _mm_mullo_epi16(t1, e))));
        }
      }
    } else if constexpr (W == 8) {  // two-dimensional, planes side by side
      __m128i up[2][2];
      for (int plane = 0; plane < 2; ++plane) {
        const std::uint8_t* s = plane ? src_cr : src_cb;
        up[plane][0] = _mm_unpacklo_epi8(load<8>(s), z);
        up[plane][1] = _mm_unpacklo_epi8(load<8>(s + 1), z);
      }
      for (int r = 0; r < rows; ++r)
        for (int plane = 0; plane < 2; ++plane) {
          const std::uint8_t* s = (plane ? src_cr : src_cb) + (r + 1) * pitch;
          const __m128i lo0 = _mm_unpacklo_epi8(load<8>(s), z), lo1 = _mm_unpacklo_epi8(load<8>(s + 1), z);
          const __m128i sum = _mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(up[plane][0], a), _mm_mullo_epi16(up[plane][1], b)),
                                            _mm_add_epi16(_mm_mullo_epi16(lo0, c), _mm_mullo_epi16(lo1, d)));
          emit<Op, 8>((plane ? dst_cr : dst_cb) + r * dst_pitch, finish(sum));
          up[plane][0] = lo0;
          up[plane][1] = lo1;
        }
    } else {  // two-dimensional, Cb and Cr in one vector
      __m128i up0 = _mm_unpacklo_epi8(pair_row<W>(src_cb, src_cr, 0), z);
      __m128i up1 = _mm_unpacklo_epi8(pair_row<W>(src_cb, src_cr, 1), z);
      for (int r = 0; r < rows; ++r) {
        const std::uint8_t* s0 = src_cb + (r + 1) * pitch;
        const std::uint8_t* s1 = src_cr + (r + 1) * pitch;
        const __m128i lo0 = _mm_unpacklo_epi8(pair_row<W>(s0, s1, 0), z);
        const __m128i lo1 = _mm_unpacklo_epi8(pair_row<W>(s0, s1, 1), z);
        const __m128i sum = _mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(up0, a), _mm_mullo_epi16(up1, b)),
                                          _mm_add_epi16(_mm_mullo_epi16(lo0, c), _mm_mullo_epi16(lo1, d)));
        emit_pair<Op, W, false>(dst_cb + r * dst_pitch, dst_cr + r * dst_pitch, finish(sum));
        up0 = lo0;
        up1 = lo1;
      }
    }
  }
};

namespace {

// 16-bit samples, both depths; max is the depth's largest value in every lane.
template <interp_op Op, chroma_format Format>
struct chroma16 {
  static constexpr int total = Format == chroma_format::c420 ? 64 : 32;
  static constexpr int shift = Format == chroma_format::c420 ? 6 : 5;

  template <int W>
  static void run(std::uint8_t* dst_cb, std::uint8_t* dst_cr, const std::uint8_t* src_cb, const std::uint8_t* src_cr,
                  std::ptrdiff_t pitch, int rows, const chroma_weight_record* wt, __m128i max) {
    constexpr int bytes = 2 * W;
    if (wt->a[0] == total) {
      for (int r = 0; r < rows; ++r) {
        emit16<Op, bytes>(dst_cb + r * dst_pitch, load<bytes>(src_cb + r * pitch));
        emit16<Op, bytes>(dst_cr + r * dst_pitch, load<bytes>(src_cr + r * pitch));
      }
      return;
    }
    const __m128i a = _mm_load_si128(reinterpret_cast<const __m128i*>(wt->a));
    const __m128i b = _mm_load_si128(reinterpret_cast<const __m128i*>(wt->b));
    const __m128i c = _mm_load_si128(reinterpret_cast<const __m128i*>(wt->c));
    const __m128i d = _mm_load_si128(reinterpret_cast<const __m128i*>(wt->d));
    const __m128i ab = _mm_unpacklo_epi16(a, b), cd = _mm_unpacklo_epi16(c, d);
    const __m128i round = _mm_set1_epi32(total / 2);
    // Samples of columns x and x + 1 interleaved: lo holds lanes 0-3, hi lanes 4-7.
    struct pairs {
      __m128i lo, hi;
    };
    auto row_pairs = [&](const std::uint8_t* cb, const std::uint8_t* cr, bool plane_cr) -> pairs {
      __m128i s0, s1;
      if constexpr (W == 8) {
        const std::uint8_t* s = plane_cr ? cr : cb;
        s0 = load<16>(s);
        s1 = load<16>(s + 2);
      } else {
        s0 = pair_row<bytes>(cb, cr, 0);
        s1 = pair_row<bytes>(cb, cr, 2);
      }
      return {_mm_unpacklo_epi16(s0, s1), _mm_unpackhi_epi16(s0, s1)};
    };
    auto finish = [&](const pairs& up, const pairs& lo) {
      const __m128i l = _mm_add_epi32(_mm_add_epi32(_mm_madd_epi16(up.lo, ab), _mm_madd_epi16(lo.lo, cd)), round);
      const __m128i h = _mm_add_epi32(_mm_add_epi32(_mm_madd_epi16(up.hi, ab), _mm_madd_epi16(lo.hi, cd)), round);
      const __m128i p = _mm_packs_epi32(_mm_srli_epi32(l, shift), _mm_srli_epi32(h, shift));
      return _mm_min_epi16(_mm_max_epi16(p, _mm_setzero_si128()), max);
    };
    constexpr int planes = W == 8 ? 2 : 1;
    pairs up[planes];
    for (int plane = 0; plane < planes; ++plane) up[plane] = row_pairs(src_cb, src_cr, plane == 1);
    for (int r = 0; r < rows; ++r)
      for (int plane = 0; plane < planes; ++plane) {
        const pairs lo = row_pairs(src_cb + (r + 1) * pitch, src_cr + (r + 1) * pitch, plane == 1);
        const __m128i p = finish(up[plane], lo);
        if constexpr (W == 8)
          emit16<Op, 16>((plane ? dst_cr : dst_cb) + r * dst_pitch, p);
        else
          emit_pair<Op, bytes, true>(dst_cb + r * dst_pitch, dst_cr + r * dst_pitch, p);
        up[plane] = lo;
      }
  }
};

}  // namespace

template <interp_op Op, chroma_format Format>
struct chroma_interp_sse2<Op, Format, 9> {
  template <int W>
  static void run(std::uint8_t* dst_cb, std::uint8_t* dst_cr, const std::uint8_t* src_cb, const std::uint8_t* src_cr,
                  std::ptrdiff_t pitch, int rows, const chroma_weight_record* wt) {
    chroma16<Op, Format>::template run<W>(dst_cb, dst_cr, src_cb, src_cr, pitch, rows, wt, _mm_set1_epi16(511));
  }
};

template <interp_op Op, chroma_format Format>
struct chroma_interp_sse2<Op, Format, 10> {
  template <int W>
  static void run(std::uint8_t* dst_cb, std::uint8_t* dst_cr, const std::uint8_t* src_cb, const std::uint8_t* src_cr,
                  std::ptrdiff_t pitch, int rows, const chroma_weight_record* wt) {
    chroma16<Op, Format>::template run<W>(dst_cb, dst_cr, src_cb, src_cr, pitch, rows, wt, _mm_set1_epi16(1023));
  }
};

template struct chroma_interp_entries<chroma_interp_sse2<interp_op::put, chroma_format::c420, 8>>;
template struct chroma_interp_entries<chroma_interp_sse2<interp_op::avg, chroma_format::c420, 8>>;
template struct chroma_interp_entries<chroma_interp_sse2<interp_op::put, chroma_format::c422, 8>>;
template struct chroma_interp_entries<chroma_interp_sse2<interp_op::avg, chroma_format::c422, 8>>;
template struct chroma_interp_entries<chroma_interp_sse2<interp_op::put, chroma_format::c420, 9>>;
template struct chroma_interp_entries<chroma_interp_sse2<interp_op::avg, chroma_format::c420, 9>>;
template struct chroma_interp_entries<chroma_interp_sse2<interp_op::put, chroma_format::c422, 9>>;
template struct chroma_interp_entries<chroma_interp_sse2<interp_op::avg, chroma_format::c422, 9>>;
template struct chroma_interp_entries<chroma_interp_sse2<interp_op::put, chroma_format::c420, 10>>;
template struct chroma_interp_entries<chroma_interp_sse2<interp_op::avg, chroma_format::c420, 10>>;
template struct chroma_interp_entries<chroma_interp_sse2<interp_op::put, chroma_format::c422, 10>>;
template struct chroma_interp_entries<chroma_interp_sse2<interp_op::avg, chroma_format::c422, 10>>;

}  // namespace vl
