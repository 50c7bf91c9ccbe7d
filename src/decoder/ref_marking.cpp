/*
 * Keeps the reference marking of pictures as flag bits in each picture_object and derives the
 * short-term and long-term lists from those bits. mark_reference_pictures takes a finished
 * structure: it runs the structure's own operations or the sliding window, stores the picture,
 * then sets its flags. The helpers change only flags, so dpb_collect_references has to run after
 * such a change before the lists are read again. Frames inferred for a frame_num gap are filled in
 * by hand and go through the same marking path.
 */
#include "decoder/ref_marking.h"

#include <cstring>

#include "decoder/dpb.h"
#include "decoder/poc.h"
#include "decoder/ref_lists.h"

namespace vl {
namespace {

inline constexpr std::int32_t max_long_term_frame_idx = max_dpb_frames - 1;

// The flag bits of one structure kind: reference bits and long-term bits.
std::uint32_t ref_bits_of(int kind) { return kind == STRUCTURE_FRAME ? 0x3u : kind == STRUCTURE_TOP ? 0x1u : 0x2u; }
// Long-term bits sit two places above the reference bits: 0x4 for top, 0x8 for bottom, 0xC for a
// frame. A long-term structure carries both kinds of bit.
std::uint32_t long_bits_of(int kind) { return ref_bits_of(kind) << 2; }

// For a frame both fields must have the bit, so a pair with one unmarked field does not match as a
// frame.
bool has_all(std::uint32_t flags, std::uint32_t bits) { return (flags & bits) == bits; }

// Operation 1: the short-term structure of the current kind with PicNum picNumX.
void mmco_unmark_short_term(sequence_context& c, const picture_structure& st, std::int64_t pic_num_x) {
  for (int i = 0; i < c.short_term.count; ++i) {
    picture_object& p = *c.short_term.item[i];
    const int last = st.field ? STRUCTURE_BOTTOM : STRUCTURE_FRAME;
    // Field decoding tries both parities of a picture; frame decoding tries only the frame entry.
    // The pic_num values must already be computed for the same mode.
    for (int k = st.field ? STRUCTURE_TOP : STRUCTURE_FRAME; k <= last; ++k) {
      const std::uint32_t ref = ref_bits_of(k);
      // One long-term field is enough to stop the whole frame from matching as short-term.
      if (has_all(p.flags, ref) && (p.flags & long_bits_of(k)) == 0 && p.pic_num[k] == pic_num_x) {
        p.flags &= ~ref;
        return;
      }
    }
  }
}

// Operation 2: the long-term structure of the current kind with that
// LongTermPicNum loses its reference and long-term bits.
void mmco_unmark_long_term(sequence_context& c, const picture_structure& st, std::int64_t long_term_pic_num) {
  for (int i = 0; i < c.long_term.count; ++i) {
    picture_object& p = *c.long_term.item[i];
    const int last = st.field ? STRUCTURE_BOTTOM : STRUCTURE_FRAME;
    for (int k = st.field ? STRUCTURE_TOP : STRUCTURE_FRAME; k <= last; ++k) {
      if (has_all(p.flags, long_bits_of(k) | ref_bits_of(k)) && p.long_term_pic_num[k] == long_term_pic_num) {
        p.flags &= ~(ref_bits_of(k) | long_bits_of(k));
        return;
      }
    }
  }
}

// Clears the reference and long-term bits of each long-term structure of `p`
// (a short-term field of a pair keeps its marking).
void clear_long_term_fields(picture_object& p) {
  std::uint32_t clear = 0;
  if (p.flags & PIC_FLAG_TOP_LONG) clear |= PIC_FLAG_TOP_REF | PIC_FLAG_TOP_LONG;
  if (p.flags & PIC_FLAG_BOTTOM_LONG) clear |= PIC_FLAG_BOTTOM_REF | PIC_FLAG_BOTTOM_LONG;
  p.flags &= ~clear;
}

// Operation 3 (standard 8.2.5.4.3).
void mmco_assign_long_term(sequence_context& c, const picture_structure& st, std::int64_t pic_num_x, std::int32_t idx) {
  // Tested before anything changes, so a full list or an index outside 0 to 15 leaves all markings
  // as they were.
  if (c.long_term.full() || idx < 0 || idx > max_long_term_frame_idx) return;
  picture_object* found = nullptr;
  int kind = 0;
  for (int i = 0; i < c.short_term.count && !found; ++i) {
    picture_object& p = *c.short_term.item[i];
    const int last = st.field ? STRUCTURE_BOTTOM : STRUCTURE_FRAME;
    for (int k = st.field ? STRUCTURE_TOP : STRUCTURE_FRAME; k <= last; ++k) {
      if (has_all(p.flags, ref_bits_of(k)) && (p.flags & long_bits_of(k)) == 0 && p.pic_num[k] == pic_num_x) {
        found = &p;
        kind = k;
        break;
      }
    }
  }
  // Without a matching short-term structure the index is not freed either, and its present holder
  // stays long-term.
  if (found == nullptr) return;
  // The index is freed, except from a long-term field of the found picture's
  // own frame.
  for (int i = 0; i < c.long_term.count; ++i) {
    picture_object& q = *c.long_term.item[i];
    if (&q != found && q.long_term_frame_idx == idx) clear_long_term_fields(q);
  }
  // A frame has one long-term index for both fields. If the top field is long-term with index 2
  // and the bottom field now gets index 3, the top field loses its marking; with index 2 again it
  // would keep it.
  if (found->long_term_frame_idx != idx) clear_long_term_fields(*found);
  // The reference bits stay set, since a structure counts as long-term only with both.
  found->flags |= long_bits_of(kind);
  found->long_term_frame_idx = idx;
  if (!st.field) {
    for (std::int32_t& n : found->long_term_pic_num) n = idx;
  } else {
    // A field of the current parity gets 2 * idx + 1, the other parity 2 * idx: index 3 gives 7 or
    // 6. A later operation of the same picture can then find the field by this number.
    const bool same_parity = (kind == STRUCTURE_BOTTOM) == (st.bottom != 0);
    found->long_term_pic_num[kind] = 2 * idx + (same_parity ? 1 : 0);
    found->long_term_pic_num[STRUCTURE_FRAME] = found->long_term_pic_num[kind];
  }
}

// Operation 4: long-term structures with an index at or above the new limit.
void mmco_limit_long_term(sequence_context& c, std::int64_t max_idx_plus1) {
  for (int i = 0; i < c.long_term.count; ++i) {
    picture_object& p = *c.long_term.item[i];
    // A limit of 2 keeps indices 0 and 1; a limit of 0 drops every long-term field, because
    // assigned indices are not negative.
    if (p.long_term_frame_idx >= max_idx_plus1) clear_long_term_fields(p);
  }
}

// Operation 6: the current picture becomes long-term with index `idx`.
void mmco_mark_current_long_term(sequence_context& c, picture_structure& st, std::int32_t idx) {
  if (idx < 0 || idx > max_long_term_frame_idx) return;
  picture_object* p = st.picture;
  for (int i = 0; i < c.long_term.count; ++i) {
    picture_object& q = *c.long_term.item[i];
    if (&q != p && q.long_term_frame_idx == idx) clear_long_term_fields(q);
  }
  // Only the structure is marked here. set_picture_flags turns this into picture flags later, so
  // the lists do not show it until then.
  st.marking |= STRUCT_FLAG_LONG_TERM;
  p->long_term_frame_idx = idx;
}

// True for a frame and for the first field of a picture. The answer changes once set_picture_flags
// has set a done bit, so it must be taken before that call.
bool first_part_of(const picture_structure& st) {
  if (!st.field) return true;
  return (st.picture->flags & (PIC_FLAG_OUTPUT | pic_flag_done_bits)) == 0;
}

void set_picture_flags(picture_structure& st) {
  picture_object& p = *st.picture;
  const bool ref = st.marking & STRUCT_FLAG_REFERENCE;
  const bool long_term = st.marking & STRUCT_FLAG_LONG_TERM;
  if (!st.field) {
    p.flags |= pic_flag_done_bits;
    if (ref) p.flags |= pic_flag_ref_bits;
    if (long_term) p.flags |= pic_flag_long_bits;
    p.top_poc = p.bottom_poc = p.output_poc = st.poc;
    return;
  }
  const int kind = st.bottom ? STRUCTURE_BOTTOM : STRUCTURE_TOP;
  p.flags |= st.bottom ? PIC_FLAG_BOTTOM_DONE : PIC_FLAG_TOP_DONE;
  if (ref) p.flags |= ref_bits_of(kind);
  if (long_term) p.flags |= long_bits_of(kind);
  (st.bottom ? p.bottom_poc : p.top_poc) = st.poc;
  // The second field completes the pair, and only now does the frame structure get its order count
  // and the union of both fields' markings.
  if (has_all(p.flags, pic_flag_done_bits)) {
    picture_structure& frame = p.structure[STRUCTURE_FRAME];
    frame.poc = p.top_poc < p.bottom_poc ? p.top_poc : p.bottom_poc;
    frame.marking = p.structure[STRUCTURE_TOP].marking | p.structure[STRUCTURE_BOTTOM].marking;
    // The pair's order count is the smaller field count (standard 8.2.1).
    p.output_poc = frame.poc;
  } else {
    // A lone field lends the picture its own order count until the other field arrives.
    p.output_poc = st.poc;
  }
}

}  // namespace

// The done and output flags stay, so losing its references does not change a picture's decoding or
// output state.
void unmark_reference(picture_object& p) { p.flags &= ~pic_flag_marking_bits; }

// A picture with one short-term and one long-term field enters both lists. Entries follow DPB
// order and take no reference of their own.
void dpb_collect_references(sequence_context& c) {
  c.short_term.count = 0;
  c.long_term.count = 0;
  for (int i = 0; i < c.dpb.count && i < max_dpb_frames; ++i) {
    picture_object* p = c.dpb.item[i];
    bool short_term = false, long_term = false;
    for (int k = 0; k < 3; ++k) {
      if (!has_all(p->flags, ref_bits_of(k))) continue;
      if (has_all(p->flags, long_bits_of(k))) {
        long_term = true;
      } else {
        short_term = true;
      }
    }
    if (short_term) c.short_term.push(p);
    if (long_term) c.long_term.push(p);
  }
}

void apply_mmco_operations(sequence_context& c, picture_structure& st) {
  picture_object& p = *st.picture;
  compute_frame_num_wrap(c, p.sps, p.frame_num, st.field != 0, st.bottom != 0);
  // Fields count in steps of two: for frame_num 5 the current number is 11, so a
  // difference_of_pic_nums_minus1 of 0 gives 10, the opposite field of the same frame, and 1 gives
  // 9, the same-parity field of frame 4.
  const std::int64_t curr_pic_num = st.field ? 2 * std::int64_t{p.frame_num} + 1 : std::int64_t{p.frame_num};
  for (int i = 0; i < max_mmco_operations; ++i) {
    const mmco_operation& op = st.mmco[i];
    const std::int32_t code = op.memory_management_control_operation;
    if (code == MMCO_END) break;
    const std::int64_t pic_num_x = curr_pic_num - (std::int64_t{op.difference_of_pic_nums_minus1} + 1);
    switch (code) {
      case MMCO_UNMARK_SHORT_TERM: mmco_unmark_short_term(c, st, pic_num_x); break;
      case MMCO_UNMARK_LONG_TERM: mmco_unmark_long_term(c, st, op.long_term_value); break;
      case MMCO_SHORT_TO_LONG_TERM: mmco_assign_long_term(c, st, pic_num_x, op.long_term_value); break;
      case MMCO_MAX_LONG_TERM_INDEX: mmco_limit_long_term(c, op.long_term_value); break;
      case MMCO_UNMARK_ALL:
        // Unmarking leaves the lists themselves alone, so the counts stay valid during both loops.
        for (int k = 0; k < c.short_term.count; ++k) unmark_reference(*c.short_term.item[k]);
        for (int k = 0; k < c.long_term.count; ++k) unmark_reference(*c.long_term.item[k]);
        st.marking |= STRUCT_FLAG_MMCO5;
        break;
      case MMCO_CURRENT_TO_LONG_TERM: mmco_mark_current_long_term(c, st, op.long_term_value); break;
      default: break;
    }
    // Each operation has to see the result of the one before it, for example a structure that has
    // just become long-term.
    dpb_collect_references(c);
  }
  if (st.marking & STRUCT_FLAG_MMCO5) reset_poc_after_mmco5(c, st);
}

void mark_reference_pictures(sequence_context& c, picture_structure& st) {
  picture_object& p = *st.picture;
  if (!c.picture_threads) picture_scan_completion(st);
  if (st.mmco_valid) apply_mmco_operations(c, st);
  // Taken before the flags are set below. For a second field it is false, which keeps the picture
  // from being stored twice and from sliding the window twice.
  const bool first = first_part_of(st);
  if (p.sps.set_id != c.last_sps_id) {
    dpb_bump_outputs(c, true);
    c.last_sps_id = p.sps.set_id;
  }
  if (st.marking & (STRUCT_FLAG_IDR | STRUCT_FLAG_MMCO5)) {
    dpb_bump_outputs(c, true);
  } else if ((st.marking & STRUCT_FLAG_REFERENCE) && !st.mmco_valid && first) {
    // Sliding window (standard 8.2.5.3).
    while (!c.short_term.empty() &&
           c.short_term.count >= std::int64_t{p.sps.max_num_ref_frames} - c.long_term.count) {
      // Makes room for the current picture: with max_num_ref_frames 4, one long-term and three
      // short-term pictures, the oldest short-term one goes. The rebuild lowers the count, without
      // which the loop would not end; if long-term pictures fill the limit, it ends on the empty
      // list.
      unmark_reference(*c.short_term.item[0]);
      dpb_collect_references(c);
    }
  }
  if (first) dpb_store_picture(c, st);
  set_picture_flags(st);
  // Comes last because the current picture enters the lists only when it is both stored and
  // flagged.
  dpb_collect_references(c);
}

bool frame_num_gap(const sequence_context& c, const seq_parameter_set& sps, std::uint32_t frame_num) {
  const std::uint32_t prev = static_cast<std::uint32_t>(c.poc.prev_ref_frame_num);
  // The successor wraps: with a maximum of 16, 0 after 15 is no gap, but 1 after 15 is.
  return frame_num != prev && frame_num != (prev + 1) % max_frame_num(sps);
}

void fill_frame_num_gap(sequence_context& c, const seq_parameter_set& sps, std::uint32_t frame_num) {
  const std::uint32_t max = max_frame_num(sps);
  std::uint32_t unused = (static_cast<std::uint32_t>(c.poc.prev_ref_frame_num) + 1) % max;
  // Of a long gap only the last max_num_ref_frames inferred frames outlive the
  // sliding window; the earlier ones are only counted (frame numbers and
  // FrameNumOffset advance as for decoded frames), so a gap costs at most 16
  // frames however long it is.
  const std::uint32_t gap = (frame_num % max + max - unused) % max;
  // Example: maximum 16, previous number 14, new number 3. The missing numbers are 15, 0, 1 and 2;
  // with two reference frames, 15 and 0 are only counted and 1 and 2 get stores.
  const std::uint32_t kept = sps.max_num_ref_frames > 1 ? static_cast<std::uint32_t>(sps.max_num_ref_frames) : 1u;
  for (std::uint32_t skip = gap > kept ? gap - kept : 0; skip > 0; --skip) {
    compute_gap_frame_poc(c, sps, unused);
    c.poc.prev_ref_frame_num = static_cast<std::int32_t>(unused);
    unused = (unused + 1) % max;
  }
  while (unused != frame_num % max) {
    picture_object* p = pool_take_free_store(c.gap_pool, gap_pool_size);
    // With no free store the rest of the gap stays unfilled, and prev_ref_frame_num stays at the
    // last number handled.
    if (p == nullptr) break;
    // Gives back the reference that taking the store added, so the filling code itself holds none.
    picture_release(p);
    // Plain assignment also wipes the marking and done bits left from the store's previous use.
    p->flags = PIC_FLAG_NON_EXISTING | PIC_FLAG_OUTPUT;
    p->field_picture = 0;
    p->mbaff = 0;
    p->long_term_frame_idx = 0;
    p->frame_num = unused;
    std::memcpy(static_cast<void*>(&p->sps), &sps, sizeof sps);
    p->width_mbs = sps_pic_width_in_mbs(sps);
    p->height_mbs = sps_frame_height_in_mbs(sps);
    p->size_mbs = std::int64_t{p->width_mbs} * p->height_mbs;
    for (int k = 0; k < 3; ++k) {
      picture_structure& st = p->structure[k];
      // A reference without operations takes the sliding window path, so each inferred frame can
      // push out the oldest short-term picture.
      st.marking = k == STRUCTURE_FRAME ? STRUCT_FLAG_REFERENCE : marking_undecoded;
      st.slice_count = 0;
      st.first_field = 0;
      st.mmco_valid = 0;
    }
    // Must precede the marking call, which copies the frame structure's order count into the
    // picture.
    compute_gap_frame_poc(c, sps, unused);
    const std::int32_t top = c.poc.top_field_order_cnt, bottom = c.poc.bottom_field_order_cnt;
    p->structure[STRUCTURE_FRAME].poc = top < bottom ? top : bottom;
    p->structure[STRUCTURE_TOP].poc = top;
    p->structure[STRUCTURE_BOTTOM].poc = bottom;
    // setup_structures would need buffers; the geometry is all a gap frame has.
    for (int k = 0; k < 3; ++k) {
      picture_structure& st = p->structure[k];
      st.picture = p;
      st.field = k != STRUCTURE_FRAME;
      st.bottom = k == STRUCTURE_BOTTOM;
      st.width_mbs = p->width_mbs;
      st.height_mbs = k == STRUCTURE_FRAME ? p->height_mbs : (p->height_mbs / 2 > 0 ? p->height_mbs / 2 : 1);
      st.size_mbs = static_cast<std::int32_t>(std::int64_t{st.width_mbs} * st.height_mbs);
    }
    mark_reference_pictures(c, p->structure[STRUCTURE_FRAME]);
    c.poc.prev_ref_frame_num = static_cast<std::int32_t>(unused);
    unused = (unused + 1) % max;
  }
}

}  // namespace vl
