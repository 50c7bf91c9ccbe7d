// Luma quarter-sample interpolation (H.264 clause 8.4.2.2.1): signatures, the
// group type and the entry points of every form.
//
// Contract of every luma_interp_fn (all forms, all depths):
// - dst: top-left sample of the block in a macroblock_work_buffer region (or the
//   second prediction buffer); rows lie 64 bytes apart. Exactly w samples of each
//   of `rows` rows are written, nothing else (avg entries read exactly those).
// - src: the reference sample at the block's integer position (xInt, yInt),
//   src_pitch bytes between rows (samples are uint8_t at 8 bits, uint16_t at 9
//   and 10 bits; pitches are in bytes for both).
// - Source footprint, relative to src, in samples: columns -2 .. w + 2 when dx is
//   not 0, else 0 .. w - 1; rows -2 .. rows + 2 when dy is not 0, else
//   0 .. rows - 1. Every form reads only inside it, so the caller needs no slack
//   beyond the footprint; no pointer is formed outside it.
// - rows: any count from 0 to 16 (the driver passes the partition height: 8 or
//   16 at width 16, 4, 8 or 16 at width 8, 4 or 8 at width 4).
// - Results are those of clause 8.4.2.2.1 at bit depth 8, 9 or 10 for samples
//   within the depth; the MMX and SSE2 forms equal the plain form sample for
//   sample (also the 8-bit centre position, whose SIMD chain saturates once).
// - put writes the prediction v; avg writes (dst + v + 1) >> 1.
// - No alignment is required of dst or src beyond the sample size.
// - MMX entries leave the MMX state in use (the caller runs leave_mmx_state).
//
// Entry names: luma_interp_entries<K>::at<dx + 4 dy> with K one of the kernel
// classes below stands for luma_interp_{op}{w}_x{dx}y{dy}_{depth}_{form}; the
// 16-bit full-sample copy (slot 0) is depth independent and the 9-bit instance
// serves the 10-bit groups too (luma_interp_{op}{w}_x0y0_16bit_{form}).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>

namespace vl {

using luma_interp_fn = void (*)(std::uint8_t* dst, const std::uint8_t* src, std::ptrdiff_t src_pitch, int rows);

// Slot dx + 4 dy holds the kernel of quarter-sample fraction (dx, dy).
using luma_interp_group = std::array<luma_interp_fn, 16>;
// Groups of widths 16, 8, 4 of one operation; pointers to groups point at a triple.
using luma_interp_triple = std::array<luma_interp_group, 3>;

enum class interp_op { put, avg };

// Kernel classes of each form; each defines
//   template <int Dx, int Dy> static void run(dst, src, src_pitch, rows)
// in its own translation unit (luma_interp_plain.cpp, luma_interp_mmx.cpp,
// luma_interp_sse2.cpp, luma_interp_16bit_sse2.cpp).
template <interp_op Op, int W, int BitDepth>
struct luma_interp_plain;  // bit depths 8, 9, 10
template <interp_op Op, int W, int BitDepth>
struct luma_interp_mmx;  // bit depth 8 only
template <interp_op Op, int W, int BitDepth>
struct luma_interp_sse2;  // bit depths 8, 9, 10

// The entry points of one kernel class: entry `at<Slot>` runs position
// (Slot % 4, Slot / 4). The entries are defined in inter_entry_points.h, which
// only the kernel units include; each of them instantiates this struct for
// its own kernel classes, and the definition of `group` (every entry of the
// class) then makes that unit hold the entries that the tables name.
template <class Kernels>
struct luma_interp_entries {
  template <int Slot>
  static void at(std::uint8_t* dst, const std::uint8_t* src, std::ptrdiff_t src_pitch, int rows);
  static const luma_interp_group group;
};

namespace detail {

template <class Kernels, class Copy, int... Slot>
constexpr luma_interp_group luma_interp_group_of(std::integer_sequence<int, 0, Slot...>) {
  return {&luma_interp_entries<Copy>::template at<0>, &luma_interp_entries<Kernels>::template at<Slot>...};
}

}  // namespace detail

// Group of one kernel class, slot dx + 4 dy; slot 0 comes from Copy (the
// shared 16-bit copy).
template <class Kernels, class Copy = Kernels>
constexpr luma_interp_group make_luma_interp_group() {
  return detail::luma_interp_group_of<Kernels, Copy>(std::make_integer_sequence<int, 16>{});
}

// Triple (widths 16, 8, 4) of one form, operation and depth.
template <template <interp_op, int, int> class Form, interp_op Op, int BitDepth>
constexpr luma_interp_triple make_luma_interp_triple() {
  if constexpr (BitDepth == 8) {
    return {make_luma_interp_group<Form<Op, 16, 8>>(), make_luma_interp_group<Form<Op, 8, 8>>(),
            make_luma_interp_group<Form<Op, 4, 8>>()};
  } else {
    return {make_luma_interp_group<Form<Op, 16, BitDepth>, Form<Op, 16, 9>>(),
            make_luma_interp_group<Form<Op, 8, BitDepth>, Form<Op, 8, 9>>(),
            make_luma_interp_group<Form<Op, 4, BitDepth>, Form<Op, 4, 9>>()};
  }
}

}  // namespace vl
