#include "support/softgpu/record_ref_lists.h"

#include <algorithm>

#include "syntax/slice_header.h"

namespace vl::test::softgpu {
namespace {

using frame_order = std::vector<int>;  // indices into the record's frames

bool field_used(const record_frame& f, int structure) { return (f.used >> (structure - 1)) & 1; }
bool both_used(const record_frame& f) { return (f.used & 3) == 3; }

// FrameNumWrap (8.2.4.1).
std::int64_t frame_num_wrap(const record_frame& f, const list_request& r) {
  return f.number > r.frame_num ? std::int64_t{f.number} - r.max_frame_num : std::int64_t{f.number};
}

// PicNum or LongTermPicNum of structure `s` of a frame with FrameNumWrap or
// LongTermFrameIdx `n`: the frame's own number in frame decoding; in field
// decoding 2n + 1 for the current parity, 2n for the other.
std::int64_t structure_number(std::int64_t n, int s, const list_request& r) {
  if (!r.field) return n;
  const int current = r.bottom ? record_bottom : record_top;
  return s == current ? 2 * n + 1 : 2 * n;
}

// The frames that take part, by the marking the slice needs: frame decoding
// needs both fields in use, field decoding either.
frame_order candidates(const std::vector<record_frame>& frames, const list_request& r, bool long_term) {
  frame_order out;
  for (int i = 0; i < static_cast<int>(frames.size()); ++i) {
    const record_frame& f = frames[static_cast<std::size_t>(i)];
    if (f.long_term != long_term) continue;
    if (r.field ? (f.used & 3) != 0 : both_used(f)) out.push_back(i);
  }
  return out;
}

// Stable order by a key, ties in RefFrameList order.
template <typename Key>
void order_by(frame_order& v, Key key) {
  std::stable_sort(v.begin(), v.end(), [&](int a, int b) { return key(a) < key(b); });
}

// PicOrderCnt of a reference entry: in frame decoding the frame's smaller
// count; in field decoding the smaller count of the fields in use, so that the
// first field of the current frame, or a frame of which one field is no
// longer a reference, counts by the field that is.
std::int64_t entry_poc(const record_frame& f, const list_request& r) {
  if (r.field && !both_used(f)) return field_used(f, record_top) ? f.poc[0] : f.poc[1];
  return std::min(f.poc[0], f.poc[1]);
}

std::vector<list_entry> frames_as_list(const frame_order& v) {
  std::vector<list_entry> out;
  for (int i : v) out.push_back({i, 0});
  return out;
}

// 8.2.4.2.5: fields taken alternately from the ordered frames, the current
// parity first, each parity in the frames' order skipping frames without that
// field in use; once one parity runs out the other's fields follow.
std::vector<list_entry> alternate_fields(const std::vector<record_frame>& frames, const frame_order& v,
                                         const list_request& r) {
  const int same = r.bottom ? record_bottom : record_top;
  const int other = r.bottom ? record_top : record_bottom;
  std::vector<list_entry> out;
  std::size_t next_same = 0, next_other = 0;
  const auto advance = [&](std::size_t& k, int s) {
    while (k < v.size() && !field_used(frames[static_cast<std::size_t>(v[k])], s)) ++k;
    return k < v.size();
  };
  bool same_turn = true;
  for (;;) {
    const bool have_same = advance(next_same, same);
    const bool have_other = advance(next_other, other);
    if (!have_same && !have_other) break;
    if ((same_turn && have_same) || !have_other) {
      out.push_back({v[next_same++], same});
    } else {
      out.push_back({v[next_other++], other});
    }
    same_turn = !same_turn;
  }
  return out;
}

std::vector<list_entry> concat(std::vector<list_entry> a, const std::vector<list_entry>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The long-term frames in ascending LongTermPicNum (frames) or
// LongTermFrameIdx (fields): the same order.
frame_order long_term_order(const std::vector<record_frame>& frames, const list_request& r) {
  frame_order lt = candidates(frames, r, true);
  order_by(lt, [&](int i) { return frames[static_cast<std::size_t>(i)].number; });
  return lt;
}

void initial_p_list(const std::vector<record_frame>& frames, const list_request& r, built_lists& out) {
  frame_order st = candidates(frames, r, false);
  // Descending PicNum (frames) or FrameNumWrap (fields).
  order_by(st, [&](int i) { return -frame_num_wrap(frames[static_cast<std::size_t>(i)], r); });
  const frame_order lt = long_term_order(frames, r);
  out.list[0] = r.field ? concat(alternate_fields(frames, st, r), alternate_fields(frames, lt, r))
                        : concat(frames_as_list(st), frames_as_list(lt));
}

void initial_b_lists(const std::vector<record_frame>& frames, const list_request& r, built_lists& out) {
  frame_order before, after;
  for (int i : candidates(frames, r, false)) {
    const std::int64_t poc = entry_poc(frames[static_cast<std::size_t>(i)], r);
    // Frames: strictly before or after; fields: the first field of the
    // current frame (or any entry of equal count) goes before (8.2.4.2.4).
    if (poc < r.current_poc || (r.field && poc == r.current_poc)) {
      before.push_back(i);
    } else if (poc > r.current_poc) {
      after.push_back(i);
    }
  }
  const auto poc_of = [&](int i) { return entry_poc(frames[static_cast<std::size_t>(i)], r); };
  order_by(before, [&](int i) { return -poc_of(i); });
  order_by(after, poc_of);
  const frame_order lt = long_term_order(frames, r);
  frame_order first = before, second = after;
  first.insert(first.end(), after.begin(), after.end());
  second.insert(second.end(), before.begin(), before.end());
  for (int l = 0; l < 2; ++l) {
    const frame_order& st = l == 0 ? first : second;
    out.list[l] = r.field ? concat(alternate_fields(frames, st, r), alternate_fields(frames, lt, r))
                          : concat(frames_as_list(st), frames_as_list(lt));
  }
  if (out.list[1].size() > 1 && out.list[1] == out.list[0]) std::swap(out.list[1][0], out.list[1][1]);
}

// The structure of the record with PicNum (short-term) or LongTermPicNum
// `num` in the current decoding.
list_entry find_numbered(const std::vector<record_frame>& frames, const list_request& r, std::int64_t num,
                         bool long_term) {
  for (int i : candidates(frames, r, long_term)) {
    const record_frame& f = frames[static_cast<std::size_t>(i)];
    const std::int64_t n = long_term ? std::int64_t{f.number} : frame_num_wrap(f, r);
    if (!r.field) {
      if (n == num) return {i, 0};
      continue;
    }
    for (int s = record_top; s <= record_bottom; ++s)
      if (field_used(f, s) && structure_number(n, s, r) == num) return {i, s};
  }
  return {};
}

// Whether `e` is the short-term (or long-term) picture numbered `num`:
// PicNumF and LongTermPicNumF of 8.2.4.3.1 and 8.2.4.3.2, which never match
// a picture of the other kind or "no reference picture".
bool numbered(const std::vector<record_frame>& frames, const list_request& r, const list_entry& e, std::int64_t num,
              bool long_term) {
  if (e.frame < 0) return false;
  const record_frame& f = frames[static_cast<std::size_t>(e.frame)];
  if (f.long_term != long_term) return false;
  const std::int64_t n = long_term ? std::int64_t{f.number} : frame_num_wrap(f, r);
  return structure_number(n, e.structure, r) == num;
}

// 8.2.4.3 on list `l` of num_ref_idx_lX_active_minus1 + 1 entries.
void modify_list(const std::vector<record_frame>& frames, const list_request& r, int l, built_lists& out) {
  std::vector<list_entry>& list = out.list[l];
  const int active = r.active[l];
  if (r.header == nullptr || !r.header->ref_pic_list_modification_flag[l]) return;
  const slice_header& sh = *r.header;
  const std::int64_t max_pic_num = std::int64_t{r.max_frame_num} * (r.field ? 2 : 1);
  const std::int64_t curr_pic_num = r.field ? 2 * std::int64_t{r.frame_num} + 1 : std::int64_t{r.frame_num};
  list.resize(static_cast<std::size_t>(active) + 1);  // one more while an entry is placed
  std::int64_t pred = curr_pic_num;
  int ref_idx = 0;
  for (int j = 0; j < max_ref_list_modifications && ref_idx < active; ++j) {
    const std::int32_t idc = sh.modification_of_pic_nums_idc[l][j];
    if (idc < 0 || idc > 2) break;
    std::int64_t num;
    if (idc < 2) {
      const std::int64_t diff = std::int64_t{sh.modification_value[l][j]} + 1;
      std::int64_t no_wrap = idc == 0 ? pred - diff : pred + diff;
      if (no_wrap < 0) no_wrap += max_pic_num;
      if (no_wrap >= max_pic_num) no_wrap -= max_pic_num;
      pred = no_wrap;
      num = no_wrap > curr_pic_num ? no_wrap - max_pic_num : no_wrap;
    } else {
      num = sh.modification_value[l][j];
    }
    const bool long_term = idc == 2;
    const list_entry placed = find_numbered(frames, r, num, long_term);
    if (placed.frame < 0)
      out.findings.push_back("list " + std::to_string(l) + " modification " + std::to_string(j) + " names " +
                             (long_term ? "LongTermPicNum " : "PicNum ") + std::to_string(num) +
                             ", which no reference frame of the record has");
    for (int c = active; c > ref_idx; --c) list[static_cast<std::size_t>(c)] = list[static_cast<std::size_t>(c) - 1];
    list[static_cast<std::size_t>(ref_idx++)] = placed;
    int n = ref_idx;
    for (int c = ref_idx; c <= active; ++c)
      if (!numbered(frames, r, list[static_cast<std::size_t>(c)], num, long_term))
        list[static_cast<std::size_t>(n++)] = list[static_cast<std::size_t>(c)];
  }
  list.resize(static_cast<std::size_t>(active));
}

// 8.4.2.1: each frame of the list gives its field of the macroblock's parity,
// then the other one.
void mbaff_lists(int lists, built_lists& out) {
  for (int l = 0; l < lists; ++l)
    for (int parity = 0; parity < 2; ++parity) {
      std::vector<list_entry>& fields = out.list[2 + 2 * parity + l];
      const int same = parity == 0 ? record_top : record_bottom;
      const int other = parity == 0 ? record_bottom : record_top;
      for (const list_entry& e : out.list[l]) {
        fields.push_back(e.frame < 0 ? list_entry{} : list_entry{e.frame, same});
        fields.push_back(e.frame < 0 ? list_entry{} : list_entry{e.frame, other});
      }
    }
}

}  // namespace

record_frames frames_of(const pic_params& pp) {
  record_frames out;
  for (int j = 0; j < 16; ++j) {
    const std::uint32_t used = (pp.used_for_reference_flags >> (2 * j)) & 3;
    const bool non_existing = (pp.non_existing_frame_flags >> j) & 1;
    const std::string at = "RefFrameList[" + std::to_string(j) + "] ";
    if (pp.ref_frame_list[j] == 0xFF) {
      if (used || non_existing || pp.field_order_cnt_list[j][0] || pp.field_order_cnt_list[j][1] ||
          pp.frame_num_list[j])
        out.findings.push_back(at + "is empty but carries counts, a number or flags");
      continue;
    }
    record_frame f;
    f.surface = pp.ref_frame_list[j] & 0x7F;
    f.long_term = (pp.ref_frame_list[j] & 0x80) != 0;
    f.non_existing = non_existing;
    f.used = used;
    f.poc[0] = pp.field_order_cnt_list[j][0];
    f.poc[1] = pp.field_order_cnt_list[j][1];
    f.number = pp.frame_num_list[j];
    if (used == 0) out.findings.push_back(at + "is listed with no field used for reference");
    if (non_existing && f.long_term) out.findings.push_back(at + "is a non-existing frame with a long-term bit");
    // A surface comes again only as the other kind of a frame whose fields
    // are marked differently, with the other field.
    for (const record_frame& g : out.frames)
      if (!non_existing && !g.non_existing && g.surface == f.surface &&
          (g.long_term == f.long_term || (g.used & f.used) != 0))
        out.findings.push_back(at + "lists surface " + std::to_string(f.surface) + " a second time");
    out.frames.push_back(f);
  }
  return out;
}

built_lists build_record_lists(const std::vector<record_frame>& frames, const list_request& r) {
  built_lists out;
  if (r.b_slice) {
    initial_b_lists(frames, r, out);
  } else {
    initial_p_list(frames, r, out);
  }
  const int lists = r.b_slice ? 2 : 1;
  for (int l = 0; l < lists; ++l) {
    out.list[l].resize(static_cast<std::size_t>(std::max(r.active[l], 0)));  // truncated, or filled with "no reference picture"
    modify_list(frames, r, l, out);
  }
  if (r.mbaff) mbaff_lists(lists, out);
  return out;
}

}  // namespace vl::test::softgpu
