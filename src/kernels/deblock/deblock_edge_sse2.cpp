// SSE2 edge filters, 8-bit samples in byte lanes (16 lines per register) and 9- and
// 10-bit samples in word lanes (8 lines per register). Horizontal edges are filtered on
// the picture rows; around a vertical edge the lines are transposed into registers,
// filtered as rows and the changed columns transposed back, line by line, so exactly the
// samples of the edge's lines are read and written.
#include <emmintrin.h>

#include <algorithm>
#include <cstring>
#include <type_traits>

#include "kernels/deblock/deblock_edge.h"
#include "kernels/deblock/deblock_edge_simd.h"

namespace vl {
namespace {

using namespace detail::deblock_simd;
using vec = __m128i;

// The bitwise operations are the same for bytes and words, so both lane classes inherit them from
// here. The templates of deblock_edge_simd.h call them through the class they receive as L.
struct sse2_bits {
  using vec = __m128i;
  static vec zero() { return _mm_setzero_si128(); }
  static vec and_(vec a, vec b) { return _mm_and_si128(a, b); }
  static vec or_(vec a, vec b) { return _mm_or_si128(a, b); }
  static vec xor_(vec a, vec b) { return _mm_xor_si128(a, b); }
  static vec andnot(vec a, vec b) { return _mm_andnot_si128(a, b); }
};

// Samples are unsigned bytes, so add, subtract, average, min and max use the unsigned forms, and
// adds and subs clip to 0..255 on their own. lo16, hi16 and pack16 exist for luma_strong_bytes,
// whose sums do not fit in a byte.
struct sse2_u8 : sse2_bits {
  // The offset is the constant part of the two averages summed in apply_delta: (255 + 9) / 8 +
  // (255 + 1) / 2 = 33 + 128 = 161. It has to change together with those formulas.
  static constexpr int lane_max = 255, delta_offset = 161;
  static vec set1(int v) { return _mm_set1_epi8(static_cast<char>(v)); }
  static vec adds(vec a, vec b) { return _mm_adds_epu8(a, b); }
  static vec subs(vec a, vec b) { return _mm_subs_epu8(a, b); }
  static vec avg(vec a, vec b) { return _mm_avg_epu8(a, b); }
  static vec min(vec a, vec b) { return _mm_min_epu8(a, b); }
  static vec max(vec a, vec b) { return _mm_max_epu8(a, b); }
  static vec add(vec a, vec b) { return _mm_add_epi8(a, b); }
  static vec sub(vec a, vec b) { return _mm_sub_epi8(a, b); }
  static vec cmpeq(vec a, vec b) { return _mm_cmpeq_epi8(a, b); }
  // The comparison is signed, which suits tc0: a stored -1 (0xff) is not greater than set1(-1),
  // while 0 is. Sample values above 127 would compare as negative, so samples are tested through
  // subs and cmpeq instead.
  static vec cmpgt(vec a, vec b) { return _mm_cmpgt_epi8(a, b); }
  static vec lo16(vec a) { return _mm_unpacklo_epi8(a, zero()); }
  static vec hi16(vec a) { return _mm_unpackhi_epi8(a, zero()); }
  // The pack reads its words as signed and saturates them to 0..255. The strong filter results are
  // weighted means of byte samples, so they pass through unchanged.
  static vec pack16(vec lo, vec hi) { return _mm_packus_epi16(lo, hi); }
};

// Word lanes for the 9- and 10-bit depths. Saturation here happens at 65535, far above the sample
// maximum, so apply_delta needs an explicit upper clip, while the lower clip to 0 still comes from
// subs.
struct sse2_u16 : sse2_bits {
  // By the same sum as for bytes: (65535 + 9) / 8 + (65535 + 1) / 2 = 8193 + 32768 = 40961.
  static constexpr int lane_max = 65535, delta_offset = 40961;
  // The cast keeps the low 16 bits, so 65535 becomes all ones and 40961 keeps its bit pattern.
  // Only the unsigned saturating operations may then treat such a lane as its full value.
  static vec set1(int v) { return _mm_set1_epi16(static_cast<short>(v)); }
  static vec adds(vec a, vec b) { return _mm_adds_epu16(a, b); }
  static vec subs(vec a, vec b) { return _mm_subs_epu16(a, b); }
  static vec avg(vec a, vec b) { return _mm_avg_epu16(a, b); }
  // SSE2 offers only the signed min and max for words. Besides samples, apply_delta passes the
  // size of delta through min, which for 10-bit samples is at most (4 * 1023 + 1023 + 4) >> 3 =
  // 639, so the sign bit stays clear there too.
  static vec min(vec a, vec b) { return _mm_min_epi16(a, b); }  // samples stay below 32768
  static vec max(vec a, vec b) { return _mm_max_epi16(a, b); }
  static vec add(vec a, vec b) { return _mm_add_epi16(a, b); }
  static vec sub(vec a, vec b) { return _mm_sub_epi16(a, b); }
  static vec cmpeq(vec a, vec b) { return _mm_cmpeq_epi16(a, b); }
  static vec cmpgt(vec a, vec b) { return _mm_cmpgt_epi16(a, b); }
  template <int N>
  static vec srli(vec a) { return _mm_srli_epi16(a, N); }
};

template <int BitDepth>
using lanes = std::conditional_t<BitDepth == 8, sse2_u8, sse2_u16>;

template <int BitDepth>
constexpr int sample_bytes = BitDepth == 8 ? 1 : 2;

// 16 lines for 8-bit samples, 8 for the deeper ones.
template <int BitDepth>
constexpr int lines_per_vec = 16 / sample_bytes<BitDepth>;

template <int BitDepth>
vec clip_vector() {
  // The largest sample value, 511 for 9 bits and 1023 for 10. The 8-bit vector is a placeholder,
  // because apply_delta skips the clip when lane_max is 255.
  return BitDepth == 8 ? _mm_setzero_si128() : _mm_set1_epi16(static_cast<short>((1 << BitDepth) - 1));
}

// Reads exactly Bytes bytes from an address of any alignment and zeroes the rest of the register.
// The exact width matters at vertical edges, where a wider read would go past the samples of the
// line.
template <int Bytes>
vec load(const std::uint8_t* p) {
  if constexpr (Bytes == 16) {
    return _mm_loadu_si128(reinterpret_cast<const vec*>(p));
  } else if constexpr (Bytes == 8) {
    return _mm_loadl_epi64(reinterpret_cast<const vec*>(p));
  } else {
    static_assert(Bytes == 4);
    int v;
    std::memcpy(&v, p, 4);
    return _mm_cvtsi32_si128(v);
  }
}

// Writes only the low Bytes bytes of v, so neighbouring samples are left alone. Callers shift or
// unpack the wanted part down first.
template <int Bytes>
void store(std::uint8_t* p, vec v) {
  if constexpr (Bytes == 16) {
    _mm_storeu_si128(reinterpret_cast<vec*>(p), v);
  } else if constexpr (Bytes == 8) {
    _mm_storel_epi64(reinterpret_cast<vec*>(p), v);
  } else {
    static_assert(Bytes == 4);
    const int w = _mm_cvtsi128_si32(v);
    std::memcpy(p, &w, 4);
  }
}

// Count per-line tc0 values taken every Step entries, in the low lanes.
template <int BitDepth, int Count, int Step>
vec load_tc0(const std::uint8_t* tc0) {
  constexpr int s = sample_bytes<BitDepth>;
  if constexpr (Step == 1) {
    return load<Count * s>(tc0);
  } else if constexpr (BitDepth == 8) {
    // On this little-endian layout the even entries are the low bytes of the words, and the mask
    // drops the odd ones. A -1 turns into 255, which the unsigned pack keeps as 0xff, so it still
    // reads as -1 in a signed byte lane. The upper 8 lanes become 0, which counts as enabled, so
    // they must hold either no line or values filled in by the caller.
    const vec even = _mm_and_si128(load<2 * Count>(tc0), _mm_set1_epi16(0xff));
    return _mm_packus_epi16(even, _mm_setzero_si128());
  } else {
    // Shifting left and then arithmetically right by 16 keeps the even word of each dword with its
    // sign. A -1 therefore stays -1 through the signed pack, and the line stays disabled.
    const auto even_words = [](vec v) { return _mm_srai_epi32(_mm_slli_epi32(v, 16), 16); };
    const vec lo = even_words(load<16>(tc0));
    // With Step 2, four lines use 8 entries, which is 16 bytes, so the second load happens only
    // when more lines need it.
    const vec hi = Count > 4 ? even_words(load<16>(tc0 + 16)) : _mm_setzero_si128();
    return _mm_packs_epi32(lo, hi);
  }
}

// The first sample of line i of lines `pitch` apart from p.
struct line_run {
  std::uint8_t* p;
  std::ptrdiff_t pitch;
  std::uint8_t* operator()(int i) const { return p + i * pitch; }
};

// Lines 0 .. Lines-1 of 4 samples each (line i from line(i)) into c[0..3], lane = line.
template <int BitDepth, int Lines, class Line>
[[gnu::always_inline]] inline void gather4(Line line, vec c[4]) {
  constexpr int s = sample_bytes<BitDepth>;
  vec r[lines_per_vec<BitDepth>];
  // Lanes past Lines are set to zero instead of loaded, so no memory outside the edge's lines is
  // read. Whatever the filter computes in them is dropped by scatter4.
  for (int i = 0; i < lines_per_vec<BitDepth>; ++i)
    r[i] = i < Lines ? load<4 * s>(line(i)) : _mm_setzero_si128();
  vec b[4];  // 8-bit: columns 0-3 of lines 4j .. 4j+3; 16-bit: of lines 2j, 2j+1
  for (int j = 0; j < 4; ++j) {
    // Both branches leave one dword per column. For 8 bits it holds that column's samples from
    // four lines, for 16 bits from two lines, which is why the dword and qword steps below serve
    // both depths.
    if constexpr (BitDepth == 8)
      b[j] = _mm_unpacklo_epi16(_mm_unpacklo_epi8(r[4 * j], r[4 * j + 1]),
                                _mm_unpacklo_epi8(r[4 * j + 2], r[4 * j + 3]));
    else
      b[j] = _mm_unpacklo_epi16(r[2 * j], r[2 * j + 1]);
  }
  // lo01 holds column 0 in its low half and column 1 in its high half, and hi01 holds columns 2
  // and 3, for the first half of the lanes. lo23 and hi23 hold the same for the second half, and
  // the qword unpacks join the halves.
  const vec lo01 = _mm_unpacklo_epi32(b[0], b[1]), hi01 = _mm_unpackhi_epi32(b[0], b[1]);
  const vec lo23 = _mm_unpacklo_epi32(b[2], b[3]), hi23 = _mm_unpackhi_epi32(b[2], b[3]);
  c[0] = _mm_unpacklo_epi64(lo01, lo23);
  c[1] = _mm_unpackhi_epi64(lo01, lo23);
  c[2] = _mm_unpacklo_epi64(hi01, hi23);
  c[3] = _mm_unpackhi_epi64(hi01, hi23);
}

// Stores the low Count lines held in g (each 4 samples, 16 / (4 x sample size) per
// register) from line `first` on.
template <int BitDepth, class Line>
[[gnu::always_inline]] inline void store_lines4(Line line, vec g, int first, int count) {
  constexpr int s = sample_bytes<BitDepth>;
  for (int i = 0; i < 4 / s && first + i < count; ++i) {
    store<4 * s>(line(first + i), g);
    g = _mm_srli_si128(g, 4 * s);
  }
}

// Inverse of gather4: columns c0..c3 back to Lines lines of 4 samples.
template <int BitDepth, int Lines, class Line>
[[gnu::always_inline]] inline void scatter4(Line line, vec c0, vec c1, vec c2, vec c3) {
  if constexpr (BitDepth == 8) {
    // Interleaving c0 with c1 and c2 with c3, then interleaving those pairs, puts the four samples
    // of one line next to each other, in line order, ready for store_lines4.
    const vec e_lo = _mm_unpacklo_epi8(c0, c1), e_hi = _mm_unpackhi_epi8(c0, c1);
    const vec f_lo = _mm_unpacklo_epi8(c2, c3), f_hi = _mm_unpackhi_epi8(c2, c3);
    store_lines4<8>(line, _mm_unpacklo_epi16(e_lo, f_lo), 0, Lines);
    store_lines4<8>(line, _mm_unpackhi_epi16(e_lo, f_lo), 4, Lines);
    if constexpr (Lines > 8) {
      store_lines4<8>(line, _mm_unpacklo_epi16(e_hi, f_hi), 8, Lines);
      store_lines4<8>(line, _mm_unpackhi_epi16(e_hi, f_hi), 12, Lines);
    }
  } else {
    const vec e_lo = _mm_unpacklo_epi16(c0, c1), e_hi = _mm_unpackhi_epi16(c0, c1);
    const vec f_lo = _mm_unpacklo_epi16(c2, c3), f_hi = _mm_unpackhi_epi16(c2, c3);
    store_lines4<BitDepth>(line, _mm_unpacklo_epi32(e_lo, f_lo), 0, Lines);
    store_lines4<BitDepth>(line, _mm_unpackhi_epi32(e_lo, f_lo), 2, Lines);
    if constexpr (Lines > 4) {
      store_lines4<BitDepth>(line, _mm_unpacklo_epi32(e_hi, f_hi), 4, Lines);
      store_lines4<BitDepth>(line, _mm_unpackhi_epi32(e_hi, f_hi), 6, Lines);
    }
  }
}

// 8 x 8 word transpose in place (its own inverse).
[[gnu::always_inline]] inline void transpose_8x8_words(vec r[8]) {
  vec a[8], b[8];
  // a[0..3] take columns 0-3 of row pairs 0-1, 2-3, 4-5 and 6-7, and a[4..7] take columns 4-7 of
  // the same pairs.
  for (int k = 0; k < 4; ++k) {
    a[k] = _mm_unpacklo_epi16(r[2 * k], r[2 * k + 1]);
    a[k + 4] = _mm_unpackhi_epi16(r[2 * k], r[2 * k + 1]);
  }
  for (int h = 0; h < 8; h += 4) {  // columns 0-3, then 4-7
    b[h] = _mm_unpacklo_epi32(a[h], a[h + 1]);
    b[h + 1] = _mm_unpackhi_epi32(a[h], a[h + 1]);
    b[h + 2] = _mm_unpacklo_epi32(a[h + 2], a[h + 3]);
    b[h + 3] = _mm_unpackhi_epi32(a[h + 2], a[h + 3]);
  }
  // b[h + k] holds two columns of rows 0-3 and b[h + k + 2] the same two of rows 4-7. For m = 3, h
  // is 4 and k is 1, so b[5] and b[7] give columns 6 and 7. Writing r here is fine because its old
  // contents already live in a and b.
  for (int m = 0; m < 4; ++m) {
    const int h = (m / 2) * 4, k = m % 2;
    r[2 * m] = _mm_unpacklo_epi64(b[h + k], b[h + k + 2]);
    r[2 * m + 1] = _mm_unpackhi_epi64(b[h + k], b[h + k + 2]);
  }
}

// Lines 0 .. Lines-1 of 8 samples each into c[0..7] (p3 .. q3 across a luma edge).
template <int BitDepth, int Lines>
[[gnu::always_inline]] inline void gather8(const std::uint8_t* p, std::ptrdiff_t pitch, vec c[8]) {
  if constexpr (BitDepth == 8) {
    vec r[16];
    for (int i = 0; i < 16; ++i) r[i] = i < Lines ? load<8>(p + i * pitch) : _mm_setzero_si128();
    vec lo[4], hi[4];  // columns 0-3 and 4-7 of lines 4j .. 4j+3, one dword per column
    for (int j = 0; j < 4; ++j) {
      const vec a0 = _mm_unpacklo_epi8(r[4 * j], r[4 * j + 1]);
      const vec a1 = _mm_unpacklo_epi8(r[4 * j + 2], r[4 * j + 3]);
      lo[j] = _mm_unpacklo_epi16(a0, a1);
      hi[j] = _mm_unpackhi_epi16(a0, a1);
    }
    // Columns 2m and 2m + 1 of lines 0-7 (top) and 8-15 (bottom), one qword each.
    const vec top[4] = {_mm_unpacklo_epi32(lo[0], lo[1]), _mm_unpackhi_epi32(lo[0], lo[1]),
                        _mm_unpacklo_epi32(hi[0], hi[1]), _mm_unpackhi_epi32(hi[0], hi[1])};
    const vec bottom[4] = {_mm_unpacklo_epi32(lo[2], lo[3]), _mm_unpackhi_epi32(lo[2], lo[3]),
                           _mm_unpacklo_epi32(hi[2], hi[3]), _mm_unpackhi_epi32(hi[2], hi[3])};
    for (int m = 0; m < 4; ++m) {
      c[2 * m] = _mm_unpacklo_epi64(top[m], bottom[m]);
      c[2 * m + 1] = _mm_unpackhi_epi64(top[m], bottom[m]);
    }
  } else {
    // The 16-bit form has 8 lanes, so Lines may be at most 8. luma_vertical splits longer edges
    // into groups to keep to this.
    for (int i = 0; i < 8; ++i) c[i] = i < Lines ? load<16>(p + i * pitch) : _mm_setzero_si128();
    transpose_8x8_words(c);
  }
}

// Inverse of gather8.
template <int BitDepth, int Lines>
[[gnu::always_inline]] inline void scatter8(std::uint8_t* p, std::ptrdiff_t pitch, const vec c[8]) {
  if constexpr (BitDepth == 8) {
    // Each pass writes 8 lines, so the 8-bit form needs Lines to be a multiple of 8; a smaller
    // count would store nothing.
    for (int half = 0; half < Lines / 8; ++half) {
      vec e[4];
      for (int k = 0; k < 4; ++k)
        e[k] = half ? _mm_unpackhi_epi8(c[2 * k], c[2 * k + 1]) : _mm_unpacklo_epi8(c[2 * k], c[2 * k + 1]);
      // f[0] and f[1] hold columns 0-3 and 4-7 of the first four lines of this half, f[2] and f[3]
      // those of the next four, with one dword per line.
      const vec f[4] = {_mm_unpacklo_epi16(e[0], e[1]), _mm_unpacklo_epi16(e[2], e[3]),
                        _mm_unpackhi_epi16(e[0], e[1]), _mm_unpackhi_epi16(e[2], e[3])};
      std::uint8_t* row = p + 8 * half * pitch;
      for (int g = 0; g < 4; ++g) {  // lines 2g and 2g + 1
        const vec two = g % 2 ? _mm_unpackhi_epi32(f[g / 2 * 2], f[g / 2 * 2 + 1])
                              : _mm_unpacklo_epi32(f[g / 2 * 2], f[g / 2 * 2 + 1]);
        store<8>(row + 2 * g * pitch, two);
        store<8>(row + (2 * g + 1) * pitch, _mm_srli_si128(two, 8));
      }
    }
  } else {
    vec r[8];
    // The transpose works in place and c is const, so it runs on a copy.
    std::copy(c, c + 8, r);
    transpose_8x8_words(r);
    for (int i = 0; i < Lines; ++i) store<16>(p + i * pitch, r[i]);
  }
}

// Lines: the lanes that hold lines of the edge.
template <int BitDepth, int Lines>
[[gnu::always_inline]] inline void luma_strong_lanes(vec* c, int alpha, int beta, vec tc0) {
  using L = lanes<BitDepth>;
  // For bS 4 only the sign of tc0 counts: a negative value switches the line off, and the size of
  // any other value has no effect.
  const vec enabled = L::cmpgt(tc0, L::set1(-1));
  if constexpr (BitDepth == 8) {
    // With 8 lines or fewer only the low byte lanes matter, so a single widened half is computed.
    // The upper lanes then hold meaningless results, which scatter8 must not store.
    luma_strong_bytes<sse2_u8, sse2_u16, (Lines > 8 ? 2 : 1)>(c[0], c[1], c[2], c[3], c[4], c[5], c[6], c[7], alpha,
                                                              beta, enabled);
  } else {
    // The last limit is one less than the threshold, as below() expects. With alpha 40 it is 11,
    // so a line counts as near when |p0 - q0| is under 12, that is (40 >> 2) + 2.
    luma_strong<sse2_u16>(c[0], c[1], c[2], c[3], c[4], c[5], c[6], c[7], edge_limits<sse2_u16>::make(alpha, beta),
                          sse2_u16::set1((alpha >> 2) + 1), enabled);
  }
}

// The rows of a horizontal edge already are lanes, so nothing is transposed. The edge is 16
// samples wide, and q points at the first sample of row q0.
template <int BitDepth, bool Strong>
void luma_horizontal(std::uint8_t* q, std::ptrdiff_t pitch, int alpha, int beta, const std::uint8_t* tc0) {
  using L = lanes<BitDepth>;
  const auto lim = edge_limits<L>::make(alpha, beta);
  constexpr int first = Strong ? 0 : 1, last = Strong ? 8 : 7;  // rows read, from p3
  // x counts bytes: one pass covers 16 8-bit samples, two passes cover 16 deeper ones.
  for (int x = 0; x < 16 * sample_bytes<BitDepth>; x += 16) {
    vec c[8];  // p3 .. q3; p3 and q3 are read for bS 4 only
    for (int i = first; i < last; ++i) c[i] = load<16>(q + x + (i - 4) * pitch);
    // A tc0 entry is as wide as a sample, so the same byte offset x finds the values for these
    // columns.
    const vec t = load<16>(tc0 + x);
    if constexpr (Strong)
      luma_strong_lanes<BitDepth, 16>(c, alpha, beta, t);
    else
      luma_normal<L>(c[1], c[2], c[3], c[4], c[5], c[6], lim, t, clip_vector<BitDepth>());
    // Only rows the filter can change are written back. For bS 4 these are i = 1..6 (p2 to q2),
    // below 4 they are i = 2..5 (p1 to q1).
    for (int i = first + 1; i < last - 1; ++i) store<16>(q + x + (i - 4) * pitch, c[i]);
  }
}

template <int BitDepth, int Lines, bool Strong>
void luma_vertical(std::uint8_t* q, std::ptrdiff_t pitch, int alpha, int beta, const std::uint8_t* tc0) {
  using L = lanes<BitDepth>;
  constexpr int s = sample_bytes<BitDepth>;
  // An edge longer than one register is handled in groups. 16 lines of 10-bit samples make two
  // groups of 8, while 8 lines of 8-bit samples make one group of 8 with half the lanes empty.
  constexpr int group = std::min(Lines, lines_per_vec<BitDepth>);
  const auto lim = edge_limits<L>::make(alpha, beta);
  for (int g = 0; g < Lines; g += group) {
    std::uint8_t* line = q + g * pitch;
    vec c[8];
    gather8<BitDepth, group>(line - 4 * s, pitch, c);
    const vec t = load_tc0<BitDepth, group, 1>(tc0 + g * s);
    if constexpr (Strong) {
      luma_strong_lanes<BitDepth, group>(c, alpha, beta, t);
      // Strong filtering changes six samples per line, so all eight are written back, with p3 and
      // q3 unchanged. The normal filter changes at most p1 to q1, so the other branch writes four
      // samples starting two left of the edge.
      scatter8<BitDepth, group>(line - 4 * s, pitch, c);
    } else {
      luma_normal<L>(c[1], c[2], c[3], c[4], c[5], c[6], lim, t, clip_vector<BitDepth>());
      scatter4<BitDepth, group>(line_run{line - 2 * s, pitch}, c[2], c[3], c[4], c[5]);
    }
  }
}

// c holds p1, p0, q0, q1 in that order, and only c[1] and c[2] change. The strong form uses tc0
// just for its sign, the normal form also for the clipping range.
template <int BitDepth, bool Strong>
[[gnu::always_inline]] inline void chroma_lanes(vec* c, const edge_limits<lanes<BitDepth>>& lim, vec tc0) {
  using L = lanes<BitDepth>;
  if constexpr (Strong)
    chroma_strong<L>(c[0], c[1], c[2], c[3], lim, L::cmpgt(tc0, L::set1(-1)));
  else
    chroma_normal<L>(c[0], c[1], c[2], c[3], lim, tc0, clip_vector<BitDepth>());
}

// Horizontal chroma edges: 8 columns, tc0 values 0, 2, .., 14.
template <int BitDepth, bool Strong>
void chroma_horizontal(std::uint8_t* q, std::ptrdiff_t pitch, int alpha, int beta, const std::uint8_t* tc0) {
  constexpr int row = 8 * sample_bytes<BitDepth>;
  vec c[4];
  for (int i = 0; i < 4; ++i) c[i] = load<row>(q + (i - 2) * pitch);
  chroma_lanes<BitDepth, Strong>(c, edge_limits<lanes<BitDepth>>::make(alpha, beta), load_tc0<BitDepth, 8, 2>(tc0));
  // Chroma filtering leaves p1 and q1 alone, so only the rows on either side of the edge are
  // stored.
  store<row>(q - pitch, c[1]);
  store<row>(q, c[2]);
}

template <int BitDepth, int Lines, int TcStep, bool Strong>
void chroma_vertical(std::uint8_t* q, std::ptrdiff_t pitch, int alpha, int beta, const std::uint8_t* tc0) {
  constexpr int s = sample_bytes<BitDepth>;
  constexpr int group = std::min(Lines, lines_per_vec<BitDepth>);
  const auto lim = edge_limits<lanes<BitDepth>>::make(alpha, beta);
  for (int g = 0; g < Lines; g += group) {
    std::uint8_t* line = q + g * pitch - 2 * s;
    vec c[4];
    gather4<BitDepth, group>(line_run{line, pitch}, c);
    chroma_lanes<BitDepth, Strong>(c, lim, load_tc0<BitDepth, group, TcStep>(tc0 + g * TcStep * s));
    scatter4<BitDepth, group>(line_run{line, pitch}, c[0], c[1], c[2], c[3]);
  }
}

// Picks the filter at compile time from the plane kind and the slot's shape, so each slot gets its
// own function without runtime branches on the shape. pitch and all pointer steps below are in
// bytes, whatever the bit depth.
template <int BitDepth, deblock_plane Plane, int Slot>
void filter_edge(std::uint8_t* q0, std::ptrdiff_t pitch, int alpha, int beta, const void* tc0_values) {
  // The return is also needed for correctness. A threshold of 0 would give the limit -1, which is
  // all ones in a lane, and every difference would pass the test.
  if (alpha <= 0 || beta <= 0) return;  // no line passes |p0 - q0| < alpha
  constexpr deblock_edge_shape shape = deblock_shape(Plane, Slot);
  std::uint8_t* q = q0;
  const auto* tc0 = static_cast<const std::uint8_t*>(tc0_values);
  if constexpr (Plane == deblock_plane::luma) {
    if constexpr (shape.vertical)
      luma_vertical<BitDepth, shape.lines, shape.strong>(q, pitch, alpha, beta, tc0);
    else
      luma_horizontal<BitDepth, shape.strong>(q, pitch, alpha, beta, tc0);
  } else {
    if constexpr (shape.vertical)
      chroma_vertical<BitDepth, shape.lines, shape.tc0_step, shape.strong>(q, pitch, alpha, beta, tc0);
    else
      chroma_horizontal<BitDepth, shape.strong>(q, pitch, alpha, beta, tc0);
  }
}

// Both chroma planes of an 8-bit 4:2:0 edge: Cb in lanes 0-7, Cr in lanes 8-15, each
// line taking the tc0 value of the single-plane filter.
template <bool Strong>
void chroma420_pair_vertical(std::uint8_t* cb, std::uint8_t* cr, std::ptrdiff_t pitch, int alpha, int beta,
                             const void* tc0) {
  if (alpha <= 0 || beta <= 0) return;
  const auto line = [cb, cr, pitch](int i) { return (i < 8 ? cb + i * pitch : cr + (i - 8) * pitch) - 2; };
  vec c[4];
  gather4<8, 16>(line, c);
  const vec t = load_tc0<8, 8, 2>(static_cast<const std::uint8_t*>(tc0));
  // load_tc0 fills only the low 8 lanes. Doubling them gives line i of Cr the same value as line i
  // of Cb; without it the Cr lanes would all run with tc0 0, even where the line is disabled.
  chroma_lanes<8, Strong>(c, edge_limits<sse2_u8>::make(alpha, beta), _mm_unpacklo_epi64(t, t));
  scatter4<8, 16>(line, c[0], c[1], c[2], c[3]);
}

template <bool Strong>
void chroma420_pair_horizontal(std::uint8_t* cb, std::uint8_t* cr, std::ptrdiff_t pitch, int alpha, int beta,
                               const void* tc0) {
  if (alpha <= 0 || beta <= 0) return;
  vec c[4];
  // Each register joins one row of both planes, Cb low and Cr high, so a single filter call serves
  // both.
  for (int i = 0; i < 4; ++i) c[i] = _mm_unpacklo_epi64(load<8>(cb + (i - 2) * pitch), load<8>(cr + (i - 2) * pitch));
  const vec t = load_tc0<8, 8, 2>(static_cast<const std::uint8_t*>(tc0));
  chroma_lanes<8, Strong>(c, edge_limits<sse2_u8>::make(alpha, beta), _mm_unpacklo_epi64(t, t));
  for (int i = 1; i < 3; ++i) {
    store<8>(cb + (i - 2) * pitch, c[i]);
    // Cr sits in the upper 8 lanes, and store<8> writes the low ones, so the upper half is moved
    // down first.
    store<8>(cr + (i - 2) * pitch, _mm_unpackhi_epi64(c[i], c[i]));
  }
}

}  // namespace

// The entries are matched by position: vertical normal, vertical strong, horizontal normal,
// horizontal strong. Every pointer has the same type, so a swapped pair would still compile.
const deblock_chroma_pair_set deblock_chroma420_pair_8bit_sse2 = {
    &chroma420_pair_vertical<false>, &chroma420_pair_vertical<true>, &chroma420_pair_horizontal<false>,
    &chroma420_pair_horizontal<true>};

template <int D, deblock_plane P>
template <int Slot>
void deblock_edges_sse2<D, P>::edge(std::uint8_t* q0, std::ptrdiff_t pitch, int alpha, int beta, const void* tc0) {
  filter_edge<D, P, Slot>(q0, pitch, alpha, beta, tc0);
}

// The body of edge is defined in this file, so the depth and plane combinations are instantiated
// here. Depths 9 and 10 share the word lanes but need separate code, since their clip values
// differ.
template struct deblock_edges_sse2<8, deblock_plane::luma>;
template struct deblock_edges_sse2<8, deblock_plane::chroma420>;
template struct deblock_edges_sse2<8, deblock_plane::chroma422>;
template struct deblock_edges_sse2<9, deblock_plane::luma>;
template struct deblock_edges_sse2<9, deblock_plane::chroma420>;
template struct deblock_edges_sse2<9, deblock_plane::chroma422>;
template struct deblock_edges_sse2<10, deblock_plane::luma>;
template struct deblock_edges_sse2<10, deblock_plane::chroma420>;
template struct deblock_edges_sse2<10, deblock_plane::chroma422>;

}  // namespace vl
