// The inter-prediction state of a slice_worker: the slice's reference pictures
// as the prediction reads them, the per-reference tables (identities, chroma
// vector offsets), the picture's motion store, the edge-extension scratch, and
// the per-slice set-up that fills them from an inter_slice_input.
//
// Threading: owned by the slice_worker's thread; the set-up runs on the thread
// that decodes the slice next.
#pragma once

#include <cstdint>

#include "macroblock/inter_block_pred.h"
#include "macroblock/motion_cache.h"

namespace vl {

// Lists of a slice: list 0 and 1, then for MBAFF frames list 0 and 1 of
// top-field macroblocks and list 0 and 1 of bottom-field macroblocks (row
// `ref_map_select` + list).
inline constexpr int inter_list_rows = 6;
inline constexpr int inter_list_entries = 32;  // a reference index is used modulo 32

// One list entry of the slice: the reference structure's samples, its
// identity (store index x 4 + 0 frame, 1 top field, 2 bottom field; below
// 132) and whether the entry holds a picture at all.
struct inter_ref_source {
  inter_reference view;
  std::int32_t identity;
  std::int32_t present;
};

// What the per-slice set-up is given for P and B slices.
struct inter_slice_input {
  inter_ref_source list[inter_list_rows][inter_list_entries];
  // The current structure: 0 frame, 1 top field, 2 bottom field.
  std::int32_t structure;
  // The picture's motion store per list (one mb_motion_record per macroblock
  // address of the structure), or null where it has none.
  mb_motion_record* motion_store[2];
  // B slices with implicit weights: 3 x 32 x 32 w0 values (structure of the
  // macroblock, refIdxL0, refIdxL1), or null.
  const std::int16_t* implicit_weights;
};

struct alignas(16) inter_state {
  inter_reference ref[inter_list_rows][inter_list_entries];
  std::uint8_t ref_present[inter_list_rows][inter_list_entries];
  // Entry 0 255 (reference index -1), entry 1 + r the identity of entry r.
  std::uint8_t reference_id_table[inter_list_rows][inter_list_entries + 1];
  // The vertical chroma vector offset of each entry (Table 8-9; 4:2:0 only).
  std::int8_t chroma_mv_offset_table[inter_list_rows][inter_list_entries];
  mb_motion_record* motion_store[2];
  const std::int16_t* implicit_weights;
  // The current macroblock may carry transform_size_8x8_flag (P and B
  // macroblocks: set by the prediction syntax).
  std::int32_t transform_8x8_allowed;
  alignas(16) std::uint8_t scratch[inter_scratch_bytes];
};

// Fills `st` for a slice whose lists are `in` (null for I slices: no
// reference), given the picture's chroma_format_idc.
void setup_inter_slice(inter_state& st, const inter_slice_input* in, int chroma_format);

// The identity byte of list row `row`, reference index r (-1 .. 31).
inline std::uint8_t reference_identity(const inter_state& st, int row, int r) {
  return st.reference_id_table[row][(r & 31) + 1 - (r < 0 ? 32 : 0)];
}

}  // namespace vl
