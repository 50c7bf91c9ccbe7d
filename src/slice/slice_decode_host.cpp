#include "slice/slice_decode_host.h"

#include "macroblock/slice_decode.h"
#include "macroblock/threading_mode.h"
#include "syntax/parameter_sets.h"
#include "vl_hb_dec_avc.h"

namespace vl {

namespace {

// The structure and its picture can take the slice's samples as the
// macroblock layer writes them: records, every plane the chroma format has,
// full-depth samples, and a width the edge stores cover.
bool reconstructible(const picture_structure& st, const picture_object& p) {
  const seq_parameter_set& sps = p.sps;
  if (!st.mb_records || !st.plane[0] || sps.separate_colour_plane_flag) return false;
  if (sps.chroma_format_idc < CHROMA_400 || sps.chroma_format_idc > CHROMA_444) return false;
  if (sps.bit_depth_luma_minus8 < 0 || sps.bit_depth_luma_minus8 > 4) return false;
  if (sps.bit_depth_chroma_minus8 < 0 || sps.bit_depth_chroma_minus8 > 4) return false;
  if (st.width_mbs <= 0 || st.width_mbs > max_mb_columns || st.height_mbs <= 0) return false;
  if (st.luma_sample_bytes != (sps.bit_depth_luma_minus8 ? 2 : 1)) return false;
  if (sps.chroma_format_idc == CHROMA_400) return true;
  return st.plane[1] && st.plane[2] && st.chroma_sample_bytes == (sps.bit_depth_chroma_minus8 ? 2 : 1);
}

}  // namespace

slice_setup_input slice_setup_input_from_record(slice_record& r, int index, int threading_mode) {
  slice_setup_input in{};
  picture_structure& st = *r.structure;
  picture_object& p = *st.picture;
  in.record = &r;
  in.references = &r;
  in.header = &r.header;
  in.sps = &p.sps;
  in.pps = &st.pps;
  in.reader = r.reader;
  in.slice_number = index;
  in.do_not_reconstruct = r.no_reconstruct || !reconstructible(st, p);
  in.motion_vector_mask_setting = r.motion_vector_mask_setting;
  in.deblock = r.deblock;
  in.deferred_deblock = r.deferred_deblock;
  in.threading_mode = threading_mode;
  for (int i = 0; i < 6; ++i) in.export_switches |= (r.export_switch[i] ? 1u : 0u) << i;
  // The export runs only into a structure that has its entry areas (the
  // switches may have changed since the picture's buffers were made).
  if (!st.export_area[mbinfo_area_macroblocks]) in.export_switches = 0;
  in.flag_summary = &r.mb_flags_summary;
  in.mbs_attempted = &r.mbs_attempted;

  slice_picture& sp = in.picture;
  for (int c = 0; c < 3; ++c) {
    sp.plane[c] = st.plane[c];
    sp.pitch[c] = st.pitch[c];
  }
  sp.records = st.mb_records;
  sp.width_mbs = st.width_mbs;
  sp.height_mbs = st.height_mbs;
  sp.size_mbs = st.size_mbs;
  sp.frame_size_mbs = static_cast<std::int32_t>(p.size_mbs);
  sp.field_picture = st.field;
  sp.first_field = st.first_field;
  sp.bottom_field = st.bottom;
  sp.mbaff_frame = p.mbaff && !st.field;
  sp.luma_8bit_output = p.luma_8bit_output;
  sp.chroma_8bit_output = p.chroma_8bit_output;
  sp.row_done_events = st.row_done_events;
  sp.row_locks = st.row_locks;
  sp.picture_lock = &p.lock;
  if (threading_mode == THREADING_PICTURES) {
    const int kind = st.field ? (st.bottom ? STRUCTURE_BOTTOM : STRUCTURE_TOP) : STRUCTURE_FRAME;
    const int paired = kind == STRUCTURE_FRAME ? STRUCTURE_TOP : STRUCTURE_FRAME;
    const int opposite = kind == STRUCTURE_FRAME ? STRUCTURE_BOTTOM : kind == STRUCTURE_TOP ? STRUCTURE_BOTTOM : STRUCTURE_TOP;
    sp.paired_row_events = p.structure[paired].row_done_events;
    sp.opposite_row_events = p.structure[opposite].row_done_events;
  }
  sp.slice_group_map = nullptr;  // built by the set-up
  for (int i = 0; i < export_area_count; ++i) sp.export_area[i] = st.export_area[i];
  return in;
}

void setup_slice_context(slice_worker& sw, slice_record& r, int index, int threading_mode) {
  setup_slice_context(sw, slice_setup_input_from_record(r, index, threading_mode));
}

void decode_slice_on_host(slice_worker*& own_worker, const block_allocator& mem, std::uint32_t cpu_features,
                          slice_record& r, int index) {
  if (!own_worker) {
    own_worker = slice_worker_create(mem, cpu_features);
    if (!own_worker) return;  // the slice stays undecoded; the picture is found incomplete
  }
  setup_slice_context(*own_worker, r, index, THREADING_NONE);
  decode_slice_macroblocks(*own_worker);
}

void own_worker_free(slice_worker*& own_worker, const block_allocator& mem) {
  slice_worker_destroy(own_worker, mem);
  own_worker = nullptr;
}

void reset_macroblock_records(picture_structure& st) {
  if (!st.mb_records) return;
  macroblock_record* records = st.mb_records;
  for (std::int32_t i = 0; i < st.size_mbs; ++i) records[i].slice_number = mb_not_decoded;
  // Export entries of macroblocks no slice decodes read as not decoded, not
  // as those of an earlier picture of the store.
  if (auto* entries = reinterpret_cast<mbinfo_macroblock_entry*>(st.export_area[mbinfo_area_macroblocks])) {
    for (std::int32_t i = 0; i < st.size_mbs; ++i) {
      entries[i] = mbinfo_macroblock_entry{};
      entries[i].mb_address = i;
      entries[i].slice_number = mb_not_decoded;
    }
  }
}

}  // namespace vl
