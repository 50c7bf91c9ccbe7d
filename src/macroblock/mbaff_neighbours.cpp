#include "macroblock/mb_routines.h"
#include "macroblock/slice_worker.h"

namespace vl {

namespace {

bool field_pair(const macroblock_record* top) { return (top->mb_flags & MB_FLAG_FIELD) != 0; }

// The bottom record of a pair: the record after its top record.
const macroblock_record* bottom_of(const macroblock_record* top) { return top ? top + 1 : nullptr; }

// A field macroblock's neighbour in an upper pair: the same parity when that
// pair is a field pair, else the pair's bottom macroblock.
const macroblock_record* field_upper(const macroblock_record* top, bool bottom) {
  if (!top) return nullptr;
  return field_pair(top) && !bottom ? top : top + 1;
}

}  // namespace

void mbaff_pick_neighbours(slice_worker& sw, const macroblock_record* pair_top) {
  const bool field = (sw.current_mb.mb_flags & MB_FLAG_FIELD) != 0;
  const bool bottom = (sw.mb_address & 1) != 0;
  const macroblock_record* a = sw.mb_left;
  if (!field && !bottom) {
    sw.mb_above = bottom_of(sw.mb_above);
    sw.mb_above_right = bottom_of(sw.mb_above_right);
    sw.mb_above_left = bottom_of(sw.mb_above_left);
  } else if (!field) {
    sw.mb_above_left = a && field_pair(a) ? a + 1 : a;
    sw.mb_left = a && !field_pair(a) ? a + 1 : a;
    sw.mb_above = pair_top;
    sw.mb_above_right = nullptr;
  } else {
    if (bottom && a && field_pair(a)) sw.mb_left = a + 1;
    sw.mb_above = field_upper(sw.mb_above, bottom);
    sw.mb_above_right = field_upper(sw.mb_above_right, bottom);
    sw.mb_above_left = field_upper(sw.mb_above_left, bottom);
  }
}

}  // namespace vl
