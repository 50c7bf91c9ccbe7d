// The order of field interpolation, shared by the planar 4:2:0 drivers (one
// plane at a time) and the 4:2:2 single-plane drivers (all planes at once).
//
// The kept field (the even rows with field select 0; with 1 the odd rows and
// row 0 as well) keeps its rows: `keep(r)`. Every other row r is rebuilt by
// (-1, 5, 5, -1) / 8 from four rows of the kept field: `rebuild(r, taps)`;
// the first rebuilt row from the first two kept rows, each twice. After each
// later rebuilt row the taps move down one kept row, their last row only
// while the pass is more than `stop.top` (field select 0) or `stop.bottom`
// (field select 1) passes before the end of the walk. After the start the
// rows are handed out pair by pair, the kept row of each pair first, up to the
// last pair below `rows`; the callbacks refuse the rows their layout does not
// write and map each tap to a row that exists.
#pragma once

#include <cstdint>

namespace vl::detail {

struct cc_tap_stop {
  std::int32_t top;
  std::int32_t bottom;
};

template <typename Keep, typename Rebuild>
[[gnu::always_inline]] inline void cc_field_interp_walk(std::int32_t rows, std::uint32_t field_select, cc_tap_stop stop,
                                                        Keep&& keep, Rebuild&& rebuild) {
  std::int32_t taps[4];
  std::int32_t passes, last_advance, first_rebuilt, kept_offset;
  if (field_select == 0) {
    keep(0);
    rebuild(1, {0, 0, 2, 2});
    passes = (rows - 2) >> 1, last_advance = passes - stop.top, first_rebuilt = 3, kept_offset = -1;
    taps[0] = 0, taps[1] = 2, taps[2] = 4, taps[3] = 6;
  } else {
    keep(0);
    keep(1);
    rebuild(2, {1, 1, 3, 3});
    keep(3);
    passes = (rows - 4) >> 1, last_advance = passes - stop.bottom, first_rebuilt = 4, kept_offset = 1;
    taps[0] = 1, taps[1] = 3, taps[2] = 5, taps[3] = 7;
  }
  for (std::int32_t i = 0; i < passes; ++i) {
    const std::int32_t r = first_rebuilt + 2 * i;
    keep(r + kept_offset);
    rebuild(r, taps);
    const std::int32_t last = taps[3];
    taps[0] = taps[1], taps[1] = taps[2], taps[2] = last, taps[3] = i < last_advance ? last + 2 : last;
  }
}

}  // namespace vl::detail
