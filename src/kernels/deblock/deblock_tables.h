// The deblocking sub-tables of the dsp_function_table.
//
// The dsp_function_table (src/kernels/dsp_function_table.cpp) composes its nine
// deblocking sub-tables from the initializers below; a set is six `deblock_edge_fn`
// in slot order (deblock_edge.h). Members shared between sets, as the forms provide
// them: the chroma 4:2:0 and 4:2:2 sets of one depth and form share their horizontal
// filters, and the plain bS 4 filters of 16-bit samples (which never clip) serve both
// 9 and 10 bits.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "kernels/deblock/deblock_edge.h"

namespace vl {

// deblock_table_plain, deblock_table_sse2.
struct deblock_slots {
  deblock_edge_set luma_8bit;         // 0-5
  deblock_edge_set chroma420_8bit;    // 6-11
  deblock_edge_set chroma422_8bit;    // 12-17
  deblock_edge_set luma_9bit;         // 18-23
  deblock_edge_set luma_10bit;        // 24-29
};

// deblock_table_mmx: 8-bit sets only.
struct deblock_mmx_slots {
  deblock_edge_set luma_8bit;       // 0-5
  deblock_edge_set chroma420_8bit;  // 6-11
  deblock_edge_set chroma422_8bit;  // 12-17
};

// deblock_chroma_hbd_table_plain, deblock_chroma_hbd_table_sse2.
struct deblock_chroma_hbd_slots {
  deblock_edge_set chroma420_9bit;   // 0-5
  deblock_edge_set chroma422_9bit;   // 6-11
  deblock_edge_set chroma420_10bit;  // 12-17
  deblock_edge_set chroma422_10bit;  // 18-23
};

// By-depth arrays, index bit depth - 9 (the 4:2:2 pair follows the 4:2:0 pair).
using deblock_luma_set_by_depth = std::array<const deblock_edge_fn*, 2>;
struct deblock_chroma_set_by_depth {
  std::array<const deblock_edge_fn*, 2> chroma420;
  std::array<const deblock_edge_fn*, 2> chroma422;
};

namespace detail {

// A set of the six members of one class.
template <class Edges>
constexpr deblock_edge_set deblock_own_set() {
  return deblock_make_set<Edges, Edges, Edges, Edges>();
}

template <int D, deblock_plane P>
using plain_edges = deblock_edges_plain<D, P>;
template <int D, deblock_plane P>
using plain_strong_edges = deblock_edges_plain<D == 8 ? 8 : 9, P>;

template <int D>
constexpr deblock_edge_set plain_set(deblock_plane p) {
  using enum deblock_plane;
  if (p == luma)
    return deblock_make_set<plain_edges<D, luma>, plain_strong_edges<D, luma>, plain_edges<D, luma>,
                            plain_strong_edges<D, luma>>();
  if (p == chroma420)
    return deblock_make_set<plain_edges<D, chroma420>, plain_strong_edges<D, chroma420>, plain_edges<D, chroma420>,
                            plain_strong_edges<D, chroma420>>();
  return deblock_make_set<plain_edges<D, chroma422>, plain_strong_edges<D, chroma422>, plain_edges<D, chroma420>,
                          plain_strong_edges<D, chroma420>>();
}

template <int D>
constexpr deblock_edge_set sse2_set(deblock_plane p) {
  using enum deblock_plane;
  if (p == luma) return deblock_own_set<deblock_edges_sse2<D, luma>>();
  if (p == chroma420) return deblock_own_set<deblock_edges_sse2<D, chroma420>>();
  return deblock_make_set<deblock_edges_sse2<D, chroma422>, deblock_edges_sse2<D, chroma422>,
                          deblock_edges_sse2<D, chroma420>, deblock_edges_sse2<D, chroma420>>();
}

}  // namespace detail

// ---- Initializers composed by the dsp_function_table ----

inline constexpr deblock_slots deblock_table_plain_init{
    detail::plain_set<8>(deblock_plane::luma), detail::plain_set<8>(deblock_plane::chroma420),
    detail::plain_set<8>(deblock_plane::chroma422), detail::plain_set<9>(deblock_plane::luma),
    detail::plain_set<10>(deblock_plane::luma)};

inline constexpr deblock_slots deblock_table_sse2_init{
    detail::sse2_set<8>(deblock_plane::luma), detail::sse2_set<8>(deblock_plane::chroma420),
    detail::sse2_set<8>(deblock_plane::chroma422), detail::sse2_set<9>(deblock_plane::luma),
    detail::sse2_set<10>(deblock_plane::luma)};

inline constexpr deblock_mmx_slots deblock_table_mmx_init{
    detail::deblock_own_set<deblock_edges_8bit_mmx<deblock_plane::luma>>(),
    detail::deblock_own_set<deblock_edges_8bit_mmx<deblock_plane::chroma420>>(),
    deblock_make_set<deblock_edges_8bit_mmx<deblock_plane::chroma422>,
                             deblock_edges_8bit_mmx<deblock_plane::chroma422>,
                             deblock_edges_8bit_mmx<deblock_plane::chroma420>,
                             deblock_edges_8bit_mmx<deblock_plane::chroma420>>()};

inline constexpr deblock_chroma_hbd_slots deblock_chroma_hbd_table_plain_init{
    detail::plain_set<9>(deblock_plane::chroma420), detail::plain_set<9>(deblock_plane::chroma422),
    detail::plain_set<10>(deblock_plane::chroma420), detail::plain_set<10>(deblock_plane::chroma422)};

inline constexpr deblock_chroma_hbd_slots deblock_chroma_hbd_table_sse2_init{
    detail::sse2_set<9>(deblock_plane::chroma420), detail::sse2_set<9>(deblock_plane::chroma422),
    detail::sse2_set<10>(deblock_plane::chroma420), detail::sse2_set<10>(deblock_plane::chroma422)};

// The by-depth arrays point into the sub-tables of the same form inside the
// record; the record passes its own members.
constexpr deblock_luma_set_by_depth make_deblock_luma_set_by_depth(const deblock_slots& t) {
  return {t.luma_9bit.data(), t.luma_10bit.data()};
}

constexpr deblock_chroma_set_by_depth make_deblock_chroma_set_by_depth(const deblock_chroma_hbd_slots& c) {
  return {{c.chroma420_9bit.data(), c.chroma420_10bit.data()}, {c.chroma422_9bit.data(), c.chroma422_10bit.data()}};
}

}  // namespace vl
