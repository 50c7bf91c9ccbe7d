// The building of the per-slice reference tables (macroblock/motion/reference_tables.h).
//
// The tables are built from a `slice_ref_view`: what the slice saw of its
// reference lists when it was recorded (identities, order counts, long-term
// status), so that the host thread may re-mark the live pictures (memory
// management operations, operation 5) while a worker decodes the slice.
//
// Threading: built by the per-slice set-up on the thread that decodes the
// slice; read only by that thread.
#pragma once

#include <cstdint>

#include "macroblock/motion/reference_tables.h"
#include "slice/slice_record.h"

namespace vl {

// One entry of a reference list as the slice recorded it.
struct ref_entry_view {
  std::int32_t identity;   // -1: the list entry is null (missing reference)
  std::int32_t poc;        // PicOrderCnt of the referenced frame or field
  std::int32_t long_term;  // 1 when the referenced frame (both fields) or field is a long-term reference
};

struct ref_list_view {
  std::int32_t count;  // entries in use, 0 to 32
  ref_entry_view entry[ref_table_entries];
};

struct slice_ref_view {
  std::int32_t lists;              // lists in use: 2, or 6 in MBAFF frames
  std::int32_t current_kind;       // picture_kind of the current picture
  std::int32_t current_structure;  // 0 frame, 1 top field, 2 bottom field
  std::int32_t chroma_array_type;
  // Order counts of the current picture when the slice was recorded: of the
  // current structure (a frame: Min(top, bottom)), of its top and its bottom field.
  std::int32_t current_poc[3];
  ref_list_view list[ref_table_lists];
  // The picture of list 1 entry 0 (B slices): its picture_kind, the order counts
  // of its top and bottom fields; `colocated_present` 0 when the entry is null.
  std::int32_t colocated_present;
  std::int32_t colocated_kind;
  std::int32_t colocated_field_poc[2];
};

// Entries of a list that the tables cover, usable entries, and the structures
// of the slice (3 in MBAFF frames, else 1).
inline int ref_entries_in_use(const ref_list_view& l) {
  return l.count < 0 ? 0 : l.count > ref_table_entries ? ref_table_entries : l.count;
}
inline bool ref_entry_usable(const ref_entry_view& e) { return e.identity >= 0 && e.identity < ref_identity_count; }
inline int ref_structures_in_use(const slice_ref_view& v) {
  if (v.current_kind != PICTURE_KIND_MBAFF) return 1;
  return v.lists >= 6 ? 3 : 1;
}
// currPicOrField's order count for structure s: the current picture (a frame:
// Min(top, bottom)) or field, or for field macroblocks the current frame's field
// of their parity.
inline std::int32_t current_poc_of_structure(const slice_ref_view& v, int s) {
  return v.current_kind == PICTURE_KIND_FIELD || s == 0 ? v.current_poc[0] : v.current_poc[s];
}

// Reference identities of every list of the slice; entries of null list
// entries become 255.
void build_reference_id_tables(slice_ref_tables& t, const slice_ref_view& v);

// Vertical chroma vector offsets: non-zero only for 4:2:0 between fields of
// opposite parity (+2 for a bottom field or bottom-field macroblock referring to
// a top field, -2 for the reverse); 0 for null entries.
void build_chroma_field_offsets(slice_ref_tables& t, const slice_ref_view& v);

// Temporal-direct set-up (B slices with a list-1 entry 0): the co-located case
// and field, `direct_scale` (standard 8.4.1.2.3) and `col_to_list0`. Order
// count differences are taken in 64 bits before clipping.
void setup_direct_tables(slice_ref_tables& t, const slice_ref_view& v);

// Implicit weights (standard 8.4.2.3.1) for every entry pair of every structure;
// pairs with a null entry get 32. Answers the weighting flags: 0 when every
// weight is 32, which is exactly the default average ((32a + 32b + 32) >> 6 =
// (a + b + 1) >> 1), else 4.
[[nodiscard]] std::int32_t compute_implicit_weights(slice_ref_tables& t, const slice_ref_view& v);

// DistScaleFactor of standard 8.4.1.2.3 for order counts of the current
// picture or field, of pic0 and of pic1 (td and tb clipped to -128..127 from
// 64-bit differences); 256 when pic1 and pic0 have equal counts.
std::int32_t dist_scale_factor(std::int32_t current_poc, std::int32_t poc0, std::int32_t poc1);

// The per-slice reference tables from a slice record: the order counts the
// record snapshots when the slice is recorded, the view of its lists that the
// tables are built from, and the one call of the per-slice set-up.
//
// Threading: `snapshot_order_counts` runs on the host thread when the slice is
// recorded; the rest runs on the thread that decodes the slice and reads only
// the record and the co-located picture's kind, which do not change while the
// picture is decoded.

// Records the current structure's order count, those of its picture's two
// fields and those of the fields of list 1 entry 0's picture (after the lists
// and their snapshots are built).
void snapshot_order_counts(slice_record& r);

// The view of the record's lists: identities, order counts and long-term status
// from the snapshots; null entries have identity -1.
void make_slice_ref_view(const slice_record& r, slice_ref_view& v);

// The tables of a P or B slice (nothing for other slice types): reference
// identities and chroma offsets; for B slices with a list 1 entry 0 the direct
// tables; for B slices with weighted_bipred_idc 2 the implicit weights. Answers
// the weighting flags of implicit weights (0 or WEIGHTING_IMPLICIT), else 0.
[[nodiscard]] std::int32_t setup_slice_ref_tables(slice_ref_tables& t, const slice_record& r,
                                                  std::int32_t weighted_bipred_idc);

}  // namespace vl
