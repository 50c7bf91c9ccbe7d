/*
 * Builds the reference lists of a slice from the short-term and long-term stores of the sequence
 * context. build_ref_lists clears the record, then init_ref_lists numbers the stores and fills the
 * default order, and modify_ref_lists applies the slice header's reordering commands. The
 * numbering has to come first, because both the P order and the lookup of reordered pictures read
 * it. Candidates are sorted as whole frames and split into fields afterwards when a field is
 * decoded. For MBAFF pictures the finished frame lists are finally expanded into field lists.
 */
#include "decoder/ref_lists.h"

#include <cstring>

#include "decoder/poc.h"
#include "slice/slice_record.h"

namespace vl {
namespace {

// Sixteen frames give at most 32 fields.
inline constexpr int max_list_entries = 32;

// A frame kind would fall through to the bottom field's bit, so pass top or bottom here and in
// long_bit.
std::uint32_t ref_bit(int kind) { return kind == STRUCTURE_TOP ? PIC_FLAG_TOP_REF : PIC_FLAG_BOTTOM_REF; }
std::uint32_t long_bit(int kind) { return kind == STRUCTURE_TOP ? PIC_FLAG_TOP_LONG : PIC_FLAG_BOTTOM_LONG; }

// Pictures of matching geometry: stores of another size never enter a list.
bool same_picture_geometry(const picture_object& cand, const picture_object& cur) {
  return cand.width_mbs == cur.width_mbs && cand.height_mbs == cur.height_mbs;
}

// An ordered set of frames (at most 16), before the split into fields.
struct frame_set {
  picture_object* item[max_dpb_frames];
  int count;
};

// Stable insertion by key (ascending or descending); equal keys keep DPB order.
void insert_sorted(frame_set& set, picture_object* p, std::int64_t key, std::int64_t* keys, bool descending) {
  // A full set drops the newcomer instead of writing past the arrays.
  if (set.count >= max_dpb_frames) return;
  int i = set.count;
  // The strict comparisons stop at an equal key, which keeps ties in arrival order. Inserting 6
  // into the descending keys 7, 5 moves 5 up and gives 7, 6, 5. `keys` runs parallel to the set,
  // so the same array must be passed for the whole life of a set.
  while (i > 0 && (descending ? keys[i - 1] < key : keys[i - 1] > key)) {
    set.item[i] = set.item[i - 1];
    keys[i] = keys[i - 1];
    --i;
  }
  set.item[i] = p;
  keys[i] = key;
  ++set.count;
}

// A write cursor over one list of the slice record; the caller copies `count` into ref_count when
// it is done.
struct list_out {
  picture_structure** entry;
  int count;
};

void append(list_out& out, picture_structure* st) {
  if (out.count < max_list_entries) out.entry[out.count++] = st;
}

// Standard 8.2.4.2.5: fields alternate from the current parity on, each taken
// from the next frame that has a field of that parity in the set's marking.
void split_frames_into_fields(const frame_set& frames, bool long_term, bool bottom, list_out& out) {
  // Decoding a top field with frames A and C having both fields and B its top field alone gives A
  // top, A bottom, B top, C bottom, C top. The two cursors advance independently, so a missing
  // field is skipped without costing its parity a turn.
  const int same = bottom ? STRUCTURE_BOTTOM : STRUCTURE_TOP;
  const int other = bottom ? STRUCTURE_TOP : STRUCTURE_BOTTOM;
  const auto has = [&](const picture_object* p, int kind) {
    return long_term ? is_long_term_field(*p, kind) : is_short_term_field(*p, kind);
  };
  int i_same = 0, i_other = 0;
  bool take_same = true;
  for (;;) {
    while (i_same < frames.count && !has(frames.item[i_same], same)) ++i_same;
    while (i_other < frames.count && !has(frames.item[i_other], other)) ++i_other;
    const bool same_left = i_same < frames.count, other_left = i_other < frames.count;
    if (!same_left && !other_left) break;
    // Once one parity has run out, the remaining fields of the other follow in order, whatever
    // take_same says.
    if ((take_same && same_left) || !other_left) {
      append(out, &frames.item[i_same++]->structure[same]);
    } else {
      append(out, &frames.item[i_other++]->structure[other]);
    }
    take_same = !take_same;
  }
}

void frames_to_list(const frame_set& frames, list_out& out) {
  for (int i = 0; i < frames.count; ++i) append(out, &frames.item[i]->structure[STRUCTURE_FRAME]);
}

// The long-term part, ascending LongTermPicNum of the frame (LongTermFrameIdx).
frame_set long_term_part(const sequence_context& c, const picture_object& cur, bool field) {
  frame_set set{};
  std::int64_t keys[max_dpb_frames];
  for (int i = 0; i < c.long_term.count; ++i) {
    picture_object* p = c.long_term.item[i];
    if (!same_picture_geometry(*p, cur)) continue;
    // One long-term field is enough in field decoding, since the split later passes over the field
    // that is not marked; a frame needs both.
    const bool usable = field ? is_long_term_field(*p, STRUCTURE_TOP) || is_long_term_field(*p, STRUCTURE_BOTTOM)
                              : is_long_term_frame(*p);
    if (usable) insert_sorted(set, p, p->long_term_frame_idx, keys, false);
  }
  return set;
}

// Admits a store with a single short-term field when a field is decoded, which lets a second field
// refer to the first field of its own frame.
bool short_term_candidate(const picture_object& p, const picture_object& cur, bool field) {
  if (!same_picture_geometry(p, cur)) return false;
  return field ? is_short_term_field(p, STRUCTURE_TOP) || is_short_term_field(p, STRUCTURE_BOTTOM)
               : is_short_term_frame(p);
}

void init_p_lists(sequence_context& c, const picture_structure& cur, slice_record& r) {
  const picture_object& cp = *cur.picture;
  const bool field = cur.field != 0;
  frame_set st{};
  std::int64_t keys[max_dpb_frames];
  for (int i = 0; i < c.short_term.count; ++i) {
    picture_object* p = c.short_term.item[i];
    // The key is the wrapped frame number, also in field decoding, so compute_frame_num_wrap must
    // have run for this slice. With a maximum of 16 and current frame_num 2, stores 15, 0 and 1
    // have keys -1, 0 and 1 and are listed as 1, 0, 15.
    if (short_term_candidate(*p, cp, field)) insert_sorted(st, p, p->pic_num[STRUCTURE_FRAME], keys, true);
  }
  const frame_set lt = long_term_part(c, cp, field);
  list_out out{r.ref_list[0], 0};
  if (!field) {
    frames_to_list(st, out);
    frames_to_list(lt, out);
  } else {
    split_frames_into_fields(st, false, cur.bottom != 0, out);
    split_frames_into_fields(lt, true, cur.bottom != 0, out);
  }
  r.ref_count[0] = out.count;
}

void init_b_lists(sequence_context& c, const picture_structure& cur, slice_record& r) {
  const picture_object& cp = *cur.picture;
  const bool field = cur.field != 0;
  // Frames: strictly before or after the current count. Fields: list 0 takes
  // counts up to the current one (the first field of the current frame among
  // them), list 1 those after (standard 8.2.4.2.4).
  frame_set before{}, after{};
  std::int64_t kb[max_dpb_frames], ka[max_dpb_frames];
  for (int i = 0; i < c.short_term.count; ++i) {
    picture_object* p = c.short_term.item[i];
    if (!short_term_candidate(*p, cp, field)) continue;
    const std::int64_t key = p->output_poc;
    // `before` descends and `after` ascends, so the nearest picture comes first in both. In frame
    // decoding a store with a count equal to the current one enters neither set.
    if (key < cur.poc || (field && key == cur.poc)) {
      insert_sorted(before, p, key, kb, true);
    } else if (key > cur.poc) {
      insert_sorted(after, p, key, ka, false);
    }
  }
  const frame_set lt = long_term_part(c, cp, field);
  // With current count 8 and references 0, 4, 12 and 16, list 0 becomes 4, 0, 12, 16 and list 1
  // becomes 12, 16, 4, 0. The long-term pictures follow in the same order in both lists.
  for (int l = 0; l < 2; ++l) {
    frame_set ordered{};
    const frame_set& first = l == 0 ? before : after;
    const frame_set& second = l == 0 ? after : before;
    for (int i = 0; i < first.count && ordered.count < max_dpb_frames; ++i) ordered.item[ordered.count++] = first.item[i];
    for (int i = 0; i < second.count && ordered.count < max_dpb_frames; ++i)
      ordered.item[ordered.count++] = second.item[i];
    // Short-term frames are joined before the split, so field alternation runs across the border
    // between the two sets, while the long-term part starts again with the current parity.
    list_out out{r.ref_list[l], 0};
    if (!field) {
      frames_to_list(ordered, out);
      frames_to_list(lt, out);
    } else {
      split_frames_into_fields(ordered, false, cur.bottom != 0, out);
      split_frames_into_fields(lt, true, cur.bottom != 0, out);
    }
    r.ref_count[l] = out.count;
  }
}

// The structure of the short-term (or long-term) list with PicNum (or
// LongTermPicNum) `num` in the current decoding: the frame in frame decoding,
// a field in field decoding.
picture_structure* find_reference(sequence_context& c, const picture_object& cur, bool field, std::int64_t num,
                                  bool long_term) {
  const picture_list<max_dpb_frames>& list = long_term ? c.long_term : c.short_term;
  for (int i = 0; i < list.count; ++i) {
    picture_object* p = list.item[i];
    if (!same_picture_geometry(*p, cur)) continue;
    const std::int32_t* nums = long_term ? p->long_term_pic_num : p->pic_num;
    if (!field) {
      // The marking is tested along with the number because a store can sit in the list with just
      // one field still marked, and it is then no reference for a frame.
      const bool marked = long_term ? is_long_term_frame(*p) : is_short_term_frame(*p);
      if (marked && nums[STRUCTURE_FRAME] == num) return &p->structure[STRUCTURE_FRAME];
      continue;
    }
    for (int k = STRUCTURE_TOP; k <= STRUCTURE_BOTTOM; ++k) {
      const bool marked = long_term ? is_long_term_field(*p, k) : is_short_term_field(*p, k);
      if (marked && nums[k] == num) return &p->structure[k];
    }
  }
  return nullptr;
}

int structure_kind_of(const picture_structure& st) {
  return !st.field ? STRUCTURE_FRAME : st.bottom ? STRUCTURE_BOTTOM : STRUCTURE_TOP;
}

// A frame counts as long-term when both its fields are; a field is judged by its own marking.
bool is_long_term_structure(const picture_structure& st) {
  const int kind = structure_kind_of(st);
  return kind == STRUCTURE_FRAME ? is_long_term_frame(*st.picture) : is_long_term_field(*st.picture, kind);
}

// Standard 8.2.4.3 for list `l`.
void modify_list(sequence_context& c, const picture_structure& cur, const slice_header& sh, slice_record& r, int l) {
  const picture_object& cp = *cur.picture;
  const bool field = cur.field != 0;
  // Field numbers run at twice the rate of frame numbers: with a maximum of 16, frame_num 5 gives
  // a current number of 11 and a range of 32.
  const std::int64_t max_pic_num = std::int64_t{max_frame_num(cp.sps)} * (field ? 2 : 1);
  const std::int64_t curr_pic_num = field ? 2 * std::int64_t{sh.frame_num} + 1 : std::int64_t{sh.frame_num};
  const std::int32_t active_minus1 = l == 0 ? sh.num_ref_idx_l0_active_minus1 : sh.num_ref_idx_l1_active_minus1;
  const int num_active = active_minus1 + 1;
  const int last = active_minus1 < max_list_entries ? active_minus1 : max_list_entries;
  picture_structure** list = r.ref_list[l];
  int ref_idx = 0;
  if (sh.ref_pic_list_modification_flag[l]) {
    // The prediction carries from one short-term command to the next; long-term commands leave it
    // unchanged.
    std::int64_t pred = curr_pic_num;
    for (int j = 0; j < max_ref_list_modifications && ref_idx < max_list_entries; ++j) {
      const std::int32_t idc = sh.modification_of_pic_nums_idc[l][j];
      // The end code stops the loop, and so does a value outside the known commands.
      if (idc < MODIFY_PIC_NUM_SUBTRACT || idc >= MODIFY_END) break;
      // Positions 0 to numActive are in use while the list is modified.
      const int top = num_active < ref_list_capacity - 1 ? num_active : ref_list_capacity - 1;
      // Opens a gap at ref_idx by moving the tail up one, which may push an entry one position
      // past the active part. Going from the top down keeps entries from being overwritten before
      // they are copied.
      for (int k = top; k > ref_idx; --k) list[k] = list[k - 1];
      picture_structure* placed = nullptr;
      std::int64_t placed_num = 0;
      if (idc != MODIFY_LONG_TERM_PIC_NUM) {
        // The header carries the difference minus one.
        const std::int64_t abs_diff = std::int64_t{sh.modification_value[l][j]} + 1;
        const bool subtract = idc == MODIFY_PIC_NUM_SUBTRACT;
        // With a range of 16, current number 2 and a difference of 3 to subtract, the result -1
        // wraps to 15. The prediction keeps 15, but as that is above the current number the lookup
        // uses -1, the number compute_frame_num_wrap gave that store.
        std::int64_t no_wrap = subtract ? pred - abs_diff : pred + abs_diff;
        if (subtract && no_wrap < 0) no_wrap += max_pic_num;
        if (!subtract && no_wrap >= max_pic_num) no_wrap -= max_pic_num;
        pred = no_wrap;
        placed_num = no_wrap > curr_pic_num ? no_wrap - max_pic_num : no_wrap;
        placed = find_reference(c, cp, field, placed_num, false);
      } else {
        placed_num = sh.modification_value[l][j];
        placed = find_reference(c, cp, field, placed_num, true);
      }
      if (placed == nullptr) continue;
      list[ref_idx++] = placed;
      // Drop the later copy of the placed picture; keep every other entry.
      const bool placed_long = idc == MODIFY_LONG_TERM_PIC_NUM;
      int n = ref_idx;
      // With three active entries A B C and C placed at the front, the shift gives C A B C, and
      // this pass drops the last C. It scans to last + 1 because that is where the shift put the
      // pushed-out entry.
      for (int k = ref_idx; k <= last + 1 && k < ref_list_capacity; ++k) {
        picture_structure* e = list[k];
        if (e == nullptr) continue;
        if (e == placed) continue;
        // Long-term entries are exempt from the number test: pic_num is refreshed through the
        // short-term list, so theirs may be an old value that happens to match.
        if (!placed_long && !is_long_term_structure(*e) && e->picture->pic_num[structure_kind_of(*e)] == placed_num)
          continue;
        list[n++] = e;
      }
      // Clears what the compaction left behind, so the first null marks the end of the entries.
      for (int k = n; k <= last + 1 && k < ref_list_capacity; ++k) list[k] = nullptr;
    }
  }
  // The modified list keeps its entries in front and its empty positions
  // behind: a picture placed twice (a long-term picture, or a pic num reached
  // again through the wrap) shifts the entries after it down, so the count is
  // that of the entries, not the larger of the initial count and ref_idx.
  int filled = 0;
  while (filled <= last && filled < ref_list_capacity && list[filled] != nullptr) ++filled;
  // Repeats the last entry over the empty active positions, so A B with four active becomes A B B
  // B. The copies are not counted in ref_count, and a list with no entry at all stays null.
  for (int k = filled > 1 ? filled : 1; k <= last && k < ref_list_capacity; ++k) {
    if (list[k - 1] == nullptr) break;
    list[k] = list[k - 1];
  }
  r.ref_count[l] = filled < num_active ? filled : num_active;
}

// Expands each frame entry k into its two fields at 2k and 2k + 1, so a field index halves to the
// frame index. Frames A and B give A top, A bottom, B top, B bottom in lists 2 and 3, and the
// opposite parity first in lists 4 and 5. It reads the final frame lists, so it has to follow the
// reordering.
void mbaff_field_lists(const picture_structure& cur, slice_record& r, int lists) {
  if (!cur.picture->mbaff) return;
  for (int l = 0; l < lists; ++l) {
    // Capped at 16 frames so that the doubled list stays within 32 entries.
    const int n = r.ref_count[l] < max_dpb_frames ? r.ref_count[l] : max_dpb_frames;
    picture_structure** top_list = r.ref_list[2 + l];
    picture_structure** bottom_list = r.ref_list[4 + l];
    int made = 0;
    for (int k = 0; k < n; ++k) {
      const picture_structure* e = r.ref_list[l][k];
      if (e == nullptr) break;
      picture_object* p = e->picture;
      top_list[2 * k] = &p->structure[STRUCTURE_TOP];
      top_list[2 * k + 1] = &p->structure[STRUCTURE_BOTTOM];
      bottom_list[2 * k] = &p->structure[STRUCTURE_BOTTOM];
      bottom_list[2 * k + 1] = &p->structure[STRUCTURE_TOP];
      made = 2 * (k + 1);
    }
    r.ref_count[2 + l] = r.ref_count[4 + l] = made < max_list_entries ? made : max_list_entries;
  }
}

}  // namespace

// Both fields must be references and neither long-term. A frame with one field of each marking is
// thus neither a short-term nor a long-term frame, though its fields can still be used singly.
bool is_short_term_frame(const picture_object& p) {
  return (p.flags & pic_flag_ref_bits) == pic_flag_ref_bits && (p.flags & pic_flag_long_bits) == 0;
}

bool is_short_term_field(const picture_object& p, int kind) {
  return (p.flags & ref_bit(kind)) && !(p.flags & long_bit(kind));
}

bool is_long_term_frame(const picture_object& p) { return (p.flags & pic_flag_marking_bits) == pic_flag_marking_bits; }

bool is_long_term_field(const picture_object& p, int kind) {
  return (p.flags & ref_bit(kind)) && (p.flags & long_bit(kind));
}

// Gives the stores their picture numbers relative to the current picture. They depend on its
// frame_num and parity, so they hold for the current picture alone and are computed again by
// init_ref_lists for each slice it handles.
void compute_frame_num_wrap(sequence_context& c, const seq_parameter_set& sps, std::uint32_t frame_num, bool field,
                            bool bottom) {
  const std::int64_t max = max_frame_num(sps);
  const int same = bottom ? STRUCTURE_BOTTOM : STRUCTURE_TOP;
  const int other = bottom ? STRUCTURE_TOP : STRUCTURE_BOTTOM;
  for (int i = 0; i < c.short_term.count; ++i) {
    picture_object& p = *c.short_term.item[i];
    // A stored frame_num above the current one dates from before the counter wrapped: with a
    // maximum of 16 and current 2, store 15 becomes -1 and so sorts as older than 0.
    const std::int64_t wrap = p.frame_num > frame_num ? std::int64_t{p.frame_num} - max : std::int64_t{p.frame_num};
    p.pic_num[STRUCTURE_FRAME] = static_cast<std::int32_t>(wrap);
    if (field) {
      // Fields of the current parity get the odd number and the others the even one, so the two
      // fields of a store stay distinct: a wrapped number of 3 gives 7 and 6. In frame decoding
      // these slots keep old values, which the frame lookup does not read.
      p.pic_num[same] = static_cast<std::int32_t>(2 * wrap + 1);
      p.pic_num[other] = static_cast<std::int32_t>(2 * wrap);
    }
  }
  for (int i = 0; i < c.long_term.count; ++i) {
    picture_object& p = *c.long_term.item[i];
    p.long_term_pic_num[STRUCTURE_FRAME] = p.long_term_frame_idx;
    if (field) {
      p.long_term_pic_num[same] = 2 * p.long_term_frame_idx + 1;
      p.long_term_pic_num[other] = 2 * p.long_term_frame_idx;
    }
  }
}

void init_ref_lists(sequence_context& c, const picture_structure& cur, const slice_header& sh, slice_record& r) {
  const picture_object& cp = *cur.picture;
  compute_frame_num_wrap(c, cp.sps, sh.frame_num, cur.field != 0, cur.bottom != 0);
  if (sh.slice_type == SLICE_B) {
    init_b_lists(c, cur, r);
    // When all references lie on one side of the current picture, both lists come out alike, for
    // example 4, 0 twice; list 1 then becomes 0, 4. A single entry leaves nothing to swap.
    if (r.ref_count[1] > 1 && r.ref_count[0] == r.ref_count[1] &&
        std::memcmp(r.ref_list[0], r.ref_list[1], sizeof(picture_structure*) * r.ref_count[0]) == 0) {
      picture_structure* t = r.ref_list[1][0];
      r.ref_list[1][0] = r.ref_list[1][1];
      r.ref_list[1][1] = t;
    }
  } else {
    init_p_lists(c, cur, r);
  }
  // The cut comes after the swap test, which has to compare the full initial lists. It lowers the
  // counts alone; entries beyond them stay in the arrays, where modify_list can still see them.
  const int n0 = sh.num_ref_idx_l0_active_minus1 + 1, n1 = sh.num_ref_idx_l1_active_minus1 + 1;
  if (r.ref_count[0] > n0) r.ref_count[0] = n0;
  if (r.ref_count[1] > n1) r.ref_count[1] = n1;
}

void modify_ref_lists(sequence_context& c, const picture_structure& cur, const slice_header& sh, slice_record& r) {
  const int lists = sh.slice_type == SLICE_B ? 2 : 1;
  // Runs for slices without reordering commands too, since modify_list also fills empty positions
  // and sets the final count.
  for (int l = 0; l < lists; ++l) modify_list(c, cur, sh, r, l);
  mbaff_field_lists(cur, r, lists);
}

void build_ref_lists(sequence_context& c, const picture_structure& cur, const slice_header& sh, slice_record& r) {
  // The clearing is needed because modify_list finds the end of a list by its first null, so
  // pointers left from an earlier use would be counted as references. It also leaves the field
  // lists empty when the picture is not MBAFF.
  for (int l = 0; l < ref_list_count; ++l) {
    for (picture_structure*& e : r.ref_list[l]) e = nullptr;
    r.ref_count[l] = 0;
  }
  // Intra slices stop here with empty lists, and the picture numbers of the stores are not
  // touched.
  if (sh.slice_type == SLICE_I || sh.slice_type == SLICE_SI) return;
  init_ref_lists(c, cur, sh, r);
  modify_ref_lists(c, cur, sh, r);
}

}  // namespace vl
