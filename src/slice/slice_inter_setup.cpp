/*
 * Hands a P or B slice's reference pictures and its own structure's motion arrays to the worker's
 * inter state. Plane pointers and sizes are copied into the worker, but the samples stay in the
 * pictures.
 */
#include "slice/slice_inter_setup.h"

#include <cstring>

#include "slice/slice_record.h"

namespace vl {

inter_reference inter_reference_of(const picture_structure& st) {
  inter_reference v{};
  for (int c = 0; c < 3; ++c) {
    v.plane[c] = st.plane[c];
    v.pitch[c] = st.pitch[c];
  }
  v.luma_width = st.luma_width;
  v.luma_height = st.luma_height;
  v.chroma_width = st.chroma_width;
  v.chroma_height = st.chroma_height;
  v.luma_sample_bytes = st.luma_sample_bytes;
  v.chroma_sample_bytes = st.chroma_sample_bytes;
  v.mb_rows = st.height_mbs;
  v.row_done_events = st.row_done_events;
  return v;
}

void setup_inter_references(slice_worker& sw, const slice_setup_input& in) {
  inter_state& st = sw.inter;
  std::memset(st.ref_present, 0, sizeof st.ref_present);
  st.motion_store[0] = st.motion_store[1] = nullptr;
  st.transform_8x8_allowed = 0;
  const slice_record* r = in.references;
  if ((sw.slice_type != SLICE_P && sw.slice_type != SLICE_B) || !r) return;
  for (int row = 0; row < inter_list_rows; ++row)
    for (int i = 0; i < inter_list_entries; ++i) {
      const picture_structure* ref = r->ref_list[row][i];
      if (!ref || !ref->plane[0]) continue;
      st.ref[row][i] = inter_reference_of(*ref);
      st.ref_present[row][i] = 1;
    }
  // These are the current structure's arrays, not a reference's; they must be allocated before
  // this copy.
  if (r->structure)
    for (int l = 0; l < 2; ++l) st.motion_store[l] = reinterpret_cast<mb_motion_record*>(r->structure->motion[l]);
}

}  // namespace vl
