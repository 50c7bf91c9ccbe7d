// Deblocking edge-filter signature and the deblocking sub-tables of the
// dsp_function_table.
//
// The dsp_function_table (src/kernels/dsp_function_table.cpp) composes its nine
// deblocking sub-tables from the initializers at the end of this header: the
// family fills its slots by editing only these initializers (and its own kernel
// files). Until the kernels exist every slot is null; the by-depth arrays
// already point at the sets they select.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace vl {

// Filters one edge in place in the picture. q0: the first q0 sample of the edge
// (just right of a vertical edge, just below a horizontal one); pitch: bytes
// between successive lines across the edge; alpha, beta: thresholds scaled to
// the bit depth; tc0: per-line values (int8_t for 8-bit samples, int16_t for 9
// and 10 bits), a negative value leaves that line unfiltered.
using deblock_edge_fn = void (*)(std::uint8_t* q0, std::ptrdiff_t pitch, int alpha, int beta, const void* tc0);

// Slot 2 x edge kind + (1 for bS 4): vertical, horizontal, mixed half edge.
using deblock_edge_set = std::array<deblock_edge_fn, 6>;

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

// ---- Initializers composed by the dsp_function_table ----

inline constexpr deblock_slots deblock_table_plain_init{};
inline constexpr deblock_slots deblock_table_sse2_init{};
inline constexpr deblock_mmx_slots deblock_table_mmx_init{};
inline constexpr deblock_chroma_hbd_slots deblock_chroma_hbd_table_plain_init{};
inline constexpr deblock_chroma_hbd_slots deblock_chroma_hbd_table_sse2_init{};

// The by-depth arrays point into the sub-tables of the same form inside the
// record; the record passes its own members.
constexpr deblock_luma_set_by_depth make_deblock_luma_set_by_depth(const deblock_slots& t) {
  return {t.luma_9bit.data(), t.luma_10bit.data()};
}

constexpr deblock_chroma_set_by_depth make_deblock_chroma_set_by_depth(const deblock_chroma_hbd_slots& c) {
  return {{c.chroma420_9bit.data(), c.chroma420_10bit.data()}, {c.chroma422_9bit.data(), c.chroma422_10bit.data()}};
}

}  // namespace vl
