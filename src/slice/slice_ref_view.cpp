/*
 * Links a recorded slice to the table builders. Order counts are copied into the record once its
 * lists stand; setup_slice_ref_tables later builds a view on its stack from that record and hands
 * it to each builder the slice type calls for. Marking and order counts come from the record's
 * copies, while the picture kinds, the lists' null tests and the chroma format are read through
 * its pointers.
 */
#include "slice/slice_ref_view.h"

#include "slice/picture_object.h"

namespace vl {
namespace {

// The field test comes first, so a picture with both flags set counts as a field picture.
std::int32_t kind_of(const picture_object& p) {
  return p.field_picture ? PICTURE_KIND_FIELD : p.mbaff ? PICTURE_KIND_MBAFF : PICTURE_KIND_FRAME;
}

// A frame is long-term when both its fields are, a field when its own bit is set.
std::int32_t long_term_of(const ref_snapshot& s) {
  switch (s.identity & 3) {
    case STRUCTURE_TOP: return (s.flags & PIC_FLAG_TOP_LONG) != 0;
    case STRUCTURE_BOTTOM: return (s.flags & PIC_FLAG_BOTTOM_LONG) != 0;
    default: return (s.flags & pic_flag_long_bits) == pic_flag_long_bits;
  }
}

}  // namespace

void snapshot_order_counts(slice_record& r) {
  const picture_structure& st = *r.structure;
  const picture_object& p = *st.picture;
  r.current_poc[0] = st.poc;
  r.current_poc[1] = p.structure[STRUCTURE_TOP].poc;
  r.current_poc[2] = p.structure[STRUCTURE_BOTTOM].poc;
  const picture_structure* col = r.ref_count[1] > 0 ? r.ref_list[1][0] : nullptr;
  // The zeros only fill the slots when there is no entry; colocated_present tells that case from
  // real counts of 0.
  r.colocated_field_poc[0] = col ? col->picture->structure[STRUCTURE_TOP].poc : 0;
  r.colocated_field_poc[1] = col ? col->picture->structure[STRUCTURE_BOTTOM].poc : 0;
}

void make_slice_ref_view(const slice_record& r, slice_ref_view& v) {
  const picture_structure& st = *r.structure;
  const picture_object& p = *st.picture;
  v.lists = p.mbaff && !st.field ? ref_list_count : 2;
  v.current_kind = st.field ? PICTURE_KIND_FIELD : kind_of(p);
  v.current_structure = st.field ? (st.bottom ? STRUCTURE_BOTTOM : STRUCTURE_TOP) : STRUCTURE_FRAME;
  v.chroma_array_type = sps_chroma_array_type(p.sps);
  for (int k = 0; k < 3; ++k) v.current_poc[k] = r.current_poc[k];
  for (int l = 0; l < ref_list_count; ++l) {
    ref_list_view& list = v.list[l];
    // Only an MBAFF frame fills the field lists; otherwise their count is forced to 0, whatever
    // the record holds.
    list.count = l < v.lists ? r.ref_count[l] : 0;
    const int n = ref_entries_in_use(list);
    for (int k = 0; k < n; ++k) {
      const ref_snapshot& s = r.snapshot[l][k];
      // Identity -1 makes ref_entry_usable fail, so a null entry keeps its index and the later
      // ones do not shift.
      list.entry[k] = r.ref_list[l][k] ? ref_entry_view{s.identity, s.poc, long_term_of(s)} : ref_entry_view{-1, 0, 0};
    }
  }
  const picture_structure* col = r.ref_count[1] > 0 ? r.ref_list[1][0] : nullptr;
  v.colocated_present = col != nullptr;
  v.colocated_kind = col ? kind_of(*col->picture) : PICTURE_KIND_FRAME;
  v.colocated_field_poc[0] = r.colocated_field_poc[0];
  v.colocated_field_poc[1] = r.colocated_field_poc[1];
}

std::int32_t setup_slice_ref_tables(slice_ref_tables& t, const slice_record& r, std::int32_t weighted_bipred_idc) {
  const int type = r.header.slice_type % 5;
  if (type != SLICE_P && type != SLICE_B) return 0;
  slice_ref_view v;
  make_slice_ref_view(r, v);
  build_reference_id_tables(t, v);
  build_chroma_field_offsets(t, v);
  if (type != SLICE_B) return 0;
  // The direct tables need entry 0 of list 1, whereas implicit weights are computed even when it
  // is null.
  if (v.colocated_present) setup_direct_tables(t, v);
  return weighted_bipred_idc == 2 ? compute_implicit_weights(t, v) : 0;
}

}  // namespace vl
