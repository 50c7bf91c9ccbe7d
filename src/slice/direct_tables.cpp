#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "slice/slice_ref_tables.h"

namespace vl {
namespace {

// The first entry of list `l` when it is usable, else null.
const ref_entry_view* first_entry(const slice_ref_view& v, int l) {
  const ref_list_view& list = v.list[l];
  return list.count > 0 && ref_entry_usable(list.entry[0]) ? &list.entry[0] : nullptr;
}

std::int32_t clip_diff(std::int64_t d) { return static_cast<std::int32_t>(std::clamp<std::int64_t>(d, -128, 127)); }

void build_scale_factors(slice_ref_tables& t, const slice_ref_view& v) {
  for (int s = 0; s < 3; ++s) {
    std::fill(std::begin(t.direct_scale[s]), std::end(t.direct_scale[s]), 256);
    t.colocated_long_term[s] = 0;
  }
  for (int s = 0; s < ref_structures_in_use(v); ++s) {
    const ref_entry_view* col = first_entry(v, 2 * s + 1);
    t.colocated_long_term[s] = col != nullptr && col->long_term;
    if (col == nullptr) continue;
    const ref_list_view& l0 = v.list[2 * s];
    for (int r = 0; r < ref_entries_in_use(l0); ++r) {
      const ref_entry_view& e = l0.entry[r];
      if (!ref_entry_usable(e) || e.long_term) continue;
      t.direct_scale[s][r] = dist_scale_factor(current_poc_of_structure(v, s), e.poc, col->poc);
    }
  }
}

// MapColToList0 ahead of use: for every identity a co-located block may refer
// to, the lowest list index that refers to that picture in each of the three
// vertical relations. Entries are written from the highest index down so that
// the lowest one stays.
void build_col_map(slice_ref_tables& t, const slice_ref_view& v) {
  std::memset(t.col_to_list0, col_map_none, sizeof t.col_to_list0);
  const bool mbaff = v.current_kind == PICTURE_KIND_MBAFF;
  const bool field = v.current_kind == PICTURE_KIND_FIELD;
  const ref_list_view& l0 = v.list[0];
  for (int i = ref_entries_in_use(l0) - 1; i >= 0; --i) {
    if (!ref_entry_usable(l0.entry[i])) continue;
    const int c = l0.entry[i].identity;
    const int f = c & ~3;
    const auto idx = static_cast<std::uint8_t>(i);
    t.col_to_list0[COL_TARGET_LIST0][COL_SAME_KIND][c] = idx;
    if (field) {
      // Frame-to-field: the field of the co-located reference frame with the
      // current parity.
      if ((c & 3) == v.current_structure) t.col_to_list0[COL_TARGET_LIST0][COL_FRAME_TO_FIELD][f] = idx;
      continue;
    }
    // Field-to-frame: the frame containing the co-located reference field.
    for (int k = 0; k < 3; ++k) t.col_to_list0[COL_TARGET_LIST0][COL_FIELD_TO_FRAME][f + k] = idx;
    if (!mbaff || i >= ref_table_entries / 2) continue;
    // Field lists of MBAFF frames: entry i's top and bottom fields at 2i and
    // 2i + 1 (top-field list) or 2i + 1 and 2i (bottom-field list).
    const auto even = static_cast<std::uint8_t>(2 * i), odd = static_cast<std::uint8_t>(2 * i + 1);
    t.col_to_list0[COL_TARGET_TOP][COL_SAME_KIND][f + 1] = even;
    t.col_to_list0[COL_TARGET_TOP][COL_SAME_KIND][f + 2] = odd;
    t.col_to_list0[COL_TARGET_BOTTOM][COL_SAME_KIND][f + 2] = even;
    t.col_to_list0[COL_TARGET_BOTTOM][COL_SAME_KIND][f + 1] = odd;
    t.col_to_list0[COL_TARGET_TOP][COL_FRAME_TO_FIELD][f] = even;
    t.col_to_list0[COL_TARGET_BOTTOM][COL_FRAME_TO_FIELD][f] = even;
  }
}

}  // namespace

std::int32_t dist_scale_factor(std::int32_t current_poc, std::int32_t poc0, std::int32_t poc1) {
  const std::int64_t diff = std::int64_t{poc1} - poc0;
  if (diff == 0) return 256;
  const std::int32_t td = clip_diff(diff);
  const std::int32_t tb = clip_diff(std::int64_t{current_poc} - poc0);
  const std::int32_t tx = (16384 + std::abs(td / 2)) / td;
  return std::clamp((tb * tx + 32) >> 6, -1024, 1023);
}

void setup_direct_tables(slice_ref_tables& t, const slice_ref_view& v) {
  t.colocated_case = 3 * v.current_kind + v.colocated_kind;
  const std::int64_t cur = v.current_poc[0];
  t.colocated_bottom =
      std::llabs(cur - v.colocated_field_poc[1]) <= std::llabs(cur - v.colocated_field_poc[0]) ? 1 : 0;
  build_scale_factors(t, v);
  build_col_map(t, v);
}

}  // namespace vl
