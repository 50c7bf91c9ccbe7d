// Weighted sample prediction (H.264 clause 8.4.2.3.2, explicit and implicit
// modes) on a prediction already in the macroblock_work_buffer: signatures,
// sets and the entry points of every form.
//
// Contract (all forms, all depths):
// - block, block0, block1: top-left samples of the block, rows 64 bytes apart;
//   uint8_t samples at 8 bits, uint16_t at 9 and 10 bits. Exactly w samples of
//   each of `rows` rows are rewritten (block0 for bi; block1 is only read).
// - log_wd 0 .. 7; weights in -32768 .. 32767 (explicit weights are -128 .. 127,
//   implicit ones -64 .. 128); offsets already scaled to the sample depth, and
//   |offset| << log_wd within 32 bits. rows: any count from 0 to 16.
// - single: v = (p w + o 2^logWD + (logWD ? 2^(logWD-1) : 0)) >> logWD;
//   bi: v = (p0 w0 + p1 w1 + ((o + 1) | 1) 2^logWD) >> (logWD + 1), o = o0 + o1;
//   both clipped to the depth. This is the standard's formula, and every form
//   gives the same result.
// - MMX entries leave the MMX state in use (the caller runs leave_mmx_state).
//
// A wpred_set holds widths 16, 8, 4 and 2; the chroma set of 4:2:0 and 4:2:2 is
// the luma set advanced by one entry (widths 8, 4, 2), so a two-wide chroma
// block is weighted by a kernel of its own width and the samples right of it
// stay untouched.
//
// Entry names: wpred_single_entries<K>::w{16,8,4,2} and wpred_bi_entries<K>::w*
// stand for wpred_{single|bi}{w}_{depth}_{form}.
#pragma once

#include <array>
#include <cstdint>

namespace vl {

using wpred_single_fn = void (*)(std::uint8_t* block, int log_wd, int weight, int offset, int rows);
using wpred_bi_fn = void (*)(std::uint8_t* block0, const std::uint8_t* block1, int log_wd, int w0, int w1,
                             int offset_sum, int rows);

// Block widths 16, 8, 4, 2.
using wpred_single_set = std::array<wpred_single_fn, 4>;
using wpred_bi_set = std::array<wpred_bi_fn, 4>;

// Kernel classes of each form; each defines
//   template <int W> static void single(block, log_wd, weight, offset, rows)
//   template <int W> static void bi(block0, block1, log_wd, w0, w1, offset_sum, rows)
// in weighted_pred_plain.cpp, weighted_pred_mmx.cpp, weighted_pred_sse2.cpp.
template <int BitDepth>
struct wpred_plain;  // bit depths 8, 9, 10
template <int BitDepth>
struct wpred_mmx;  // 8-bit only
template <int BitDepth>
struct wpred_sse2;  // bit depths 8, 9, 10

// The entry points of one kernel class: `at<W>` weights a block of width W.
// Defined and instantiated as luma_interp_entries are (luma_interp.h).
template <class Kernels>
struct wpred_single_entries {
  template <int W>
  static void at(std::uint8_t* block, int log_wd, int weight, int offset, int rows);
  static const wpred_single_set set;
};

template <class Kernels>
struct wpred_bi_entries {
  template <int W>
  static void at(std::uint8_t* block0, const std::uint8_t* block1, int log_wd, int w0, int w1, int offset_sum,
                 int rows);
  static const wpred_bi_set set;
};

// Widths 16, 8, 4, 2 of one kernel class.
template <class Kernels>
constexpr wpred_single_set make_wpred_single_set() {
  using e = wpred_single_entries<Kernels>;
  return {&e::template at<16>, &e::template at<8>, &e::template at<4>, &e::template at<2>};
}

template <class Kernels>
constexpr wpred_bi_set make_wpred_bi_set() {
  using e = wpred_bi_entries<Kernels>;
  return {&e::template at<16>, &e::template at<8>, &e::template at<4>, &e::template at<2>};
}

}  // namespace vl
