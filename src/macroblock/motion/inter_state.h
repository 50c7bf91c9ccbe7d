// The inter-prediction state of a slice_worker: the slice's reference pictures
// as the prediction reads them, the picture's motion store and the
// edge-extension scratch. The per-slice reference tables (identities, chroma
// vector offsets, direct and implicit-weight tables) are the slice_worker's
// `ref_tables` (slice/slice_ref_tables.h).
//
// Threading: owned by the slice_worker's thread; the set-up runs on the thread
// that decodes the slice next.
#pragma once

#include <cstdint>

#include "macroblock/motion/inter_block_pred.h"
#include "macroblock/motion/reference_tables.h"
#include "macroblock/motion_cache.h"

namespace vl {

// Lists of a slice: list 0 and 1, then for MBAFF frames list 0 and 1 of
// top-field macroblocks and list 0 and 1 of bottom-field macroblocks (row
// `ref_map_select` + list).
inline constexpr int inter_list_rows = ref_table_lists;
inline constexpr int inter_list_entries = ref_table_entries;  // a reference index is used modulo 32

struct alignas(16) inter_state {
  // The samples of each list entry, where `ref_present` is set.
  inter_reference ref[inter_list_rows][inter_list_entries];
  std::uint8_t ref_present[inter_list_rows][inter_list_entries];
  // 1 where the entry is present and read in place (reads_in_place): its
  // blocks inside the planes go to the kernels without further checks (after
  // the row wait when `awaits_rows` is set).
  std::uint8_t ref_in_place[inter_list_rows][inter_list_entries];
  // Picture threads: every block waits for the reference rows it reads
  // (await_reference_rows) before it reads them.
  std::int32_t awaits_rows;
  // The picture's motion store per list (one mb_motion_record per macroblock
  // address of the structure), or null where it has none.
  mb_motion_record* motion_store[2];
  // The current macroblock may carry transform_size_8x8_flag (P and B
  // macroblocks: set by the prediction syntax).
  std::int32_t transform_8x8_allowed;
  alignas(16) std::uint8_t scratch[inter_scratch_bytes];
};

// The identity byte of list row `row`, reference index r (-1 .. 31).
inline std::uint8_t reference_identity(const slice_ref_tables& t, int row, int r) {
  return t.reference_id[row][(r & 31) + 1 - (r < 0 ? 32 : 0)];
}

}  // namespace vl
