// Deblocking edge filters: the sample filtering of H.264 clauses 8.7.2.3 (bS below 4)
// and 8.7.2.4 (bS 4) for one edge of one plane, in plain, MMX (8-bit samples only)
// and SSE2 forms.
//
// Contract of every `deblock_edge_fn`:
//   q0     first q0 sample of the edge: the sample just right of a vertical edge, or
//          just below a horizontal edge, in the edge's first line. Samples are bytes
//          at 8 bits and unsigned 16-bit words at 9 and 10 bits.
//   pitch  bytes between successive lines across the edge (picture rows for a
//          horizontal edge, lines of the edge for a vertical one; the callers pass
//          twice the picture pitch to address one field). A multiple of the sample size.
//   alpha, beta  thresholds already scaled to the bit depth (alpha' and beta' of
//          standard Table 8-16 times 2^(depth - 8)).
//   tc0    per-line values, signed bytes at 8 bits and signed 16-bit words above,
//          16 for a full edge and 8 for a half edge, laid out as below. A negative
//          value leaves its line exactly as it was; for the bS 4 filters the value
//          serves only as that mark. The SIMD forms read the array as a whole.
//
// For one line, p3..p0 lie before (left of, above) the edge and q0..q3 after it:
// qi at q0 + i * step, pi at q0 - (i + 1) * step, step being one sample across a
// vertical edge and the pitch across a horizontal one.
//
// Lines filtered, and the tc0 value each line takes:
//   set kind       vertical (slots 0, 1)  horizontal (2, 3)   mixed half (4, 5)
//   luma           16 lines, value k       16 columns, k       8 lines, k
//   chroma 4:2:0   8 lines, value 2k       8 columns, 2k       4 lines, 2k
//   chroma 4:2:2   16 lines, value k       8 columns, 2k       8 lines, k
// The chroma planes of 4:4:4 pictures use the luma sets.
//
// Footprint: luma filters read p3..q3 and write p2..q2 (bS 4) or p1..q1 (bS below 4);
// the vertical SIMD forms write p3..q3 back for bS 4 and p1..q1 otherwise, rewriting
// unchanged samples with their own values. Chroma filters read p1..q1 and write p0, q0
// (the vertical SIMD forms write p1..q1 back). Only the lines of the edge are touched,
// and no form reads or writes outside that footprint. No alignment is needed.
//
// Value ranges over which every form gives the plain samples (the ranges the callers
// produce): samples 0 .. 2^depth - 1; alpha 0 .. 255 * 2^(depth - 8); beta 0 .. 18 *
// 2^(depth - 8); tc0 values negative or 0 .. 25 * 2^(depth - 8). The plain form
// computes the standard's equations for any int inputs that do not overflow.
//
// The MMX forms leave the MMX state in use; the caller empties it before returning to
// code that uses the x87 unit.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace vl {

using deblock_edge_fn = void (*)(std::uint8_t* q0, std::ptrdiff_t pitch, int alpha, int beta,
                                 const void* tc0);

// Slots of a `deblock_edge_set`: 2 x edge kind + (1 for bS 4).
enum deblock_edge_slot : int {
  deblock_vertical_normal = 0,
  deblock_vertical_strong = 1,
  deblock_horizontal_normal = 2,
  deblock_horizontal_strong = 3,
  deblock_mixed_normal = 4,  // half-height left edge of an MBAFF pair, 8 luma lines
  deblock_mixed_strong = 5,
  deblock_edge_slot_count = 6,
};

// The six edge filters of one plane kind, bit depth and form, in slot order.
using deblock_edge_set = std::array<deblock_edge_fn, deblock_edge_slot_count>;

enum class deblock_plane : int { luma, chroma420, chroma422 };

// Line geometry of one set kind and slot (the table above).
struct deblock_edge_shape {
  int lines;      // lines (vertical) or columns (horizontal) filtered
  int tc0_step;   // line k takes tc0 value k * tc0_step
  bool vertical;  // vertical and mixed edges
  bool strong;    // bS 4
};

constexpr deblock_edge_shape deblock_shape(deblock_plane plane, int slot) {
  const bool vertical = slot != deblock_horizontal_normal && slot != deblock_horizontal_strong;
  const bool mixed = slot >= deblock_mixed_normal;
  const bool strong = (slot & 1) != 0;
  int lines = mixed ? 8 : 16;
  int step = 1;
  if (plane == deblock_plane::chroma420 || (plane == deblock_plane::chroma422 && !vertical)) {
    lines /= 2;
    step = 2;
  }
  return {lines, step, vertical, strong};
}

// One edge of both chroma planes of a macroblock in one call, for the pictures whose
// chroma planes share a pitch: cb_q0 and cr_q0 are the q0 samples of the edge in Cb and
// Cr, and every other argument is that of the single-plane filter of the slot (the
// same thresholds and tc0 values for both planes). The result is that of the
// single-plane filter on each plane; the footprint is its footprint in each.
using deblock_chroma_pair_fn = void (*)(std::uint8_t* cb_q0, std::uint8_t* cr_q0, std::ptrdiff_t pitch, int alpha,
                                        int beta, const void* tc0);

// Slots 0-3 of a `deblock_edge_set` (vertical and horizontal, bS below 4 and bS 4).
using deblock_chroma_pair_set = std::array<deblock_chroma_pair_fn, 4>;

// The pairs of the SSE2 8-bit 4:2:0 chroma set.
extern const deblock_chroma_pair_set deblock_chroma420_pair_8bit_sse2;

// The filters of one form: member `edge<Slot>` filters the edges of a slot.
// Each form's translation unit defines `edge` and instantiates the
// combinations it provides: plain at 8, 9 and 10 bits, MMX at 8 bits, SSE2 at
// 8, 9 and 10 bits, each for luma, chroma 4:2:0 and 4:2:2. The definition of
// `set` (the six filters, below), which every instantiation defines, makes
// that unit hold the filters that the tables name.
template <int BitDepth, deblock_plane Plane>
struct deblock_edges_plain {
  template <int Slot>
  static void edge(std::uint8_t* q0, std::ptrdiff_t pitch, int alpha, int beta, const void* tc0);
  static const deblock_edge_set set;
};

template <deblock_plane Plane>
struct deblock_edges_8bit_mmx {
  template <int Slot>
  static void edge(std::uint8_t* q0, std::ptrdiff_t pitch, int alpha, int beta, const void* tc0);
  static const deblock_edge_set set;
};

template <int BitDepth, deblock_plane Plane>
struct deblock_edges_sse2 {
  template <int Slot>
  static void edge(std::uint8_t* q0, std::ptrdiff_t pitch, int alpha, int beta, const void* tc0);
  static const deblock_edge_set set;
};

// A set whose vertical and mixed members come from Normal (bS below 4) and
// Strong (bS 4), and whose horizontal members from HNormal and HStrong.
template <class Normal, class Strong = Normal, class HNormal = Normal, class HStrong = Strong>
constexpr deblock_edge_set deblock_make_set() {
  return {&Normal::template edge<deblock_vertical_normal>,   &Strong::template edge<deblock_vertical_strong>,
          &HNormal::template edge<deblock_horizontal_normal>, &HStrong::template edge<deblock_horizontal_strong>,
          &Normal::template edge<deblock_mixed_normal>,       &Strong::template edge<deblock_mixed_strong>};
}

template <int BitDepth, deblock_plane Plane>
const deblock_edge_set deblock_edges_plain<BitDepth, Plane>::set = deblock_make_set<deblock_edges_plain>();
template <deblock_plane Plane>
const deblock_edge_set deblock_edges_8bit_mmx<Plane>::set = deblock_make_set<deblock_edges_8bit_mmx>();
template <int BitDepth, deblock_plane Plane>
const deblock_edge_set deblock_edges_sse2<BitDepth, Plane>::set = deblock_make_set<deblock_edges_sse2>();

}  // namespace vl
