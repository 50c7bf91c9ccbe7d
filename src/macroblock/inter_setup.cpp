// Per-slice set-up of the inter-prediction state.
#include <cstring>

#include "macroblock/inter_state.h"

namespace vl {

// Clearing ref_present is what retires the previous slice's references: the views in ref are not
// erased, so an entry may be read only while its ref_present is 1.
void setup_inter_slice(inter_state& st, const inter_slice_input* in) {
  std::memset(st.ref_present, 0, sizeof st.ref_present);
  st.motion_store[0] = st.motion_store[1] = nullptr;
  st.transform_8x8_allowed = 0;
  if (!in) {
    // Without lists, every index, including -1, must give no_reference_id, so the whole table is
    // filled.
    std::memset(st.tables.reference_id, no_reference_id, sizeof st.tables.reference_id);
    std::memset(st.tables.chroma_mv_offset, 0, sizeof st.tables.chroma_mv_offset);
    return;
  }
  st.motion_store[0] = in->motion_store[0];
  st.motion_store[1] = in->motion_store[1];
  for (int row = 0; row < inter_list_rows; ++row)
    for (int r = 0; r < inter_list_entries; ++r) {
      const inter_ref_source& e = in->list[row][r];
      if (!e.present) continue;
      st.ref[row][r] = e.view;
      st.ref_present[row][r] = 1;
    }
  build_reference_id_tables(st.tables, in->refs);
  build_chroma_field_offsets(st.tables, in->refs);
}

}  // namespace vl
