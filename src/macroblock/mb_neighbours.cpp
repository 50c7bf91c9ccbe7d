#include "macroblock/mb_routines.h"
#include "macroblock/slice_worker.h"

namespace vl {

void find_neighbour_records(slice_worker& sw) {
  const int w = sw.pic_width_in_mbs;
  const int x = sw.mb_column;
  const macroblock_record* records = sw.pic.records;
  const auto slice = static_cast<std::int16_t>(sw.slice_number);
  auto same_slice = [&](int address) { return mb_slice_number(records[address]) == slice ? &records[address] : nullptr; };
  int row, top, step;  // row of the macroblock or pair, its (top) address, records per row
  if (sw.pic.mbaff_frame) {
    row = sw.mb_row / 2;
    top = sw.mb_address & ~1;
    step = 2;
  } else {
    row = sw.mb_row;
    top = sw.mb_address;
    step = 1;
  }
  const int above = top - step * w;
  sw.mb_left = x > 0 ? same_slice(top - step) : nullptr;
  sw.mb_above = row > 0 ? same_slice(above) : nullptr;
  sw.mb_above_right = row > 0 && x < w - 1 ? same_slice(above + step) : nullptr;
  sw.mb_above_left = row > 0 && x > 0 ? same_slice(above - step) : nullptr;
}

}  // namespace vl
