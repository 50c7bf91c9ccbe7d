// Packed formulation of the edge filters, shared by the MMX and SSE2 forms.
//
// Every function works on whole registers of lanes, one lane per line of the edge, and
// is written against a lane-operations class L that the form's translation unit defines
// over its own intrinsics (so each instance is compiled for one instruction set only):
//
//   vec                       the register type
//   lane_max, delta_offset    255 and 161 for byte lanes, 65535 and 40961 for words
//   zero(), set1(v)           constants
//   adds, subs                unsigned saturating add and subtract
//   avg                       (a + b + 1) >> 1, unsigned
//   min, max                  on sample values (unsigned for bytes, signed for words)
//   add, sub                  wrapping add and subtract
//   cmpeq, cmpgt              lane masks; cmpgt compares signed lanes
//   and_, or_, xor_, andnot   andnot(a, b) = ~a & b
//   srli<N>                   logical right shift (word lanes only)
//
// The results equal the plain equations exactly for the value ranges of deblock_edge.h;
// the arguments for each formulation are given where it is used.
#pragma once

#include <algorithm>

namespace vl::detail::deblock_simd {

template <class L>
using vec_t = typename L::vec;

template <class L>
inline vec_t<L> select(vec_t<L> mask, vec_t<L> a, vec_t<L> b) {
  return L::or_(L::and_(mask, a), L::andnot(mask, b));
}

template <class L>
inline vec_t<L> absdiff(vec_t<L> a, vec_t<L> b) {
  return L::or_(L::subs(a, b), L::subs(b, a));
}

// Lanes with d < t, given limit = t - 1 (t >= 1).
template <class L>
inline vec_t<L> below(vec_t<L> d, vec_t<L> limit) {
  return L::cmpeq(L::subs(d, limit), L::zero());
}

// alpha - 1 and beta - 1 in every lane. The entry points return before filtering when
// alpha or beta is 0 or less, so the limits are never formed from 0; a threshold above
// the lane range saturates, which keeps "d < threshold" true for every lane value.
template <class L>
struct edge_limits {
  vec_t<L> alpha, beta;
  static edge_limits make(int alpha_value, int beta_value) {
    return {L::set1(std::min(alpha_value - 1, L::lane_max)), L::set1(std::min(beta_value - 1, L::lane_max))};
  }
};

// Lanes whose line is filtered: bS above 0 (given as the mask `enabled`, the lanes whose
// tc0 value is not negative) and the three sample tests of the standard.
template <class L>
inline vec_t<L> line_mask(vec_t<L> p1, vec_t<L> p0, vec_t<L> q0, vec_t<L> q1, const edge_limits<L>& lim,
                          vec_t<L> enabled) {
  const vec_t<L> a = below<L>(absdiff<L>(p0, q0), lim.alpha);
  const vec_t<L> b = L::and_(below<L>(absdiff<L>(p1, p0), lim.beta), below<L>(absdiff<L>(q1, q0), lim.beta));
  return L::and_(L::and_(a, b), enabled);
}

// p0 += delta, q0 -= delta with delta = Clip3(-tc, tc, (4 (q0 - p0) + (p1 - q1) + 4) >> 3),
// clipped to 0 .. clip. With x = q0 - p0, y = p1 - q1 and m = lane_max:
//   avg(avg(p1, m - q1), 3)          = (y >> 2) + (m + 9) / 4
//   avg(that, x & 1)                 = (((y >> 2) + (x & 1) + 1) >> 1) + (m + 9) / 8
//   avg(m - p0, q0)                  = (x >> 1) + (m + 1) / 2
// whose sum is delta + delta_offset, since delta = (x + 1 + (y >> 2)) >> 1. The sum
// saturates only for bytes with delta above 94, beyond every tc the callers produce.
// Lanes with tc 0 keep their samples.
template <class L>
inline void apply_delta(vec_t<L>& p0, vec_t<L>& q0, vec_t<L> p1, vec_t<L> q1, vec_t<L> tc, vec_t<L> clip) {
  const vec_t<L> ones = L::set1(-1), one = L::set1(1), offset = L::set1(L::delta_offset);
  const vec_t<L> half_y = L::avg(L::avg(p1, L::xor_(q1, ones)), L::set1(3));
  const vec_t<L> low = L::avg(half_y, L::and_(L::xor_(p0, q0), one));
  const vec_t<L> sum = L::adds(L::avg(L::xor_(p0, ones), q0), low);
  const vec_t<L> up = L::min(L::subs(sum, offset), tc);
  const vec_t<L> down = L::min(L::subs(offset, sum), tc);
  p0 = L::subs(L::adds(p0, up), down);
  q0 = L::subs(L::adds(q0, down), up);
  if constexpr (L::lane_max != 255) {
    p0 = L::min(p0, clip);
    q0 = L::min(q0, clip);
  }
}

// Luma, bS below 4. p1' = Clip3(p1 - tc0, p1 + tc0, (p2 + avg(p0, q0)) >> 1), the shift
// formed as avg(p2, a) - ((p2 ^ a) & 1); the saturating bounds change nothing because
// the middle value lies in the sample range.
template <class L>
inline void luma_normal(vec_t<L> p2, vec_t<L>& p1, vec_t<L>& p0, vec_t<L>& q0, vec_t<L>& q1, vec_t<L> q2,
                        const edge_limits<L>& lim, vec_t<L> tc0, vec_t<L> clip) {
  const vec_t<L> one = L::set1(1);
  const vec_t<L> mask = line_mask<L>(p1, p0, q0, q1, lim, L::cmpgt(tc0, L::set1(-1)));
  const vec_t<L> ap = L::and_(below<L>(absdiff<L>(p2, p0), lim.beta), mask);
  const vec_t<L> aq = L::and_(below<L>(absdiff<L>(q2, q0), lim.beta), mask);
  const vec_t<L> tc0m = L::and_(tc0, mask);
  const vec_t<L> tc = L::sub(L::sub(tc0m, ap), aq);  // masks are -1: tc0 + ap + aq
  const vec_t<L> pq = L::avg(p0, q0);
  vec_t<L> np1 = L::sub(L::avg(p2, pq), L::and_(L::xor_(p2, pq), one));
  vec_t<L> nq1 = L::sub(L::avg(q2, pq), L::and_(L::xor_(q2, pq), one));
  np1 = L::min(L::max(np1, L::subs(p1, tc0m)), L::adds(p1, tc0m));
  nq1 = L::min(L::max(nq1, L::subs(q1, tc0m)), L::adds(q1, tc0m));
  apply_delta<L>(p0, q0, p1, q1, tc, clip);
  p1 = select<L>(ap, np1, p1);
  q1 = select<L>(aq, nq1, q1);
}

// Chroma, bS below 4: tc = tc0 + 1, p1 and q1 unchanged.
template <class L>
inline void chroma_normal(vec_t<L> p1, vec_t<L>& p0, vec_t<L>& q0, vec_t<L> q1, const edge_limits<L>& lim,
                          vec_t<L> tc0, vec_t<L> clip) {
  const vec_t<L> mask = line_mask<L>(p1, p0, q0, q1, lim, L::cmpgt(tc0, L::set1(-1)));
  const vec_t<L> tc = L::sub(L::and_(tc0, mask), mask);
  apply_delta<L>(p0, q0, p1, q1, tc, clip);
}

// Chroma, bS 4: (2 p1 + p0 + q1 + 2) >> 2 = avg(p1, (p0 + q1) >> 1), the inner shift
// formed as avg(p0, q1) - ((p0 ^ q1) & 1).
template <class L>
inline void chroma_strong(vec_t<L> p1, vec_t<L>& p0, vec_t<L>& q0, vec_t<L> q1, const edge_limits<L>& lim,
                          vec_t<L> enabled) {
  const vec_t<L> one = L::set1(1);
  const vec_t<L> mask = line_mask<L>(p1, p0, q0, q1, lim, enabled);
  const vec_t<L> np0 = L::avg(p1, L::sub(L::avg(p0, q1), L::and_(L::xor_(p0, q1), one)));
  const vec_t<L> nq0 = L::avg(q1, L::sub(L::avg(q0, p1), L::and_(L::xor_(q0, p1), one)));
  p0 = select<L>(mask, np0, p0);
  q0 = select<L>(mask, nq0, q0);
}

// Luma, bS 4: the lanes of the filtered lines (mask), and of those where the p or q
// side takes the 3-tap forms (ap, aq: |p0 - q0| < (alpha >> 2) + 2, given as near_limit
// = (alpha >> 2) + 1, and |p2 - p0| < beta or |q2 - q0| < beta).
template <class L>
struct strong_masks {
  vec_t<L> mask, ap, aq;
};

template <class L>
inline strong_masks<L> luma_strong_masks(vec_t<L> p2, vec_t<L> p1, vec_t<L> p0, vec_t<L> q0, vec_t<L> q1,
                                         vec_t<L> q2, const edge_limits<L>& lim, vec_t<L> near_limit,
                                         vec_t<L> enabled) {
  const vec_t<L> mask = line_mask<L>(p1, p0, q0, q1, lim, enabled);
  const vec_t<L> near = L::and_(below<L>(absdiff<L>(p0, q0), near_limit), mask);
  return {mask, L::and_(below<L>(absdiff<L>(p2, p0), lim.beta), near),
          L::and_(below<L>(absdiff<L>(q2, q0), lim.beta), near)};
}

// The filtered samples of both forms for every lane: p0s, p1s, p2s (3-tap forms of the
// p side), p0w (the other p0), likewise for q.
template <class L>
struct strong_values {
  vec_t<L> p0s, p1s, p2s, p0w, q0s, q1s, q2s, q0w;
};

// On word lanes; the sums reach at most 8 x 4095 + 4 and stay in the unsigned word range.
template <class W>
inline strong_values<W> luma_strong_values(vec_t<W> p3, vec_t<W> p2, vec_t<W> p1, vec_t<W> p0, vec_t<W> q0,
                                           vec_t<W> q1, vec_t<W> q2, vec_t<W> q3) {
  const vec_t<W> two = W::set1(2), four = W::set1(4);
  const vec_t<W> sp = W::add(W::add(p1, p0), q0);  // p1 + p0 + q0
  const vec_t<W> sq = W::add(W::add(q1, q0), p0);  // q1 + q0 + p0
  const vec_t<W> p32 = W::add(p3, p2), q32 = W::add(q3, q2);
  return {W::template srli<3>(W::add(W::add(p2, W::add(sp, sp)), W::add(q1, four))),
          W::template srli<2>(W::add(W::add(p2, sp), two)),
          W::template srli<3>(W::add(W::add(p32, p32), W::add(W::add(p2, sp), four))),
          W::template srli<2>(W::add(W::add(W::add(p1, p1), W::add(p0, q1)), two)),
          W::template srli<3>(W::add(W::add(q2, W::add(sq, sq)), W::add(p1, four))),
          W::template srli<2>(W::add(W::add(q2, sq), two)),
          W::template srli<3>(W::add(W::add(q32, q32), W::add(W::add(q2, sq), four))),
          W::template srli<2>(W::add(W::add(W::add(q1, q1), W::add(q0, p1)), two))};
}

template <class L>
inline void luma_strong_select(const strong_masks<L>& m, const strong_values<L>& v, vec_t<L>& p2, vec_t<L>& p1,
                               vec_t<L>& p0, vec_t<L>& q0, vec_t<L>& q1, vec_t<L>& q2) {
  p0 = select<L>(m.ap, v.p0s, select<L>(m.mask, v.p0w, p0));
  p1 = select<L>(m.ap, v.p1s, p1);
  p2 = select<L>(m.ap, v.p2s, p2);
  q0 = select<L>(m.aq, v.q0s, select<L>(m.mask, v.q0w, q0));
  q1 = select<L>(m.aq, v.q1s, q1);
  q2 = select<L>(m.aq, v.q2s, q2);
}

// Luma, bS 4, on word lanes (16-bit samples).
template <class W>
inline void luma_strong(vec_t<W> p3, vec_t<W>& p2, vec_t<W>& p1, vec_t<W>& p0, vec_t<W>& q0, vec_t<W>& q1,
                        vec_t<W>& q2, vec_t<W> q3, const edge_limits<W>& lim, vec_t<W> near_limit,
                        vec_t<W> enabled) {
  const strong_masks<W> m = luma_strong_masks<W>(p2, p1, p0, q0, q1, q2, lim, near_limit, enabled);
  luma_strong_select<W>(m, luma_strong_values<W>(p3, p2, p1, p0, q0, q1, q2, q3), p2, p1, p0, q0, q1, q2);
}

// Luma, bS 4, on byte lanes: the masks on bytes, the sums on each half widened to words
// (W, the word-lane class of the same register type) and packed back (the results never
// exceed 255), the choice on bytes. With Halves 1 only the low half of the lanes is
// filtered (the upper lanes hold no line).
template <class B, class W, int Halves = 2>
[[gnu::always_inline]] inline void luma_strong_bytes(vec_t<B> p3, vec_t<B>& p2, vec_t<B>& p1, vec_t<B>& p0, vec_t<B>& q0,
                              vec_t<B>& q1, vec_t<B>& q2, vec_t<B> q3, int alpha, int beta, vec_t<B> enabled) {
  const strong_masks<B> m = luma_strong_masks<B>(p2, p1, p0, q0, q1, q2, edge_limits<B>::make(alpha, beta),
                                                 B::set1((alpha >> 2) + 1), enabled);
  const auto half = [&](auto widen) {
    return luma_strong_values<W>(widen(p3), widen(p2), widen(p1), widen(p0), widen(q0), widen(q1), widen(q2),
                                 widen(q3));
  };
  const strong_values<W> lo = half([](vec_t<B> x) { return B::lo16(x); });
  strong_values<W> hi = lo;
  if constexpr (Halves == 2) hi = half([](vec_t<B> x) { return B::hi16(x); });
  const strong_values<B> v = {B::pack16(lo.p0s, hi.p0s), B::pack16(lo.p1s, hi.p1s), B::pack16(lo.p2s, hi.p2s),
                              B::pack16(lo.p0w, hi.p0w), B::pack16(lo.q0s, hi.q0s), B::pack16(lo.q1s, hi.q1s),
                              B::pack16(lo.q2s, hi.q2s), B::pack16(lo.q0w, hi.q0w)};
  luma_strong_select<B>(m, v, p2, p1, p0, q0, q1, q2);
}

}  // namespace vl::detail::deblock_simd
