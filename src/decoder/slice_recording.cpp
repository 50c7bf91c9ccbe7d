#include "decoder/slice_recording.h"

#include <cstring>

#include "decoder/picture_store.h"
#include "decoder/ref_lists.h"
#include "decoder/sequence_context.h"
#include "decoder/worker_threads.h"
#include "slice/deblock_pass.h"
#include "slice/slice_record.h"
#include "slice/slice_ref_tables.h"

namespace vl {
namespace {

void fill_snapshots(slice_record& r, int lists) {
  for (int l = 0; l < lists; ++l) {
    for (int k = 0; k < ref_snapshot_entries; ++k) {
      const picture_structure* ref = r.ref_list[l][k];
      if (ref == nullptr) continue;
      const picture_object& rp = *ref->picture;
      r.snapshot[l][k] = ref_snapshot{ref->identity, ref->poc, rp.flags, rp.long_term_frame_idx, rp.decode_order};
    }
  }
}

bool is_switching(std::int32_t slice_type) { return slice_type == SLICE_SP || slice_type == SLICE_SI; }

}  // namespace

slice_unit record_slice(decoder_state& s) {
  picture_structure& st = *s.pic.current_structure;
  picture_object& p = *st.picture;
  sequence_context& c = *s.pic.current_context;
  const slice_header& sh = s.pic.header;
  if (sh.adaptive_ref_pic_marking_mode_flag) {
    std::memcpy(st.mmco, sh.mmco, sizeof st.mmco);
    st.mmco_valid = 1;
  }
  if (st.slice_count >= structure_slice_limit(st) || st.slice_count < 0) return slice_unit::discard;
  slice_record* rp = structure_slice_record(p, st, st.slice_count);
  if (rp == nullptr) return slice_unit::no_record;
  // Room for the slice's readers and one more, so that the core's reader can
  // always be registered again.
  const bool escaped = s.settings.input_options & input_option_keep_escaped;
  if (!nalbuf_reserve_readers(*s.nal.current, s.mem, 2) ||
      (escaped && !nalbuf_reserve_readers(*s.nal.current_escaped, s.mem, 2)))
    return slice_unit::no_record;
  slice_record& r = *rp;
  std::memcpy(&r.header, &sh, sizeof sh);
  r.structure = &st;
  r.mb_flags_summary = 0;
  r.mbs_attempted = 0;
  r.short_term_count = c.short_term.count;
  r.long_term_count = c.long_term.count;
  r.motion_vector_mask_setting = static_cast<std::int32_t>(s.settings.motion_vector_mask);
  for (int i = 0; i < 6; ++i) r.export_switch[i] = (s.settings.export_options[2] >> i) & 1;
  r.deblock = s.settings.deblock_mode == DEBLOCK_EVERY_PICTURE ||
                      (s.settings.deblock_mode == DEBLOCK_REFERENCE_PICTURES && (st.marking & STRUCT_FLAG_REFERENCE))
                  ? 1
                  : 0;
  r.deferred_deblock = deblock_deferred_switch(st, sh, threading_in_use(s));
#if defined(VL_TEST_INTERFACE)
  // The library built for the tests: every slice may be left to the pass.
  if (s.settings.test.all_slices_deferred) r.deferred_deblock = 1;
#endif
  r.no_reconstruct =
      (p.flags & PIC_FLAG_NOT_RECONSTRUCTED) || !s.settings.reconstruct || p.width_mbs <= 0 || p.height_mbs <= 0;
  if (!r.no_reconstruct && is_switching(sh.slice_type)) {
    // The macroblock layer decodes no SP or SI slice; inside a reconstructed
    // picture the slice stays undecoded and the picture suspect.
    r.no_reconstruct = 1;
    st.marking |= STRUCT_FLAG_SUSPECT;
  }
  // Each position of the structure is recorded once per picture, and the
  // store's records left the current buffers' lists when the picture started
  // (realloc_picture_buffers), so the record's readers are not listed.
  std::memcpy(&r.reader, &s.nal.reader, sizeof r.reader);
  nalbuf_append_reader(*s.nal.current, &r.reader.at);
  r.escaped = escaped_slice_data{};
  if (escaped) {
    nal_buffer& e = *s.nal.current_escaped;
    r.escaped.at.start = e.read;
    r.escaped.at.next = e.read;
    r.escaped.bits = 8 * nalbuf_unit_length(e);
    nalbuf_append_reader(e, &r.escaped.at);
  }
  build_ref_lists(c, st, sh, r);
  fill_snapshots(r, p.mbaff ? ref_list_count : 2);
  snapshot_order_counts(r);
  if (!alloc_picture_side_buffers(s, st, r)) r.no_reconstruct = 1;
  const int index = st.slice_count++;
  return slice_distribution_in_use(s).take_slice(s, r, index) ? slice_unit::keep : slice_unit::discard;
}

}  // namespace vl
