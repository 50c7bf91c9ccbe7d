#include "macroblock/motion/neighbour_fill.h"

#include <cstring>

#include "macroblock/mb_neighbours.h"
#include "macroblock/slice_worker.h"
#include "syntax/parameter_sets.h"
#include "syntax/slice_header.h"

namespace vl {

// The count-and-mode half of the neighbour caches.

namespace {

constexpr int luma_row(int y) { return 16 * (y + 1); }      // current luma row y, column 0
constexpr int mode_row(int y) { return 16 * (y + 10); }     // current mode row y, column 0
constexpr int above_luma = 0, above_cb = 8, above_mode = 144, above_cr = 152;

// A neighbour macroblock's record, or the fixed record that stands for an
// unavailable one.
void copy_neighbour(macroblock_record& dst, const macroblock_record* src, bool intra) {
  if (src) {
    dst = *src;
    return;
  }
  dst = macroblock_record{};
  dst.coded_block_pattern = 0x0f;
  dst.coded_luma_mask = intra ? ~0u : 0u;
  dst.coded_chroma_mask = ~0u;
  dst.mb_flags = MB_FLAG_TRANSFORM_8X8;
  dst.slice_number = mb_not_decoded;
}

void clear_current_counts(std::int8_t* c) {
  for (int y = 0; y < 4; ++y) {
    std::memset(c + luma_row(y), 0, 4);
    std::memset(c + luma_row(y) + 8, 0, 4);
    std::memset(c + mode_row(y) + 8, 0, 4);
  }
}

void load_above(std::int8_t* c, const nc_line_entry& e) {
  std::memcpy(c + above_luma, e.luma, 4);
  std::memcpy(c + above_cb, e.cb, 4);
  std::memcpy(c + above_mode, e.mode, 4);
  std::memcpy(c + above_cr, e.cr, 4);
}

void above_unavailable(std::int8_t* c, std::int8_t u) {
  std::memset(c + above_luma, u, 4);
  std::memset(c + above_cb, u, 4);
  std::memset(c + above_mode, mode_unavailable, 4);
  std::memset(c + above_cr, u, 4);
}

void left_unavailable(std::int8_t* c, std::int8_t u) {
  for (int y = 0; y < 4; ++y) {
    c[luma_row(y) - 1] = u;
    c[luma_row(y) + 7] = u;
    c[mode_row(y) - 1] = mode_unavailable;
    c[mode_row(y) + 7] = u;
  }
}

void save_bottom_row(const std::int8_t* c, nc_line_entry& e) {
  std::memcpy(e.luma, c + luma_row(3), 4);
  std::memcpy(e.cb, c + luma_row(3) + 8, 4);
  std::memcpy(e.mode, c + mode_row(3), 4);
  std::memcpy(e.cr, c + mode_row(3) + 8, 4);
}

// A macroblock that is not I_NxN offers mode 2 to its neighbours, or
// "unavailable" when it is inter under constrained intra prediction.
void mark_modes(slice_worker& sw) {
  const std::uint32_t flags = sw.current_mb.mb_flags;
  if (flags & MB_FLAG_I_NXN) return;
  const bool hidden = sw.active_pps->constrained_intra_pred_flag && !(flags & MB_FLAG_INTRA_ANY);
  const std::int8_t v = hidden ? mode_unavailable : 2;
  std::int8_t* c = sw.nc.cell;
  for (int y = 0; y < 4; ++y) c[mode_row(y) + 3] = v;
  std::memset(c + mode_row(3), v, 4);
}

bool current_intra(const slice_worker& sw) { return (sw.current_mb.mb_flags & MB_FLAG_INTRA_ANY) != 0; }

// MBAFF: the block (4x4) rows of the left pair that hold the left neighbours
// of the current macroblock's block rows (mbaff_left_of_row of each row's
// first luma row), as offsets from the spare row of the left pair's top
// macroblock, for index 4 field + 2 bottom + left field.
struct left_offsets {
  std::int8_t row[4];
};

constexpr left_offsets mbaff_left_offsets(bool field, bool bottom, bool left_field) {
  left_offsets o{};
  for (int r = 0; r < 4; ++r) {
    const mbaff_left_row s = mbaff_left_of_row(field, bottom, left_field, 4 * r);
    o.row[r] = static_cast<std::int8_t>(16 * s.mb + s.row / 4);
  }
  return o;
}

constexpr left_offsets mbaff_left_table[8] = {
    mbaff_left_offsets(false, false, false), mbaff_left_offsets(false, false, true),
    mbaff_left_offsets(false, true, false),  mbaff_left_offsets(false, true, true),
    mbaff_left_offsets(true, false, false),  mbaff_left_offsets(true, false, true),
    mbaff_left_offsets(true, true, false),   mbaff_left_offsets(true, true, true)};
// A bottom frame macroblock beside a field pair reads the pair's top field
// macroblock from its block row 2 on; a top field macroblock beside a frame
// pair reads every other block row of both its macroblocks.
static_assert(mbaff_left_table[3].row[0] == 2 && mbaff_left_table[3].row[1] == 2 && mbaff_left_table[3].row[2] == 3 &&
              mbaff_left_table[3].row[3] == 3);
static_assert(mbaff_left_table[4].row[0] == 0 && mbaff_left_table[4].row[1] == 2 && mbaff_left_table[4].row[2] == 16 &&
              mbaff_left_table[4].row[3] == 18);

}  // namespace

void fill_neighbour_cache(slice_worker& sw, std::int8_t unavailable_count) {
  std::int8_t* c = sw.nc.cell;
  for (int y = 0; y < 4; ++y) {
    c[luma_row(y) - 1] = c[luma_row(y) + 3];
    c[luma_row(y) + 7] = c[luma_row(y) + 11];
    c[mode_row(y) - 1] = c[mode_row(y) + 3];
    c[mode_row(y) + 7] = c[mode_row(y) + 11];
  }
  clear_current_counts(c);
  load_above(c, sw.nc_line_store[sw.mb_column]);
  const bool intra = current_intra(sw);
  if (!sw.mb_left) left_unavailable(c, unavailable_count);
  if (!sw.mb_above) above_unavailable(c, unavailable_count);
  copy_neighbour(sw.mb_neighbour_copies[0], sw.mb_left, intra);
  copy_neighbour(sw.mb_neighbour_copies[1], sw.mb_above, intra);
  fill_motion_neighbours(sw);
}

void fill_neighbour_cache_mbaff(slice_worker& sw, std::int8_t unavailable_count) {
  std::int8_t* c = sw.nc.cell;
  const bool field = (sw.current_mb.mb_flags & MB_FLAG_FIELD) != 0;
  const bool bottom = (sw.mb_address & 1) != 0;
  clear_current_counts(c);
  if (sw.mb_left) {
    const int left_top = (sw.mb_address & ~1) - 2;
    const bool left_field = (sw.mb_left->mb_flags & MB_FLAG_FIELD) != 0;
    // Spare rows of the left pair's two macroblocks are adjacent (the top's
    // address is even).
    const std::int8_t* spare = c + nc_spare_row(left_top);
    const left_offsets& o = mbaff_left_table[4 * field + 2 * bottom + left_field];
    for (int y = 0; y < 4; ++y) {
      c[luma_row(y) - 1] = spare[o.row[y]];
      c[luma_row(y) + 7] = spare[4 + o.row[y]];
      c[mode_row(y) - 1] = spare[8 + o.row[y]];
      c[mode_row(y) + 7] = spare[12 + o.row[y]];
    }
  } else {
    left_unavailable(c, unavailable_count);
  }
  // The second half holds the pair above's bottom macroblock (or, for a field
  // pair, its bottom field); the first its top macroblock, or for a bottom
  // frame macroblock the top macroblock of its own pair.
  const int half = field == bottom ? 1 : 0;
  if (sw.mb_above)
    load_above(c, sw.nc_line_store[2 * sw.mb_column + half]);
  else
    above_unavailable(c, unavailable_count);
  const bool intra = current_intra(sw);
  copy_neighbour(sw.mb_neighbour_copies[0], sw.mb_left, intra);
  copy_neighbour(sw.mb_neighbour_copies[1], sw.mb_above, intra);
  fill_motion_neighbours(sw);
}

void store_mb_motion(slice_worker& sw) {
  mark_modes(sw);
  store_motion_neighbours(sw);
  save_bottom_row(sw.nc.cell, sw.nc_line_store[sw.mb_column]);
}

void store_mb_motion_mbaff(slice_worker& sw) {
  mark_modes(sw);
  store_motion_neighbours(sw);
  std::int8_t* c = sw.nc.cell;
  std::int8_t* spare = c + nc_spare_row(sw.mb_address);
  for (int y = 0; y < 4; ++y) {
    spare[y] = c[luma_row(y) + 3];
    spare[4 + y] = c[luma_row(y) + 11];
    spare[8 + y] = c[mode_row(y) + 3];
    spare[12 + y] = c[mode_row(y) + 11];
  }
  const bool field = (sw.current_mb.mb_flags & MB_FLAG_FIELD) != 0;
  const bool bottom = (sw.mb_address & 1) != 0;
  nc_line_entry* pair = &sw.nc_line_store[2 * sw.mb_column];
  if (!bottom || !field) save_bottom_row(c, pair[0]);
  if (bottom) save_bottom_row(c, pair[1]);
}

void set_pcm_counts(slice_worker& sw) {
  std::int8_t* c = sw.nc.cell;
  for (int y = 0; y < 4; ++y) {
    std::memset(c + luma_row(y), 16, 4);
    std::memset(c + luma_row(y) + 8, 16, 4);
    std::memset(c + mode_row(y) + 8, 16, 4);
  }
}

}  // namespace vl
