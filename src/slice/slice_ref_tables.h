// Per-slice reference tables that let the macroblock layer work by look-up:
// reference identities and vertical chroma vector offsets per list entry (P and
// B slices), DistScaleFactor per list-0 entry and the map from a co-located
// reference to list 0 (direct prediction, B slices), and the implicit
// bi-prediction weights (B slices with weighted_bipred_idc 2).
//
// The tables are built from a `slice_ref_view`: what the slice saw of its
// reference lists when it was recorded (identities, order counts, long-term
// status), so that the host thread may re-mark the live pictures (memory
// management operations, operation 5) while a worker decodes the slice.
//
// "Structure" s is 0 for a frame or field picture and for frame macroblocks,
// 1 for top-field and 2 for bottom-field macroblocks of an MBAFF frame; list X
// of structure s is list 2s + X. A reference identity is its picture
// structure's store index x 4 + 0 (frame), 1 (top field) or 2 (bottom field).
//
// Threading: built by the per-slice set-up on the thread that decodes the
// slice; read only by that thread.
#pragma once

#include <cstdint>

namespace vl {

inline constexpr int ref_table_lists = 6;
inline constexpr int ref_table_entries = 32;
inline constexpr int ref_identity_count = 132;  // identities are below 132
inline constexpr std::uint8_t no_reference_id = 255;
inline constexpr std::uint8_t col_map_none = 255;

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

// Kinds of pictures for the co-located case: 0 frame, 1 field picture, 2 MBAFF frame.
enum picture_kind : std::int32_t { PICTURE_KIND_FRAME = 0, PICTURE_KIND_FIELD = 1, PICTURE_KIND_MBAFF = 2 };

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

// Target lists of the co-located map: list 0, the top-field list 0 (list 2),
// the bottom-field list 0 (list 4).
enum col_map_target : int { COL_TARGET_LIST0 = 0, COL_TARGET_TOP = 1, COL_TARGET_BOTTOM = 2 };
// Vertical relation of the co-located motion to the current macroblock.
enum col_map_kind : int { COL_SAME_KIND = 0, COL_FRAME_TO_FIELD = 1, COL_FIELD_TO_FRAME = 2 };

struct slice_ref_tables {
  // Entry 0 = 255 (reference index -1), entry 1 + r = identity of list entry r.
  std::uint8_t reference_id[ref_table_lists][1 + ref_table_entries];
  // Vertical chroma vector offset of list entry r in quarter samples (ITU-T H.264 Table 8-9).
  std::int8_t chroma_mv_offset[ref_table_lists][ref_table_entries];
  // DistScaleFactor of list-0 entry r of structure s against list-1 entry 0;
  // 256 where the motion passes unscaled (long-term or equal order counts).
  std::int32_t direct_scale[3][ref_table_entries];
  // Lowest index of the target list that refers to the co-located reference of
  // a given identity (the frame containing it, or its field of the current
  // parity, by kind); col_map_none when no entry does.
  std::uint8_t col_to_list0[3][3][ref_identity_count];
  // w0 per (structure, list-0 index, list-1 index); w1 = 64 - w0.
  std::int16_t implicit_weight[3][ref_table_entries][ref_table_entries];
  // 3 x current picture_kind + co-located picture_kind.
  std::int32_t colocated_case;
  // 1 when a frame macroblock uses the bottom field of a co-located field pair
  // (nearer in order count, the bottom field on a tie), else 0.
  std::int32_t colocated_bottom;
  // List-1 entry 0 of structure s is a long-term reference (spatial direct's colZeroFlag).
  std::int32_t colocated_long_term[3];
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

}  // namespace vl
