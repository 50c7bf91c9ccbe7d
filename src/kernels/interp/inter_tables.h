// Inter-prediction kernel signatures and the inter sub-tables of the
// dsp_function_table (luma quarter-sample and chroma eighth-sample
// interpolation, explicit and implicit weighted prediction).
//
// The dsp_function_table (src/kernels/dsp_function_table.cpp) composes its
// fifteen inter sub-tables from the initializers at the end of this header: a
// family fills its slots by editing only these initializers (and its own
// kernel files). Until the kernels exist every slot is null; the by-depth
// arrays already point at the groups and sets they select.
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

namespace vl {

struct chroma_weight_record;  // bilinear weights of one fractional chroma position

// Luma interpolation of one block width and fractional position: writes `rows`
// rows (put) or averages (dst + prediction + 1) >> 1 into them (avg).
using luma_interp_fn = void (*)(std::uint8_t* dst, const std::uint8_t* src, std::ptrdiff_t src_pitch, int rows);

// Chroma interpolation of Cb and Cr in one call (block width fixed by the entry).
using chroma_interp_fn = void (*)(std::uint8_t* dst_cb, std::uint8_t* dst_cr, const std::uint8_t* src_cb,
                                  const std::uint8_t* src_cr, std::ptrdiff_t src_pitch, int rows,
                                  const chroma_weight_record* weights);

// Explicit weighted prediction of one list, in place.
using wpred_single_fn = void (*)(std::uint8_t* block, int log_wd, int weight, int offset, int rows);

// Bi-predictive weighting: block0 receives the result; offset_sum = o0 + o1.
using wpred_bi_fn = void (*)(std::uint8_t* block0, const std::uint8_t* block1, int log_wd, int w0, int w1,
                             int offset_sum, int rows);

// Slot dx + 4 dy holds the kernel of quarter-sample fraction (dx, dy).
using luma_interp_group = std::array<luma_interp_fn, 16>;
// Groups of widths 16, 8, 4 of one operation; pointers to groups point at a triple.
using luma_interp_triple = std::array<luma_interp_group, 3>;
// Block widths 8, 4, 2.
using chroma_interp_set = std::array<chroma_interp_fn, 3>;
// Block widths 16, 8, 4, 4 (the chroma set is the luma set advanced by one entry).
using wpred_single_set = std::array<wpred_single_fn, 4>;
using wpred_bi_set = std::array<wpred_bi_fn, 4>;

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

// By-depth arrays: pairs of (9 bits, 10 bits), read with 2 x operation + depth - 9.
struct luma_interp_group_by_depth {
  std::array<const luma_interp_fn*, 2> put;  // first entry of the put triples
  std::array<const luma_interp_fn*, 2> avg;
};
struct chroma_interp_set_by_depth {
  std::array<const chroma_interp_fn*, 2> put_420;
  std::array<const chroma_interp_fn*, 2> avg_420;
  std::array<const chroma_interp_fn*, 2> put_422;
  std::array<const chroma_interp_fn*, 2> avg_422;
};
struct wpred_set_by_depth {
  std::array<const wpred_single_fn*, 2> single;
  std::array<const wpred_bi_fn*, 2> bi;
};

// ---- Initializers composed by the dsp_function_table ----

inline constexpr inter_slots inter_table_plain_init{};
inline constexpr inter_slots inter_table_mmx_init{};
inline constexpr inter_slots inter_table_sse2_init{};
inline constexpr inter_hbd_slots inter_hbd_table_plain_init{};
inline constexpr inter_hbd_slots inter_hbd_table_sse2_init{};
inline constexpr chroma_interp_hbd_slots chroma_interp_hbd_table_plain_init{};
inline constexpr chroma_interp_hbd_slots chroma_interp_hbd_table_sse2_init{};
inline constexpr wpred_hbd_slots wpred_hbd_table_plain_init{};
inline constexpr wpred_hbd_slots wpred_hbd_table_sse2_init{};

// The by-depth arrays point into the sub-tables of the same form inside the
// record; the record passes its own members.
constexpr luma_interp_group_by_depth make_luma_interp_group_by_depth(const inter_hbd_slots& t) {
  return {{t.luma_put_9bit[0].data(), t.luma_put_10bit[0].data()},
          {t.luma_avg_9bit[0].data(), t.luma_avg_10bit[0].data()}};
}

constexpr chroma_interp_set_by_depth make_chroma_interp_set_by_depth(const inter_hbd_slots& t,
                                                                     const chroma_interp_hbd_slots& c) {
  return {{t.chroma_put_420_9bit.data(), c.put_420_10bit.data()},
          {c.avg_420_9bit.data(), c.avg_420_10bit.data()},
          {c.put_422_9bit.data(), c.put_422_10bit.data()},
          {c.avg_422_9bit.data(), c.avg_422_10bit.data()}};
}

constexpr wpred_set_by_depth make_wpred_set_by_depth(const wpred_hbd_slots& w) {
  return {{w.single_9bit.data(), w.single_10bit.data()}, {w.bi_9bit.data(), w.bi_10bit.data()}};
}

}  // namespace vl
