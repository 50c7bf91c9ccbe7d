/*
 * Derives two per-slice tables from the reference lists: a one-byte identity per reference, and a
 * chroma vector offset for fields of opposite parity. Each builder resets its whole table first,
 * so unusable entries keep the default.
 */
#include <algorithm>
#include <cstring>

#include "slice/slice_ref_tables.h"

namespace vl {
namespace {

int lists_in_use(const slice_ref_view& v) { return std::clamp(v.lists, 0, ref_table_lists); }

// Parity of the macroblocks or picture that list `l` serves: 0 frame, 1 top, 2 bottom.
int list_parity(const slice_ref_view& v, int l) {
  // Lists 2 and 3 serve top field macroblocks, 4 and 5 bottom field ones.
  if (l >= 2) return l < 4 ? 1 : 2;
  return v.current_kind == PICTURE_KIND_FIELD ? v.current_structure : 0;
}

}  // namespace

void build_reference_id_tables(slice_ref_tables& t, const slice_ref_view& v) {
  std::memset(t.reference_id, no_reference_id, sizeof t.reference_id);
  for (int l = 0; l < lists_in_use(v); ++l) {
    const ref_list_view& list = v.list[l];
    // Entry r lands in slot r + 1; slot 0 stays no_reference_id.
    for (int r = 0; r < ref_entries_in_use(list); ++r)
      if (ref_entry_usable(list.entry[r])) t.reference_id[l][1 + r] = static_cast<std::uint8_t>(list.entry[r].identity);
  }
}

void build_chroma_field_offsets(slice_ref_tables& t, const slice_ref_view& v) {
  std::memset(t.chroma_mv_offset, 0, sizeof t.chroma_mv_offset);
  if (v.chroma_array_type != 1) return;
  for (int l = 0; l < lists_in_use(v); ++l) {
    const int current = list_parity(v, l);
    if (current == 0) continue;
    const ref_list_view& list = v.list[l];
    for (int r = 0; r < ref_entries_in_use(list); ++r) {
      if (!ref_entry_usable(list.entry[r])) continue;
      // The low two bits are the structure kind, coded like list_parity: identity 21 is store 5,
      // top field.
      const int ref = list.entry[r].identity & 3;
      if (ref == 0 || ref == current) continue;
      t.chroma_mv_offset[l][r] = static_cast<std::int8_t>(current == 2 ? 2 : -2);
    }
  }
}

}  // namespace vl
