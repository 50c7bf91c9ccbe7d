/*
 * Fills a byte map with the slice group of each macroblock address of a picture.
 * build_slice_group_map checks the sizes, wraps the caller's buffer in a map_frame and passes it
 * to the generator for slice_group_map_type, which writes one byte per map unit. Types 3 to 5 go
 * through changing_map, which turns slice_group_change_cycle into a unit count for group 0. Where
 * a map unit covers two macroblocks, the same buffer is expanded in place afterwards, so the
 * generator has to succeed first.
 */
#include "syntax/slice_group_map.h"

#include <algorithm>
#include <cstring>

#include "syntax/parameter_sets.h"

namespace vl {
namespace {

// View of the caller's buffer in map units, before expansion. size is width x height and at most
// the macroblock count checked against capacity, so indices below size stay inside the buffer.
struct map_frame {
  std::uint8_t* unit;  // mapUnitToSliceGroupMap
  std::int64_t width;
  std::int64_t height;  // PicHeightInMapUnits
  std::int64_t size;    // PicSizeInMapUnits
};

bool interleaved(const pic_parameter_set& pps, const map_frame& m) {
  const int groups = pps.num_slice_groups_minus1 + 1;
  for (int g = 0; g < groups; ++g)
    if (pps.run_length_minus1[g] >= m.size) return false;
  // Runs of groups 0, 1, ... follow each other and restart at group 0 until the map is full. With
  // run_length_minus1 {2, 1} and 7 units the result is 0 0 0 1 1 0 0, the last run being cut to
  // fit.
  std::int64_t i = 0;
  while (i < m.size) {
    for (int g = 0; g < groups && i < m.size; ++g) {
      const std::int64_t run = std::min<std::int64_t>(std::int64_t{pps.run_length_minus1[g]} + 1, m.size - i);
      std::memset(m.unit + i, g, static_cast<std::size_t>(run));
      i += run;
    }
  }
  return true;
}

void dispersed(const pic_parameter_set& pps, const map_frame& m) {
  const std::int64_t groups = pps.num_slice_groups_minus1 + 1;
  for (std::int64_t y = 0; y < m.height; ++y) {
    // The halving comes after the multiplication, so odd group counts round down per row: 3 groups
    // give shifts 0, 1, 3, 4 and rows starting at group 0, 1, 0, 1.
    const std::int64_t shift = y * groups / 2;
    for (std::int64_t x = 0; x < m.width; ++x) m.unit[y * m.width + x] = static_cast<std::uint8_t>((x + shift) % groups);
  }
}

bool foreground(const pic_parameter_set& pps, const map_frame& m) {
  const int last = pps.num_slice_groups_minus1;
  for (int g = 0; g < last; ++g)
    if (pps.top_left[g] >= m.size || pps.bottom_right[g] >= m.size) return false;
  std::memset(m.unit, last, static_cast<std::size_t>(m.size));
  // Descending order makes the lowest group win where rectangles overlap; units outside them keep
  // the last group set above.
  for (int g = last - 1; g >= 0; --g) {
    // Corners are raster addresses. At width 10, corners 12 and 34 cover rows 1 to 3 and columns 2
    // to 4.
    const std::int64_t y0 = pps.top_left[g] / m.width, x0 = pps.top_left[g] % m.width;
    const std::int64_t y1 = pps.bottom_right[g] / m.width, x1 = pps.bottom_right[g] % m.width;
    if (y1 < y0 || x1 < x0) continue;
    for (std::int64_t y = y0; y <= y1; ++y) std::memset(m.unit + y * m.width + x0, g, static_cast<std::size_t>(x1 - x0 + 1));
  }
  return true;
}

// The spiral of 8.2.2.4 from the centre. It visits every unit within
// 2 (W + H) steps per lap and at most max(W, H) laps; the step bound only
// guards against a walk that stops finding vacant units.
bool box_out(const map_frame& m, std::int64_t units_in_group0, int direction) {
  std::memset(m.unit, 1, static_cast<std::size_t>(m.size));
  std::int64_t x = (m.width - direction) / 2, y = (m.height - direction) / 2;
  // The four bounds enclose the box walked so far. Reaching one moves it out by a unit and turns
  // the walk: left, up, right, down for direction 0, the reverse sense for 1. A 4 x 4 map with
  // direction 0 starts (2,2), (1,2), (1,1), (2,1), (3,1).
  std::int64_t left = x, top = y, right = x, bottom = y;
  int xdir = direction - 1, ydir = direction;
  const std::int64_t max_steps = 4 * (m.width + m.height + 2) * (std::max(m.width, m.height) + 2);
  std::int64_t steps = 0;
  for (std::int64_t k = 0; k < units_in_group0;) {
    if (++steps > max_steps) return false;
    std::uint8_t& u = m.unit[y * m.width + x];
    // At a picture edge the clamped bounds lead the walk over units already taken; k counts new
    // ones, so group 0 gets its exact size.
    if (u == 1) {
      u = 0;
      ++k;
    }
    if (xdir == -1 && x == left) {
      left = std::max<std::int64_t>(left - 1, 0);
      x = left;
      xdir = 0;
      ydir = 2 * direction - 1;
    } else if (xdir == 1 && x == right) {
      right = std::min(right + 1, m.width - 1);
      x = right;
      xdir = 0;
      ydir = 1 - 2 * direction;
    } else if (ydir == -1 && y == top) {
      top = std::max<std::int64_t>(top - 1, 0);
      y = top;
      xdir = 1 - 2 * direction;
      ydir = 0;
    } else if (ydir == 1 && y == bottom) {
      bottom = std::min(bottom + 1, m.height - 1);
      y = bottom;
      xdir = 2 * direction - 1;
      ydir = 0;
    } else {
      x += xdir;
      y += ydir;
    }
  }
  return true;
}

void raster(const map_frame& m, std::int64_t upper_left, int direction) {
  std::memset(m.unit, direction, static_cast<std::size_t>(upper_left));
  std::memset(m.unit + upper_left, 1 - direction, static_cast<std::size_t>(m.size - upper_left));
}

void wipe(const map_frame& m, std::int64_t upper_left, int direction) {
  // k numbers the units down the columns, left to right, unlike the row order of the map itself.
  std::int64_t k = 0;
  for (std::int64_t x = 0; x < m.width; ++x)
    for (std::int64_t y = 0; y < m.height; ++y, ++k)
      m.unit[y * m.width + x] = static_cast<std::uint8_t>(k < upper_left ? direction : 1 - direction);
}

bool explicit_map(const pic_parameter_set& pps, const map_frame& m) {
  if (pps.slice_group_id == nullptr || m.size > slice_group_map_capacity ||
      std::int64_t{pps.pic_size_in_map_units_minus1} + 1 != m.size)
    return false;
  for (std::int64_t i = 0; i < m.size; ++i) {
    if (pps.slice_group_id[i] > pps.num_slice_groups_minus1) return false;
    m.unit[i] = pps.slice_group_id[i];
  }
  return true;
}

bool changing_map(const pic_parameter_set& pps, const map_frame& m, std::uint32_t change_cycle) {
  if (pps.num_slice_groups_minus1 != 1 || pps.slice_group_change_rate_minus1 >= m.size) return false;
  const int direction = pps.slice_group_change_direction_flag ? 1 : 0;
  const std::int64_t rate = std::int64_t{pps.slice_group_change_rate_minus1} + 1;
  // With 99 units, rate 10 and cycle 3, group 0 gets 30 units. For direction 1 the upper-left part
  // is then the other 69 units and holds group 1, so group 0 keeps its 30 at the end.
  const std::int64_t in_group0 = std::min<std::int64_t>(std::int64_t{change_cycle} * rate, m.size);
  const std::int64_t upper_left = direction ? m.size - in_group0 : in_group0;
  switch (pps.slice_group_map_type) {
    case SLICE_GROUP_BOX_OUT: return box_out(m, in_group0, direction);
    case SLICE_GROUP_RASTER_SCAN: raster(m, upper_left, direction); return true;
    default: wipe(m, upper_left, direction); return true;
  }
}

}  // namespace

std::int64_t slice_group_map_size(const slice_group_geometry& g) {
  const std::int64_t units = std::int64_t{g.width_mbs} * g.height_map_units;
  const bool pairs = !g.frame_mbs_only && !g.field_pic;
  return pairs ? 2 * units : units;
}

bool build_slice_group_map(const pic_parameter_set& pps, const slice_group_geometry& g,
                          std::uint32_t slice_group_change_cycle, std::uint8_t* map, std::int64_t capacity) {
  if (g.width_mbs <= 0 || g.height_map_units <= 0 || map == nullptr) return false;
  if (pps.num_slice_groups_minus1 < 0 || pps.num_slice_groups_minus1 >= max_slice_groups) return false;
  const std::int64_t mbs = slice_group_map_size(g);
  // Tested against macroblocks rather than map units, because the expansion below can double the
  // bytes written.
  if (mbs > capacity) return false;
  const map_frame m{map, g.width_mbs, g.height_map_units, std::int64_t{g.width_mbs} * g.height_map_units};
  // A single group needs no map type, so slice_group_map_type is not examined here.
  if (pps.num_slice_groups_minus1 == 0) {
    std::memset(map, 0, static_cast<std::size_t>(mbs));
    return true;
  }
  bool ok = true;
  switch (pps.slice_group_map_type) {
    case SLICE_GROUP_INTERLEAVED: ok = interleaved(pps, m); break;
    case SLICE_GROUP_DISPERSED: dispersed(pps, m); break;
    case SLICE_GROUP_FOREGROUND: ok = foreground(pps, m); break;
    case SLICE_GROUP_BOX_OUT:
    case SLICE_GROUP_RASTER_SCAN:
    case SLICE_GROUP_WIPE: ok = changing_map(pps, m, slice_group_change_cycle); break;
    case SLICE_GROUP_EXPLICIT: ok = explicit_map(pps, m); break;
    default: return false;
  }
  if (!ok) return false;
  if (mbs == m.size) return true;
  // 8.2.2.8, expanded in place from the end: every macroblock's map unit lies at
  // or before its own address, and each unit is read before it is overwritten.
  if (g.mbaff) {
    // Both macroblocks of a pair take the pair's unit: addresses 6 and 7 read unit 3.
    for (std::int64_t i = mbs - 1; i >= 0; --i) map[i] = map[i / 2];
  } else {
    const std::int64_t w = g.width_mbs;
    // Two macroblock rows share one row of units. At width 4, address 13 (row 3, column 1) reads
    // unit 13 / 8 * 4 + 1 = 5.
    for (std::int64_t i = mbs - 1; i >= 0; --i) map[i] = map[i / (2 * w) * w + i % w];
  }
  return true;
}

}  // namespace vl
