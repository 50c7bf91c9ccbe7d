/*
 * Turns the first slice of a picture into a current picture and the first slice of a frame or
 * field into a current structure, working on the header and SEI state held in s.pic. start_picture
 * has to succeed before open_structure, which then runs once per frame or once for each field.
 * Failing the reconstruction gate only flags the picture: it is still queued, numbered and given
 * order counts. fits_picture and one_field_undecoded only read a picture and change nothing.
 */
#include "decoder/picture_start.h"

#include <cstring>

#include "decoder/dpb.h"
#include "decoder/picture_dispatch.h"
#include "decoder/picture_store.h"
#include "decoder/poc.h"
#include "decoder/ref_marking.h"
#include "decoder/sequence_context.h"
#include "decoder/worker_threads.h"
#include "slice/slice_decode_host.h"

namespace vl {
namespace {

std::int32_t new_picture_struct(const decoder_state& s) {
  const seq_parameter_set& sps = *s.store.active_sps;
  // The timing message carries pic_struct only when the VUI says so. This must run before
  // attach_sei, which clears the received flag.
  if (s.pic.sei.pic_timing_received && sps.vui_parameters_present_flag && sps.vui.pic_struct_present_flag)
    return s.pic.sei.pic_timing.pic_struct;
  const slice_header& sh = s.pic.header;
  // Without a timing message the parity of the first field tells the order: a picture that starts
  // with its bottom field is taken as bottom, then top.
  if (sh.field_pic_flag) return sh.bottom_field_flag ? PIC_STRUCT_BOTTOM_TOP : PIC_STRUCT_TOP_BOTTOM;
  return sps.mb_adaptive_frame_field_flag ? PIC_STRUCT_TOP_BOTTOM : PIC_STRUCT_FRAME;
}

bool skipped_by_mode(std::int32_t mode, const slice_header& sh) {
  switch (mode) {
    case SKIP_B_PICTURES: return sh.slice_type == SLICE_B;
    case SKIP_P_AND_B_PICTURES: return sh.slice_type == SLICE_B || sh.slice_type == SLICE_P;
    case SKIP_EVERY_PICTURE: return true;
    case SKIP_NON_REFERENCE_PICTURES: return sh.nal.nal_ref_idc == 0;
    default: return false;
  }
}

// The reconstruction gate of a new picture from its first slice.
bool reconstructed(const decoder_state& s, const picture_object& p) {
  const seq_parameter_set& sps = *s.store.active_sps;
  const slice_header& sh = s.pic.header;
  const std::int32_t w = sps_pic_width_in_mbs(sps), h = sps_frame_height_in_mbs(sps);
  if (w < 1 || w > reconstruct_max_mbs || h < 1 || h > reconstruct_max_mbs) return false;
  // Fields and MBAFF pairs need two macroblock rows to divide between them.
  if ((p.field_picture || p.mbaff) && h < 2) return false;
  if (sps.bit_depth_luma_minus8 > reconstruct_max_bit_depth - 8 ||
      sps.bit_depth_chroma_minus8 > reconstruct_max_bit_depth - 8)
    return false;
  if (sps.chroma_format_idc > CHROMA_444 || sps.separate_colour_plane_flag) return false;
  if (sh.slice_type != SLICE_P && sh.slice_type != SLICE_B && sh.slice_type != SLICE_I) return false;
  if (sh.nal.nal_unit_type == NAL_SLICE_EXTENSION) return false;
  return !skipped_by_mode(s.settings.skip_mode, sh);
}

void attach_sei(decoder_state& s, picture_object& p, picture_structure& st) {
  sequence_context& c = *s.pic.current_context;
  const slice_header& sh = s.pic.header;
  sei_list_move(s.pic.sei.payloads, p.sei, s.mem);
  int n = 0;
  // The message is copied into the structure so that the list points at memory living with the
  // picture. Clearing the flag keeps the next structure from taking the same message again.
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
  // Without an IDR so far and with clean_output zero, only the exact recovery point counts: if
  // recovery is pending for frame_num 5, a picture with 4 gets 0 and one with 5 gets 1.
  p.clean = ra.idr_seen || ra.clean_output || (ra.recovery_pending && ra.recovery_frame_num == sh.frame_num) ? 1 : 0;
}

// The decoded picture buffer as a structure opens, for the accelerator: the
// reference entries and, beside them, the frames of frame_num gaps (their
// places in the lists of the slices to come are the accelerator's to know).
void record_opening_references(decoder_state& s, accelerator_pass& pass) {
  reference_info_entry entries[reference_info_entries] = {};
  decoder_reference_info(s, entries);
  static_assert(sizeof entries == sizeof pass.reference_entries);
  std::memcpy(pass.reference_entries, entries, sizeof entries);
  pass.gap_frame_count = 0;
  const sequence_context* c = s.pic.current_context;
  int listed = 0;  // entries of decoder_reference_info before the frame
  // Has to walk the buffer in the order and with the filter of decoder_reference_info, or the
  // positions stop matching. For the contents real, gap, real, gap, the gap frames record 1 and 2.
  for (int i = 0; c && i < c->dpb.count; ++i) {
    const picture_object& p = *c->dpb.item[i];
    if (!(p.flags & PIC_FLAG_NON_EXISTING)) {
      ++listed;
      continue;
    }
    // Gap frames that are no longer references are left out, as are those beyond the array's size.
    if (!(p.flags & pic_flag_ref_bits) || pass.gap_frame_count >= reference_info_entries) continue;
    pass.gap_frames[pass.gap_frame_count++] =
        accelerator_gap_frame{p.frame_num, p.structure[STRUCTURE_TOP].poc, p.structure[STRUCTURE_BOTTOM].poc,
                              listed < reference_info_entries ? listed : reference_info_entries};
  }
}

}  // namespace

// Stricter than same_geometry in picture_store.cpp: 34 map units with frame_mbs_only_flag 0 and 68
// with 1 both make 68 rows, yet they don't fit each other here.
bool fits_picture(const picture_object& p, const seq_parameter_set& sps) {
  const seq_parameter_set& a = p.sps;
  return a.pic_width_in_mbs_minus1 == sps.pic_width_in_mbs_minus1 &&
         a.pic_height_in_map_units_minus1 == sps.pic_height_in_map_units_minus1 &&
         a.frame_mbs_only_flag == sps.frame_mbs_only_flag && a.chroma_format_idc == sps.chroma_format_idc &&
         a.separate_colour_plane_flag == sps.separate_colour_plane_flag &&
         a.bit_depth_luma_minus8 == sps.bit_depth_luma_minus8 &&
         a.bit_depth_chroma_minus8 == sps.bit_depth_chroma_minus8;
}

// Also true while neither field has been decoded.
bool one_field_undecoded(const picture_object& p) {
  return p.field_picture &&
         (!structure_decoded(p.structure[STRUCTURE_TOP]) || !structure_decoded(p.structure[STRUCTURE_BOTTOM]));
}

bool start_picture(decoder_state& s) {
  s.pic.resume = dispatch_resume::none;
  sequence_context& c = *s.pic.current_context;
  const delay_gate gate = workers_delay_gate(s);
  // Comes before the search for a store, so that a store this frees can be taken at once.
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
  // A reused store still carries the marks of its last picture; left in place, open_structure
  // would take its structures for decoded and drop the new slices.
  for (picture_structure& st : p->structure) {
    st.marking = marking_undecoded;
    st.slice_count = 0;
    st.first_field = 0;
    st.mmco_valid = 0;
    st.buffering_period_present = 0;
    st.pic_timing_present = 0;
  }
  // Must precede the SPS copy below, because it compares the store's old SPS with the active one
  // to decide whether the buffers can stay.
  if (!realloc_picture_buffers(*p, s)) {
    picture_release(p);
    return false;
  }
  s.pic.current_picture = p;
  host_data_area& area = s.nal.host_data[0];
  // Host data longer than the picture's area is cut. The size is reset afterwards so that the next
  // picture doesn't inherit it.
  const std::uint32_t n = area.size < picture_host_data_bytes ? area.size : picture_host_data_bytes;
  if (n && area.data) std::memcpy(p->host_data.data, area.data, n);
  p->host_data.size = n;
  area.size = 0;
  std::memcpy(static_cast<void*>(&p->sps), &sps, sizeof sps);
  slice_distribution_in_use(s).picture_started(s, *p);
  if (!reconstructed(s, *p)) p->flags |= PIC_FLAG_NOT_RECONSTRUCTED;
  // The queue holds a reference of its own, taken only if the push succeeded; take_oldest gives it
  // back.
  if (c.started_queue.push(p)) picture_add_ref(p);
  // Counted only here, so a slice dropped above uses up no decode number.
  ++s.pic.decode_order_counter;
  ++c.started_counter;
  return true;
}

bool open_structure(decoder_state& s) {
  picture_object& p = *s.pic.current_picture;
  sequence_context& c = *s.pic.current_context;
  const slice_header& sh = s.pic.header;
  const seq_parameter_set& sps = *s.store.active_sps;
  const int kind = !sh.field_pic_flag ? STRUCTURE_FRAME : sh.bottom_field_flag ? STRUCTURE_BOTTOM : STRUCTURE_TOP;
  picture_structure& st = p.structure[kind];
  if (structure_decoded(st)) return false;
  const bool idr = slice_is_idr(sh);
  // No gap is looked for before a first header has been stored (id -1) or at an IDR picture, where
  // frame numbering restarts.
  if (sps.gaps_in_frame_num_value_allowed_flag && s.pic.previous_header.pic_parameter_set_id != -1 && !idr &&
      frame_num_gap(c, sps, sh.frame_num)) {
    slice_distribution_in_use(s).before_gap_fill(s);
    fill_frame_num_gap(c, sps, sh.frame_num);
  }
  // Runs after the gap fill because both work on the context's state.
  compute_poc(c, sps, sh);
#if defined(VL_TEST_INTERFACE)
  // The library built for the tests: the order counts a test hands in.
  const decoder_test_switches& test = s.settings.test;
  if (test.replace_order_counts)
    test.replace_order_counts(test.context, sh, &c.poc.top_field_order_cnt, &c.poc.bottom_field_order_cnt);
#endif
  const std::int32_t top = c.poc.top_field_order_cnt, bottom = c.poc.bottom_field_order_cnt;
  st.pass.top_poc = top;
  st.pass.bottom_poc = bottom;
  record_opening_references(s, st.pass);
  if (sh.field_pic_flag) {
    st.poc = sh.bottom_field_flag ? bottom : top;
    picture_structure& other = p.structure[kind == STRUCTURE_TOP ? STRUCTURE_BOTTOM : STRUCTURE_TOP];
    st.first_field = structure_decoded(other) ? 0 : 1;
    // Until the second field opens, it borrows the first one's count: a bottom field with count 9
    // sets the top's to 9 as well, and the top overwrites it on opening.
    if (st.first_field) other.poc = st.poc;
  } else {
    // A frame takes the smaller count: top 8 and bottom 9 give 8, while the field structures keep
    // 8 and 9.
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
    // Back to undecoded, so that a later slice may open this structure.
    st.marking = marking_undecoded;
    return false;
  }
  s.pic.current_structure = &st;
  // Follows the last possible failure, so a dropped slice leaves the pending SEI messages for the
  // next structure.
  attach_sei(s, p, st);
  if (s.settings.reconstruct) reset_macroblock_records(st);
  return true;
}

}  // namespace vl
