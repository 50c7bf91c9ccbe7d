#include "decoder/picture_dispatch.h"

#include <cstring>

#include "decoder/dpb.h"
#include "decoder/nal_splitter.h"
#include "decoder/picture_store.h"
#include "decoder/poc.h"
#include "decoder/ref_lists.h"
#include "decoder/ref_marking.h"
#include "decoder/sequence_context.h"
#include "decoder/worker_threads.h"
#include "slice/deblock_pass.h"
#include "slice/slice_decode_host.h"
#include "slice/slice_record.h"
#include "slice/slice_ref_tables.h"
#include "syntax/sei.h"

namespace vl {
namespace {

// --- NAL units: the core reader, discarding and finishing a unit, parameter
// sets and SEI.

// Moves the core's bit reader onto the unit being received (read..write of the
// current main buffer) and registers it there.
void nal_unit_start_reader(decoder_state& s) {
  nal_buffer& m = *s.nal.current;
  nalbuf_unregister_reader(m, &s.nal.reader.at);
  bitreader_init(s.nal.reader, m.read, nalbuf_unit_length(m));
  nalbuf_append_reader(m, &s.nal.reader.at);
}

// Discards the unit: the core reader leaves the main buffer and write goes back
// to read, in the escaped buffer too when the escaped copy is kept. A unit
// reported early by the slice-start hint has its rest skipped as it arrives.
void nal_unit_discard(decoder_state& s) {
  nal_buffer& m = *s.nal.current;
  nalbuf_unregister_reader(m, &s.nal.reader.at);
  const bool skip_rest = m.slice_start_hint != 0;
  nal_unit_discard_in(m);
  if (s.settings.input_options & input_option_keep_escaped) {
    nal_unit_discard_in(*s.nal.current_escaped);
    if (skip_rest) s.nal.current_escaped->skip_to_start_code = 1;
  }
}

// The end of every unit that is not kept or postponed: pending host data
// becomes the current host data.
void nal_unit_finish(decoder_state& s) {
  host_data_area& current = s.nal.host_data[0];
  host_data_area& pending = s.nal.host_data[1];
  if (pending.size == 0 || !current.data || !pending.data) return;
  std::memcpy(current.data, pending.data, pending.size);
  current.size = pending.size;
  pending.size = 0;
}

// Parameter sets and SEI messages: parses a type 6, 7 or 8 unit whose header
// is in `s.nal_header` (the core reader behind it) and raises the change flags.
void decode_parameter_or_sei_unit(decoder_state& s) {
  switch (s.nal.header.nal_unit_type) {
    case NAL_SPS:
      if (parse_sps(s.nal.reader, s.store.sps, s.store.latest_sps)) {
        s.store.latest_sps->header = s.nal.header;
        s.pic.change_flags |= CORE_STATUS_SPS;
      }
      break;
    case NAL_PPS:
      if (parse_pps(s.nal.reader, s.store.pps, s.store.sps, s.mem, s.store.latest_pps)) {
        s.store.latest_pps->header = s.nal.header;
        s.pic.change_flags |= CORE_STATUS_PPS;
      }
      break;
    case NAL_SEI: {
      const std::int32_t rbsp_bytes = s.nal.reader.size / 8 - 1;
      if (rbsp_bytes <= 0) break;
      std::uint8_t* rbsp = s.nal.current->read + 1;
      const sei_context ctx{s.store.sps, &s.store.active_sps, s.mem};
      if (parse_sei_rbsp(rbsp, static_cast<std::uint32_t>(rbsp_bytes), s.pic.sei, ctx) > 0)
        s.pic.change_flags |= CORE_STATUS_SEI;
      break;
    }
    default:
      break;
  }
}

// --- Slice recording.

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

// What becomes of a recorded slice's unit.
enum class slice_unit { keep, discard, no_record };

// The slice tail: records the slice that the dispatch placed in the open
// structure `s.pic.current_structure` (the core reader just behind its
// header), builds its reference lists and distributes it. Answers keep when
// the unit's bytes are to be kept (slices read later), discard when they are
// not, and no_record when no slice record can be allocated (the unit is then
// neither kept nor discarded).
slice_unit record_and_distribute_slice(decoder_state& s) {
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
  r.deblock =
      s.settings.deblock_mode == 0 || (s.settings.deblock_mode == 1 && (st.marking & STRUCT_FLAG_REFERENCE)) ? 1 : 0;
  r.deferred_deblock = deblock_deferred_switch(st, sh, threading_in_use(s), s.settings.deblock_all_deferred != 0);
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

  switch (threading_in_use(s)) {
    case THREADING_SLICES:
      distribute_slice_to_worker(s, r, index);
      return slice_unit::keep;
    case THREADING_PICTURES: return slice_unit::keep;
    default:
      decode_slice_on_host(s.pool.own_worker, s.mem, s.settings.cpu_features, r, index);
      return (s.settings.input_options & input_option_keep_escaped) ? slice_unit::keep : slice_unit::discard;
  }
}

// Removes the readers of the structure's slice records from the input buffers.
void unregister_slice_readers(decoder_state& s, picture_structure& st) {
  const int n = structure_slices(st);
  // Latest first: each is then found at the end of the lists.
  for (int i = n - 1; i >= 0; --i) {
    slice_record* r = st.slices[i];
    if (r == nullptr) continue;
    nalbuf_unregister_reader(*s.nal.current, &r->reader.at);
    if (s.settings.input_options & input_option_keep_escaped)
      nalbuf_unregister_reader(*s.nal.current_escaped, &r->escaped.at);
  }
}

// --- Picture boundaries: finishing, handing over and starting pictures,
// second fields, postponed starts.

int activate(void* owner, const slice_header& first_pass, const seq_parameter_set** sps,
             const pic_parameter_set** pps) {
  auto& s = *static_cast<decoder_state*>(owner);
  if (!activate_parameter_sets(s, first_pass)) return 0;
  *sps = s.store.active_sps;
  *pps = s.store.active_pps;
  return 1;
}

bool discard_unit(decoder_state& s) {
  nal_unit_discard(s);
  nal_unit_finish(s);
  return true;
}

void keep_unit(decoder_state& s) {
  s.nal.current->read = s.nal.current->write;
  if (s.settings.input_options & input_option_keep_escaped) s.nal.current_escaped->read = s.nal.current_escaped->write;
}

bool deferred_deblocking(const picture_structure& st) {
  for (int i = 0; i < structure_slices(st); ++i) {
    if (st.slices[i] && st.slices[i]->deferred_deblock) return true;
  }
  return false;
}

// Finishes the open structure (its workers, its deferred deblocking, its
// marking); `finished` is the header of the finished picture (its frame_num
// becomes 0 after operation 5).
void finish_structure(decoder_state& s, slice_header& finished) {
  picture_structure* st = s.pic.current_structure;
  if (st == nullptr) return;
  switch (threading_in_use(s)) {
    case THREADING_SLICES:
      decoder_wait_workers_idle(s);
      deblock_picture_deferred(*st, s.settings.cpu_features);
      unregister_slice_readers(s, *st);
      break;
    case THREADING_PICTURES: handoff_to_worker(s, *st); break;
    default:
      if (deferred_deblocking(*st)) deblock_picture_deferred(*st, s.settings.cpu_features);
      break;
  }
  mark_reference_pictures(*s.pic.current_context, st);
  if (st->marking & STRUCT_FLAG_MMCO5) finished.frame_num = 0;
  s.pic.current_structure = nullptr;
}

// The current picture goes to the completed queue.
void hand_over_picture(decoder_state& s) {
  picture_object* p = s.pic.current_picture;
  if (p == nullptr) return;
  sequence_context& c = *s.pic.current_context;
  if (!c.completed_queue.push(p)) picture_release(p);
  s.pic.current_picture = nullptr;
  if (threading_in_use(s) == THREADING_PICTURES) dpb_rebase_counters(c);
}

// Slices of the picture under way must fit the buffers it was started with: a
// sequence parameter set that changed the geometry, the chroma format or the
// bit depths in between starts a new picture.
bool fits_picture(const picture_object& p, const seq_parameter_set& sps) {
  const seq_parameter_set& a = p.sps;
  return a.pic_width_in_mbs_minus1 == sps.pic_width_in_mbs_minus1 &&
         a.pic_height_in_map_units_minus1 == sps.pic_height_in_map_units_minus1 &&
         a.frame_mbs_only_flag == sps.frame_mbs_only_flag && a.chroma_format_idc == sps.chroma_format_idc &&
         a.separate_colour_plane_flag == sps.separate_colour_plane_flag &&
         a.bit_depth_luma_minus8 == sps.bit_depth_luma_minus8 &&
         a.bit_depth_chroma_minus8 == sps.bit_depth_chroma_minus8;
}

bool one_field_undecoded(const picture_object& p) {
  return p.field_picture &&
         (!structure_decoded(p.structure[STRUCTURE_TOP]) || !structure_decoded(p.structure[STRUCTURE_BOTTOM]));
}

// The unit being decoded moves into another input buffer, so the
// finished picture's slice data stays where its readers point.
void move_unit_to_other_buffer(decoder_state& s) {
  const bool escaped = s.settings.input_options & input_option_keep_escaped;
  int ring = escaped ? 3 : 2;
  if (threading_in_use(s) == THREADING_PICTURES && static_cast<int>(s.pool.created_count) + 1 > ring)
    ring = static_cast<int>(s.pool.created_count) + 1;
  if (ring > input_buffers_per_set - 1) ring = input_buffers_per_set - 1;
  int i = s.nal.current->index;
  int found = -1;
  for (int tries = 0; tries <= ring; ++tries) {
    i = i >= ring ? 0 : i + 1;
    if (i == s.nal.current->index) continue;
    if (threading_in_use(s) == THREADING_PICTURES && worker_reads_input_buffer(s, i)) continue;
    found = i;
    break;
  }
  if (found < 0) return;
  nal_buffer& from = *s.nal.current;
  nal_buffer& to = s.nal.buffers[found];
  const auto min_bytes = static_cast<std::uint32_t>(s.store.min_input_bytes);
  nalbuf_clear_readers(to);
  nalbuf_clear_readers(from);
  nalbuf_register_reader(from, &s.nal.reader.at);
  if (!nalbuf_copy(to, s.mem, min_bytes, from)) return;
  s.nal.current = &to;
  if (escaped) {
    nal_buffer& efrom = *s.nal.current_escaped;
    nal_buffer& eto = s.nal.escaped[found];
    nalbuf_clear_readers(eto);
    nalbuf_clear_readers(efrom);
    if (nalbuf_copy(eto, s.mem, min_bytes, efrom)) s.nal.current_escaped = &eto;
  }
}

void prepare_input_buffers(decoder_state& s) {
  if ((s.settings.input_options & input_option_keep_escaped) || threading_in_use(s) == THREADING_PICTURES) {
    move_unit_to_other_buffer(s);
    return;
  }
  nal_buffer& m = *s.nal.current;
  nalbuf_clear_readers(m);
  nalbuf_register_reader(m, &s.nal.reader.at);
  nalbuf_compact(m);
}

std::int32_t new_picture_struct(const decoder_state& s) {
  const seq_parameter_set& sps = *s.store.active_sps;
  if (s.pic.sei.pic_timing_received && sps.vui_parameters_present_flag && sps.vui.pic_struct_present_flag)
    return s.pic.sei.pic_timing.pic_struct;
  if (s.pic.header.field_pic_flag) return 3 + s.pic.header.bottom_field_flag;
  return sps.mb_adaptive_frame_field_flag ? 3 : 0;
}

bool skipped_by_mode(std::int32_t mode, const slice_header& sh) {
  switch (mode) {
    case 1: return sh.slice_type == SLICE_B;
    case 2: return sh.slice_type == SLICE_B || sh.slice_type == SLICE_P;
    case 3: return true;
    case 4: return sh.nal.nal_ref_idc == 0;
    default: return false;
  }
}

// The reconstruction gate of a new picture from its first slice.
bool reconstructed(const decoder_state& s, const picture_object& p) {
  const seq_parameter_set& sps = *s.store.active_sps;
  const slice_header& sh = s.pic.header;
  const std::int32_t w = sps_pic_width_in_mbs(sps), h = sps_frame_height_in_mbs(sps);
  if (w < 1 || w > reconstruct_max_mbs || h < 1 || h > reconstruct_max_mbs) return false;
  if ((p.field_picture || p.mbaff) && h < 2) return false;
  if (sps.bit_depth_luma_minus8 > reconstruct_max_bit_depth - 8 ||
      sps.bit_depth_chroma_minus8 > reconstruct_max_bit_depth - 8)
    return false;
  if (sps.chroma_format_idc > 3 || sps.separate_colour_plane_flag) return false;
  if (sh.slice_type != SLICE_P && sh.slice_type != SLICE_B && sh.slice_type != SLICE_I) return false;
  if (sh.nal.nal_unit_type == NAL_SLICE_EXTENSION) return false;
  return !skipped_by_mode(s.settings.skip_mode, sh);
}

// A new picture in a free store. Answers false when the slice is to be
// dropped (no free store, or no buffers for it).
bool start_picture(decoder_state& s) {
  s.pic.resume_picture_start = 0;
  sequence_context& c = *s.pic.current_context;
  const delay_gate gate = workers_delay_gate(s);
  release_queued_pictures(c, &gate);
  picture_object* p = pool_take_free_store(c.stores, c.store_count);
  if (p == nullptr) return false;
  const slice_header& sh = s.pic.header;
  const seq_parameter_set& sps = *s.store.active_sps;
  p->field_picture = sh.field_pic_flag;
  p->mbaff = !sh.field_pic_flag && sps.mb_adaptive_frame_field_flag;
  p->pic_struct = new_picture_struct(s);
  p->flags = 0;
  p->long_term_frame_idx = 0;
  p->sei.count = 0;
  p->frame_num = sh.frame_num;
  p->decode_order = s.pic.decode_order_counter;
  p->clean = 0;
  for (picture_structure& st : p->structure) {
    st.marking = marking_undecoded;
    st.slice_count = 0;
    st.first_field = 0;
    st.mmco_valid = 0;
    st.buffering_period_present = 0;
    st.pic_timing_present = 0;
  }
  if (!realloc_picture_buffers(*p, s)) {
    picture_release(p);
    return false;
  }
  s.pic.current_picture = p;
  host_data_area& area = s.nal.host_data[0];
  const std::uint32_t n = area.size < picture_host_data_bytes ? area.size : picture_host_data_bytes;
  if (n && area.data) std::memcpy(p->host_data.data, area.data, n);
  p->host_data.size = n;
  area.size = 0;
  std::memcpy(static_cast<void*>(&p->sps), &sps, sizeof sps);
  if (threading_in_use(s) == THREADING_PICTURES) {
    for (std::int32_t i = 0; i < 2 * p->row_count; ++i) event_reset(&p->row_events[i]);
  }
  if (!reconstructed(s, *p)) p->flags |= PIC_FLAG_NOT_RECONSTRUCTED;
  if (c.started_queue.push(p)) picture_add_ref(p);
  ++s.pic.decode_order_counter;
  ++c.started_counter;
  return true;
}

void attach_sei(decoder_state& s, picture_object& p, picture_structure& st) {
  sequence_context& c = *s.pic.current_context;
  const slice_header& sh = s.pic.header;
  sei_list_move(s.pic.sei.payloads, p.sei, s.mem);
  int n = 0;
  if (s.pic.sei.buffering_period_received) {
    st.buffering_period_present = 1;
    st.buffering_period = s.pic.sei.buffering_period;
    st.timing_list[n++] = timing_sei_pair{&st.buffering_period, 0};
    s.pic.sei.buffering_period_received = 0;
  }
  if (s.pic.sei.pic_timing_received) {
    st.pic_timing_present = 1;
    st.pic_timing = s.pic.sei.pic_timing;
    st.timing_list[n++] = timing_sei_pair{&st.pic_timing, 1};
    s.pic.sei.pic_timing_received = 0;
  }
  st.timing_list[n] = timing_sei_pair{nullptr, -1};
  random_access_state& ra = c.random_access;
  if (s.pic.sei.recovery_point_received) {
    ra.recovery_frame_num = sei_recovery_frame_num(sh.frame_num, s.pic.sei.recovery_point.recovery_frame_cnt,
                                                   s.store.active_sps->log2_max_frame_num_minus4);
    ra.recovery_pending = 1;
    s.pic.sei.recovery_point_received = 0;
  }
  if (slice_is_idr(sh)) ra.idr_seen = 1;
  p.clean = ra.idr_seen || ra.clean_output || (ra.recovery_pending && ra.recovery_frame_num == sh.frame_num) ? 1 : 0;
}

// The decoded picture buffer as a structure opens, for the accelerator: the
// reference entries and, beside them, the frames of frame_num gaps (their
// places in the lists of the slices to come are the accelerator's to know).
void record_opening_references(decoder_state& s, accelerator_pass& pass) {
  reference_info_entry entries[reference_info_entries] = {};
  int n = decoder_reference_info(s, entries);
  if (n < 0) n = 0;
  for (int i = n; i < reference_info_entries; ++i) entries[i].word[0] = -1;
  static_assert(sizeof entries == sizeof pass.reference_entries);
  std::memcpy(pass.reference_entries, entries, sizeof entries);
  pass.gap_frame_count = 0;
  const sequence_context* c = s.pic.current_context;
  int listed = 0;  // entries of decoder_reference_info before the frame
  for (int i = 0; c && i < c->dpb.count; ++i) {
    const picture_object& p = *c->dpb.item[i];
    if (!(p.flags & PIC_FLAG_NON_EXISTING)) {
      ++listed;
      continue;
    }
    if (!(p.flags & pic_flag_ref_bits) || pass.gap_frame_count >= reference_info_entries) continue;
    pass.gap_frames[pass.gap_frame_count++] =
        accelerator_gap_frame{p.frame_num, p.structure[STRUCTURE_TOP].poc, p.structure[STRUCTURE_BOTTOM].poc,
                              listed < reference_info_entries ? listed : reference_info_entries};
  }
}

// Opens the slice's structure in the current picture. Answers false
// when the slice is to be dropped.
bool open_structure(decoder_state& s) {
  picture_object& p = *s.pic.current_picture;
  sequence_context& c = *s.pic.current_context;
  const slice_header& sh = s.pic.header;
  const seq_parameter_set& sps = *s.store.active_sps;
  const int kind = !sh.field_pic_flag ? STRUCTURE_FRAME : sh.bottom_field_flag ? STRUCTURE_BOTTOM : STRUCTURE_TOP;
  picture_structure& st = p.structure[kind];
  if (structure_decoded(st)) return false;
  const bool idr = slice_is_idr(sh) != 0;
  if (sps.gaps_in_frame_num_value_allowed_flag && s.pic.previous_header.pic_parameter_set_id != -1 && !idr &&
      frame_num_gap(c, sps, sh.frame_num)) {
    // The gap reuses inferred frames that left the DPB at once; a picture
    // worker may still read them as references.
    if (threading_in_use(s) == THREADING_PICTURES) finish_workers_in_flight(s);
    fill_frame_num_gap(c, sps, sh.frame_num);
  }
  compute_poc(c, sps, sh);
  if (s.settings.poc_override.replace) {
    s.settings.poc_override.replace(s.settings.poc_override.context, sh, &c.poc.top_field_order_cnt,
                                    &c.poc.bottom_field_order_cnt);
  }
  const std::int32_t top = c.poc.top_field_order_cnt, bottom = c.poc.bottom_field_order_cnt;
  st.pass.top_poc = top;
  st.pass.bottom_poc = bottom;
  record_opening_references(s, st.pass);
  if (sh.field_pic_flag) {
    st.poc = sh.bottom_field_flag ? bottom : top;
    picture_structure& other = p.structure[kind == STRUCTURE_TOP ? STRUCTURE_BOTTOM : STRUCTURE_TOP];
    st.first_field = structure_decoded(other) ? 0 : 1;
    if (st.first_field) other.poc = st.poc;
  } else {
    st.poc = top < bottom ? top : bottom;
    st.first_field = 0;
    p.structure[STRUCTURE_TOP].poc = top;
    p.structure[STRUCTURE_BOTTOM].poc = bottom;
  }
  std::int32_t marking = 0;
  if (idr) marking |= STRUCT_FLAG_IDR;
  if (sh.nal.nal_ref_idc != 0) marking |= STRUCT_FLAG_REFERENCE;
  if (sh.long_term_reference_flag) marking |= STRUCT_FLAG_LONG_TERM;
  // Separate colour planes are parsed and managed, never reconstructed.
  if (sps.separate_colour_plane_flag) marking |= STRUCT_FLAG_SUSPECT;
  st.marking = marking;
  if (!alloc_picture_extra(s, st)) {
    st.marking = marking_undecoded;
    return false;
  }
  s.pic.current_structure = &st;
  attach_sei(s, p, st);
  if (s.settings.reconstruct) reset_macroblock_records(st);
  return true;
}

// The slice tail of a slice placed in the open structure: waits for the rest
// of an early-started slice, then records and distributes it and keeps or
// discards its unit.
bool slice_tail(decoder_state& s) {
  if (s.nal.current->slice_start_hint) {
    s.nal.partial_slice_pending = 1;
    return true;
  }
  s.nal.partial_slice_pending = 0;
  if (s.pic.current_structure == nullptr) return discard_unit(s);
  const slice_unit result = record_and_distribute_slice(s);
  if (result == slice_unit::no_record) {
    discard_unit(s);
    return false;
  }
  if (result == slice_unit::discard) return discard_unit(s);
  keep_unit(s);
  nal_unit_finish(s);
  return true;
}

bool start_and_open(decoder_state& s) {
  if (!start_picture(s)) return discard_unit(s);
  if (!open_structure(s)) return discard_unit(s);
  return slice_tail(s);
}

// Before a picture starts: pictures held back for picture workers move on when
// they keep the pool dry. Answers true when the host is to take output first:
// pictures wait for display while no store is free (a host that fetches frees
// them; the start would drop them), or a picture was completed.
bool host_takes_output_first(decoder_state& s) {
  sequence_context& c = *s.pic.current_context;
  if (!c.completed_queue.empty()) return true;
  if (pool_has_free_store(c)) return false;
  // Pictures the host fetches free their stores without waiting for a worker.
  if (!c.display_queue.empty()) return true;
  if (c.picture_threads) {
    const delay_gate gate = workers_delay_gate(s);
    dpb_release_delays_for_store(c, &gate);
  }
  return !c.display_queue.empty() && !pool_has_free_store(c);
}

// The start of a postponed picture: postponed again while the host is to take
// output first (not at the end of the stream, where it starts whatever).
bool start_postponed_picture(decoder_state& s, bool may_postpone) {
  if (s.pic.current_context == nullptr || s.store.active_sps == nullptr) {
    s.pic.resume_picture_start = 0;
    return discard_unit(s);
  }
  if (may_postpone && host_takes_output_first(s)) return true;
  return start_and_open(s);
}

// A type 1 or 5 unit, its header in `s.nal_header`, the core reader just
// behind it: the slice header (with the activation between its passes, which
// refuses a set that fails `pps_slice_groups_fit`), the picture boundaries and
// the slice tail. Ends the unit itself (discarded, kept,
// or left in the buffer while a picture start is postponed or the rest of the
// slice is arriving) and answers as decode_nal_unit.
bool decode_slice_unit(decoder_state& s) {
  std::memcpy(&s.pic.previous_header, &s.pic.header, sizeof s.pic.header);
  const slice_activation act{activate, &s};
  if (!parse_slice_header(s.nal.reader, s.nal.header, act, s.pic.header)) return discard_unit(s);
  const seq_parameter_set& sps = *s.store.active_sps;
  const bool same_picture = s.pic.current_structure && fits_picture(*s.pic.current_structure->picture, sps) &&
                            !slice_starts_new_picture(s.pic.header, s.pic.previous_header, sps);
  if (s.pic.header.redundant_pic_cnt > 0 && same_picture) {
    // A redundant slice of a picture whose primary slices are here.
    std::memcpy(&s.pic.header, &s.pic.previous_header, sizeof s.pic.header);
    return discard_unit(s);
  }
  if (same_picture) return slice_tail(s);
  finish_structure(s, s.pic.previous_header);
  prepare_input_buffers(s);
  if (s.pic.current_picture) {
    const picture_object& p = *s.pic.current_picture;
    const open_picture_state state{1, p.field_picture, one_field_undecoded(p) ? 1 : 0};
    if (fits_picture(p, sps) && slice_not_second_field(sps, s.pic.header, s.pic.previous_header, state) == 0) {
      if (!open_structure(s)) return discard_unit(s);
      return slice_tail(s);
    }
    hand_over_picture(s);
  }
  // Between two pictures: changed threading settings take effect here.
  workers_apply_settings(s);
  sequence_context& c = *s.pic.current_context;
  if (host_takes_output_first(s) || !c.display_queue.empty()) {
    // The host takes output first; the next call starts the picture from the
    // slice already parsed.
    s.pic.resume_picture_start = 1;
    return true;
  }
  return start_and_open(s);
}

// A postponed picture start, the rest of an early-started slice, or the
// non-VCL-start hint with a picture open.
bool decode_picture_boundary(decoder_state& s) {
  if (s.pic.resume_picture_start) return start_postponed_picture(s, true);
  if (s.nal.partial_slice_pending) {
    bitreader_set_length(s.nal.reader, nalbuf_unit_length(*s.nal.current));
    s.nal.current->slice_start_hint = 0;
    return slice_tail(s);
  }
  // A unit that can only follow a complete picture has begun.
  finish_structure(s, s.pic.header);
  if (s.pic.current_picture == nullptr || one_field_undecoded(*s.pic.current_picture)) return true;
  hand_over_picture(s);
  return true;
}

// Takes the oldest entry of a queue; the queue's reference is released.
template <int N>
picture_object* take_oldest(picture_list<N>& q) {
  if (q.empty()) return nullptr;
  picture_object* p = q.item[0];
  q.remove_at(0);
  picture_release(p);
  return p;
}

}  // namespace

// A postponed picture start, the rest of an early-started slice and the end of
// the open picture on a hint go to the picture boundary; slice units to the
// slice dispatch; parameter sets and SEI are parsed here.
bool decode_nal_unit(decoder_state& s) {
  nal_buffer& m = *s.nal.current;
  if (s.pic.resume_picture_start || s.nal.partial_slice_pending || m.non_vcl_start_hint)
    return decode_picture_boundary(s);
  nal_unit_start_reader(s);
  if (!parse_nal_header(s.nal.reader, s.nal.header)) {
    nal_unit_discard(s);
    nal_unit_finish(s);
    return true;
  }
  const std::int32_t type = s.nal.header.nal_unit_type;
  if (type == NAL_SLICE || type == NAL_SLICE_IDR) return decode_slice_unit(s);
  decode_parameter_or_sei_unit(s);
  nal_unit_discard(s);
  nal_unit_finish(s);
  return true;
}

void decoder_end_of_stream(decoder_state& s, int flag) {
  if (s.pic.resume_picture_start) {
    start_postponed_picture(s, false);
  } else if (s.nal.partial_slice_pending) {
    decode_nal_unit(s);
  }
  picture_structure* st = s.pic.current_structure;
  switch (threading_in_use(s)) {
    case THREADING_SLICES:
      decoder_wait_workers_idle(s);
      if (st) {
        deblock_picture_deferred(*st, s.settings.cpu_features);
        picture_scan_completion(*st);
      }
      break;
    case THREADING_PICTURES:
      if (st) handoff_to_worker(s, *st);
      finish_workers_in_flight(s);
      break;
    default:
      if (st && deferred_deblocking(*st)) deblock_picture_deferred(*st, s.settings.cpu_features);
      break;
  }
  if (st && s.pic.current_context) mark_reference_pictures(*s.pic.current_context, st);
  if (s.pic.current_picture && s.pic.current_context) {
    if (!s.pic.current_context->completed_queue.push(s.pic.current_picture)) picture_release(s.pic.current_picture);
  } else if (s.pic.current_picture) {
    picture_release(s.pic.current_picture);
  }
  s.pic.current_structure = nullptr;
  s.pic.current_picture = nullptr;
  for (sequence_context* c : s.pic.contexts) {
    if (c == nullptr) continue;
    dpb_bump_outputs(*c, flag);
    if (flag) c->random_access = random_access_state{};
  }
  if (threading_in_use(s) != THREADING_NONE) {
    for (sequence_context* c : s.pic.contexts) {
      if (c == nullptr) continue;
      while (!c->display_delay.empty()) {
        picture_object* p = c->display_delay.item[0];
        c->display_delay.remove_at(0);
        if (!c->display_queue.push(p)) {
          picture_release(p);
          continue;
        }
        if (c->hold_queue.push(p)) picture_add_ref(p);
      }
      for (int i = 0; i < c->release_delay.count; ++i) picture_release(c->release_delay.item[i]);
      c->release_delay.count = 0;
    }
    s.pool.in_flight_count = 0;
  }
  s.pic.header.pic_parameter_set_id = -1;
  for (int i = 0; i < input_buffers_per_set; ++i) {
    nalbuf_reset(s.nal.buffers[i]);
    nalbuf_reset(s.nal.escaped[i]);
  }
  s.pic.resume_picture_start = 0;
  s.nal.partial_slice_pending = 0;
  sei_state_end_of_stream(s.pic.sei);
}

bool slice_starts_new_picture(const slice_header& cur, const slice_header& prev, const seq_parameter_set& sps) {
  if (prev.pic_parameter_set_id == -1) return true;
  if (cur.frame_num != prev.frame_num || cur.pic_parameter_set_id != prev.pic_parameter_set_id ||
      cur.field_pic_flag != prev.field_pic_flag || (cur.nal.nal_ref_idc == 0) != (prev.nal.nal_ref_idc == 0))
    return true;
  if (cur.field_pic_flag && prev.field_pic_flag && cur.bottom_field_flag != prev.bottom_field_flag) return true;
  const int cur_idr = slice_is_idr(cur);
  if (cur_idr != slice_is_idr(prev)) return true;
  if (cur_idr && cur.idr_pic_id != prev.idr_pic_id) return true;
  if (sps.pic_order_cnt_type == 0)
    return cur.pic_order_cnt_lsb != prev.pic_order_cnt_lsb ||
           cur.delta_pic_order_cnt_bottom != prev.delta_pic_order_cnt_bottom;
  if (sps.pic_order_cnt_type == 1)
    return cur.delta_pic_order_cnt[0] != prev.delta_pic_order_cnt[0] ||
           cur.delta_pic_order_cnt[1] != prev.delta_pic_order_cnt[1];
  return false;
}

bool slice_not_second_field(const seq_parameter_set& sps, const slice_header& cur, const slice_header& prev,
                           const open_picture_state& pic) {
  const bool second = !sps.frame_mbs_only_flag && cur.field_pic_flag && prev.field_pic_flag && pic.picture_open &&
                      pic.started_as_field && pic.one_field_undecoded && !slice_is_idr(cur) &&
                      cur.frame_num == prev.frame_num;
  return second ? 0 : 1;
}

std::uint32_t decoder_take_picture_event(decoder_state& s) {
  sequence_context* cp = s.pic.current_context;
  if (cp == nullptr) return 0;
  sequence_context& c = *cp;
  if (picture_object* p = take_oldest(c.completed_queue)) {
    s.pic.next_output_picture = p;
    return CORE_STATUS_PICTURE_COMPLETE;
  }
  if (picture_object* p = take_oldest(c.started_queue)) {
    s.pic.next_output_picture = p;
    return CORE_STATUS_PICTURE_STARTED;
  }
  if (c.display_queue.empty() || s.pic.current_picture != nullptr) return 0;
  // Output waits until the pool has no free store, unless the host asked for
  // no delay or for decoding order, or the stream has ended.
  if (!s.settings.no_output_delay && !s.settings.decode_order_output && s.pic.header.pic_parameter_set_id != -1 &&
      pool_has_free_store(c))
    return 0;
  s.pic.next_output_picture = take_oldest(c.display_queue);
  return s.pic.next_output_picture ? std::uint32_t{CORE_STATUS_OUTPUT_READY} : 0u;
}

std::int32_t picture_pool_size(const decoder_state& s) {
  if (s.store.latest_sps == nullptr) return 0;
  const std::int32_t dpb = compute_dpb_size(*s.store.latest_sps);
  if (dpb < 0) return 0;
  std::int64_t n = std::int64_t{dpb} + 1;
  if (n < s.settings.min_picture_buffers) n = s.settings.min_picture_buffers;
  if (s.pic.current_context && n < s.pic.current_context->store_count) n = s.pic.current_context->store_count;
  return static_cast<std::int32_t>(n);
}

bool picture_waits_for_output(const decoder_state& s, std::uint32_t key) {
  const sequence_context* c = s.pic.current_context;
  if (c == nullptr) return false;
  for (int i = 0; i < c->dpb.count; ++i) {
    const picture_object& p = *c->dpb.item[i];
    if (p.decode_order == key && (p.flags & (PIC_FLAG_OUTPUT | PIC_FLAG_NON_EXISTING)) == 0) return true;
  }
  for (const auto* queue : {&c->display_queue, &c->display_delay})
    for (int i = 0; i < queue->count; ++i)
      if (queue->item[i]->decode_order == key) return true;
  return false;
}

int decoder_reference_info(decoder_state& s, reference_info_entry* entries) {
  const sequence_context* c = s.pic.current_context;
  if (c == nullptr) return 0;
  int n = 0;
  for (int i = 0; i < c->dpb.count && n < reference_info_entries; ++i) {
    const picture_object& p = *c->dpb.item[i];
    if (p.flags & PIC_FLAG_NON_EXISTING) continue;
    entries[n++] = reference_info_entry{{static_cast<std::int32_t>(p.decode_order), 0,
                                         static_cast<std::int32_t>(p.flags & pic_flag_ref_bits),
                                         static_cast<std::int32_t>((p.flags & pic_flag_long_bits) >> 2),
                                         p.long_term_frame_idx, 0}};
  }
  return n;
}

}  // namespace vl
