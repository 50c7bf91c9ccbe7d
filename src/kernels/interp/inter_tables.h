// The inter sub-tables of the dsp_function_table (luma quarter-sample and
// chroma eighth-sample interpolation, explicit and implicit weighted
// prediction). The per-slice choice among them: inter_kernel_set.h.
//
// The dsp_function_table (src/kernels/dsp_function_table.cpp) composes its
// fifteen inter sub-tables from the initializers at the end of this header,
// which take the entry points of the kernel classes of each form (signatures and
// contracts: luma_interp.h, chroma_interp.h, weighted_pred.h).
//
// Destinations are blocks in a macroblock_work_buffer region (rows 64 bytes
// apart, pitch not passed); sources point at the reference sample at the
// block's integer position; pitches are in bytes for every sample width.
// Samples are uint8_t at 8 bits and uint16_t at 9 and 10 bits; there are no
// inter kernels beyond 10 bits and no MMX kernels on 16-bit samples.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "kernels/interp/chroma_interp.h"
#include "kernels/interp/luma_interp.h"
#include "kernels/interp/weighted_pred.h"

namespace vl {

// inter_table_plain, inter_table_mmx, inter_table_sse2: the 8-bit kernels of one form.
struct inter_slots {
  chroma_interp_set chroma_put_420;   // 0-2
  luma_interp_triple luma_put;        // 3-50
  luma_interp_triple luma_avg;        // 51-98
  chroma_interp_set chroma_avg_420;   // 99-101
  chroma_interp_set chroma_put_422;   // 102-104
  chroma_interp_set chroma_avg_422;   // 105-107
  wpred_single_set wpred_single;      // 108-111
  wpred_bi_set wpred_bi;              // 112-115
};

// inter_hbd_table_plain, inter_hbd_table_sse2: 16-bit kernels.
struct inter_hbd_slots {
  chroma_interp_set chroma_put_420_9bit;  // 0-2
  luma_interp_triple luma_put_9bit;       // 3-50
  luma_interp_triple luma_avg_9bit;       // 51-98
  luma_interp_triple luma_put_10bit;      // 99-146
  luma_interp_triple luma_avg_10bit;      // 147-194
};

// chroma_interp_hbd_table_plain, chroma_interp_hbd_table_sse2.
struct chroma_interp_hbd_slots {
  chroma_interp_set avg_420_9bit;   // 0-2
  chroma_interp_set put_422_9bit;   // 3-5
  chroma_interp_set avg_422_9bit;   // 6-8
  chroma_interp_set put_420_10bit;  // 9-11
  chroma_interp_set avg_420_10bit;  // 12-14
  chroma_interp_set put_422_10bit;  // 15-17
  chroma_interp_set avg_422_10bit;  // 18-20
};

// wpred_hbd_table_plain, wpred_hbd_table_sse2.
struct wpred_hbd_slots {
  wpred_single_set single_9bit;   // 0-3
  wpred_bi_set bi_9bit;           // 4-7
  wpred_single_set single_10bit;  // 8-11
  wpred_bi_set bi_10bit;          // 12-15
};

// By-depth arrays: pairs of (9 bits, 10 bits), read with 2 x operation + depth - 9
// (dsp_by_depth); each entry points at a whole triple or set of the same form.
struct luma_interp_group_by_depth {
  std::array<const luma_interp_triple*, 2> put;
  std::array<const luma_interp_triple*, 2> avg;
};
struct chroma_interp_set_by_depth {
  std::array<const chroma_interp_set*, 2> put_420;
  std::array<const chroma_interp_set*, 2> avg_420;
  std::array<const chroma_interp_set*, 2> put_422;
  std::array<const chroma_interp_set*, 2> avg_422;
};
struct wpred_set_by_depth {
  std::array<const wpred_single_set*, 2> single;
  std::array<const wpred_bi_set*, 2> bi;
};

// ---- Initializers composed by the dsp_function_table ----

template <template <interp_op, int, int> class Luma, template <interp_op, chroma_format, int> class Chroma,
          template <int> class Wpred>
constexpr inter_slots make_inter_slots() {
  using enum interp_op;
  using enum chroma_format;
  return {make_chroma_interp_set<Chroma, put, c420, 8>(), make_luma_interp_triple<Luma, put, 8>(),
          make_luma_interp_triple<Luma, avg, 8>(),        make_chroma_interp_set<Chroma, avg, c420, 8>(),
          make_chroma_interp_set<Chroma, put, c422, 8>(), make_chroma_interp_set<Chroma, avg, c422, 8>(),
          make_wpred_single_set<Wpred<8>>(),              make_wpred_bi_set<Wpred<8>>()};
}

template <template <interp_op, int, int> class Luma, template <interp_op, chroma_format, int> class Chroma>
constexpr inter_hbd_slots make_inter_hbd_slots() {
  using enum interp_op;
  return {make_chroma_interp_set<Chroma, put, chroma_format::c420, 9>(), make_luma_interp_triple<Luma, put, 9>(),
          make_luma_interp_triple<Luma, avg, 9>(), make_luma_interp_triple<Luma, put, 10>(),
          make_luma_interp_triple<Luma, avg, 10>()};
}

template <template <interp_op, chroma_format, int> class Chroma>
constexpr chroma_interp_hbd_slots make_chroma_interp_hbd_slots() {
  using enum interp_op;
  using enum chroma_format;
  return {make_chroma_interp_set<Chroma, avg, c420, 9>(),  make_chroma_interp_set<Chroma, put, c422, 9>(),
          make_chroma_interp_set<Chroma, avg, c422, 9>(),  make_chroma_interp_set<Chroma, put, c420, 10>(),
          make_chroma_interp_set<Chroma, avg, c420, 10>(), make_chroma_interp_set<Chroma, put, c422, 10>(),
          make_chroma_interp_set<Chroma, avg, c422, 10>()};
}

template <template <int> class Wpred>
constexpr wpred_hbd_slots make_wpred_hbd_slots() {
  return {make_wpred_single_set<Wpred<9>>(), make_wpred_bi_set<Wpred<9>>(), make_wpred_single_set<Wpred<10>>(),
          make_wpred_bi_set<Wpred<10>>()};
}

inline constexpr inter_slots inter_table_plain_init = make_inter_slots<luma_interp_plain, chroma_interp_plain, wpred_plain>();
inline constexpr inter_slots inter_table_mmx_init = make_inter_slots<luma_interp_mmx, chroma_interp_mmx, wpred_mmx>();
inline constexpr inter_slots inter_table_sse2_init = make_inter_slots<luma_interp_sse2, chroma_interp_sse2, wpred_sse2>();
inline constexpr inter_hbd_slots inter_hbd_table_plain_init = make_inter_hbd_slots<luma_interp_plain, chroma_interp_plain>();
inline constexpr inter_hbd_slots inter_hbd_table_sse2_init = make_inter_hbd_slots<luma_interp_sse2, chroma_interp_sse2>();
inline constexpr chroma_interp_hbd_slots chroma_interp_hbd_table_plain_init =
    make_chroma_interp_hbd_slots<chroma_interp_plain>();
inline constexpr chroma_interp_hbd_slots chroma_interp_hbd_table_sse2_init =
    make_chroma_interp_hbd_slots<chroma_interp_sse2>();
inline constexpr wpred_hbd_slots wpred_hbd_table_plain_init = make_wpred_hbd_slots<wpred_plain>();
inline constexpr wpred_hbd_slots wpred_hbd_table_sse2_init = make_wpred_hbd_slots<wpred_sse2>();

// The by-depth arrays point into the sub-tables of the same form inside the
// record; the record passes its own members.
constexpr luma_interp_group_by_depth make_luma_interp_group_by_depth(const inter_hbd_slots& t) {
  return {{&t.luma_put_9bit, &t.luma_put_10bit}, {&t.luma_avg_9bit, &t.luma_avg_10bit}};
}

constexpr chroma_interp_set_by_depth make_chroma_interp_set_by_depth(const inter_hbd_slots& t,
                                                                     const chroma_interp_hbd_slots& c) {
  return {{&t.chroma_put_420_9bit, &c.put_420_10bit},
          {&c.avg_420_9bit, &c.avg_420_10bit},
          {&c.put_422_9bit, &c.put_422_10bit},
          {&c.avg_422_9bit, &c.avg_422_10bit}};
}

constexpr wpred_set_by_depth make_wpred_set_by_depth(const wpred_hbd_slots& w) {
  return {{&w.single_9bit, &w.single_10bit}, {&w.bi_9bit, &w.bi_10bit}};
}

}  // namespace vl
