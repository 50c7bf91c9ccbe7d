// Intra predictors (H.264 clause 8.3) for 8-bit samples and for 16-bit samples
// of 9 to 12 bits, their fixed sets, and the lookup the per-slice set-up uses.
//
// Work-buffer contract (every kernel). A block argument is the address of the
// block's top-left sample inside a macroblock_work_buffer plane region; rows
// are 64 bytes apart (64 samples of 8 bits, 32 of 16 bits). With s the sample
// size and p[x, y] the standard's notation relative to the block:
//   predicted sample (x, y)   block + 64 y + s x
//   row above, p[x, -1]       block - 64 + s x
//   left column, p[-1, y]     block + 64 y - s
//   corner, p[-1, -1]         block - 64 - s   (the guard word before the first
//                                               Y region, else the previous
//                                               region's row 20)
// The block address is 2-byte aligned for 16-bit samples. A kernel writes
// exactly its block (4x4, 8x8, 16x16; 8x8 or 8x16 in each chroma plane) and
// reads only:
//   4x4     p[0..3, -1], p[-1, 0..3]; p[4..7, -1] in diagonal down-left and
//           vertical-left (the caller substitutes p[3, -1] there when the
//           above-right samples are unavailable); the corner in diagonal
//           down-right, vertical-right and horizontal-down.
//   8x8     p[0..7, -1], p[-1, 0..7]; p[8..15, -1] only when top_right is
//           non-zero; the corner only when top_left is non-zero, and always in
//           diagonal down-right, vertical-right and horizontal-down.
//   16x16   p[0..15, -1], p[-1, 0..15]; the corner in plane only.
//   chroma  p[0..7, -1], p[-1, 0..h-1] of each plane; the corner in plane only.
// Each mode reads only the neighbours its formula uses (DC-none reads
// nothing, horizontal no row above, vertical no left column). Sample values
// must lie in 0 .. (1 << BitDepth) - 1 for a conforming result; any other
// 16-bit content still gives a defined result with every write in the block.
// The kernels never test availability apart from the two 8x8 flags: the
// caller picks a DC fallback slot (left only, top only, none) instead.
//
// The predictors exist in the plain form only, and every kernel tier installs
// the same kernels. Kernels whose arithmetic ignores the depth are shared by
// 9 to 12 bits (the *_common_plain<std::uint16_t> members); only DC with no
// neighbour (fill 1 << (BitDepth - 1)) and plane (clip to the depth) exist once
// per depth.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "kernels/depth_traits.h"
#include "kernels/dsp_function_table.h"
#include "syntax/parameter_sets.h"

namespace vl {

// Luma 4x4 and 16x16 predictors: (block).
using intra_pred_fn = void (*)(std::uint8_t* block);
// Luma 8x8 predictors: (block, top-left available, top-right available);
// non-zero means available. The flags steer the reference sample filter of
// clause 8.3.2.2.1: without top-left the filter uses the one-sided forms at
// p'[0, -1] and p'[-1, 0]; without top-right p[8..15, -1] count as p[7, -1]
// and are not read.
using intra_pred8x8_fn = void (*)(std::uint8_t* block, int top_left, int top_right);
// Chroma predictors of 4:2:0 (8x8) and 4:2:2 (8x16): both planes, same mode.
using intra_chroma_pred_fn = void (*)(std::uint8_t* cb_block, std::uint8_t* cr_block);

// Slots 0-8: Intra4x4PredMode / Intra8x8PredMode (Tables 8-2 and 8-3); 9 DC
// from the left column only, 10 DC from the row above only, 11 DC with no
// neighbour.
using intra4x4_pred_set = std::array<intra_pred_fn, 12>;
using intra8x8_pred_set = std::array<intra_pred8x8_fn, 12>;
enum intra_nxn_slot : int {
  INTRA_NXN_VERTICAL = 0,
  INTRA_NXN_HORIZONTAL = 1,
  INTRA_NXN_DC = 2,
  INTRA_NXN_DIAG_DOWN_LEFT = 3,
  INTRA_NXN_DIAG_DOWN_RIGHT = 4,
  INTRA_NXN_VERTICAL_RIGHT = 5,
  INTRA_NXN_HORIZONTAL_DOWN = 6,
  INTRA_NXN_VERTICAL_LEFT = 7,
  INTRA_NXN_HORIZONTAL_UP = 8,
  INTRA_NXN_DC_LEFT = 9,
  INTRA_NXN_DC_TOP = 10,
  INTRA_NXN_DC_NONE = 11,
};
// Slots: 0 DC, 1 horizontal, 2 vertical, 3 plane, 4 DC left only, 5 DC top
// only, 6 DC none (Intra16x16PredMode remapped by the macroblock layer;
// intra_chroma_pred_mode 0 to 3 as they stand, Table 8-5).
using intra16x16_pred_set = std::array<intra_pred_fn, 7>;
using intra_chroma_pred_set = std::array<intra_chroma_pred_fn, 7>;
enum intra_dc_hv_plane_slot : int {
  INTRA_DC = 0,
  INTRA_HORIZONTAL = 1,
  INTRA_VERTICAL = 2,
  INTRA_PLANE = 3,
  INTRA_DC_LEFT = 4,
  INTRA_DC_TOP = 5,
  INTRA_DC_NONE = 6,
};

// The 31 luma predictors of one bit depth, slots 0-11, 12-23 and 24-30.
struct intra_pred_table {
  intra4x4_pred_set pred4x4;
  intra8x8_pred_set pred8x8;
  intra16x16_pred_set pred16x16;
};
static_assert(sizeof(intra_pred_table) == 31 * sizeof(void*));
static_assert(offsetof(intra_pred_table, pred8x8) == 12 * sizeof(void*));
static_assert(offsetof(intra_pred_table, pred16x16) == 24 * sizeof(void*));

// Read-only tables of the 8-bit kernels. clip_to_u8_table[v + 1024] clips v in
// -1,024 .. 1,279 to 0 .. 255 (the 8-bit plane predictors reach -358 .. 614 at
// most). replicate_u8_table[v] is v * 0x01010101, the row word of the 8-bit
// 4:2:2 chroma DC predictor.
inline constexpr int clip_to_u8_bias = 1024;
extern const std::array<std::uint8_t, 2304> clip_to_u8_table;
extern const std::array<std::uint32_t, 256> replicate_u8_table;

namespace detail {

// Kernels shared by every depth of one sample class (std::uint8_t for 8 bits,
// std::uint16_t for 9 to 12 bits).
template <class Sample>
struct intra_pred4x4_common_plain {
  static void vertical(std::uint8_t* block);
  static void horizontal(std::uint8_t* block);
  static void dc(std::uint8_t* block);
  static void diag_down_left(std::uint8_t* block);
  static void diag_down_right(std::uint8_t* block);
  static void vertical_right(std::uint8_t* block);
  static void horizontal_down(std::uint8_t* block);
  static void vertical_left(std::uint8_t* block);
  static void horizontal_up(std::uint8_t* block);
  static void dc_left(std::uint8_t* block);
  static void dc_top(std::uint8_t* block);
};

template <class Sample>
struct intra_pred8x8_common_plain {
  static void vertical(std::uint8_t* block, int top_left, int top_right);
  static void horizontal(std::uint8_t* block, int top_left, int top_right);
  static void dc(std::uint8_t* block, int top_left, int top_right);
  static void diag_down_left(std::uint8_t* block, int top_left, int top_right);
  static void diag_down_right(std::uint8_t* block, int top_left, int top_right);
  static void vertical_right(std::uint8_t* block, int top_left, int top_right);
  static void horizontal_down(std::uint8_t* block, int top_left, int top_right);
  static void vertical_left(std::uint8_t* block, int top_left, int top_right);
  static void horizontal_up(std::uint8_t* block, int top_left, int top_right);
  static void dc_left(std::uint8_t* block, int top_left, int top_right);
  static void dc_top(std::uint8_t* block, int top_left, int top_right);
};

template <class Sample>
struct intra_pred16x16_common_plain {
  static void dc(std::uint8_t* block);
  static void horizontal(std::uint8_t* block);
  static void vertical(std::uint8_t* block);
  static void dc_left(std::uint8_t* block);
  static void dc_top(std::uint8_t* block);
};

// Height 8: 4:2:0; height 16: 4:2:2.
template <class Sample, int Height>
struct intra_pred_chroma_common_plain {
  static void dc(std::uint8_t* cb, std::uint8_t* cr);
  static void horizontal(std::uint8_t* cb, std::uint8_t* cr);
  static void vertical(std::uint8_t* cb, std::uint8_t* cr);
  static void dc_left(std::uint8_t* cb, std::uint8_t* cr);
  static void dc_top(std::uint8_t* cb, std::uint8_t* cr);
};

// The families of one bit depth: the shared members plus the depth's own.
template <int BitDepth>
struct intra_pred4x4_plain : intra_pred4x4_common_plain<typename depth_traits<BitDepth>::sample_t> {
  static void dc_none(std::uint8_t* block);
};

template <int BitDepth>
struct intra_pred_8x8_plain : intra_pred8x8_common_plain<typename depth_traits<BitDepth>::sample_t> {
  static void dc_none(std::uint8_t* block, int top_left, int top_right);
};

template <int BitDepth>
struct intra_pred16x16_plain
    : intra_pred16x16_common_plain<typename depth_traits<BitDepth>::sample_t> {
  static void plane(std::uint8_t* block);
  static void dc_none(std::uint8_t* block);
};

template <int BitDepth, int Height>
struct intra_pred_chroma_plain
    : intra_pred_chroma_common_plain<typename depth_traits<BitDepth>::sample_t, Height> {
  static void plane(std::uint8_t* cb, std::uint8_t* cr);
  static void dc_none(std::uint8_t* cb, std::uint8_t* cr);
};

// Slot order of the 4x4 and 8x8 sets (make_nxn_set) and of the 16x16 and
// chroma sets (make_dc_hv_plane_set).
template <class K, class Set>
constexpr Set make_nxn_set() {
  return {&K::vertical,        &K::horizontal,      &K::dc,          &K::diag_down_left,
          &K::diag_down_right, &K::vertical_right,  &K::horizontal_down, &K::vertical_left,
          &K::horizontal_up,   &K::dc_left,         &K::dc_top,      &K::dc_none};
}

template <class K, class Set>
constexpr Set make_dc_hv_plane_set() {
  return {&K::dc, &K::horizontal, &K::vertical, &K::plane, &K::dc_left, &K::dc_top, &K::dc_none};
}

}  // namespace detail

// The fixed sets of one bit depth (8 to 12), plain form.
template <int BitDepth>
inline constexpr intra_pred_table intra_pred_table_plain = {
    detail::make_nxn_set<detail::intra_pred4x4_plain<BitDepth>, intra4x4_pred_set>(),
    detail::make_nxn_set<detail::intra_pred_8x8_plain<BitDepth>, intra8x8_pred_set>(),
    detail::make_dc_hv_plane_set<detail::intra_pred16x16_plain<BitDepth>, intra16x16_pred_set>(),
};

template <int BitDepth>
inline constexpr intra_chroma_pred_set intra_chroma420_pred_set_plain =
    detail::make_dc_hv_plane_set<detail::intra_pred_chroma_plain<BitDepth, 8>, intra_chroma_pred_set>();

template <int BitDepth>
inline constexpr intra_chroma_pred_set intra_chroma422_pred_set_plain =
    detail::make_dc_hv_plane_set<detail::intra_pred_chroma_plain<BitDepth, 16>, intra_chroma_pred_set>();

// Lookup for the per-slice set-up. bit_depth is BitDepthY for the luma table
// and BitDepthC for the chroma-plane table of 4:4:4 and for the chroma set;
// chroma_format_idc 0 and 1 give the 4:2:0 set, 2 the 4:2:2 set, 3 null (the
// chroma planes of 4:4:4 use intra_pred_table_for). The predictors are plain
// on every tier, so the tier never changes the answer; it is taken so that
// the set-up chooses every kernel with the same key. Answers null for a bit
// depth outside 8 to 12 or an unknown chroma format.
constexpr const intra_pred_table* intra_pred_table_for(int bit_depth, kernel_tier tier) {
  static_cast<void>(tier);
  switch (bit_depth) {
    case 8: return &intra_pred_table_plain<8>;
    case 9: return &intra_pred_table_plain<9>;
    case 10: return &intra_pred_table_plain<10>;
    case 11: return &intra_pred_table_plain<11>;
    case 12: return &intra_pred_table_plain<12>;
    default: return nullptr;
  }
}

constexpr const intra_chroma_pred_set* intra_chroma_pred_set_for(int bit_depth, int chroma_format_idc,
                                                                 kernel_tier tier) {
  static_cast<void>(tier);
  if (chroma_format_idc < CHROMA_400 || chroma_format_idc > CHROMA_422) return nullptr;
  const bool is422 = chroma_format_idc == CHROMA_422;
  switch (bit_depth) {
    case 8: return is422 ? &intra_chroma422_pred_set_plain<8> : &intra_chroma420_pred_set_plain<8>;
    case 9: return is422 ? &intra_chroma422_pred_set_plain<9> : &intra_chroma420_pred_set_plain<9>;
    case 10: return is422 ? &intra_chroma422_pred_set_plain<10> : &intra_chroma420_pred_set_plain<10>;
    case 11: return is422 ? &intra_chroma422_pred_set_plain<11> : &intra_chroma420_pred_set_plain<11>;
    case 12: return is422 ? &intra_chroma422_pred_set_plain<12> : &intra_chroma420_pred_set_plain<12>;
    default: return nullptr;
  }
}

}  // namespace vl
