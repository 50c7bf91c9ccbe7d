// Motion fills and stores driven from the slice_worker.
#include "macroblock/motion_neighbours.h"

#include "syntax/parameter_sets.h"
#include "syntax/slice_header.h"
#include "macroblock/motion_fill.h"
#include "macroblock/slice_worker.h"

namespace vl {

static_assert(motion_line_columns == max_mb_columns);

namespace {

bool field_of(const macroblock_record* r) { return r && (r->mb_flags & MB_FLAG_FIELD); }

const mb_motion_record* picture_motion(const slice_worker& sw, int list, const macroblock_record* r) {
  if (!r || !sw.inter.motion_store[list] || r->mb_address >= sw.pic_size_in_mbs) return nullptr;
  return sw.inter.motion_store[list] + r->mb_address;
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
  a.address = sw.mb_address;
  a.field = (flags & MB_FLAG_FIELD) != 0;
  a.n = {sw.mb_left != nullptr,     sw.mb_above != nullptr,    sw.mb_above_right != nullptr,
         sw.mb_above_left != nullptr, field_of(sw.mb_left),    field_of(sw.mb_above),
         field_of(sw.mb_above_right), field_of(sw.mb_above_left)};
  if (sw.pic.mbaff_frame) {
    fill_motion_cache_mbaff(sw.motion, a);
    return;
  }
  fill_motion_cache(sw.motion, a);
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
  for (int l = 0; l < 2; ++l)
    a.out[l] = sw.inter.motion_store[l] && sw.mb_address < sw.pic_size_in_mbs ? sw.inter.motion_store[l] + sw.mb_address
                                                                               : nullptr;
  if (sw.pic.mbaff_frame)
    store_motion_mbaff(sw.motion, a);
  else
    store_motion(sw.motion, a);
}

}  // namespace vl
