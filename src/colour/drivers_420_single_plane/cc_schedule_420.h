// Row schedules of the 4:2:0 single-plane drivers: for each conversion mode,
// which destination rows are made, in which order, and from which luma and
// chroma rows.
//
// A schedule hands each destination row to its visitor as one step: a copy
// (luma row and chroma row packed as they are), a blend (means of two luma and
// two chroma rows), an interpolation ((-1, 5, 5, -1)/8 over four luma and four
// chroma rows) or a filter (one luma row, chroma from the six-tap over six
// chroma rows). Only rows below the height are handed out. Every row index a
// schedule forms outside its plane becomes the nearest row of the same field
// (of the plane when that field has no row), so that small and odd heights
// never reach outside the planes; from 16 rows on (mode 2), 4 rows (mode 3)
// and at every height but 1 and 3 (modes 1 and 6) no index needs it. Rows a
// schedule does not produce keep their contents: the last height mod 4 rows
// in modes 2, 3 and 5 (from 16, 4 and 4 rows on), rows 4n + 1 and 4n + 2 of
// a 4n + 3 picture in modes 1 and 6, the last row of an odd height in modes 0
// and 4. A source without a chroma row (height below 2) gets no row.
#pragma once

#include <cstdint>

#include "colour/cc_driver_frame.h"
#include "colour/colour_formats.h"

namespace vl::detail {

struct cc_step_420 {
  enum op_kind : std::uint8_t { copy, blend, interp, filter };
  op_kind op;
  std::int32_t dst;
  std::int32_t luma[4];    // copy, filter: [0]; blend: [0..1]; interp: [0..3]
  std::int32_t chroma[6];  // copy: [0]; blend: [0..1]; interp: [0..3]; filter: [0..5]
};

namespace schedule_detail {

template <typename Visit>
struct emitter {
  std::int32_t height, chroma_rows;
  Visit& visit;

  std::int32_t L(std::int32_t r) const { return cc_field_row(r, height); }
  std::int32_t C(std::int32_t c) const { return cc_field_row(c, chroma_rows); }
  void copy(std::int32_t dst, std::int32_t luma, std::int32_t chroma) const {
    if (dst < height) visit(cc_step_420{cc_step_420::copy, dst, {L(luma)}, {C(chroma)}});
  }
  void blend(std::int32_t dst, std::int32_t l0, std::int32_t l1, std::int32_t c0, std::int32_t c1) const {
    if (dst < height) visit(cc_step_420{cc_step_420::blend, dst, {L(l0), L(l1)}, {C(c0), C(c1)}});
  }
  void interp(std::int32_t dst, const std::int32_t (&l)[4], const std::int32_t (&c)[4]) const {
    if (dst < height)
      visit(cc_step_420{cc_step_420::interp, dst, {L(l[0]), L(l[1]), L(l[2]), L(l[3])},
                        {C(c[0]), C(c[1]), C(c[2]), C(c[3])}});
  }
  void filter(std::int32_t dst, const std::int32_t (&c)[6]) const {
    if (dst < height)
      visit(cc_step_420{cc_step_420::filter, dst, {L(dst)}, {C(c[0]), C(c[1]), C(c[2]), C(c[3]), C(c[4]), C(c[5])}});
  }
};

// The chroma row of luma row n in an interlaced picture.
constexpr std::int32_t field_chroma(std::int32_t n) { return 2 * (n >> 2) + (n & 1); }

// A four-row window that moves down one kept row at a time; its last row
// advances by two rows only when told to.
struct window4 {
  std::int32_t row[4];
  void slide(bool advance) {
    const std::int32_t last = row[3];
    row[0] = row[1], row[1] = row[2], row[2] = last, row[3] = advance ? last + 2 : last;
  }
};

template <typename E>
void interlaced(const E& e, bool swap) {
  const std::int32_t h = e.height, n = h >> 2;
  // Mode 6 writes source row s into output row s ^ 1.
  auto out = [&](std::int32_t s) { return swap ? s ^ 1 : s; };
  for (std::int32_t g = 0; g < n; ++g) {
    const std::int32_t r = 4 * g, c = 2 * g;
    e.copy(out(r), r, c);
    e.copy(out(r + 2), r + 2, c);
    e.copy(out(r + 1), r + 1, c + 1);
    e.copy(out(r + 3), r + 3, c + 1);
  }
  const std::int32_t r = 4 * n, c = 2 * n;
  if ((h & 3) == 2) {
    e.copy(out(r), r, c);
    e.copy(out(r + 1), r + 1, c);
  } else if (h & 1) {
    e.copy(r, r, c - 1);  // the odd last row stays in place
  }
}

template <typename E>
void blend(const E& e) {
  const std::int32_t h = e.height;
  e.copy(0, 0, 0);
  // Rows 1 to 3 are always made; then (h - 4) >> 2 groups of four.
  const std::int32_t groups = (h - 4) >> 2, rows = 4 + 4 * (groups > 0 ? groups : 0);
  for (std::int32_t r = 1; r < rows; ++r) e.blend(r, r - 1, r, field_chroma(r - 1), field_chroma(r));
}

template <typename E>
void field_interp(const E& e, std::uint32_t field_select) {
  const std::int32_t h = e.height;
  if (field_select == 0) {
    e.copy(0, 0, 0);
    e.interp(1, {0, 0, 2, 2}, {0, 0, 2, 2});
    e.copy(2, 2, 0);
    e.interp(3, {0, 2, 4, 6}, {0, 0, 2, 2});
    window4 l{{2, 4, 6, 8}}, c{{0, 2, 4, 6}};
    const std::int32_t n = (h - 4) >> 2;
    for (std::int32_t i = 0; i < n; ++i) {
      const std::int32_t g = i + 1, r = 4 * g;
      e.copy(r, r, 2 * g);
      e.interp(r + 1, l.row, c.row);
      l.slide(i < n - 1);
      e.copy(r + 2, r + 2, 2 * g);
      e.interp(r + 3, l.row, c.row);
      l.slide(i < n - 2);
      c.slide(i < n - 3);
    }
    return;
  }
  e.copy(0, 0, 0);
  e.copy(1, 1, 1);
  e.interp(2, {1, 1, 3, 3}, {1, 1, 1, 1});
  e.copy(3, 3, 1);
  e.interp(4, {1, 3, 5, 7}, {1, 1, 3, 3});
  e.copy(5, 5, 3);
  e.interp(6, {3, 5, 7, 9}, {1, 1, 3, 3});
  e.copy(7, 7, 3);
  window4 l{{5, 7, 9, 11}}, c{{1, 3, 5, 7}};
  const std::int32_t n = (h - 8) >> 2;
  for (std::int32_t i = 0; i < n; ++i) {
    const std::int32_t g = i + 2, r = 4 * g;
    e.copy(r + 1, r + 1, 2 * g + 1);
    e.interp(r, l.row, c.row);
    l.slide(i < n - 1);
    e.copy(r + 3, r + 3, 2 * g + 1);
    e.interp(r + 2, l.row, c.row);
    l.slide(i < n - 2);
    c.slide(i < n - 3);
  }
}

template <typename E>
void chroma_filter(const E& e) {
  const std::int32_t k_rows = e.chroma_rows;
  auto c = [&](std::int32_t k) { return k < 0 ? 0 : (k >= k_rows ? k_rows - 1 : k); };
  for (std::int32_t k = 0; k < k_rows; ++k) {
    e.filter(2 * k, {c(k - 3), c(k - 2), c(k - 1), k, c(k + 1), c(k + 2)});
    e.filter(2 * k + 1, {c(k + 3), c(k + 2), c(k + 1), k, c(k - 1), c(k - 2)});
  }
}

template <typename E>
void chroma_filter_interlaced(const E& e) {
  const std::int32_t f = e.height >> 2;
  auto j_ = [&](std::int32_t j) { return j < 0 ? 0 : (j >= f ? f - 1 : j); };
  auto top = [&](std::int32_t j) { return 2 * j_(j); };
  auto bot = [&](std::int32_t j) { return 2 * j_(j) + 1; };
  for (std::int32_t g = 0; g < f; ++g) {
    const std::int32_t r = 4 * g;
    e.filter(r, {top(g - 3), top(g - 2), top(g - 1), top(g), top(g + 1), top(g + 2)});
    e.filter(r + 1, {bot(g + 2), bot(g + 1), bot(g), bot(g - 1), bot(g - 2), bot(g - 3)});
    e.filter(r + 2, {top(g - 2), top(g - 1), top(g), top(g + 1), top(g + 2), top(g + 3)});
    e.filter(r + 3, {bot(g + 3), bot(g + 2), bot(g + 1), bot(g), bot(g - 1), bot(g - 2)});
  }
}

}  // namespace schedule_detail

// Hands every row of `mode` for a picture of `height` rows to `visit`, in the
// mode's order.
template <cc_mode Mode, typename Visit>
void cc_schedule_420(std::int32_t height, std::uint32_t field_select, Visit&& visit) {
  if (height < 2) return;
  const schedule_detail::emitter<Visit> e{height, height >> 1, visit};
  if constexpr (Mode == CC_MODE_PROGRESSIVE) {
    for (std::int32_t r = 0; r < (height & ~1); ++r) e.copy(r, r, r >> 1);
  } else if constexpr (Mode == CC_MODE_INTERLACED || Mode == CC_MODE_FIELD_SWAP) {
    schedule_detail::interlaced(e, Mode == CC_MODE_FIELD_SWAP);
  } else if constexpr (Mode == CC_MODE_BLEND) {
    schedule_detail::blend(e);
  } else if constexpr (Mode == CC_MODE_FIELD_INTERP) {
    schedule_detail::field_interp(e, field_select);
  } else if constexpr (Mode == CC_MODE_CHROMA_FILTER) {
    schedule_detail::chroma_filter(e);
  } else {
    static_assert(Mode == CC_MODE_CHROMA_FILTER_INTERLACED, "unknown mode");
    schedule_detail::chroma_filter_interlaced(e);
  }
}

}  // namespace vl::detail
