/*
 * Keeps decoded pictures until they have been output and are no longer referenced, and bounds how
 * many are held. dpb_store_picture makes room by queuing the lowest order count first, then stores
 * the new picture or outputs it directly. With picture_threads set, pictures leaving for display
 * or release first wait in display_delay and release_delay, which dpb_rebase_counters drains as
 * started_counter advances. Each queue owns one reference per picture, so every move between lists
 * either carries that reference along or releases it. A suspect mark set by the completion scan
 * spreads to later pictures through their reference lists.
 */
#include "decoder/dpb.h"

#include "decoder/ref_marking.h"
#include "slice/slice_record.h"
#include "syntax/header_tables.h"

namespace vl {
namespace {

// Search start for the smallest order count; because the comparison is strict, a picture holding
// this value is never chosen for output.
inline constexpr std::int32_t poc_never_output = 0x7FFFFFFF;
inline constexpr std::uint32_t counter_rebase_limit = 0x7FFFFFFEu;
inline constexpr std::uint32_t counter_rebase_step = 0x3FFFFFFFu;

// An unlisted level gets the largest limit in the table, so an unknown level errs towards a larger
// buffer.
std::int32_t table_a1_max_dpb_mbs(std::int32_t level_idc) {
  std::int32_t largest = 0;
  for (const level_limit& l : level_limits) {
    if (l.level_idc == level_idc && l.constraint_set3_flag == 0) return l.max_dpb_mbs;
    if (l.max_dpb_mbs > largest) largest = l.max_dpb_mbs;
  }
  return largest;
}

template <int N>
void release_all_of(picture_list<N>& q) {
  for (int i = 0; i < q.count; ++i) picture_release(q.item[i]);
  q.count = 0;
}

// The structures of a picture that were decoded.
template <typename F>
void for_decoded_structures(picture_object& p, F&& f) {
  if (!p.field_picture) {
    if (structure_decoded(p.structure[STRUCTURE_FRAME])) f(p.structure[STRUCTURE_FRAME]);
    return;
  }
  for (int k = STRUCTURE_TOP; k <= STRUCTURE_BOTTOM; ++k)
    if (structure_decoded(p.structure[k])) f(p.structure[k]);
}

// A structure not decoded in its own form is judged by the other form: a field by its frame's
// marking, a frame by the marking of either field.
bool entry_suspect(const picture_structure& ref) {
  const picture_object& rp = *ref.picture;
  if (rp.flags & PIC_FLAG_NOT_RECONSTRUCTED) return true;
  if (ref.marking != marking_undecoded) return (ref.marking & STRUCT_FLAG_SUSPECT) != 0;
  if (ref.field) return (rp.structure[STRUCTURE_FRAME].marking & STRUCT_FLAG_SUSPECT) != 0;
  const std::int32_t fields = rp.structure[STRUCTURE_TOP].marking | rp.structure[STRUCTURE_BOTTOM].marking;
  return (fields & STRUCT_FLAG_SUSPECT) != 0;
}

}  // namespace

std::int32_t max_dpb_mbs(std::int32_t level_idc) {
  switch (level_idc) {
    case 10: return 396;
    case 11: return 900;
    case 12:
    case 13:
    case 20: return 2376;
    case 21: return 4752;
    case 22:
    case 30: return 8100;
    case 31: return 18000;
    case 32: return 20480;
    case 40:
    case 41:
    case 42: return 32768;
    case 50: return 110400;
    default: break;
  }
  // Level 51, level 52 and every unlisted value from 0 to 52 share this limit; only values outside
  // that range reach the table.
  if (level_idc >= 0 && level_idc <= 52) return 184320;
  return table_a1_max_dpb_mbs(level_idc);
}

// The level limit divided by the frame size, kept within 1 to 16: level 40 at 120 x 68 macroblocks
// gives 32768 / 8160 = 4. A bitstream restriction in the VUI replaces that figure, and may bring
// it to 0. The result is never below max_num_ref_frames, whichever branch set it.
std::int32_t compute_dpb_size(const seq_parameter_set& sps) {
  const std::int64_t frame_mbs = std::int64_t{sps_frame_height_in_mbs(sps)} * sps_pic_width_in_mbs(sps);
  std::int64_t dpb = frame_mbs > 0 ? std::int64_t{max_dpb_mbs(sps.level_idc)} * 384 / (frame_mbs * 384) : 0;
  if (dpb <= 0) dpb = 1;
  if (dpb > 15) dpb = 16;
  if (sps.vui_parameters_present_flag && sps.vui.bitstream_restriction_flag) {
    dpb = sps.vui.max_dec_frame_buffering;
    if (dpb > 15) dpb = 16;
    if (dpb < 0) dpb = 0;
  } else if ((sps.profile_idc == PROFILE_HIGH || sps.profile_idc == PROFILE_HIGH_10 ||
              sps.profile_idc == PROFILE_HIGH_422) &&
             sps.constraint_set3_flag) {
    // The intra profiles keep no reference pictures.
    dpb = 0;
  }
  return static_cast<std::int32_t>(dpb > sps.max_num_ref_frames ? dpb : sps.max_num_ref_frames);
}

void dpb_queue_output(sequence_context& c, picture_object* p) {
  // The output flag makes a second call harmless, so a picture queued early in decode order is not
  // queued again when it is later bumped.
  if (p == nullptr || (p->flags & (PIC_FLAG_OUTPUT | PIC_FLAG_NON_EXISTING))) return;
  if (c.picture_threads) {
    // A full list returns before the reference is taken and the flag set, keeping the count
    // balanced.
    if (!c.display_delay.push(p)) return;
    p->display_delay_stamp = c.started_counter;
  } else if (!c.display_queue.push(p)) {
    return;
  }
  picture_add_ref(p);
  p->flags |= PIC_FLAG_OUTPUT;
  if (p->clean) c.random_access.clean_output = 1;
  if (c.random_access.clean_output) return;
  for_decoded_structures(*p, [](picture_structure& st) {
    if (structure_slices(st) > 0 && st.slices[0] && st.slices[0]->header.slice_type != SLICE_I)
      st.marking |= STRUCT_FLAG_SUSPECT;
  });
}

// Answers -1 when nothing waits for output; on equal order counts the entry earlier in the DPB
// wins.
int dpb_find_smallest_poc(const sequence_context& c) {
  int best = -1;
  std::int32_t best_poc = poc_never_output;
  for (int i = 0; i < c.dpb.count && i < max_dpb_frames; ++i) {
    const picture_object* p = c.dpb.item[i];
    if (p->flags & PIC_FLAG_OUTPUT) continue;
    if (p->output_poc < best_poc) {
      best_poc = p->output_poc;
      best = i;
    }
  }
  return best;
}

void dpb_remove_entry(sequence_context& c, int i) {
  if (i < 0 || i >= c.dpb.count) return;
  picture_object* p = c.dpb.item[i];
  // The delay list takes its own reference before the DPB's is dropped, so the picture stays alive
  // between the two steps. If the push fails, the picture is simply released.
  if (c.picture_threads && !(p->flags & PIC_FLAG_NON_EXISTING) && c.release_delay.push(p)) {
    picture_add_ref(p);
    p->release_delay_stamp = c.started_counter;
  }
  picture_release(p);
  c.dpb.remove_at(i);
  dpb_collect_references(c);
}

// Removes at most one picture, since removal shifts the indexes; callers repeat the call to drain
// the DPB.
bool dpb_remove_unused_picture(sequence_context& c) {
  for (int i = 0; i < c.dpb.count; ++i) {
    const picture_object* p = c.dpb.item[i];
    if ((p->flags & PIC_FLAG_OUTPUT) && (p->flags & pic_flag_ref_bits) == 0) {
      dpb_remove_entry(c, i);
      return true;
    }
  }
  return false;
}

void dpb_bump_outputs(sequence_context& c, bool unmark_all) {
  for (int i = dpb_find_smallest_poc(c); i >= 0; i = dpb_find_smallest_poc(c)) dpb_queue_output(c, c.dpb.item[i]);
  if (!unmark_all) return;
  for (int i = 0; i < c.dpb.count; ++i) {
    unmark_reference(*c.dpb.item[i]);
    c.dpb.item[i]->flags |= pic_flag_done_bits;
  }
  while (dpb_remove_unused_picture(c)) {
  }
  c.short_term.count = 0;
  c.long_term.count = 0;
}

void dpb_store_picture(sequence_context& c, picture_structure& st) {
  picture_object* p = st.picture;
  if (c.decode_order_output) dpb_queue_output(c, p);
  dpb_remove_unused_picture(c);
  // Each pass queues, unmarks or removes a picture, so the DPB (at most 16)
  // empties well within the bound.
  for (int guard = 0; c.dpb.count > 0 && c.dpb.count >= c.dpb_size && guard < 4 * max_dpb_frames; ++guard) {
    const int waiting = dpb_find_smallest_poc(c);
    // A non-reference picture that precedes everything waiting is output without being stored.
    // With a DPB of four full of waiting pictures at counts 8, 2, 6 and 4, a non-reference picture
    // at 0 goes straight out, while one at 10 first pushes out 2, then 4 if 2 is still a
    // reference.
    if (!(st.marking & STRUCT_FLAG_REFERENCE) && (waiting < 0 || st.poc < c.dpb.item[waiting]->output_poc)) {
      dpb_queue_output(c, p);
      return;
    }
    if (waiting >= 0) {
      // Output alone frees no entry while the picture is still a reference. Once nothing waits,
      // references are given up one per pass, short-term before long-term.
      dpb_queue_output(c, c.dpb.item[waiting]);
    } else if (!c.short_term.empty()) {
      unmark_reference(*c.short_term.item[0]);
      dpb_collect_references(c);
    } else if (!c.long_term.empty()) {
      unmark_reference(*c.long_term.item[0]);
      dpb_collect_references(c);
    }
    dpb_remove_unused_picture(c);
  }
  // A DPB size of 0 always fails this test, so the picture is queued for output at once and never
  // stored.
  if (c.dpb.count < c.dpb_size && c.dpb.push(p)) {
    picture_add_ref(p);
  } else {
    dpb_queue_output(c, p);
  }
}

void dpb_rebase_counters(sequence_context& c) {
  const std::uint32_t delay = c.worker_count > 0 ? c.worker_count - 1 : 0;
  // Counter and stamps drop by the same step, so their differences, which the delay tests rely on,
  // do not change: 0x7FFFFFFE becomes 0x3FFFFFFF.
  if (c.started_counter >= counter_rebase_limit) {
    c.started_counter -= counter_rebase_step;
    for (picture_object& p : c.stores) {
      p.display_delay_stamp -= counter_rebase_step;
      p.release_delay_stamp -= counter_rebase_step;
    }
  }
  // With four workers the delay is 3, so a picture stamped 10 moves once the counter reaches 13.
  // Its reference passes to the display queue, or is released if that queue is full.
  while (!c.display_delay.empty() && c.started_counter >= c.display_delay.item[0]->display_delay_stamp + delay) {
    picture_object* p = c.display_delay.item[0];
    c.display_delay.remove_at(0);
    if (!c.display_queue.push(p)) picture_release(p);
  }
  while (!c.release_delay.empty() && c.started_counter >= c.release_delay.item[0]->release_delay_stamp + delay) {
    picture_release(c.release_delay.item[0]);
    c.release_delay.remove_at(0);
  }
}

// Does nothing when a store is already free. A null gate moves everything in one round; the answer
// is true when a picture left the display delay.
bool dpb_release_delays_for_store(sequence_context& c, const delay_gate* gate) {
  if ((c.display_delay.empty() && c.release_delay.empty()) || pool_has_free_store(c)) return false;
  bool displayed = false;
  // Each round moves what the gate lets go; a round that finds no store free
  // waits for one more worker, so the rounds end when no worker is busy.
  for (bool all = gate == nullptr;;) {
    // Only the front may leave, which preserves output order; the release list below has no order
    // to keep and is searched throughout.
    while (!c.display_delay.empty() && (all || gate->may_move(gate->owner, *c.display_delay.item[0], 0))) {
      picture_object* p = c.display_delay.item[0];
      c.display_delay.remove_at(0);
      if (!c.display_queue.push(p)) picture_release(p);
      displayed = true;
    }
    for (int i = 0; i < c.release_delay.count;) {
      if (all || gate->may_move(gate->owner, *c.release_delay.item[i], 1)) {
        picture_release(c.release_delay.item[i]);
        c.release_delay.remove_at(i);
      } else {
        ++i;
      }
    }
    if (all || (c.display_delay.empty() && c.release_delay.empty()) || pool_has_free_store(c)) break;
    all = !gate->wait_oldest(gate->owner);
  }
  return displayed;
}

// Display and started pictures are given up from the front, only until a store is free; the hold
// and completed queues are emptied regardless.
void release_queued_pictures(sequence_context& c, const delay_gate* gate) {
  release_all_of(c.hold_queue);
  dpb_release_delays_for_store(c, gate);
  while (!c.display_queue.empty() && !pool_has_free_store(c)) {
    picture_release(c.display_queue.item[0]);
    c.display_queue.remove_at(0);
  }
  release_all_of(c.completed_queue);
  while (!c.started_queue.empty() && !pool_has_free_store(c)) {
    picture_release(c.started_queue.item[0]);
    c.started_queue.remove_at(0);
  }
}

void dpb_flush_queues(sequence_context& c) {
  release_all_of(c.hold_queue);
  release_all_of(c.display_queue);
  release_all_of(c.completed_queue);
  release_all_of(c.started_queue);
}

// Pictures bypass the output queues and the release delay here. The short-term and long-term lists
// are only emptied, because they own no references.
void dpb_release_all(sequence_context& c) {
  release_all_of(c.dpb);
  c.short_term.count = 0;
  c.long_term.count = 0;
}

// Sums macroblocks over the slices and stops at the first bad one, so the total falls short and
// the structure becomes suspect: 4080 counted of 8160 is a mismatch. A slice that was not meant to
// be reconstructed ends the scan with the marking untouched.
void picture_scan_completion(picture_structure& st) {
  const picture_object& p = *st.picture;
  if (p.flags & PIC_FLAG_NOT_RECONSTRUCTED) return;
  std::int64_t covered = 0;
  const int n = structure_slices(st);
  for (int i = 0; i < n; ++i) {
    const slice_record* r = st.slices[i];
    if (r == nullptr) break;
    const std::uint32_t f = r->mb_flags_summary;
    if (f & MB_FLAG_RECON_FAILED) break;
    if (r->no_reconstruct) return;
    const bool uses_l0 = f & (MB_FLAG_P0_L0 | MB_FLAG_P1_L0);
    const bool uses_l1 = f & (MB_FLAG_P0_L1 | MB_FLAG_P1_L1);
    if (r->header.slice_type == SLICE_B && (uses_l0 || uses_l1) && r->short_term_count == 0 && r->long_term_count == 0)
      break;
    bool bad = false;
    for (int l = 0; l < 2 && !bad; ++l) {
      // A list that no macroblock used cannot taint the slice, so its entries are not examined.
      if (!(l == 0 ? uses_l0 : uses_l1)) continue;
      for (int k = 0; k < ref_snapshot_entries && !bad; ++k) {
        const picture_structure* ref = r->ref_list[l][k];
        if (ref && entry_suspect(*ref)) bad = true;
      }
    }
    if (bad) break;
    covered += r->mbs_attempted;
  }
  if (covered != st.size_mbs) st.marking |= STRUCT_FLAG_SUSPECT;
}

}  // namespace vl
