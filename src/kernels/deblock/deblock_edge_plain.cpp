// Plain edge filters: the equations of H.264 clauses 8.7.2.3 and 8.7.2.4, one line at a
// time. Vertical edges are filtered in place with a step of one sample across the edge,
// so they touch the same samples as the transposing SIMD forms without a stack block.
#include <cstdlib>
#include <type_traits>

#include "kernels/deblock/deblock_edge.h"
#include "kernels/depth_traits.h"

namespace vl {
namespace {

constexpr int clip3(int lo, int hi, int v) { return v < lo ? lo : (v > hi ? hi : v); }

// One line of samples across the edge: at(i) is qi for i >= 0 and p(-i-1) for i < 0.
template <class Sample>
struct edge_line {
  Sample* q0;
  std::ptrdiff_t step;  // in samples
  Sample& at(int i) const { return q0[i * step]; }
};

template <class Sample>
bool edge_active(const edge_line<Sample>& l, int alpha, int beta) {
  const int p1 = l.at(-2), p0 = l.at(-1), q0 = l.at(0), q1 = l.at(1);
  return std::abs(p0 - q0) < alpha && std::abs(p1 - p0) < beta && std::abs(q1 - q0) < beta;
}

// bS below 4; Luma selects the luma form (p1, q1 and tC = tC0 + ap + aq) over the
// chroma form (tC = tC0 + 1).
template <int BitDepth, bool Luma, class Sample>
void filter_normal(const edge_line<Sample>& l, int alpha, int beta, int tc0) {
  if (!edge_active(l, alpha, beta)) return;
  const int p1 = l.at(-2), p0 = l.at(-1), q0 = l.at(0), q1 = l.at(1);
  int tc = tc0 + 1;
  if constexpr (Luma) {
    const int p2 = l.at(-3), q2 = l.at(2);
    const bool ap = std::abs(p2 - p0) < beta, aq = std::abs(q2 - q0) < beta;
    tc = tc0 + ap + aq;
    if (ap) l.at(-2) = static_cast<Sample>(p1 + clip3(-tc0, tc0, (p2 + ((p0 + q0 + 1) >> 1) - 2 * p1) >> 1));
    if (aq) l.at(1) = static_cast<Sample>(q1 + clip3(-tc0, tc0, (q2 + ((p0 + q0 + 1) >> 1) - 2 * q1) >> 1));
  }
  const int delta = clip3(-tc, tc, (4 * (q0 - p0) + (p1 - q1) + 4) >> 3);
  l.at(-1) = static_cast<Sample>(clip_sample<BitDepth>(p0 + delta));
  l.at(0) = static_cast<Sample>(clip_sample<BitDepth>(q0 - delta));
}

template <class Sample>
void filter_luma_strong(const edge_line<Sample>& l, int alpha, int beta) {
  if (!edge_active(l, alpha, beta)) return;
  const int p3 = l.at(-4), p2 = l.at(-3), p1 = l.at(-2), p0 = l.at(-1);
  const int q0 = l.at(0), q1 = l.at(1), q2 = l.at(2), q3 = l.at(3);
  const bool near = std::abs(p0 - q0) < (alpha >> 2) + 2;
  if (near && std::abs(p2 - p0) < beta) {
    l.at(-1) = static_cast<Sample>((p2 + 2 * p1 + 2 * p0 + 2 * q0 + q1 + 4) >> 3);
    l.at(-2) = static_cast<Sample>((p2 + p1 + p0 + q0 + 2) >> 2);
    l.at(-3) = static_cast<Sample>((2 * p3 + 3 * p2 + p1 + p0 + q0 + 4) >> 3);
  } else {
    l.at(-1) = static_cast<Sample>((2 * p1 + p0 + q1 + 2) >> 2);
  }
  if (near && std::abs(q2 - q0) < beta) {
    l.at(0) = static_cast<Sample>((p1 + 2 * p0 + 2 * q0 + 2 * q1 + q2 + 4) >> 3);
    l.at(1) = static_cast<Sample>((p0 + q0 + q1 + q2 + 2) >> 2);
    l.at(2) = static_cast<Sample>((2 * q3 + 3 * q2 + q1 + q0 + p0 + 4) >> 3);
  } else {
    l.at(0) = static_cast<Sample>((2 * q1 + q0 + p1 + 2) >> 2);
  }
}

template <class Sample>
void filter_chroma_strong(const edge_line<Sample>& l, int alpha, int beta) {
  if (!edge_active(l, alpha, beta)) return;
  const int p1 = l.at(-2), p0 = l.at(-1), q0 = l.at(0), q1 = l.at(1);
  l.at(-1) = static_cast<Sample>((2 * p1 + p0 + q1 + 2) >> 2);
  l.at(0) = static_cast<Sample>((2 * q1 + q0 + p1 + 2) >> 2);
}

// Walks the lines of one edge of the given plane kind and slot.
template <int BitDepth, deblock_plane Plane, int Slot>
void filter_edge(std::uint8_t* q0, std::ptrdiff_t pitch, int alpha, int beta, const void* tc0_values) {
  using sample_t = typename depth_traits<BitDepth>::sample_t;
  using tc0_t = std::conditional_t<BitDepth == 8, std::int8_t, std::int16_t>;
  constexpr deblock_edge_shape shape = deblock_shape(Plane, Slot);
  constexpr bool luma = Plane == deblock_plane::luma;
  const std::ptrdiff_t pitch_samples = pitch / static_cast<std::ptrdiff_t>(sizeof(sample_t));
  const std::ptrdiff_t along = shape.vertical ? pitch_samples : 1;
  const auto* tc0 = static_cast<const tc0_t*>(tc0_values);
  for (int k = 0; k < shape.lines; ++k) {
    const int t = tc0[k * shape.tc0_step];
    if (t < 0) continue;
    const edge_line<sample_t> line{reinterpret_cast<sample_t*>(q0) + k * along,
                                   shape.vertical ? 1 : pitch_samples};
    if constexpr (!shape.strong)
      filter_normal<BitDepth, luma>(line, alpha, beta, t);
    else if constexpr (luma)
      filter_luma_strong(line, alpha, beta);
    else
      filter_chroma_strong(line, alpha, beta);
  }
}

}  // namespace

template <int D, deblock_plane P>
template <int Slot>
void deblock_edges_plain<D, P>::edge(std::uint8_t* q0, std::ptrdiff_t pitch, int alpha, int beta, const void* tc0) {
  filter_edge<D, P, Slot>(q0, pitch, alpha, beta, tc0);
}

template struct deblock_edges_plain<8, deblock_plane::luma>;
template struct deblock_edges_plain<8, deblock_plane::chroma420>;
template struct deblock_edges_plain<8, deblock_plane::chroma422>;
template struct deblock_edges_plain<9, deblock_plane::luma>;
template struct deblock_edges_plain<9, deblock_plane::chroma420>;
template struct deblock_edges_plain<9, deblock_plane::chroma422>;
template struct deblock_edges_plain<10, deblock_plane::luma>;
template struct deblock_edges_plain<10, deblock_plane::chroma420>;
template struct deblock_edges_plain<10, deblock_plane::chroma422>;

}  // namespace vl
