// The motion half of the neighbour caches in frame and field pictures, and the
// block writers shared by every motion producer.
#include <cstring>

#include "macroblock/motion_fill.h"
#include "macroblock/motion_fill_detail.h"

namespace vl {

namespace detail {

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
  for (int x = 0; x < 4; ++x) e.direct[x] = c.direct[mc_cell(x, 3)];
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

void write_picture_records(const motion_cache& c, const motion_store_args& a) {
  for (int l = 0; l < 2; ++l) {
    if (!a.out[l]) continue;
    if (l < a.lists)
      write_motion_record(c.list[l], *a.out[l]);
    else
      write_unused_record(*a.out[l]);
  }
}

}  // namespace detail

using namespace detail;

void fill_motion_cache(motion_state& ms, const motion_fill_args& a) {
  motion_cache& c = ms.cache;
  if (!a.inter) return;
  const motion_line_entry& above = ms.line_store[a.column];
  for (int l = 0; l < a.lists; ++l) {
    motion_grid& g = c.list[l];
    for (int y = 0; y < 4; ++y) {
      g.mv[mc_left(y)] = g.mv[mc_cell(3, y)];
      g.mv[mc_left(y) + mc_side] = g.mv[mc_cell(3, y) + mc_side];
      g.ref[mc_left(y)] = g.ref[mc_cell(3, y)];
      g.ref[mc_left(y) + mc_side] = g.ref[mc_cell(3, y) + mc_side];
    }
    if (!a.n.left) clear_left_motion(g);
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
    if (a.n.above_right && a.column + 1 < motion_line_columns) {
      const motion_line_list& e = ms.line_store[a.column + 1].list[l];
      g.mv[mc_above_right] = e.mv[0];
      g.ref[mc_above_right] = e.ref[0];
    } else {
      g.mv[mc_above_right] = {};
      g.ref[mc_above_right] = mc_unavailable;
    }
  }
  if (a.lists > 1) {
    for (int y = 0; y < 4; ++y) c.direct[mc_left(y)] = a.n.left ? c.direct[mc_cell(3, y)] : 0;
    for (int x = 0; x < 4; ++x) c.direct[mc_above(x)] = a.n.above ? above.direct[x] : 0;
  } else {
    clear_current_direct(c);
  }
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

void store_motion(motion_state& ms, const motion_store_args& a) {
  motion_cache& c = ms.cache;
  motion_line_entry& e = ms.line_store[a.column];
  for (int l = 0; l < a.lists; ++l) {
    motion_grid& g = c.list[l];
    g.mv[mc_saved_corner] = e.list[l].mv[3];
    g.ref[mc_saved_corner] = e.list[l].ref[3];
    if (a.intra) clear_current_motion(g);
  }
  if (a.intra) clear_current_direct(c);
  write_picture_records(c, a);
  for (int l = 0; l < a.lists; ++l) save_bottom_motion(c.list[l], e.list[l]);
  save_bottom_direct(c, e);
}

namespace {

// Rows of a block rectangle w cells wide (1, 2 or 4 in partitions; any width
// works) with `pitch` cells between rows, every cell taking `cell`.
template <typename Cell>
[[gnu::always_inline]] inline void fill_cells(Cell* first, int pitch, int w, int h, Cell cell) {
  Cell row[4] = {cell, cell, cell, cell};
  if (w == 4) {
    for (int y = 0; y < h; ++y) std::memcpy(first + pitch * y, row, sizeof row);
  } else if (w == 2) {
    for (int y = 0; y < h; ++y) std::memcpy(first + pitch * y, row, 2 * sizeof(Cell));
  } else if (w == 1) {
    for (int y = 0; y < h; ++y) first[pitch * y] = cell;
  } else {
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) first[pitch * y + x] = cell;
  }
}

}  // namespace

void set_block_refs(motion_grid& g, int first_block, int w, int h, int ref, int identity) {
  const int at = mc_block(first_block);
  fill_cells(g.ref + at, 16, w, h, static_cast<std::int8_t>(ref));
  fill_cells(g.ref + at + mc_side, 16, w, h, static_cast<std::int8_t>(identity));
}

void set_block_mvs(motion_grid& g, int first_block, int w, int h, motion_vector mv) {
  fill_cells(g.mv + mc_block(first_block), 16, w, h, mv);
}

void set_block_mvds(motion_grid& g, int first_block, int w, int h, motion_vector mvd) {
  fill_cells(g.mv + mc_block(first_block) + mc_side, 16, w, h, mvd);
}

}  // namespace vl
