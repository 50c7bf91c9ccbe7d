// The inter-prediction state of a slice_worker: the slice's reference pictures
// as the prediction reads them, the per-slice reference tables (identities,
// chroma vector offsets, direct and implicit-weight tables), the picture's
// motion store, the edge-extension scratch, and the per-slice set-up that fills
// them from an inter_slice_input.
//
// Threading: owned by the slice_worker's thread; the set-up runs on the thread
// that decodes the slice next.
#pragma once

#include <cstdint>

#include "decoder/slice_ref_tables.h"
#include "macroblock/inter_block_pred.h"
#include "macroblock/motion_cache.h"

namespace vl {

// Lists of a slice: list 0 and 1, then for MBAFF frames list 0 and 1 of
// top-field macroblocks and list 0 and 1 of bottom-field macroblocks (row
// `ref_map_select` + list).
inline constexpr int inter_list_rows = ref_table_lists;
inline constexpr int inter_list_entries = ref_table_entries;  // a reference index is used modulo 32

// The samples of one list entry, when the entry holds a picture.
struct inter_ref_source {
  inter_reference view;
  std::int32_t present;
};

// What the per-slice set-up is given for P and B slices.
struct inter_slice_input {
  // What the slice recorded of its lists (identities, order counts), from which
  // the reference tables are built.
  slice_ref_view refs;
  inter_ref_source list[inter_list_rows][inter_list_entries];
  // The picture's motion store per list (one mb_motion_record per macroblock
  // address of the structure), or null where it has none.
  mb_motion_record* motion_store[2];
};

struct alignas(16) inter_state {
  inter_reference ref[inter_list_rows][inter_list_entries];
  std::uint8_t ref_present[inter_list_rows][inter_list_entries];
  // Reference identities, chroma vector offsets (Table 8-9), and for B slices
  // the direct-mode tables and implicit weights of the slice.
  slice_ref_tables tables;
  mb_motion_record* motion_store[2];
  // The current macroblock may carry transform_size_8x8_flag (P and B
  // macroblocks: set by the prediction syntax).
  std::int32_t transform_8x8_allowed;
  alignas(16) std::uint8_t scratch[inter_scratch_bytes];
};

// Fills `st` for a slice whose lists are `in` (null for I slices: no
// reference): the reference views, the identities and the chroma vector
// offsets. The B-slice tables (direct, implicit weights) are left to the
// direct-mode set-up.
void setup_inter_slice(inter_state& st, const inter_slice_input* in);

// The identity byte of list row `row`, reference index r (-1 .. 31).
inline std::uint8_t reference_identity(const inter_state& st, int row, int r) {
  return st.tables.reference_id[row][(r & 31) + 1 - (r < 0 ? 32 : 0)];
}

}  // namespace vl
