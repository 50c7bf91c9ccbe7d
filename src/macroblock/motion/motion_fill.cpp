// The motion half of the neighbour caches in frame, field and MBAFF pictures,
// and the block writers shared by every motion producer.
#include "macroblock/motion/motion_fill.h"

#include <cstring>
#include <type_traits>

#include "macroblock/motion/neighbour_fill.h"
#include "macroblock/slice_worker.h"
#include "syntax/parameter_sets.h"
#include "syntax/slice_header.h"

namespace vl {

namespace detail {

// Cell helpers shared by the frame and the MBAFF motion fills and stores.

// Row 5: the corner saved for the next macroblock (frames and fields), and in
// MBAFF frames the two halves of the corner saved for the next pair column,
// alternating between two slots by pair column parity.
inline constexpr int mc_saved_corner = 16 * 5 + 3;
constexpr int mc_saved_pair_corner(int slot, int half) { return 16 * 5 + 8 + 2 * slot + half; }
// Rows 6-9 (MBAFF): the right column of the macroblock of address a, index
// a mod 4: vectors in columns 0-3 and differences in 4-7 of `mv`, reference
// indices in 0-3 and identities in 4-7 of `ref`, direct flags in 0-3.
constexpr int mc_spare(int address, int row) { return 16 * (6 + (address & 3)) + row; }

void clear_left_motion(motion_grid& g) {
  for (int y = 0; y < 4; ++y) {
    g.mv[mc_left(y)] = {};
    g.mv[mc_left(y) + mc_side] = {};
    g.ref[mc_left(y)] = mc_unavailable;
    g.ref[mc_left(y) + mc_side] = mc_no_identity;
  }
}

void clear_above_motion(motion_grid& g) {
  for (int x = 0; x < 4; ++x) {
    g.mv[mc_above(x)] = {};
    g.mv[mc_above(x) + mc_side] = {};
    g.ref[mc_above(x)] = mc_unavailable;
    g.ref[mc_above(x) + mc_side] = mc_no_identity;
  }
}

// Rows of four cells are contiguous in the grid and in the line store.
void load_above_motion(motion_grid& g, const motion_line_list& e) {
  std::memcpy(&g.mv[mc_above(0)], e.mv, sizeof e.mv);
  std::memcpy(&g.mv[mc_above(0) + mc_side], e.mvd, sizeof e.mvd);
  std::memcpy(&g.ref[mc_above(0)], e.ref, sizeof e.ref);
  std::memcpy(&g.ref[mc_above(0) + mc_side], e.identity, sizeof e.identity);
}

void save_bottom_motion(const motion_grid& g, motion_line_list& e) {
  std::memcpy(e.mv, &g.mv[mc_cell(0, 3)], sizeof e.mv);
  std::memcpy(e.mvd, &g.mv[mc_cell(0, 3) + mc_side], sizeof e.mvd);
  std::memcpy(e.ref, &g.ref[mc_cell(0, 3)], sizeof e.ref);
  std::memcpy(e.identity, &g.ref[mc_cell(0, 3) + mc_side], sizeof e.identity);
}

void save_bottom_direct(const motion_cache& c, motion_line_entry& e) {
  std::memcpy(e.direct, &c.direct[mc_cell(0, 3)], sizeof e.direct);
}

void clear_current_motion(motion_grid& g) {
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) {
      g.mv[mc_cell(x, y)] = {};
      g.mv[mc_cell(x, y) + mc_side] = {};
      g.ref[mc_cell(x, y)] = mc_no_reference;
      g.ref[mc_cell(x, y) + mc_side] = mc_no_identity;
    }
}

void clear_current_direct(motion_cache& c) {
  for (int y = 0; y < 4; ++y) std::memset(&c.direct[mc_cell(0, y)], 0, 4);
}

void write_motion_record(const motion_grid& g, mb_motion_record& r) {
  for (int y = 0; y < 4; ++y) {
    std::memcpy(&r.mv[4 * y], &g.mv[mc_cell(0, y)], 4 * sizeof(motion_vector));
    std::memcpy(&r.ref[4 * y], &g.ref[mc_cell(0, y)], 4);
    std::memcpy(&r.identity[4 * y], &g.ref[mc_cell(0, y) + mc_side], 4);
  }
}

void write_unused_record(mb_motion_record& r) {
  std::memset(r.mv, 0, sizeof r.mv);
  std::memset(r.ref, mc_no_reference, sizeof r.ref);
  std::memset(r.identity, mc_no_identity, sizeof r.identity);
}

[[gnu::always_inline]] inline void write_picture_records(const motion_cache& c, const motion_store_args& a) {
  for (int l = 0; l < 2; ++l) {
    if (!a.out[l]) continue;
    if (l < a.lists)
      write_motion_record(c.list[l], *a.out[l]);
    else
      write_unused_record(*a.out[l]);
  }
}

// Calls f with the list count (0, 1 or 2) as a compile-time constant.
template <typename F>
[[gnu::always_inline]] inline void with_list_count(int lists, F&& f) {
  if (lists > 1)
    f(std::integral_constant<int, 2>{});
  else if (lists == 1)
    f(std::integral_constant<int, 1>{});
  else
    f(std::integral_constant<int, 0>{});
}

}  // namespace detail

using namespace detail;

namespace {

// `whole`: the macroblock's motion is one partition (16x16, skipped or direct
// as a whole), whose prediction and contexts read only the neighbours of block
// 0: the left column's other rows are left as they are.
template <int Lists>
[[gnu::always_inline]] inline void fill_frame_motion(motion_state& ms, const motion_fill_args& args,
                                                     bool whole = false) {
  const motion_fill_args a = args;  // a local copy: the cache writes cannot change it
  motion_cache& c = ms.cache;
  const motion_line_entry& above = ms.line_store[a.column];
  const bool above_right = a.n.above_right && a.column + 1 < motion_line_columns;
  const int left_rows = whole ? 1 : 4;
  for (int l = 0; l < Lists; ++l) {
    motion_grid& g = c.list[l];
    if (a.n.left) {
      for (int y = 0; y < 4; ++y) {
        if (y == left_rows) break;
        g.mv[mc_left(y)] = g.mv[mc_cell(3, y)];
        g.mv[mc_left(y) + mc_side] = g.mv[mc_cell(3, y) + mc_side];
        g.ref[mc_left(y)] = g.ref[mc_cell(3, y)];
        g.ref[mc_left(y) + mc_side] = g.ref[mc_cell(3, y) + mc_side];
      }
    } else {
      clear_left_motion(g);
    }
    if (a.n.above)
      load_above_motion(g, above.list[l]);
    else
      clear_above_motion(g);
    if (a.n.above_left) {
      g.mv[mc_above_left] = g.mv[mc_saved_corner];
      g.ref[mc_above_left] = g.ref[mc_saved_corner];
    } else {
      g.mv[mc_above_left] = {};
      g.ref[mc_above_left] = mc_unavailable;
    }
    if (above_right) {
      const motion_line_list& e = ms.line_store[a.column + 1].list[l];
      g.mv[mc_above_right] = e.mv[0];
      g.ref[mc_above_right] = e.ref[0];
    } else {
      g.mv[mc_above_right] = {};
      g.ref[mc_above_right] = mc_unavailable;
    }
  }
  if constexpr (Lists > 1) {
    for (int y = 0; y < left_rows; ++y) c.direct[mc_left(y)] = a.n.left ? c.direct[mc_cell(3, y)] : 0;
    if (a.n.above)
      std::memcpy(&c.direct[mc_above(0)], above.direct, 4);
    else
      std::memset(&c.direct[mc_above(0)], 0, 4);
  } else {
    clear_current_direct(c);
  }
}

}  // namespace

void fill_motion_cache(motion_state& ms, const motion_fill_args& a) {
  if (!a.inter) return;
  with_list_count(a.lists, [&](auto n) { fill_frame_motion<decltype(n)::value>(ms, a); });
}

void fill_corner_neighbours_from_picture(motion_state& ms, int lists, bool inter,
                                         const mb_motion_record* const above_right[2],
                                         const mb_motion_record* const above_left[2]) {
  if (!inter) return;
  for (int l = 0; l < lists; ++l) {
    motion_grid& g = ms.cache.list[l];
    if (const mb_motion_record* r = above_left[l]) {
      g.mv[mc_above_left] = r->mv[15];
      g.ref[mc_above_left] = r->ref[15];
    } else {
      g.mv[mc_above_left] = {};
      g.ref[mc_above_left] = mc_unavailable;
    }
    if (const mb_motion_record* r = above_right[l]) {
      g.mv[mc_above_right] = r->mv[12];
      g.ref[mc_above_right] = r->ref[12];
    } else {
      g.mv[mc_above_right] = {};
      g.ref[mc_above_right] = mc_unavailable;
    }
  }
}

namespace {

template <int Lists>
[[gnu::always_inline]] inline void store_frame_motion(motion_state& ms, const motion_store_args& args) {
  const motion_store_args a = args;  // a local copy: the cache writes cannot change it
  motion_cache& c = ms.cache;
  motion_line_entry& e = ms.line_store[a.column];
  for (int l = 0; l < Lists; ++l) {
    motion_grid& g = c.list[l];
    g.mv[mc_saved_corner] = e.list[l].mv[3];
    g.ref[mc_saved_corner] = e.list[l].ref[3];
    if (a.intra) clear_current_motion(g);
  }
  if (a.intra) clear_current_direct(c);
  write_picture_records(c, a);
  for (int l = 0; l < Lists; ++l) save_bottom_motion(c.list[l], e.list[l]);
  save_bottom_direct(c, e);
}

}  // namespace

void store_motion(motion_state& ms, const motion_store_args& a) {
  with_list_count(a.lists, [&](auto n) { store_frame_motion<decltype(n)::value>(ms, a); });
}

// The motion half of the neighbour caches in MBAFF frames: neighbours of ITU-T
// H.264 6.4.12.2 (Table 6-4) for macroblock pairs, converted between frame and
// field macroblocks as 8.4.1.3.1 prescribes.
//
// Where the values come from:
// - left (A) and the per-row corners of the left column: the right columns of
//   the left pair's two macroblocks, kept in spare rows by address mod 4;
// - above (B) and above-right (C): the pair column's line store entry, first
//   half (top macroblock of a field pair, bottom macroblock of a frame pair, or
//   the own pair's top macroblock for a bottom frame macroblock) or second half
//   (the bottom macroblock of the pair above);
// - above-left (D) of block row 0: the halves of the left pair column's entry
//   saved before its top macroblock overwrote them, or, for a bottom frame
//   macroblock, the left pair itself.

namespace {

using namespace detail;

enum class scaling { none, to_field, to_frame };

constexpr scaling scaling_for(bool current_field, bool neighbour_field) {
  if (current_field == neighbour_field) return scaling::none;
  return current_field ? scaling::to_field : scaling::to_frame;
}

// Vertical component (vector or difference) of a neighbour of the other kind,
// in 16-bit arithmetic; division truncates toward zero.
template <scaling S>
[[gnu::always_inline]] inline std::int16_t scale_vertical(std::int16_t v) {
  if constexpr (S == scaling::to_field) return static_cast<std::int16_t>(v / 2);
  if constexpr (S == scaling::to_frame) return static_cast<std::int16_t>(v * 2);
  return v;
}

// Reference indices of an available inter neighbour are doubled or halved;
// the markers (-1, unavailable) stay as they are.
template <scaling S>
[[gnu::always_inline]] inline std::int8_t scale_ref(std::int8_t r) {
  if constexpr (S == scaling::to_field) return static_cast<std::int8_t>(r < 0 ? r : r * 2);
  if constexpr (S == scaling::to_frame) return static_cast<std::int8_t>(r < 0 ? r : r >> 1);
  return r;
}

// One neighbour value pair (vector and reference) converted into cell `dst`.
template <scaling S>
[[gnu::always_inline]] inline void put(motion_grid& g, int dst, motion_vector mv, std::int8_t ref) {
  if constexpr (S != scaling::none) {
    const std::int16_t y = scale_vertical<S>(mv.y);
    mv.y = ref >= 0 ? y : mv.y;
  }
  g.mv[dst] = mv;
  g.ref[dst] = scale_ref<S>(ref);
}

// The macroblock of the left pair (0 top, 1 bottom) and the 4x4 block row
// holding row yN (-1..15) of the current macroblock's left neighbours, by the
// geometry of the pairs' frame rows.
struct left_source {
  int mb;
  int row;
};

constexpr left_source left_rows(bool field, bool bottom, bool left_field, int yn) {
  // The pair's frame row of the current macroblock's row yN.
  const int f = field ? 2 * yn + (bottom ? 1 : 0) : (bottom ? 16 : 0) + yn;
  if (left_field) return {f & 1, (f >> 1) >> 2};
  return {f >= 16 ? 1 : 0, (f & 15) >> 2};
}
static_assert(left_rows(false, true, true, -1).mb == 1 && left_rows(false, true, true, -1).row == 1);
static_assert(left_rows(false, true, false, -1).mb == 0 && left_rows(false, true, false, -1).row == 3);
static_assert(left_rows(true, false, false, 11).mb == 1 && left_rows(true, false, false, 11).row == 1);
static_assert(left_rows(true, true, true, 12).mb == 1 && left_rows(true, true, true, 12).row == 3);

// The spare cells of the left pair that feed the current macroblock's left
// column: `row[y]` for block row y (row yN = 4y, with its side values 4 cells
// on) and `corner[y]` for the row above it (yN = 4y - 1: the per-row corners,
// and for y = 0 the above-left neighbour of a bottom frame macroblock). The
// same for both lists; cells relative to the spare row of the left pair's top
// macroblock, one table entry per combination of current field, bottom and
// left field (index 4 field + 2 bottom + left field).
struct left_cells {
  std::int8_t row[4];
  std::int8_t corner[4];
};

constexpr left_cells left_cells_of(bool field, bool bottom, bool left_field) {
  left_cells c{};
  for (int y = 0; y < 4; ++y) {
    const left_source r = left_rows(field, bottom, left_field, 4 * y);
    const left_source k = left_rows(field, bottom, left_field, 4 * y - 1);
    c.row[y] = static_cast<std::int8_t>(16 * r.mb + r.row);
    c.corner[y] = static_cast<std::int8_t>(16 * k.mb + k.row);
  }
  return c;
}

constexpr left_cells left_cell_table[8] = {
    left_cells_of(false, false, false), left_cells_of(false, false, true), left_cells_of(false, true, false),
    left_cells_of(false, true, true),   left_cells_of(true, false, false), left_cells_of(true, false, true),
    left_cells_of(true, true, false),   left_cells_of(true, true, true)};

// Copies the left pair's value of spare cell `src` into cell `dst` (and its
// side values when `Side` is set).
template <scaling S, bool Side>
[[gnu::always_inline]] inline void put_left(motion_grid& g, int dst, int src) {
  put<S>(g, dst, g.mv[src], g.ref[src]);
  if constexpr (Side) {
    motion_vector d = g.mv[src + 4];
    d.y = scale_vertical<S>(d.y);
    g.mv[dst + mc_side] = d;
    g.ref[dst + mc_side] = g.ref[src + 4];
  }
}

void put_unavailable(motion_grid& g, int dst) {
  g.mv[dst] = {};
  g.ref[dst] = mc_unavailable;
}

// The left column, the per-row corners below block row 0 and, for a bottom
// frame macroblock, the above-left cell, of every list.
// `Whole`: block row 0 only (see fill_frame_motion).
template <scaling S, int Lists, bool Whole>
void fill_left_mbaff(motion_cache& c, const left_cells& left, int base, bool above_left) {
  for (int l = 0; l < Lists; ++l) {
    motion_grid& g = c.list[l];
    for (int y = 0; y < (Whole ? 1 : 4); ++y) {
      put_left<S, true>(g, mc_left(y), base + left.row[y]);
      if (y > 0) put_left<S, false>(g, mc_row_corner(y), base + left.corner[y]);
    }
    if (above_left) put_left<S, false>(g, mc_above_left, base + left.corner[0]);
  }
}

template <scaling S, int Lists>
void fill_above_mbaff(motion_cache& c, const motion_line_entry& above) {
  for (int l = 0; l < Lists; ++l) {
    motion_grid& g = c.list[l];
    const motion_line_list& e = above.list[l];
    if constexpr (S == scaling::none) {
      load_above_motion(g, e);
    } else {
      for (int x = 0; x < 4; ++x) {
        put<S>(g, mc_above(x), e.mv[x], e.ref[x]);
        motion_vector d = e.mvd[x];
        d.y = scale_vertical<S>(d.y);
        g.mv[mc_above(x) + mc_side] = d;
        g.ref[mc_above(x) + mc_side] = e.identity[x];
      }
    }
  }
}

template <typename Fill>
[[gnu::always_inline]] inline void with_scaling(scaling s, Fill&& fill) {
  if (s == scaling::none)
    fill(std::integral_constant<scaling, scaling::none>{});
  else if (s == scaling::to_field)
    fill(std::integral_constant<scaling, scaling::to_field>{});
  else
    fill(std::integral_constant<scaling, scaling::to_frame>{});
}

template <int Lists, bool Whole = false>
void fill_mbaff_motion(motion_state& ms, const motion_fill_args& args) {
  const motion_fill_args a = args;  // a local copy: the cache writes cannot change it
  motion_cache& c = ms.cache;
  const bool bottom = (a.address & 1) != 0;
  const int pair_top = a.address & ~1;
  const int half = a.field == bottom ? 1 : 0;
  const int column = a.column < motion_line_columns ? a.column : motion_line_columns - 1;
  const motion_line_entry& above = ms.line_store[2 * column + half];
  const int corner_slot = (a.column + 1) & 1;
  const left_cells& left = left_cell_table[4 * a.field + 2 * bottom + a.n.left_field];
  // Spare row of the left pair's top macroblock (address pair_top - 2).
  const int left_base = mc_spare(pair_top - 2, 0);
  constexpr int lists = Lists;
  // The above-left neighbour of a bottom frame macroblock lies in the left pair.
  const bool above_left_in_left = a.n.above_left && bottom && !a.field;

  if (a.n.left) {
    with_scaling(scaling_for(a.field, a.n.left_field), [&](auto s) {
      fill_left_mbaff<decltype(s)::value, Lists, Whole>(c, left, left_base, above_left_in_left);
    });
  } else {
    for (int l = 0; l < lists; ++l) {
      clear_left_motion(c.list[l]);
      for (int y = 1; y < 4; ++y) put_unavailable(c.list[l], mc_row_corner(y));
    }
  }

  if (a.n.above) {
    with_scaling(scaling_for(a.field, a.n.above_field),
                 [&](auto s) { fill_above_mbaff<decltype(s)::value, Lists>(c, above); });
  } else {
    for (int l = 0; l < lists; ++l) clear_above_motion(c.list[l]);
  }

  if (a.n.above_right && column + 1 < motion_line_columns) {
    const motion_line_entry& e = ms.line_store[2 * (column + 1) + half];
    with_scaling(scaling_for(a.field, a.n.above_right_field), [&](auto s) {
      for (int l = 0; l < lists; ++l)
        put<decltype(s)::value>(c.list[l], mc_above_right, e.list[l].mv[0], e.list[l].ref[0]);
    });
  } else {
    for (int l = 0; l < lists; ++l) put_unavailable(c.list[l], mc_above_right);
  }

  if (!a.n.above_left) {
    for (int l = 0; l < lists; ++l) put_unavailable(c.list[l], mc_above_left);
  } else if (!above_left_in_left) {
    const int src = mc_saved_pair_corner(corner_slot, half);
    with_scaling(scaling_for(a.field, a.n.above_left_field), [&](auto s) {
      for (int l = 0; l < lists; ++l)
        put<decltype(s)::value>(c.list[l], mc_above_left, c.list[l].mv[src], c.list[l].ref[src]);
    });
  }
  for (int l = 0; l < lists; ++l) {
    motion_grid& g = c.list[l];
    g.mv[mc_row_corner(0)] = g.mv[mc_above_left];
    g.ref[mc_row_corner(0)] = g.ref[mc_above_left];
  }

  if constexpr (lists > 1) {
    for (int y = 0; y < (Whole ? 1 : 4); ++y) c.direct[mc_left(y)] = a.n.left ? c.direct[left_base + left.row[y]] : 0;
    for (int x = 0; x < 4; ++x) c.direct[mc_above(x)] = a.n.above ? above.direct[x] : 0;
  } else {
    clear_current_direct(c);
  }
}

template <int Lists>
void store_mbaff_motion(motion_state& ms, const motion_store_args& args) {
  const motion_store_args a = args;  // a local copy: the cache writes cannot change it
  motion_cache& c = ms.cache;
  const bool bottom = (a.address & 1) != 0;
  const int column = a.column < motion_line_columns ? a.column : motion_line_columns - 1;
  motion_line_entry* pair = &ms.line_store[2 * column];
  for (int l = 0; l < Lists; ++l) {
    motion_grid& g = c.list[l];
    if (!bottom) {
      // The corners of the next pair column, before this pair overwrites them.
      for (int h = 0; h < 2; ++h) {
        const int dst = mc_saved_pair_corner(column & 1, h);
        g.mv[dst] = pair[h].list[l].mv[3];
        g.ref[dst] = pair[h].list[l].ref[3];
      }
    }
    if (a.intra) clear_current_motion(g);
  }
  if (a.intra) clear_current_direct(c);
  write_picture_records(c, a);

  for (int l = 0; l < Lists; ++l) {
    motion_grid& g = c.list[l];
    for (int y = 0; y < 4; ++y) {
      const int src = mc_cell(3, y);
      const int dst = mc_spare(a.address, y);
      g.mv[dst] = g.mv[src];
      g.mv[dst + 4] = g.mv[src + mc_side];
      g.ref[dst] = g.ref[src];
      g.ref[dst + 4] = g.ref[src + mc_side];
    }
    if (!bottom || !a.field) save_bottom_motion(g, pair[0].list[l]);
    if (bottom) save_bottom_motion(g, pair[1].list[l]);
  }
  for (int y = 0; y < 4; ++y) c.direct[mc_spare(a.address, y)] = c.direct[mc_cell(3, y)];
  if (!bottom || !a.field) save_bottom_direct(c, pair[0]);
  if (bottom) save_bottom_direct(c, pair[1]);
}

}  // namespace

void fill_motion_cache_mbaff(motion_state& ms, const motion_fill_args& a) {
  if (!a.inter) return;
  with_list_count(a.lists, [&](auto n) { fill_mbaff_motion<decltype(n)::value>(ms, a); });
}

void store_motion_mbaff(motion_state& ms, const motion_store_args& a) {
  with_list_count(a.lists, [&](auto n) { store_mbaff_motion<decltype(n)::value>(ms, a); });
}

// The motion half of the neighbour caches seen from the slice_worker
// (neighbour_fill.h): the fills and stores above with their arguments built in
// place, so that they stay in registers.

static_assert(motion_line_columns == max_mb_columns);

namespace {

bool field_of(const macroblock_record* r) { return r && (r->mb_flags & MB_FLAG_FIELD); }

const mb_motion_record* picture_motion(const slice_worker& sw, int list, const macroblock_record* r) {
  if (!r || !sw.inter.motion_store[list] || r->mb_address >= sw.pic_size_in_mbs) return nullptr;
  return sw.inter.motion_store[list] + r->mb_address;
}

// Out of line, so that the frame path keeps its registers.
[[gnu::noinline]] void fill_mbaff_neighbours(motion_state& ms, const motion_fill_args& a, bool whole) {
  if (whole) {
    if (a.lists > 1)
      fill_mbaff_motion<2, true>(ms, a);
    else
      fill_mbaff_motion<1, true>(ms, a);
  } else if (a.lists > 1) {
    fill_mbaff_motion<2>(ms, a);
  } else {
    fill_mbaff_motion<1>(ms, a);
  }
}

}  // namespace

int slice_list_count(const slice_worker& sw) {
  if (sw.slice_type == SLICE_B) return 2;
  return sw.slice_type == SLICE_P || sw.slice_type == SLICE_SP ? 1 : 0;
}

void fill_motion_neighbours(slice_worker& sw) {
  const int lists = slice_list_count(sw);
  const std::uint32_t flags = sw.current_mb.mb_flags;
  if (lists == 0 || !(flags & MB_FLAG_INTER_ANY)) return;
  motion_fill_args a{};
  a.column = sw.mb_column;
  a.lists = lists;
  a.inter = true;
  a.n.left = sw.mb_left != nullptr;
  a.n.above = sw.mb_above != nullptr;
  a.n.above_right = sw.mb_above_right != nullptr;
  a.n.above_left = sw.mb_above_left != nullptr;
  if (sw.pic.mbaff_frame) {
    a.address = sw.mb_address;
    a.field = (flags & MB_FLAG_FIELD) != 0;
    a.n.left_field = field_of(sw.mb_left);
    a.n.above_field = field_of(sw.mb_above);
    a.n.above_right_field = field_of(sw.mb_above_right);
    a.n.above_left_field = field_of(sw.mb_above_left);
    fill_mbaff_neighbours(sw.motion, a, (flags & (MB_FLAG_PART_16X16 | MB_FLAG_DIRECT)) != 0);
    return;
  }
  const bool whole = (flags & (MB_FLAG_PART_16X16 | MB_FLAG_DIRECT)) != 0;
  if (lists > 1)
    fill_frame_motion<2>(sw.motion, a, whole);
  else
    fill_frame_motion<1>(sw.motion, a, whole);
  // With slice groups the line store of the next column need not hold the
  // macroblock above-right, nor the corner saved by the previous macroblock the
  // one above-left: both come from the picture.
  if (sw.active_pps->num_slice_groups_minus1 > 0) {
    const mb_motion_record* c[2] = {picture_motion(sw, 0, sw.mb_above_right), picture_motion(sw, 1, sw.mb_above_right)};
    const mb_motion_record* d[2] = {picture_motion(sw, 0, sw.mb_above_left), picture_motion(sw, 1, sw.mb_above_left)};
    fill_corner_neighbours_from_picture(sw.motion, lists, true, c, d);
  }
}

void store_motion_neighbours(slice_worker& sw) {
  motion_store_args a{};
  a.column = sw.mb_column;
  a.lists = slice_list_count(sw);
  a.intra = (sw.current_mb.mb_flags & MB_FLAG_INTER_ANY) == 0;
  a.address = sw.mb_address;
  a.field = (sw.current_mb.mb_flags & MB_FLAG_FIELD) != 0;
  const bool inside = sw.mb_address < sw.pic_size_in_mbs;
  for (int l = 0; l < 2; ++l)
    a.out[l] = sw.inter.motion_store[l] && inside ? sw.inter.motion_store[l] + sw.mb_address : nullptr;
  if (sw.pic.mbaff_frame) {
    store_motion_mbaff(sw.motion, a);
    return;
  }
  with_list_count(a.lists, [&](auto n) { store_frame_motion<decltype(n)::value>(sw.motion, a); });
}

}  // namespace vl
