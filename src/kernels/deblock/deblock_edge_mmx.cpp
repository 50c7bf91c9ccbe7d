// MMX edge filters (with the MMX extensions: averages, minimum and maximum), 8-bit
// samples in byte lanes, 8 lines per register. Horizontal edges are filtered on the
// picture rows in steps of 8 columns; around a vertical edge each group of 8 lines is
// transposed into registers, filtered and the changed columns transposed back, so exactly
// the samples of the edge's lines are read and written. The MMX state is left in use.
#include <mmintrin.h>
#include <xmmintrin.h>

#include <algorithm>
#include <cstring>

#include "kernels/deblock/deblock_edge.h"
#include "kernels/deblock/deblock_edge_simd.h"

namespace vl {
namespace {

using namespace detail::deblock_simd;
using vec = __m64;

// The policy types below give the shared filter templates one set of operation names, so the same
// algorithm runs on byte or word lanes. These bitwise members do not depend on lane width, so both
// policies inherit them.
struct mmx_bits {
  using vec = __m64;
  static vec zero() { return _mm_setzero_si64(); }
  static vec and_(vec a, vec b) { return _mm_and_si64(a, b); }
  static vec or_(vec a, vec b) { return _mm_or_si64(a, b); }
  static vec xor_(vec a, vec b) { return _mm_xor_si64(a, b); }
  // Operand order matters: the first argument is the one inverted, (~a) & b, so a mask in `a`
  // clears lanes of `b`.
  static vec andnot(vec a, vec b) { return _mm_andnot_si64(a, b); }
};

struct mmx_u8 : mmx_bits {
  static constexpr int lane_max = 255, delta_offset = 161;
  static vec set1(int v) { return _mm_set1_pi8(static_cast<char>(v)); }
  // adds and subs clamp as unsigned bytes (250 + 10 gives 255, 5 - 9 gives 0), while add and sub
  // further down wrap modulo 256.
  static vec adds(vec a, vec b) { return _mm_adds_pu8(a, b); }
  static vec subs(vec a, vec b) { return _mm_subs_pu8(a, b); }
  // Rounds halves up: (a + b + 1) >> 1, so 2 and 3 average to 3.
  static vec avg(vec a, vec b) { return _mm_avg_pu8(a, b); }
  static vec min(vec a, vec b) { return _mm_min_pu8(a, b); }
  static vec max(vec a, vec b) { return _mm_max_pu8(a, b); }
  static vec add(vec a, vec b) { return _mm_add_pi8(a, b); }
  static vec sub(vec a, vec b) { return _mm_sub_pi8(a, b); }
  static vec cmpeq(vec a, vec b) { return _mm_cmpeq_pi8(a, b); }
  // The comparison is signed, so bytes of 128 and above count as negative. It suits tc0 values,
  // but not full-range samples as they stand.
  static vec cmpgt(vec a, vec b) { return _mm_cmpgt_pi8(a, b); }
  static vec lo16(vec a) { return _mm_unpacklo_pi8(a, zero()); }
  static vec hi16(vec a) { return _mm_unpackhi_pi8(a, zero()); }
  // Reads the words as signed and clamps them to 0..255. Words from lo16 and hi16 therefore return
  // unchanged, `lo` filling lanes 0-3 and `hi` lanes 4-7.
  static vec pack16(vec lo, vec hi) { return _mm_packs_pu16(lo, hi); }
};

// Word lanes, used only for the sums of the bS 4 luma filter on widened samples.
struct mmx_u16 : mmx_bits {
  static vec set1(int v) { return _mm_set1_pi16(static_cast<short>(v)); }
  static vec add(vec a, vec b) { return _mm_add_pi16(a, b); }
  // Logical shift, with the count as a template argument so that it is a constant. The largest
  // eight-weight sum with rounding, 8 * 255 + 4 = 2044, fits a word easily.
  template <int N>
  static vec srli(vec a) { return _mm_srli_pi16(a, N); }
};

// memcpy lets `p` have any alignment. The 4-byte form clears the upper four lanes.
template <int Bytes>
vec load(const std::uint8_t* p) {
  if constexpr (Bytes == 8) {
    long long v;
    std::memcpy(&v, p, 8);
    return _mm_cvtsi64_m64(v);
  } else {
    static_assert(Bytes == 4);
    int v;
    std::memcpy(&v, p, 4);
    return _mm_cvtsi32_si64(v);
  }
}

// The 4-byte form writes the low four lanes and leaves the memory after them untouched.
template <int Bytes>
void store(std::uint8_t* p, vec v) {
  if constexpr (Bytes == 8) {
    const long long w = _mm_cvtm64_si64(v);
    std::memcpy(p, &w, 8);
  } else {
    static_assert(Bytes == 4);
    const int w = _mm_cvtsi64_si32(v);
    std::memcpy(p, &w, 4);
  }
}

// Count per-line tc0 values taken every Step entries (Count x Step of them read).
template <int Count, int Step>
vec load_tc0(const std::uint8_t* tc0) {
  if constexpr (Step == 1) {
    return load<Count>(tc0);
  } else {
    // With Step 2 the wanted entries are the even bytes, the low halves of the words. The mask
    // removes the odd entries, which would otherwise make the pack clamp. A negative entry
    // survives: byte 0xFF becomes word 0x00FF and packs back to 0xFF.
    const vec low_bytes = _mm_set1_pi16(0xff);
    const vec a = _mm_and_si64(load<8>(tc0), low_bytes);
    // A four-line group stops after 8 entries, all that a half edge has; its upper lanes become
    // zero.
    const vec b = Count > 4 ? _mm_and_si64(load<8>(tc0 + 8), low_bytes) : _mm_setzero_si64();
    return _mm_packs_pu16(a, b);
  }
}

// 8 x 8 byte transpose in place (its own inverse).
[[gnu::always_inline]] inline void transpose_8x8(vec r[8]) {
  vec lo[4], hi[4];  // columns 0-3 and 4-7 of the line pairs, one word per column
  for (int k = 0; k < 4; ++k) {
    lo[k] = _mm_unpacklo_pi8(r[2 * k], r[2 * k + 1]);
    hi[k] = _mm_unpackhi_pi8(r[2 * k], r[2 * k + 1]);
  }
  const vec top[4] = {_mm_unpacklo_pi16(lo[0], lo[1]), _mm_unpackhi_pi16(lo[0], lo[1]),
                      _mm_unpacklo_pi16(hi[0], hi[1]), _mm_unpackhi_pi16(hi[0], hi[1])};
  const vec bottom[4] = {_mm_unpacklo_pi16(lo[2], lo[3]), _mm_unpackhi_pi16(lo[2], lo[3]),
                         _mm_unpacklo_pi16(hi[2], hi[3]), _mm_unpackhi_pi16(hi[2], hi[3])};
  for (int m = 0; m < 4; ++m) {
    r[2 * m] = _mm_unpacklo_pi32(top[m], bottom[m]);
    r[2 * m + 1] = _mm_unpackhi_pi32(top[m], bottom[m]);
  }
}

// Lines 0 .. Lines-1 (at most 8) of 4 samples each into c[0..3], lane = line.
template <int Lines>
[[gnu::always_inline]] inline void gather4(const std::uint8_t* p, std::ptrdiff_t pitch, vec c[4]) {
  vec a[4];
  for (int k = 0; k < 4; ++k) {
    const vec r0 = 2 * k < Lines ? load<4>(p + 2 * k * pitch) : _mm_setzero_si64();
    const vec r1 = 2 * k + 1 < Lines ? load<4>(p + (2 * k + 1) * pitch) : _mm_setzero_si64();
    a[k] = _mm_unpacklo_pi8(r0, r1);
  }
  const vec lo01 = _mm_unpacklo_pi16(a[0], a[1]), hi01 = _mm_unpackhi_pi16(a[0], a[1]);
  const vec lo23 = _mm_unpacklo_pi16(a[2], a[3]), hi23 = _mm_unpackhi_pi16(a[2], a[3]);
  c[0] = _mm_unpacklo_pi32(lo01, lo23);
  c[1] = _mm_unpackhi_pi32(lo01, lo23);
  c[2] = _mm_unpacklo_pi32(hi01, hi23);
  c[3] = _mm_unpackhi_pi32(hi01, hi23);
}

// Inverse of gather4.
template <int Lines>
[[gnu::always_inline]] inline void scatter4(std::uint8_t* p, std::ptrdiff_t pitch, vec c0, vec c1, vec c2, vec c3) {
  const vec e_lo = _mm_unpacklo_pi8(c0, c1), e_hi = _mm_unpackhi_pi8(c0, c1);
  const vec f_lo = _mm_unpacklo_pi8(c2, c3), f_hi = _mm_unpackhi_pi8(c2, c3);
  const vec pairs[4] = {_mm_unpacklo_pi16(e_lo, f_lo), _mm_unpackhi_pi16(e_lo, f_lo),
                        _mm_unpacklo_pi16(e_hi, f_hi), _mm_unpackhi_pi16(e_hi, f_hi)};
  for (int g = 0; g < Lines / 2; ++g) {
    store<4>(p + 2 * g * pitch, pairs[g]);
    store<4>(p + (2 * g + 1) * pitch, _mm_srli_si64(pairs[g], 32));
  }
}

// Filters eight lines in place, c[0..7] being p3..q3. The bS 4 form turns tc0 into a mask, 0xFF
// for values from 0 up and 0 for negative ones. The other form must not touch c[0] and c[7],
// because luma_horizontal leaves them unset.
template <bool Strong>
[[gnu::always_inline]] inline void luma_lanes(vec* c, const edge_limits<mmx_u8>& lim, int alpha, int beta, vec tc0) {
  if constexpr (Strong)
    luma_strong_bytes<mmx_u8, mmx_u16>(c[0], c[1], c[2], c[3], c[4], c[5], c[6], c[7], alpha, beta,
                                       _mm_cmpgt_pi8(tc0, _mm_set1_pi8(-1)));
  else
    luma_normal<mmx_u8>(c[1], c[2], c[3], c[4], c[5], c[6], lim, tc0, _mm_setzero_si64());
}

template <bool Strong>
void luma_horizontal(std::uint8_t* q, std::ptrdiff_t pitch, int alpha, int beta, const std::uint8_t* tc0) {
  const auto lim = edge_limits<mmx_u8>::make(alpha, beta);
  // For bS 4, i runs 0..7 on load and 1..6 on store (p2..q2). Otherwise it runs 1..6 on load and
  // 2..5 on store (p1..q1).
  constexpr int first = Strong ? 0 : 1, last = Strong ? 8 : 7;  // rows read, from p3
  for (int x = 0; x < 16; x += 8) {
    vec c[8];  // p3 .. q3; p3 and q3 are read for bS 4 only
    for (int i = first; i < last; ++i) c[i] = load<8>(q + x + (i - 4) * pitch);
    luma_lanes<Strong>(c, lim, alpha, beta, load<8>(tc0 + x));
    for (int i = first + 1; i < last - 1; ++i) store<8>(q + x + (i - 4) * pitch, c[i]);
  }
}

// Lines must be a multiple of 8: 16 for a full edge, 8 for a mixed half edge. Each group takes its
// own eight tc0 bytes, one per line.
template <int Lines, bool Strong>
void luma_vertical(std::uint8_t* q, std::ptrdiff_t pitch, int alpha, int beta, const std::uint8_t* tc0) {
  const auto lim = edge_limits<mmx_u8>::make(alpha, beta);
  for (int g = 0; g < Lines; g += 8) {
    std::uint8_t* p3 = q + g * pitch - 4;
    vec c[8];
    for (int i = 0; i < 8; ++i) c[i] = load<8>(p3 + i * pitch);
    transpose_8x8(c);
    luma_lanes<Strong>(c, lim, alpha, beta, load<8>(tc0 + g));
    // Six columns can change for bS 4, so the whole 8 x 8 block is transposed back. Otherwise four
    // columns suffice, and p3 + 2 is the address of p1.
    if constexpr (Strong) {
      transpose_8x8(c);
      for (int i = 0; i < 8; ++i) store<8>(p3 + i * pitch, c[i]);
    } else {
      scatter4<8>(p3 + 2, pitch, c[2], c[3], c[4], c[5]);
    }
  }
}

// Here c[0..3] is p1, p0, q0, q1, and the tc0 mask for bS 4 is built as in luma_lanes.
template <bool Strong>
[[gnu::always_inline]] inline void chroma_lanes(vec* c, const edge_limits<mmx_u8>& lim, vec tc0) {
  if constexpr (Strong)
    chroma_strong<mmx_u8>(c[0], c[1], c[2], c[3], lim, _mm_cmpgt_pi8(tc0, _mm_set1_pi8(-1)));
  else
    chroma_normal<mmx_u8>(c[0], c[1], c[2], c[3], lim, tc0, _mm_setzero_si64());
}

// Horizontal chroma edges: 8 columns, tc0 values 0, 2, .., 14.
template <bool Strong>
void chroma_horizontal(std::uint8_t* q, std::ptrdiff_t pitch, int alpha, int beta, const std::uint8_t* tc0) {
  vec c[4];
  for (int i = 0; i < 4; ++i) c[i] = load<8>(q + (i - 2) * pitch);
  chroma_lanes<Strong>(c, edge_limits<mmx_u8>::make(alpha, beta), load_tc0<8, 2>(tc0));
  store<8>(q - pitch, c[1]);
  store<8>(q, c[2]);
}

template <int Lines, int TcStep, bool Strong>
void chroma_vertical(std::uint8_t* q, std::ptrdiff_t pitch, int alpha, int beta, const std::uint8_t* tc0) {
  // 16 lines run as two groups of 8, 8 lines as one, and 4 lines as a single group of 4.
  constexpr int group = std::min(Lines, 8);
  const auto lim = edge_limits<mmx_u8>::make(alpha, beta);
  for (int g = 0; g < Lines; g += group) {
    std::uint8_t* p1 = q + g * pitch - 2;
    vec c[4];
    gather4<group>(p1, pitch, c);
    // The tc0 offset advances by entries, not lines. It matters for the second group of a 16-line
    // edge, which starts at tc0 + 8 with step 1.
    chroma_lanes<Strong>(c, lim, load_tc0<group, TcStep>(tc0 + g * TcStep));
    scatter4<group>(p1, pitch, c[0], c[1], c[2], c[3]);
  }
}

template <deblock_plane Plane, int Slot>
void filter_edge(std::uint8_t* q0, std::ptrdiff_t pitch, int alpha, int beta, const void* tc0_values) {
  if (alpha <= 0 || beta <= 0) return;  // no line passes |p0 - q0| < alpha
  // Being a compile-time constant, the shape supplies the template arguments below, and each slot
  // instantiates just its own helper. For 4:2:0 chroma, slot 5 gives 4 lines, step 2, vertical and
  // strong, hence chroma_vertical<4, 2, true>.
  constexpr deblock_edge_shape shape = deblock_shape(Plane, Slot);
  std::uint8_t* q = q0;
  const auto* tc0 = static_cast<const std::uint8_t*>(tc0_values);
  if constexpr (Plane == deblock_plane::luma) {
    if constexpr (shape.vertical)
      luma_vertical<shape.lines, shape.strong>(q, pitch, alpha, beta, tc0);
    else
      luma_horizontal<shape.strong>(q, pitch, alpha, beta, tc0);
  } else {
    if constexpr (shape.vertical)
      chroma_vertical<shape.lines, shape.tc0_step, shape.strong>(q, pitch, alpha, beta, tc0);
    else
      chroma_horizontal<shape.strong>(q, pitch, alpha, beta, tc0);
  }
}

}  // namespace

template <deblock_plane P>
template <int Slot>
void deblock_edges_8bit_mmx<P>::edge(std::uint8_t* q0, std::ptrdiff_t pitch, int alpha, int beta, const void* tc0) {
  filter_edge<P, Slot>(q0, pitch, alpha, beta, tc0);
}

// Instantiating the class does not by itself instantiate the member template `edge`. The
// initializer of `set` does, by taking the address of all six slots, so these lines must stay in
// the unit that defines `edge`.
template struct deblock_edges_8bit_mmx<deblock_plane::luma>;
template struct deblock_edges_8bit_mmx<deblock_plane::chroma420>;
template struct deblock_edges_8bit_mmx<deblock_plane::chroma422>;

}  // namespace vl
