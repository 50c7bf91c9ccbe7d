#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "decoder/ref_lists.h"
#include "slice/slice_record.h"
#include "support/picture_harness.h"

namespace vl {
namespace {

using test::mmco;
using test::picture_harness;
using test::ref_field;
using test::ref_frame;
using test::coded_picture;

// A list as text: "F<frame_num>" per frame entry, "T"/"B" per field entry,
// with "L" after a long-term entry.
std::string show(const slice_record& r, int l) {
  std::ostringstream out;
  for (int i = 0; i < r.ref_count[l]; ++i) {
    const picture_structure* e = r.ref_list[l][i];
    if (i) out << ' ';
    if (e == nullptr) {
      out << '-';
      continue;
    }
    out << (!e->field ? 'F' : e->bottom ? 'B' : 'T') << e->picture->frame_num;
    const std::uint32_t lt = !e->field ? 0xCu : e->bottom ? 0x8u : 0x4u;
    if ((e->picture->flags & lt) == lt) out << 'L';
  }
  return out.str();
}

struct list_builder {
  picture_harness& h;
  picture_object* cur;
  int kind = STRUCTURE_FRAME;
  slice_header sh{};
  std::unique_ptr<slice_record> r = std::make_unique<slice_record>();

  list_builder(picture_harness& harness, std::uint32_t frame_num, std::int32_t poc, int type, int active0,
               int active1 = 1, int structure_kind = STRUCTURE_FRAME)
      : h(harness), kind(structure_kind) {
    cur = h.start(kind != STRUCTURE_FRAME, frame_num);
    sh.slice_type = type;
    sh.frame_num = frame_num;
    sh.field_pic_flag = kind != STRUCTURE_FRAME;
    sh.bottom_field_flag = kind == STRUCTURE_BOTTOM;
    sh.num_ref_idx_l0_active_minus1 = active0 - 1;
    sh.num_ref_idx_l1_active_minus1 = active1 - 1;
    cur->structure[kind].poc = poc;
  }
  ~list_builder() {
    h.hand_over(cur);
  }
  void modify(int l, std::vector<std::pair<int, int>> ops) {
    sh.ref_pic_list_modification_flag[l] = 1;
    int j = 0;
    for (auto [idc, value] : ops) {
      sh.modification_of_pic_nums_idc[l][j] = idc;
      sh.modification_value[l][j++] = value;
    }
    sh.modification_of_pic_nums_idc[l][j] = 3;
  }
  void build() { build_ref_lists(h.ctx(), cur->structure[kind], sh, *r); }
};

// A reference decoded before the current picture: a frame, or a field pair
// (top field first) when `bottom_poc` is set.
struct earlier {
  std::uint32_t frame_num;
  std::int32_t poc;
  std::vector<mmco_operation> ops = {};
  std::optional<std::int32_t> bottom_poc = {};
};

earlier field_pair(std::uint32_t frame_num, std::int32_t top_poc, std::int32_t bottom_poc) {
  return {frame_num, top_poc, {}, bottom_poc};
}

// The current picture: a frame, or with `second_field` the bottom field of a
// frame whose top field (same count, operations `top_ops`) is decoded.
struct current {
  std::uint32_t frame_num;
  std::int32_t poc;
  int slice_type;
  int active0, active1 = 1;
  bool second_field = false;
  std::vector<mmco_operation> top_ops = {};
  bool mbaff = false;
  std::vector<std::pair<int, int>> modification = {};  // of list 0
};

struct list_case {
  const char* name;
  std::vector<earlier> refs;
  current cur;
  std::vector<std::pair<int, const char*>> lists;  // list index, its entries as `show` writes them
  std::function<void(picture_harness&)> also = {};
};

// Every case in a DPB of four frames: the references, then the lists of the
// current picture's slice; entries behind the references, up to the active
// count, repeat the last one.
const list_case list_cases[] = {
    {"p_lists_descending_frame_num_wrap", {{3, 6}, {4, 8}, {5, 10}}, {6, 12, SLICE_P, 3}, {{0, "F5 F4 F3"}, {1, ""}}},
    {"p_lists_frame_num_wrap_after_the_wrap", {{14, 0}, {15, 2}, {0, 4}}, {1, 6, SLICE_P, 3}, {{0, "F0 F15 F14"}},
     [](picture_harness& h) { EXPECT_EQ(h.ctx().short_term.item[0]->pic_num[STRUCTURE_FRAME], -2); }},
    {"p_lists_long_term_after_short_term_and_repeats_up_to_the_active_count",
     {{0, 0, {mmco(6, 0, 1)}}, {1, 2, {mmco(6, 0, 0)}}, {2, 4}}, {3, 6, SLICE_P, 5}, {{0, "F2 F1L F0L"}}},
    {"p_lists_fewer_references_than_active", {{0, 0}, {1, 2}}, {2, 4, SLICE_P, 4}, {{0, "F1 F0"}}},
    {"b_lists_by_order_count_around_the_current_picture", {{0, 0}, {1, 16}, {2, 4}}, {3, 8, SLICE_B, 3, 3},
     {{0, "F2 F0 F1"}, {1, "F1 F2 F0"}}},
    {"b_lists_identical_lists_swap_the_first_two_of_list1", {{0, 0}, {1, 4}}, {2, 8, SLICE_B, 2, 2},
     {{0, "F1 F0"}, {1, "F0 F1"}}},
    // The current frame's top field (count 6) is decoded, the bottom field
    // (also 6, as order count type 2 gives both fields) is the current B
    // field. Frames for list 0: the current frame (6 <= 6), frame 0, then
    // frame 1; for list 1: frame 1, then the current frame and frame 0.
    // Fields alternate from the current parity on. With a strict comparison
    // the current frame's top field would be in neither list.
    {"b_lists_fields_take_equal_counts_into_list0", {field_pair(0, 2, 2), field_pair(1, 10, 10)},
     {2, 6, SLICE_B, 6, 6, true}, {{0, "B0 T2 B1 T0 T1"}, {1, "B1 T1 B0 T2 T0"}}},
    // Same parity first: frame 1's bottom field, then the current frame's top field.
    {"field_lists_second_field_sees_the_first_field_of_its_frame", {field_pair(1, 2, 3)}, {2, 4, SLICE_P, 3, 1, true},
     {{0, "B1 T2 T1"}}},
    // Top field of frame 2: frame 0's top field (PicNum 1 against CurrPicNum
    // 5, difference 4) becomes long-term 0; its bottom field stays short-term.
    {"field_lists_a_pair_with_one_long_term_field_enters_both_parts", {field_pair(0, 0, 1), field_pair(1, 2, 3)},
     {2, 4, SLICE_P, 6, 1, true, {mmco(3, 3, 0)}}, {{0, "B1 T2 B0 T1 T0L"}}},
    // PicNum 1 (4 - 3), then long-term 0, then PicNum 3 (1 + 2).
    {"modification_short_and_long_term_commands", {{0, 0, {mmco(6, 0, 0)}}, {1, 2}, {2, 4}, {3, 6}},
     {4, 8, SLICE_P, 4, 1, false, {}, false, {{0, 2}, {2, 0}, {1, 1}}}, {{0, "F1 F0L F3 F2"}}},
    // PicNum 3 - 6 = -3 and then 13 - 2 = 11, that is -5: neither exists. Each
    // command shifts the list and places nothing, so entry 0 repeats.
    {"modification_a_missing_picture_leaves_a_duplicate_and_the_next_command_lands_there", {{0, 0}, {1, 2}, {2, 4}},
     {3, 6, SLICE_P, 3, 1, false, {}, false, {{0, 5}, {0, 1}}}, {{0, "F2 F2 F2"}}},
    // The same picture placed at positions 0 and 1 (a long-term picture named
    // twice, and a short-term pic num reached again through the wrap: 2 - 16 +
    // 16) shifts the other entries down; the list keeps all of them.
    {"modification_a_long_term_picture_placed_twice_keeps_the_entries_behind_it", {{0, 0, {mmco(6, 0, 0)}}, {1, 2}},
     {2, 4, SLICE_P, 3, 1, false, {}, false, {{2, 0}, {2, 0}}}, {{0, "F0L F0L F1"}}},
    {"modification_a_short_term_picture_placed_twice_keeps_the_entries_behind_it", {{0, 0}, {1, 2}},
     {2, 4, SLICE_P, 3, 1, false, {}, false, {{0, 0}, {0, 15}}}, {{0, "F1 F1 F0"}}},
    // picNumPred 1 - 3 = -2 (+16 = 14, above CurrPicNum: 14 - 16 = -2): FrameNum 14.
    {"modification_wrapping_pic_nums", {{14, 0}, {15, 2}, {0, 4}},
     {1, 6, SLICE_P, 3, 1, false, {}, false, {{0, 2}}}, {{0, "F14 F0 F15"}}},
    {"mbaff_field_lists_of_each_frame_entry", {{0, 0}, {1, 2}, {2, 4}}, {3, 6, SLICE_P, 3, 1, false, {}, true},
     {{2, "T2 B2 T1 B1 T0 B0"}, {4, "B2 T2 B1 T1 B0 T0"}}},
};

class ref_lists : public ::testing::TestWithParam<list_case> {};

TEST_P(ref_lists, hold_the_references_in_order) {
  const list_case& c = GetParam();
  picture_harness h(4, 4);
  for (const earlier& e : c.refs) {
    if (e.bottom_poc)
      h.pair(e.frame_num, e.poc, *e.bottom_poc);
    else
      h.frame(ref_frame(e.frame_num, e.poc, e.ops));
  }
  {
    list_builder b(h, c.cur.frame_num, c.cur.poc, c.cur.slice_type, c.cur.active0, c.cur.active1,
                   c.cur.second_field ? STRUCTURE_BOTTOM : STRUCTURE_FRAME);
    if (c.cur.second_field) h.decode(b.cur, ref_field(STRUCTURE_TOP, c.cur.frame_num, c.cur.poc, c.cur.top_ops));
    b.cur->mbaff = c.cur.mbaff ? 1 : 0;
    if (!c.cur.modification.empty()) b.modify(0, c.cur.modification);
    b.build();
    for (const auto& [l, entries] : c.lists) EXPECT_EQ(show(*b.r, l), entries) << "list " << l;
    const int active[2] = {c.cur.active0, c.cur.active1};
    for (int l = 0; l < 2; ++l) {
      const int n = b.r->ref_count[l];
      for (int i = n; n > 0 && i < active[l]; ++i)
        EXPECT_EQ(b.r->ref_list[l][i], b.r->ref_list[l][n - 1]) << "list " << l << " entry " << i;
    }
    if (c.also) c.also(h);
  }
  h.finish();
}

INSTANTIATE_TEST_SUITE_P(cases, ref_lists, ::testing::ValuesIn(list_cases),
                         [](const ::testing::TestParamInfo<list_case>& info) { return std::string(info.param.name); });

TEST(i_slices, have_empty_lists) {
  picture_harness h(4, 4);
  h.frame(ref_frame(0, 0));
  list_builder b(h, 1, 2, SLICE_I, 1);
  b.r->ref_count[0] = 7;
  b.build();
  for (int l = 0; l < ref_list_count; ++l) EXPECT_EQ(b.r->ref_count[l], 0);
  EXPECT_EQ(b.r->ref_list[0][0], nullptr);
}

}  // namespace
}  // namespace vl
