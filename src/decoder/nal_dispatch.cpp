// The picture-management side of NAL unit dispatch: slice units, picture
// boundaries (finishing, handing over and starting pictures, second fields),
// and the end of the stream.
#include <cstring>

#include "decoder/decoder_core.h"
#include "decoder/dpb.h"
#include "decoder/nal_unit_decode.h"
#include "decoder/pending_parts.h"
#include "slice/deblock_pass.h"
#include "slice/slice_decode_host.h"
#include "decoder/picture_store.h"
#include "decoder/poc.h"
#include "decoder/ref_marking.h"
#include "syntax/sei.h"
#include "decoder/sequence_context.h"
#include "slice/slice_record.h"
#include "decoder/worker_threads.h"

namespace vl {
namespace {


int activate(void* owner, const slice_header& first_pass, const seq_parameter_set** sps,
             const pic_parameter_set** pps) {
  auto& s = *static_cast<decoder_state*>(owner);
  if (!activate_parameter_sets(s, first_pass)) return 0;
  *sps = s.active_sps;
  *pps = s.active_pps;
  return 1;
}

int discard_unit(decoder_state& s) {
  nal_unit_discard(s);
  nal_unit_finish(s);
  return 1;
}

void keep_unit(decoder_state& s) {
  s.current_input->read = s.current_input->write;
  if (s.input_options & input_option_keep_escaped) s.current_escaped->read = s.current_escaped->write;
}

bool deferred_deblocking(const picture_structure& st) {
  for (int i = 0; i < structure_slices(st); ++i) {
    if (st.slices[i] && st.slices[i]->deferred_deblock) return true;
  }
  return false;
}

// Procedure F: finishes the open structure; `finished` is the header of the
// finished picture (its frame_num becomes 0 after operation 5).
void finish_structure(decoder_state& s, slice_header& finished) {
  picture_structure* st = s.current_structure;
  if (st == nullptr) return;
  switch (threading_in_use(s)) {
    case THREADING_SLICES:
      decoder_wait_workers_idle(s);
      deblock_picture_deferred(*st, s.cpu_features);
      unregister_slice_readers(s, *st);
      break;
    case THREADING_PICTURES: handoff_to_worker(s, *st); break;
    default:
      if (deferred_deblocking(*st)) deblock_picture_deferred(*st, s.cpu_features);
      break;
  }
  mark_reference_pictures(*s.current_context, st);
  if (st->marking & STRUCT_FLAG_MMCO5) finished.frame_num = 0;
  s.current_structure = nullptr;
}

// Procedure H: the current picture goes to the completed queue.
void hand_over_picture(decoder_state& s) {
  picture_object* p = s.current_picture;
  if (p == nullptr) return;
  sequence_context& c = *s.current_context;
  if (!c.completed_queue.push(p)) picture_release(p);
  s.current_picture = nullptr;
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
         a.bit_depth_luma_minus8 == sps.bit_depth_luma_minus8 && a.bit_depth_chroma_minus8 == sps.bit_depth_chroma_minus8;
}

bool one_field_undecoded(const picture_object& p) {
  return p.field_picture &&
         (!structure_decoded(p.structure[STRUCTURE_TOP]) || !structure_decoded(p.structure[STRUCTURE_BOTTOM]));
}

// Procedure B: the unit being decoded moves into another input buffer, so the
// finished picture's slice data stays where its readers point.
void move_unit_to_other_buffer(decoder_state& s) {
  const bool escaped = s.input_options & input_option_keep_escaped;
  int ring = escaped ? 3 : 2;
  if (threading_in_use(s) == THREADING_PICTURES && static_cast<int>(s.workers_created_count) + 1 > ring)
    ring = static_cast<int>(s.workers_created_count) + 1;
  if (ring > input_buffers_per_set - 1) ring = input_buffers_per_set - 1;
  int i = s.current_input->index;
  int found = -1;
  for (int tries = 0; tries <= ring; ++tries) {
    i = i >= ring ? 0 : i + 1;
    if (i == s.current_input->index) continue;
    if (threading_in_use(s) == THREADING_PICTURES && worker_reads_input_buffer(s, i)) continue;
    found = i;
    break;
  }
  if (found < 0) return;
  nal_buffer& from = *s.current_input;
  nal_buffer& to = s.input[found];
  const auto min_bytes = static_cast<std::uint32_t>(s.min_input_bytes);
  nalbuf_clear_readers(to);
  nalbuf_clear_readers(from);
  nalbuf_register_reader(from, &s.reader.at);
  if (!nalbuf_copy(to, s.mem, min_bytes, from)) return;
  s.current_input = &to;
  if (escaped) {
    nal_buffer& efrom = *s.current_escaped;
    nal_buffer& eto = s.escaped[found];
    nalbuf_clear_readers(eto);
    nalbuf_clear_readers(efrom);
    if (nalbuf_copy(eto, s.mem, min_bytes, efrom)) s.current_escaped = &eto;
  }
}

void prepare_input_buffers(decoder_state& s) {
  if ((s.input_options & input_option_keep_escaped) || threading_in_use(s) == THREADING_PICTURES) {
    move_unit_to_other_buffer(s);
    return;
  }
  nal_buffer& m = *s.current_input;
  nalbuf_clear_readers(m);
  nalbuf_register_reader(m, &s.reader.at);
  nalbuf_compact(m);
}

std::int32_t new_picture_struct(const decoder_state& s) {
  const seq_parameter_set& sps = *s.active_sps;
  if (s.sei.pic_timing_received && sps.vui_parameters_present_flag && sps.vui.pic_struct_present_flag)
    return s.sei.pic_timing.pic_struct;
  if (s.header.field_pic_flag) return 3 + s.header.bottom_field_flag;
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
  const seq_parameter_set& sps = *s.active_sps;
  const slice_header& sh = s.header;
  const std::int32_t w = sps_pic_width_in_mbs(sps), h = sps_frame_height_in_mbs(sps);
  if (w < 1 || w > reconstruct_max_mbs || h < 1 || h > reconstruct_max_mbs) return false;
  if ((p.field_picture || p.mbaff) && h < 2) return false;
  if (sps.bit_depth_luma_minus8 > reconstruct_max_bit_depth - 8 || sps.bit_depth_chroma_minus8 > reconstruct_max_bit_depth - 8)
    return false;
  if (sps.chroma_format_idc > 3 || sps.separate_colour_plane_flag) return false;
  if (sh.slice_type != SLICE_P && sh.slice_type != SLICE_B && sh.slice_type != SLICE_I) return false;
  if (sh.nal.nal_unit_type == NAL_SLICE_EXTENSION) return false;
  return !skipped_by_mode(s.skip_mode, sh);
}

// Step 7: a new picture in a free store. Answers false when the slice is to be
// dropped (no free store, or no buffers for it).
bool start_picture(decoder_state& s) {
  s.resume_picture_start = 0;
  sequence_context& c = *s.current_context;
  const delay_gate gate = workers_delay_gate(s);
  release_queued_pictures(c, &gate);
  picture_object* p = pool_take_free_store(c.stores, c.store_count);
  if (p == nullptr) return false;
  const slice_header& sh = s.header;
  const seq_parameter_set& sps = *s.active_sps;
  p->field_picture = sh.field_pic_flag;
  p->mbaff = !sh.field_pic_flag && sps.mb_adaptive_frame_field_flag;
  p->pic_struct = new_picture_struct(s);
  p->flags = 0;
  p->long_term_frame_idx = 0;
  p->sei.count = 0;
  p->frame_num = sh.frame_num;
  p->decode_order = s.decode_order_counter;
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
  s.current_picture = p;
  host_data_area& area = s.host_data[0];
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
  ++s.decode_order_counter;
  ++c.started_counter;
  return true;
}

void attach_sei(decoder_state& s, picture_object& p, picture_structure& st) {
  sequence_context& c = *s.current_context;
  const slice_header& sh = s.header;
  sei_list_move(s.sei.payloads, p.sei, s.mem);
  int n = 0;
  if (s.sei.buffering_period_received) {
    st.buffering_period_present = 1;
    st.buffering_period = s.sei.buffering_period;
    st.timing_list[n++] = timing_sei_pair{&st.buffering_period, 0};
    s.sei.buffering_period_received = 0;
  }
  if (s.sei.pic_timing_received) {
    st.pic_timing_present = 1;
    st.pic_timing = s.sei.pic_timing;
    st.timing_list[n++] = timing_sei_pair{&st.pic_timing, 1};
    s.sei.pic_timing_received = 0;
  }
  st.timing_list[n] = timing_sei_pair{nullptr, -1};
  random_access_state& ra = c.random_access;
  if (s.sei.recovery_point_received) {
    ra.recovery_frame_num = sei_recovery_frame_num(sh.frame_num, s.sei.recovery_point.recovery_frame_cnt,
                                                   s.active_sps->log2_max_frame_num_minus4);
    ra.recovery_pending = 1;
    s.sei.recovery_point_received = 0;
  }
  if (slice_is_idr(sh)) ra.idr_seen = 1;
  p.clean = ra.idr_seen || ra.clean_output || (ra.recovery_pending && ra.recovery_frame_num == sh.frame_num) ? 1 : 0;
}

// Step 8: opens the slice's structure in the current picture. Answers false
// when the slice is to be dropped.
bool open_structure(decoder_state& s) {
  picture_object& p = *s.current_picture;
  sequence_context& c = *s.current_context;
  const slice_header& sh = s.header;
  const seq_parameter_set& sps = *s.active_sps;
  const int kind = !sh.field_pic_flag ? STRUCTURE_FRAME : sh.bottom_field_flag ? STRUCTURE_BOTTOM : STRUCTURE_TOP;
  picture_structure& st = p.structure[kind];
  if (structure_decoded(st)) return false;
  const bool idr = slice_is_idr(sh) != 0;
  if (sps.gaps_in_frame_num_value_allowed_flag && s.previous_header.pic_parameter_set_id != -1 && !idr &&
      frame_num_gap(c, sps, sh.frame_num)) {
    // The gap reuses inferred frames that left the DPB at once; a picture
    // worker may still read them as references.
    if (threading_in_use(s) == THREADING_PICTURES) finish_workers_in_flight(s);
    fill_frame_num_gap(c, sps, sh.frame_num);
  }
  compute_poc(c, sps, sh);
  const std::int32_t top = c.poc.top_field_order_cnt, bottom = c.poc.bottom_field_order_cnt;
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
  s.current_structure = &st;
  attach_sei(s, p, st);
  if (s.reconstruct) reset_macroblock_records(st);
  return true;
}

// Steps 9 to 12 for a slice placed in the open structure.
int slice_tail(decoder_state& s) {
  if (s.current_input->slice_start_hint) {
    s.partial_slice_pending = 1;
    return 1;
  }
  s.partial_slice_pending = 0;
  if (s.current_structure == nullptr) return discard_unit(s);
  const int result = record_and_distribute_slice(s);
  if (result < 0) {
    discard_unit(s);
    return 0;
  }
  if (result == 0) return discard_unit(s);
  keep_unit(s);
  nal_unit_finish(s);
  return 1;
}

int start_and_open(decoder_state& s) {
  if (!start_picture(s)) return discard_unit(s);
  if (!open_structure(s)) return discard_unit(s);
  return slice_tail(s);
}

// Before a picture starts: pictures held back for picture workers move on when
// they keep the pool dry. Answers true when the host is to take output first:
// pictures wait for display while no store is free (a host that fetches frees
// them; the start would drop them), or a picture was completed.
bool host_takes_output_first(decoder_state& s) {
  sequence_context& c = *s.current_context;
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
int start_postponed_picture(decoder_state& s, bool may_postpone) {
  if (s.current_context == nullptr || s.active_sps == nullptr) {
    s.resume_picture_start = 0;
    return discard_unit(s);
  }
  if (may_postpone && host_takes_output_first(s)) return 1;
  return start_and_open(s);
}

}  // namespace

int decode_slice_unit(decoder_state& s) {
  std::memcpy(&s.previous_header, &s.header, sizeof s.header);
  const slice_activation act{activate, &s};
  if (!parse_slice_header(s.reader, s.nal_header, act, s.header)) return discard_unit(s);
  const seq_parameter_set& sps = *s.active_sps;
  const bool same_picture = s.current_structure && fits_picture(*s.current_structure->picture, sps) &&
                            !slice_starts_new_picture(s.header, s.previous_header, sps);
  if (s.header.redundant_pic_cnt > 0 && same_picture) {
    // A redundant slice of a picture whose primary slices are here.
    std::memcpy(&s.header, &s.previous_header, sizeof s.header);
    return discard_unit(s);
  }
  if (same_picture) return slice_tail(s);
  finish_structure(s, s.previous_header);
  prepare_input_buffers(s);
  if (s.current_picture) {
    const picture_object& p = *s.current_picture;
    const open_picture_state state{1, p.field_picture, one_field_undecoded(p) ? 1 : 0};
    if (fits_picture(p, sps) && slice_not_second_field(sps, s.header, s.previous_header, state) == 0) {
      if (!open_structure(s)) return discard_unit(s);
      return slice_tail(s);
    }
    hand_over_picture(s);
  }
  // Between two pictures: changed threading settings take effect here.
  workers_apply_settings(s);
  sequence_context& c = *s.current_context;
  if (host_takes_output_first(s) || !c.display_queue.empty()) {
    // The host takes output first; the next call starts the picture from the
    // slice already parsed.
    s.resume_picture_start = 1;
    return 1;
  }
  return start_and_open(s);
}

int decode_picture_boundary(decoder_state& s) {
  if (s.resume_picture_start) return start_postponed_picture(s, true);
  if (s.partial_slice_pending) {
    bitreader_set_length(s.reader, nalbuf_unit_length(*s.current_input));
    s.current_input->slice_start_hint = 0;
    return slice_tail(s);
  }
  // A unit that can only follow a complete picture has begun.
  finish_structure(s, s.header);
  if (s.current_picture == nullptr || one_field_undecoded(*s.current_picture)) return 1;
  hand_over_picture(s);
  return 1;
}

void decoder_end_of_stream(decoder_state& s, int flag) {
  if (s.resume_picture_start) {
    start_postponed_picture(s, false);
  } else if (s.partial_slice_pending) {
    decode_nal_unit(s);
  }
  picture_structure* st = s.current_structure;
  switch (threading_in_use(s)) {
    case THREADING_SLICES:
      decoder_wait_workers_idle(s);
      if (st) {
        deblock_picture_deferred(*st, s.cpu_features);
        picture_scan_completion(*st);
      }
      break;
    case THREADING_PICTURES:
      if (st) handoff_to_worker(s, *st);
      finish_workers_in_flight(s);
      break;
    default:
      if (st && deferred_deblocking(*st)) deblock_picture_deferred(*st, s.cpu_features);
      break;
  }
  if (st && s.current_context) mark_reference_pictures(*s.current_context, st);
  if (s.current_picture && s.current_context) {
    if (!s.current_context->completed_queue.push(s.current_picture)) picture_release(s.current_picture);
  } else if (s.current_picture) {
    picture_release(s.current_picture);
  }
  s.current_structure = nullptr;
  s.current_picture = nullptr;
  for (sequence_context* c : s.contexts) {
    if (c == nullptr) continue;
    dpb_bump_outputs(*c, flag);
    if (flag) c->random_access = random_access_state{};
  }
  if (threading_in_use(s) != THREADING_NONE) {
    for (sequence_context* c : s.contexts) {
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
    s.in_flight_count = 0;
  }
  s.header.pic_parameter_set_id = -1;
  for (int i = 0; i < input_buffers_per_set; ++i) {
    nalbuf_reset(s.input[i]);
    nalbuf_reset(s.escaped[i]);
  }
  s.resume_picture_start = 0;
  s.partial_slice_pending = 0;
  sei_state_end_of_stream(s.sei);
}

}  // namespace vl
