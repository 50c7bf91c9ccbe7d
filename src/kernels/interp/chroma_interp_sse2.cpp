// Chroma eighth-sample interpolation, SSE2 form, 8-, 9- and 10-bit samples,
// 4:2:0 and 4:2:2.
//
// Paths, chosen once per call from lane 0 of the record: the full-sample
// position (A equals the weight sum) copies or averages without arithmetic; a
// record with D = 0 (at 8 bits only at widths 8 and 4) uses two taps, the
// second weight being B | C (one of them is 0) on the sample right of or
// below; every other record uses all four taps.
//
// 8-bit arithmetic: samples widened to 16-bit lanes times the weights; no lane
// exceeds 64 x 255 + 32, so the sum, the logical shift and the unsigned packing
// are exact. 16-bit samples stay in their lanes: no product or sum exceeds
// 64 x 1023 + 32 = 65504, so unsigned 16-bit products, sums and the logical
// shift are exact, and the one-dimensional path serves every width.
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

// Factors of a two-dimensional record: A + C = (8 - xFrac) Y, B + D = xFrac Y,
// A + B = 8 (Y - yFrac) and C + D = 8 yFrac (Y = 8 or 4), so the four-tap sum
// is (Y - yFrac) H(y) + yFrac H(y + 1) with H(y) = (8 - xFrac) s(x, y) +
// xFrac s(x + 1, y), one H per source row.
struct separable {
  __m128i h0, h1, v0, v1;
};
template <chroma_format Format>
separable factors_of(const chroma_weight_record* wt) {
  const __m128i a = _mm_load_si128(reinterpret_cast<const __m128i*>(wt->a));
  const __m128i b = _mm_load_si128(reinterpret_cast<const __m128i*>(wt->b));
  const __m128i c = _mm_load_si128(reinterpret_cast<const __m128i*>(wt->c));
  const __m128i d = _mm_load_si128(reinterpret_cast<const __m128i*>(wt->d));
  constexpr int y_log = Format == chroma_format::c420 ? 3 : 2;
  return {_mm_srli_epi16(_mm_add_epi16(a, c), y_log), _mm_srli_epi16(_mm_add_epi16(b, d), y_log),
          _mm_srli_epi16(_mm_add_epi16(a, b), 3), _mm_srli_epi16(_mm_add_epi16(c, d), 3)};
}
inline __m128i weigh_pair(__m128i s0, __m128i s1, __m128i w0, __m128i w1) {
  return _mm_add_epi16(_mm_mullo_epi16(s0, w0), _mm_mullo_epi16(s1, w1));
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
    } else {  // two-dimensional: H of each row once
      const separable f = factors_of<Format>(wt);
      if constexpr (W == 8) {  // planes side by side
        auto h_row = [&](const std::uint8_t* s) {
          return weigh_pair(_mm_unpacklo_epi8(load<8>(s), z), _mm_unpacklo_epi8(load<8>(s + 1), z), f.h0, f.h1);
        };
        __m128i up[2] = {h_row(src_cb), h_row(src_cr)};
        for (int r = 0; r < rows; ++r)
          for (int plane = 0; plane < 2; ++plane) {
            const __m128i lo = h_row((plane ? src_cr : src_cb) + (r + 1) * pitch);
            emit<Op, 8>((plane ? dst_cr : dst_cb) + r * dst_pitch, finish(weigh_pair(up[plane], lo, f.v0, f.v1)));
            up[plane] = lo;
          }
      } else {  // Cb and Cr in one vector
        auto h_row = [&](const std::uint8_t* s0, const std::uint8_t* s1) {
          return weigh_pair(_mm_unpacklo_epi8(pair_row<W>(s0, s1, 0), z), _mm_unpacklo_epi8(pair_row<W>(s0, s1, 1), z),
                            f.h0, f.h1);
        };
        __m128i up = h_row(src_cb, src_cr);
        for (int r = 0; r < rows; ++r) {
          const __m128i lo = h_row(src_cb + (r + 1) * pitch, src_cr + (r + 1) * pitch);
          emit_pair<Op, W, false>(dst_cb + r * dst_pitch, dst_cr + r * dst_pitch, finish(weigh_pair(up, lo, f.v0, f.v1)));
          up = lo;
        }
      }
    }
  }
};

namespace {

// 16-bit samples, both depths (the result of four weights summing to 64 or 32
// never exceeds the largest sample, so nothing is limited).
template <interp_op Op, chroma_format Format>
struct chroma16 {
  static constexpr int total = Format == chroma_format::c420 ? 64 : 32;
  static constexpr int shift = Format == chroma_format::c420 ? 6 : 5;

  template <int W>
  static void run(std::uint8_t* dst_cb, std::uint8_t* dst_cr, const std::uint8_t* src_cb, const std::uint8_t* src_cr,
                  std::ptrdiff_t pitch, int rows, const chroma_weight_record* wt) {
    constexpr int bytes = 2 * W;
    constexpr int planes = W == 8 ? 2 : 1;  // width 8: one plane a vector; else Cb and Cr in one
    // Row r of plane p (or of both) from byte offset off.
    auto row = [&](int p, std::ptrdiff_t off) {
      if constexpr (W == 8)
        return load<16>((p ? src_cr : src_cb) + off);
      else
        return pair_row<bytes>(src_cb, src_cr, off);
    };
    auto out = [&](int p, int r, __m128i v) {
      if constexpr (W == 8)
        emit16<Op, 16>((p ? dst_cr : dst_cb) + r * dst_pitch, v);
      else
        emit_pair<Op, bytes, true>(dst_cb + r * dst_pitch, dst_cr + r * dst_pitch, v);
    };
    if (wt->a[0] == total) {
      for (int r = 0; r < rows; ++r)
        for (int p = 0; p < planes; ++p) out(p, r, row(p, r * pitch));
      return;
    }
    const __m128i a = _mm_load_si128(reinterpret_cast<const __m128i*>(wt->a));
    const __m128i b = _mm_load_si128(reinterpret_cast<const __m128i*>(wt->b));
    const __m128i c = _mm_load_si128(reinterpret_cast<const __m128i*>(wt->c));
    const __m128i round = _mm_set1_epi16(total / 2);
    auto finish = [&](__m128i sum) { return _mm_srli_epi16(_mm_add_epi16(sum, round), shift); };
    if (wt->d[0] == 0) {  // one-dimensional: the second weight B | C on the sample right of or below
      const __m128i e = _mm_or_si128(b, c);
      const std::ptrdiff_t step = wt->b[0] ? 2 : pitch;
      for (int r = 0; r < rows; ++r)
        for (int p = 0; p < planes; ++p) {
          const __m128i s0 = row(p, r * pitch), s1 = row(p, r * pitch + step);
          out(p, r, finish(_mm_add_epi16(_mm_mullo_epi16(s0, a), _mm_mullo_epi16(s1, e))));
        }
      return;
    }
    const separable f = factors_of<Format>(wt);
    auto h_row = [&](int p, std::ptrdiff_t off) { return weigh_pair(row(p, off), row(p, off + 2), f.h0, f.h1); };
    __m128i up[planes];
    for (int p = 0; p < planes; ++p) up[p] = h_row(p, 0);
    for (int r = 0; r < rows; ++r)
      for (int p = 0; p < planes; ++p) {
        const __m128i lo = h_row(p, (r + 1) * pitch);
        out(p, r, finish(weigh_pair(up[p], lo, f.v0, f.v1)));
        up[p] = lo;
      }
  }
};

}  // namespace

template <interp_op Op, chroma_format Format>
struct chroma_interp_sse2<Op, Format, 9> {
  template <int W>
  static void run(std::uint8_t* dst_cb, std::uint8_t* dst_cr, const std::uint8_t* src_cb, const std::uint8_t* src_cr,
                  std::ptrdiff_t pitch, int rows, const chroma_weight_record* wt) {
    chroma16<Op, Format>::template run<W>(dst_cb, dst_cr, src_cb, src_cr, pitch, rows, wt);
  }
};

template <interp_op Op, chroma_format Format>
struct chroma_interp_sse2<Op, Format, 10> {
  template <int W>
  static void run(std::uint8_t* dst_cb, std::uint8_t* dst_cr, const std::uint8_t* src_cb, const std::uint8_t* src_cr,
                  std::ptrdiff_t pitch, int rows, const chroma_weight_record* wt) {
    chroma16<Op, Format>::template run<W>(dst_cb, dst_cr, src_cb, src_cr, pitch, rows, wt);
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
