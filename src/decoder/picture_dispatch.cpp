#include "decoder/picture_dispatch.h"

#include <cstring>
#include <initializer_list>

#include "decoder/dpb.h"
#include "decoder/nal_splitter.h"
#include "decoder/picture_start.h"
#include "decoder/ref_marking.h"
#include "decoder/sequence_context.h"
#include "decoder/slice_recording.h"
#include "decoder/worker_threads.h"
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

// --- Picture boundaries: finishing and handing over pictures, the input
// buffers at a picture start, second fields, postponed starts.

bool activate(void* owner, const slice_header& first_pass, const seq_parameter_set** sps,
              const pic_parameter_set** pps) {
  auto& s = *static_cast<decoder_state*>(owner);
  if (!activate_parameter_sets(s, first_pass)) return false;
  *sps = s.store.active_sps;
  *pps = s.store.active_pps;
  return true;
}

// The unit is dropped and finished (nal_unit_discard, nal_unit_finish).
void discard_unit(decoder_state& s) {
  nal_unit_discard(s);
  nal_unit_finish(s);
}

void keep_unit(decoder_state& s) {
  s.nal.current->read = s.nal.current->write;
  if (s.settings.input_options & input_option_keep_escaped) s.nal.current_escaped->read = s.nal.current_escaped->write;
}

// Finishes the open structure (its decoding, its marking); `finished` is the
// header of the finished picture (its frame_num becomes 0 after operation 5).
void finish_structure(decoder_state& s, slice_header& finished) {
  picture_structure* st = s.pic.current_structure;
  if (st == nullptr) return;
  slice_distribution_in_use(s).finish_structure(s, *st);
  mark_reference_pictures(*s.pic.current_context, *st);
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
  slice_distribution_in_use(s).picture_handed_over(c);
}

// The unit being decoded moves into another input buffer, so the
// finished picture's slice data stays where its readers point.
void move_unit_to_other_buffer(decoder_state& s) {
  const slice_distribution& d = slice_distribution_in_use(s);
  const bool escaped = s.settings.input_options & input_option_keep_escaped;
  int ring = escaped ? 3 : 2;
  // Every buffer the workers hold, and one for the picture that arrives.
  if (d.input_buffers_held(s) + 1 > ring) ring = d.input_buffers_held(s) + 1;
  if (ring > input_buffers_per_set - 1) ring = input_buffers_per_set - 1;
  int i = s.nal.current->index;
  int found = -1;
  for (int tries = 0; tries <= ring; ++tries) {
    i = i >= ring ? 0 : i + 1;
    if (i == s.nal.current->index || d.reads_input_buffer(s, i)) continue;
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

// At a picture start: the unit moves on when the finished picture's slices
// are still read from the current buffer, else the buffer drops them.
void prepare_input_buffers(decoder_state& s) {
  const bool escaped = s.settings.input_options & input_option_keep_escaped;
  if (escaped || slice_distribution_in_use(s).input_buffers_held(s) > 0) {
    move_unit_to_other_buffer(s);
    return;
  }
  nal_buffer& m = *s.nal.current;
  nalbuf_clear_readers(m);
  nalbuf_register_reader(m, &s.nal.reader.at);
  nalbuf_compact(m);
}

// The slice tail of a slice placed in the open structure: waits for the rest
// of an early-started slice, then records and distributes it and keeps or
// discards its unit.
bool slice_tail(decoder_state& s) {
  if (s.nal.current->slice_start_hint) {
    s.pic.resume = dispatch_resume::partial_slice;
    return true;
  }
  s.pic.resume = dispatch_resume::none;
  if (s.pic.current_structure == nullptr) {
    discard_unit(s);
    return true;
  }
  const slice_unit result = record_slice(s);
  if (result != slice_unit::keep) {
    // No record: the dispatch answers false.
    discard_unit(s);
    return result == slice_unit::discard;
  }
  keep_unit(s);
  nal_unit_finish(s);
  return true;
}

bool start_and_open(decoder_state& s) {
  if (!start_picture(s) || !open_structure(s)) {
    discard_unit(s);
    return true;
  }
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
    s.pic.resume = dispatch_resume::none;
    discard_unit(s);
    return true;
  }
  if (may_postpone && host_takes_output_first(s)) return true;
  return start_and_open(s);
}

// The rest of an early-started slice has arrived: the core's reader takes
// the whole unit, and the slice goes on to its tail.
bool finish_partial_slice(decoder_state& s) {
  bitreader_set_length(s.nal.reader, nalbuf_unit_length(*s.nal.current));
  s.nal.current->slice_start_hint = 0;
  return slice_tail(s);
}

// A unit that can only follow a complete picture has begun (the splitter's
// non-VCL-start hint): the open structure is finished, and its picture handed
// over unless it waits for its second field.
void end_picture_on_hint(decoder_state& s) {
  finish_structure(s, s.pic.header);
  if (s.pic.current_picture && !one_field_undecoded(*s.pic.current_picture)) hand_over_picture(s);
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
  if (!parse_slice_header(s.nal.reader, s.nal.header, act, s.pic.header)) {
    discard_unit(s);
    return true;
  }
  const seq_parameter_set& sps = *s.store.active_sps;
  const bool same_picture = s.pic.current_structure && fits_picture(*s.pic.current_structure->picture, sps) &&
                            !slice_starts_new_picture(s.pic.header, s.pic.previous_header, sps);
  if (s.pic.header.redundant_pic_cnt > 0 && same_picture) {
    // A redundant slice of a picture whose primary slices are here.
    std::memcpy(&s.pic.header, &s.pic.previous_header, sizeof s.pic.header);
    discard_unit(s);
    return true;
  }
  if (same_picture) return slice_tail(s);
  finish_structure(s, s.pic.previous_header);
  prepare_input_buffers(s);
  if (s.pic.current_picture) {
    const picture_object& p = *s.pic.current_picture;
    const open_picture_state state{1, p.field_picture, one_field_undecoded(p) ? 1 : 0};
    if (fits_picture(p, sps) && slice_not_second_field(sps, s.pic.header, s.pic.previous_header, state) == 0) {
      if (!open_structure(s)) {
        discard_unit(s);
        return true;
      }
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
    s.pic.resume = dispatch_resume::picture_start;
    return true;
  }
  return start_and_open(s);
}

// --- The end of the stream, by what it finishes.

// A unit the dispatch left waiting: a postponed picture start (which starts
// now, whatever the host has still to take) or an early-started slice.
void resume_waiting_unit(decoder_state& s) {
  switch (s.pic.resume) {
    case dispatch_resume::picture_start: start_postponed_picture(s, false); break;
    case dispatch_resume::partial_slice: finish_partial_slice(s); break;
    case dispatch_resume::none: break;
  }
}

// The last picture: its open structure and every structure a worker holds are
// decoded and scanned, the open structure is marked, and the picture goes to
// the completed queue.
void finish_last_picture(decoder_state& s) {
  picture_structure* st = s.pic.current_structure;
  slice_distribution_in_use(s).finish_stream(s, st);
  if (st && s.pic.current_context) mark_reference_pictures(*s.pic.current_context, *st);
  if (s.pic.current_picture && s.pic.current_context) {
    if (!s.pic.current_context->completed_queue.push(s.pic.current_picture)) picture_release(s.pic.current_picture);
  } else if (s.pic.current_picture) {
    picture_release(s.pic.current_picture);
  }
  s.pic.current_structure = nullptr;
  s.pic.current_picture = nullptr;
}

// Every picture that waits for output is queued for display (with
// unmark_all, every picture is also unmarked and the recovery state cleared),
// and the pictures held back for workers move on.
void output_remaining_pictures(decoder_state& s, stream_end end) {
  const bool unmark_all = end == stream_end::unmark_all;
  for (sequence_context* c : s.pic.contexts) {
    if (c == nullptr) continue;
    dpb_bump_outputs(*c, unmark_all);
    if (unmark_all) c->random_access = random_access_state{};
  }
  slice_distribution_in_use(s).release_held_pictures(s);
}

// The input and the dispatch start over: the next slice counts as the first
// one, every input buffer is empty, nothing waits, and the SEI state is
// dropped.
void reset_stream_input(decoder_state& s) {
  s.pic.header.pic_parameter_set_id = -1;
  for (int i = 0; i < input_buffers_per_set; ++i) {
    nalbuf_reset(s.nal.buffers[i]);
    nalbuf_reset(s.nal.escaped[i]);
  }
  s.pic.resume = dispatch_resume::none;
  sei_state_end_of_stream(s.pic.sei);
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

// A unit left waiting resumes first (a postponed picture start, the rest of
// an early-started slice), then the end of the open picture on the splitter's
// hint; slice units go to the slice dispatch; parameter sets and SEI are
// parsed here.
bool decode_nal_unit(decoder_state& s) {
  switch (s.pic.resume) {
    case dispatch_resume::picture_start: return start_postponed_picture(s, true);
    case dispatch_resume::partial_slice: return finish_partial_slice(s);
    case dispatch_resume::none: break;
  }
  if (s.nal.current->non_vcl_start_hint) {
    end_picture_on_hint(s);
    return true;
  }
  nal_unit_start_reader(s);
  if (!parse_nal_header(s.nal.reader, s.nal.header)) {
    discard_unit(s);
    return true;
  }
  const std::int32_t type = s.nal.header.nal_unit_type;
  if (type == NAL_SLICE || type == NAL_SLICE_IDR) return decode_slice_unit(s);
  decode_parameter_or_sei_unit(s);
  discard_unit(s);
  return true;
}

void decoder_end_of_stream(decoder_state& s, stream_end end) {
  resume_waiting_unit(s);
  finish_last_picture(s);
  output_remaining_pictures(s, end);
  reset_stream_input(s);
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
  if (sps.pic_order_cnt_type == POC_FROM_LSB)
    return cur.pic_order_cnt_lsb != prev.pic_order_cnt_lsb ||
           cur.delta_pic_order_cnt_bottom != prev.delta_pic_order_cnt_bottom;
  if (sps.pic_order_cnt_type == POC_FROM_CYCLE)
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

int decoder_reference_info(decoder_state& s, reference_info_entry (&entries)[reference_info_entries]) {
  const sequence_context* c = s.pic.current_context;
  int n = 0;
  for (int i = 0; c && i < c->dpb.count && n < reference_info_entries; ++i) {
    const picture_object& p = *c->dpb.item[i];
    if (p.flags & PIC_FLAG_NON_EXISTING) continue;
    entries[n++] = reference_info_entry{{static_cast<std::int32_t>(p.decode_order), 0,
                                         static_cast<std::int32_t>(p.flags & pic_flag_ref_bits),
                                         static_cast<std::int32_t>((p.flags & pic_flag_long_bits) >> 2),
                                         p.long_term_frame_idx, 0}};
  }
  for (int i = n; i < reference_info_entries; ++i) entries[i].word[0] = -1;
  return n;
}

}  // namespace vl
