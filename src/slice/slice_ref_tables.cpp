/*
 * Turns what a slice recorded about its reference lists into the lookup tables its decoding uses.
 * The order counts are copied into the record first; later setup_slice_ref_tables condenses the
 * record into a slice_ref_view, and the builders read nothing but that view. Each builder first
 * fills its whole table with a neutral value and then writes the usable entries, so null entries
 * and results of an earlier slice never show through. Lists come in pairs: structure s of the
 * slice uses lists 2s and 2s + 1, where s is 0 for the slice itself and 1 or 2 for top-field and
 * bottom-field macroblocks of MBAFF frames.
 */
#include "slice/slice_ref_tables.h"

#include <algorithm>
#include <cstring>
#include <cstdlib>
#include <iterator>

#include "slice/picture_object.h"
#include "syntax/parameter_sets.h"

namespace vl {

namespace {

int lists_in_use(const slice_ref_view& v) { return std::clamp(v.lists, 0, ref_table_lists); }

// Parity (structure_kind) of the macroblocks or picture that list `l` serves.
int list_parity(const slice_ref_view& v, int l) {
  // Field lists exist for MBAFF frames only, so their number alone gives the parity, whatever the
  // current structure is.
  if (l >= REF_MAP_TOP_FIELD) return l < REF_MAP_BOTTOM_FIELD ? STRUCTURE_TOP : STRUCTURE_BOTTOM;
  return v.current_kind == PICTURE_KIND_FIELD ? v.current_structure : STRUCTURE_FRAME;
}

}  // namespace

void build_reference_id_tables(slice_ref_tables& t, const slice_ref_view& v) {
  // Slot 0 of a row is not written again: list index r sits at 1 + r, so an index of -1 would read
  // as no reference.
  std::memset(t.reference_id, no_reference_id, sizeof t.reference_id);
  for (int l = 0; l < lists_in_use(v); ++l) {
    const ref_list_view& list = v.list[l];
    for (int r = 0; r < ref_entries_in_use(list); ++r)
      if (ref_entry_usable(list.entry[r])) t.reference_id[l][1 + r] = static_cast<std::uint8_t>(list.entry[r].identity);
  }
}

void build_chroma_field_offsets(slice_ref_tables& t, const slice_ref_view& v) {
  std::memset(t.chroma_mv_offset, 0, sizeof t.chroma_mv_offset);
  if (v.chroma_array_type != CHROMA_420) return;
  for (int l = 0; l < lists_in_use(v); ++l) {
    const int current = list_parity(v, l);
    // In an MBAFF frame this skips lists 0 and 1, which serve frame macroblocks, and leaves the
    // four field lists to be filled.
    if (current == STRUCTURE_FRAME) continue;
    const ref_list_view& list = v.list[l];
    for (int r = 0; r < ref_entries_in_use(list); ++r) {
      if (!ref_entry_usable(list.entry[r])) continue;
      const int ref = list.entry[r].identity & 3;
      if (ref == STRUCTURE_FRAME || ref == current) continue;
      t.chroma_mv_offset[l][r] = static_cast<std::int8_t>(current == STRUCTURE_BOTTOM ? 2 : -2);
    }
  }
}

namespace {

// The first entry of list `l` when it is usable, else null.
const ref_entry_view* first_entry(const slice_ref_view& v, int l) {
  // The count is tested first because entries past it need not have been written.
  const ref_list_view& list = v.list[l];
  return list.count > 0 && ref_entry_usable(list.entry[0]) ? &list.entry[0] : nullptr;
}

std::int32_t clip_diff(std::int64_t d) { return static_cast<std::int32_t>(std::clamp<std::int64_t>(d, -128, 127)); }

// The factor 256 stands for a scale of one. It stays for null and long-term list 0 entries, and
// for the whole structure when its list 1 has no usable entry 0, so a vector is then taken over
// unscaled.
void build_scale_factors(slice_ref_tables& t, const slice_ref_view& v) {
  for (int s = 0; s < 3; ++s) {
    std::fill(std::begin(t.direct_scale[s]), std::end(t.direct_scale[s]), 256);
    t.colocated_long_term[s] = 0;
  }
  for (int s = 0; s < ref_structures_in_use(v); ++s) {
    const ref_entry_view* col = first_entry(v, 2 * s + 1);
    // The status is taken per structure, because a field entry answers for its own field while a
    // frame entry needs both fields to be long-term.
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
    // The identity's low two bits give the structure (0 frame, 1 top, 2 bottom); f is the same
    // picture with those bits cleared, hence its frame identity.
    t.col_to_list0[COL_TARGET_LIST0][COL_SAME_KIND][c] = idx;
    if (field) {
      // Frame-to-field: the field of the co-located reference frame with the
      // current parity.
      if ((c & 3) == v.current_structure) t.col_to_list0[COL_TARGET_LIST0][COL_FRAME_TO_FIELD][f] = idx;
      continue;
    }
    // Field-to-frame: the frame containing the co-located reference field.
    for (int k = 0; k < 3; ++k) t.col_to_list0[COL_TARGET_LIST0][COL_FIELD_TO_FRAME][f + k] = idx;
    // Splitting entry i gives field indices up to 2i + 1, which must stay below ref_table_entries.
    if (!mbaff || i >= ref_table_entries / 2) continue;
    // Field lists of MBAFF frames: entry i's top and bottom fields at 2i and
    // 2i + 1 (top-field list) or 2i + 1 and 2i (bottom-field list).
    const auto even = static_cast<std::uint8_t>(2 * i), odd = static_cast<std::uint8_t>(2 * i + 1);
    // For frame entry 3, the top-field list finds the top field at 6 and the bottom field at 7;
    // the bottom-field list finds them at 7 and 6. The field of the macroblock's own parity is
    // thus at the even index, which is why both frame-to-field entries below use it.
    t.col_to_list0[COL_TARGET_TOP][COL_SAME_KIND][f + 1] = even;
    t.col_to_list0[COL_TARGET_TOP][COL_SAME_KIND][f + 2] = odd;
    t.col_to_list0[COL_TARGET_BOTTOM][COL_SAME_KIND][f + 2] = even;
    t.col_to_list0[COL_TARGET_BOTTOM][COL_SAME_KIND][f + 1] = odd;
    t.col_to_list0[COL_TARGET_TOP][COL_FRAME_TO_FIELD][f] = even;
    t.col_to_list0[COL_TARGET_BOTTOM][COL_FRAME_TO_FIELD][f] = even;
  }
}

}  // namespace

// Example: counts 2, 0 and 8 give td 8, tb 2, tx 16388 / 8 = 2048, and (2 * 2048 + 32) >> 6 = 64,
// a quarter of 256, as the current picture lies a quarter of the way.
std::int32_t dist_scale_factor(std::int32_t current_poc, std::int32_t poc0, std::int32_t poc1) {
  const std::int64_t diff = std::int64_t{poc1} - poc0;
  if (diff == 0) return 256;
  // Clipping cannot turn a non-zero difference into 0, so the division by td stays defined.
  const std::int32_t td = clip_diff(diff);
  const std::int32_t tb = clip_diff(std::int64_t{current_poc} - poc0);
  const std::int32_t tx = (16384 + std::abs(td / 2)) / td;
  return std::clamp((tb * tx + 32) >> 6, -1024, 1023);
}

void setup_direct_tables(slice_ref_tables& t, const slice_ref_view& v) {
  // Packs both kinds into one number, the current kind being the multiple of 3.
  t.colocated_case = 3 * v.current_kind + v.colocated_kind;
  const std::int64_t cur = v.current_poc[0];
  // Picks the field nearer in order count, the bottom one on a tie. With current count 10 and
  // fields at 8 and 9, the distances are 2 and 1, so the answer is 1.
  t.colocated_bottom =
      std::llabs(cur - v.colocated_field_poc[1]) <= std::llabs(cur - v.colocated_field_poc[0]) ? 1 : 0;
  build_scale_factors(t, v);
  build_col_map(t, v);
}

namespace {

// w0 of standard 8.4.2.3.1 for one pair of references.
std::int16_t implicit_w0(std::int32_t current_poc, const ref_entry_view& e0, const ref_entry_view& e1) {
  // Equal counts must be caught here: their factor of 256 would give 64 - 64 = 0 below instead of
  // the even weight.
  if (e0.poc == e1.poc || e0.long_term || e1.long_term) return 32;
  // Counts 2, 0 and 8 give factor 64, quarter 16 and w0 48, so the nearer list 0 reference weighs
  // more. Quarters outside -64..128 fall back to 32.
  const std::int32_t quarter = dist_scale_factor(current_poc, e0.poc, e1.poc) >> 2;
  return static_cast<std::int16_t>(quarter < -64 || quarter > 128 ? 32 : 64 - quarter);
}

}  // namespace

std::int32_t compute_implicit_weights(slice_ref_tables& t, const slice_ref_view& v) {
  std::fill(&t.implicit_weight[0][0][0], &t.implicit_weight[0][0][0] + 3 * ref_table_entries * ref_table_entries,
            std::int16_t{32});
  const int structures = ref_structures_in_use(v);
  bool all_average = true;
  for (int s = 0; s < structures; ++s) {
    const std::int32_t cur = current_poc_of_structure(v, s);
    const ref_list_view& l0 = v.list[2 * s];
    const ref_list_view& l1 = v.list[2 * s + 1];
    for (int i = 0; i < ref_entries_in_use(l0); ++i) {
      if (!ref_entry_usable(l0.entry[i])) continue;
      for (int j = 0; j < ref_entries_in_use(l1); ++j) {
        if (!ref_entry_usable(l1.entry[j])) continue;
        const std::int16_t w0 = implicit_w0(cur, l0.entry[i], l1.entry[j]);
        t.implicit_weight[s][i][j] = w0;
        all_average = all_average && w0 == 32;
      }
    }
  }
  // Pairs that were skipped do not count, so a slice with an empty list also answers 0.
  return all_average ? 0 : WEIGHTING_IMPLICIT;
}

namespace {

// A frame is long-term when both its fields are, a field when its own bit is set.
std::int32_t long_term_of(const ref_snapshot& s) {
  // Reads the flags held in the snapshot, so re-marking the live picture later does not change the
  // answer.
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
  // Indices 1 and 2 match the structure numbers by which current_poc_of_structure looks the counts
  // up.
  r.current_poc[0] = st.poc;
  r.current_poc[1] = p.structure[STRUCTURE_TOP].poc;
  r.current_poc[2] = p.structure[STRUCTURE_BOTTOM].poc;
  const picture_structure* col = r.ref_count[1] > 0 ? r.ref_list[1][0] : nullptr;
  r.colocated_field_poc[0] = col ? col->picture->structure[STRUCTURE_TOP].poc : 0;
  r.colocated_field_poc[1] = col ? col->picture->structure[STRUCTURE_BOTTOM].poc : 0;
}

void make_slice_ref_view(const slice_record& r, slice_ref_view& v) {
  const picture_structure& st = *r.structure;
  const picture_object& p = *st.picture;
  v.lists = p.mbaff && !st.field ? ref_list_count : 2;
  v.current_kind = st.field ? PICTURE_KIND_FIELD : picture_kind_of(p);
  v.current_structure = st.field ? (st.bottom ? STRUCTURE_BOTTOM : STRUCTURE_TOP) : STRUCTURE_FRAME;
  v.chroma_array_type = sps_chroma_array_type(p.sps);
  for (int k = 0; k < 3; ++k) v.current_poc[k] = r.current_poc[k];
  for (int l = 0; l < ref_list_count; ++l) {
    ref_list_view& list = v.list[l];
    // Lists beyond v.lists get count 0. The caller's view starts uninitialised, so entries past
    // the count must not be read.
    list.count = l < v.lists ? r.ref_count[l] : 0;
    const int n = ref_entries_in_use(list);
    for (int k = 0; k < n; ++k) {
      const ref_snapshot& s = r.snapshot[l][k];
      list.entry[k] = r.ref_list[l][k] ? ref_entry_view{s.identity, s.poc, long_term_of(s)} : ref_entry_view{-1, 0, 0};
    }
  }
  const picture_structure* col = r.ref_count[1] > 0 ? r.ref_list[1][0] : nullptr;
  v.colocated_present = col != nullptr;
  v.colocated_kind = col ? picture_kind_of(*col->picture) : PICTURE_KIND_FRAME;
  v.colocated_field_poc[0] = r.colocated_field_poc[0];
  v.colocated_field_poc[1] = r.colocated_field_poc[1];
}

std::int32_t setup_slice_ref_tables(slice_ref_tables& t, const slice_record& r, std::int32_t weighted_bipred_idc) {
  // Slice types 5 to 9 mean the same as 0 to 4, so 6 is treated as 1.
  const int type = r.header.slice_type % 5;
  if (type != SLICE_P && type != SLICE_B) return 0;
  slice_ref_view v;
  make_slice_ref_view(r, v);
  build_reference_id_tables(t, v);
  build_chroma_field_offsets(t, v);
  if (type != SLICE_B) return 0;
  // Without a co-located picture the direct tables keep their previous contents.
  if (v.colocated_present) setup_direct_tables(t, v);
  return weighted_bipred_idc == BIPRED_IMPLICIT ? compute_implicit_weights(t, v) : 0;
}

}  // namespace vl
