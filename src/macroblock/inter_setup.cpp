// Per-slice set-up of the inter-prediction state: reference views, identity
// and chroma offset tables (ITU-T H.264 Table 8-9).
#include <cstring>

#include "macroblock/inter_state.h"

namespace vl {

namespace {

// Vertical chroma offset (quarter samples) of a reference of structure kind
// `ref_kind` (0 frame, 1 top, 2 bottom) in list row `row`, the current
// structure being `current` (the same kinds).
int chroma_offset(int row, int current, int ref_kind, int chroma_format) {
  if (chroma_format != 1) return 0;
  if (row < 2) {
    if (current == 0 || ref_kind == 0 || ref_kind == current) return 0;
    return current == 2 ? 2 : -2;
  }
  if (row < 4) return ref_kind == 2 ? -2 : 0;  // top-field macroblocks
  return ref_kind == 1 ? 2 : 0;                // bottom-field macroblocks
}

}  // namespace

void setup_inter_slice(inter_state& st, const inter_slice_input* in, int chroma_format) {
  std::memset(st.ref_present, 0, sizeof st.ref_present);
  std::memset(st.reference_id_table, 0xFF, sizeof st.reference_id_table);
  std::memset(st.chroma_mv_offset_table, 0, sizeof st.chroma_mv_offset_table);
  st.motion_store[0] = st.motion_store[1] = nullptr;
  st.implicit_weights = nullptr;
  st.transform_8x8_allowed = 0;
  if (!in) return;
  st.motion_store[0] = in->motion_store[0];
  st.motion_store[1] = in->motion_store[1];
  st.implicit_weights = in->implicit_weights;
  for (int row = 0; row < inter_list_rows; ++row)
    for (int r = 0; r < inter_list_entries; ++r) {
      const inter_ref_source& e = in->list[row][r];
      if (!e.present) continue;
      st.ref[row][r] = e.view;
      st.ref_present[row][r] = 1;
      st.reference_id_table[row][r + 1] = static_cast<std::uint8_t>(e.identity);
      st.chroma_mv_offset_table[row][r] =
          static_cast<std::int8_t>(chroma_offset(row, in->structure, e.identity & 3, chroma_format));
    }
}

}  // namespace vl
