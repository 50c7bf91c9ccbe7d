#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "decoder/ref_lists.h"
#include "slice/slice_record.h"
#include "support/picture_harness.h"

namespace vl {
namespace {

using test::mmco;
using test::picture_harness;
using test::coded_picture;

coded_picture ref(std::uint32_t frame_num, std::int32_t poc, std::vector<mmco_operation> ops = {}) {
  coded_picture s;
  s.frame_num = frame_num;
  s.poc = poc;
  s.mmco = std::move(ops);
  return s;
}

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

TEST(p_lists, descending_frame_num_wrap) {
  picture_harness h(4, 4);
  for (std::uint32_t fn = 3; fn <= 5; ++fn) h.frame(ref(fn, static_cast<std::int32_t>(2 * fn)));
  list_builder b(h, 6, 12, SLICE_P, 3);
  b.build();
  EXPECT_EQ(show(*b.r, 0), "F5 F4 F3");
  EXPECT_EQ(b.r->ref_count[1], 0);
}

TEST(p_lists, frame_num_wrap_after_the_wrap) {
  picture_harness h(4, 4);
  h.frame(ref(14, 0));
  h.frame(ref(15, 2));
  h.frame(ref(0, 4));
  list_builder b(h, 1, 6, SLICE_P, 3);
  b.build();
  EXPECT_EQ(show(*b.r, 0), "F0 F15 F14");
  EXPECT_EQ(h.ctx().short_term.item[0]->pic_num[STRUCTURE_FRAME], -2);
}

TEST(p_lists, long_term_after_short_term_and_repeats_up_to_the_active_count) {
  picture_harness h(4, 4);
  h.frame(ref(0, 0, {mmco(6, 0, 1)}));
  h.frame(ref(1, 2, {mmco(6, 0, 0)}));
  h.frame(ref(2, 4));
  list_builder b(h, 3, 6, SLICE_P, 5);
  b.build();
  EXPECT_EQ(show(*b.r, 0), "F2 F1L F0L");
  EXPECT_EQ(b.r->ref_list[0][3], b.r->ref_list[0][2]);  // positions up to num_ref_idx_active repeat
  EXPECT_EQ(b.r->ref_list[0][4], b.r->ref_list[0][2]);
}

TEST(p_lists, fewer_references_than_active) {
  picture_harness h(4, 4);
  h.frame(ref(0, 0));
  h.frame(ref(1, 2));
  list_builder b(h, 2, 4, SLICE_P, 4);
  b.build();
  EXPECT_EQ(b.r->ref_count[0], 2);
  EXPECT_EQ(b.r->ref_list[0][2], b.r->ref_list[0][1]);
  EXPECT_EQ(b.r->ref_list[0][3], b.r->ref_list[0][1]);
}

TEST(b_lists, by_order_count_around_the_current_picture) {
  picture_harness h(4, 4);
  h.frame(ref(0, 0));
  h.frame(ref(1, 16));
  h.frame(ref(2, 4));
  list_builder b(h, 3, 8, SLICE_B, 3, 3);
  b.build();
  EXPECT_EQ(show(*b.r, 0), "F2 F0 F1");
  EXPECT_EQ(show(*b.r, 1), "F1 F2 F0");
}

TEST(b_lists, identical_lists_swap_the_first_two_of_list1) {
  picture_harness h(4, 4);
  h.frame(ref(0, 0));
  h.frame(ref(1, 4));
  list_builder b(h, 2, 8, SLICE_B, 2, 2);
  b.build();
  EXPECT_EQ(show(*b.r, 0), "F1 F0");
  EXPECT_EQ(show(*b.r, 1), "F0 F1");
}

TEST(b_lists, fields_take_equal_counts_into_list0) {
  picture_harness h(4, 4);
  h.pair(0, 2, 2);
  h.pair(1, 10, 10);
  // Current frame: its top field (count 6) is decoded, the bottom field (also
  // 6, as order count type 2 gives both fields) is the current B field.
  picture_object* p = h.start(true, 2);
  coded_picture top = ref(2, 6);
  top.kind = STRUCTURE_TOP;
  h.decode(p, top);
  slice_header sh{};
  sh.slice_type = SLICE_B;
  sh.frame_num = 2;
  sh.field_pic_flag = 1;
  sh.bottom_field_flag = 1;
  sh.num_ref_idx_l0_active_minus1 = 5;
  sh.num_ref_idx_l1_active_minus1 = 5;
  p->structure[STRUCTURE_BOTTOM].poc = 6;
  auto r = std::make_unique<slice_record>();
  build_ref_lists(h.ctx(), p->structure[STRUCTURE_BOTTOM], sh, *r);
  // Frames for list 0: the current frame (6 <= 6), frame 0, then frame 1; for
  // list 1: frame 1, then the current frame and frame 0. Fields alternate from
  // the current parity on. With a strict comparison the current frame's top
  // field would be in neither list.
  EXPECT_EQ(show(*r, 0), "B0 T2 B1 T0 T1");
  EXPECT_EQ(show(*r, 1), "B1 T1 B0 T2 T0");
  h.hand_over(p);
  h.finish();
}

TEST(field_lists, second_field_sees_the_first_field_of_its_frame) {
  picture_harness h(4, 4);
  h.pair(1, 2, 3);
  picture_object* p = h.start(true, 2);
  coded_picture top = ref(2, 4);
  top.kind = STRUCTURE_TOP;
  h.decode(p, top);
  slice_header sh{};
  sh.slice_type = SLICE_P;
  sh.frame_num = 2;
  sh.field_pic_flag = 1;
  sh.bottom_field_flag = 1;
  sh.num_ref_idx_l0_active_minus1 = 2;
  auto r = std::make_unique<slice_record>();
  build_ref_lists(h.ctx(), p->structure[STRUCTURE_BOTTOM], sh, *r);
  // Same parity first: frame 1's bottom field, then the current frame's top field.
  EXPECT_EQ(show(*r, 0), "B1 T2 T1");
  h.hand_over(p);
  h.finish();
}

TEST(field_lists, a_pair_with_one_long_term_field_enters_both_parts) {
  picture_harness h(4, 4);
  h.pair(0, 0, 1);
  h.pair(1, 2, 3);
  // Top field of frame 2: frame 0's top field (PicNum 1 against CurrPicNum 5,
  // difference 4) becomes long-term 0; its bottom field stays short-term.
  picture_object* p = h.start(true, 2);
  coded_picture top = ref(2, 4, {mmco(3, 3, 0)});
  top.kind = STRUCTURE_TOP;
  h.decode(p, top);
  slice_header sh{};
  sh.slice_type = SLICE_P;
  sh.frame_num = 2;
  sh.field_pic_flag = 1;
  sh.bottom_field_flag = 1;
  sh.num_ref_idx_l0_active_minus1 = 5;
  auto r = std::make_unique<slice_record>();
  build_ref_lists(h.ctx(), p->structure[STRUCTURE_BOTTOM], sh, *r);
  EXPECT_EQ(show(*r, 0), "B1 T2 B0 T1 T0L");
  h.hand_over(p);
  h.finish();
}

TEST(modification, short_and_long_term_commands) {
  picture_harness h(4, 4);
  h.frame(ref(0, 0, {mmco(6, 0, 0)}));
  h.frame(ref(1, 2));
  h.frame(ref(2, 4));
  h.frame(ref(3, 6));
  list_builder b(h, 4, 8, SLICE_P, 4);
  // PicNum 1 (4 - 3), then long-term 0, then PicNum 3 (1 + 2).
  b.modify(0, {{0, 2}, {2, 0}, {1, 1}});
  b.build();
  EXPECT_EQ(show(*b.r, 0), "F1 F0L F3 F2");
}

TEST(modification, a_missing_picture_leaves_a_duplicate_and_the_next_command_lands_there) {
  picture_harness h(4, 4);
  h.frame(ref(0, 0));
  h.frame(ref(1, 2));
  h.frame(ref(2, 4));
  list_builder b(h, 3, 6, SLICE_P, 3);
  // PicNum 3 - 6 = -3 and then 13 - 2 = 11, that is -5: neither exists. Each
  // command shifts the list and places nothing, so entry 0 repeats.
  b.modify(0, {{0, 5}, {0, 1}});
  b.build();
  EXPECT_EQ(show(*b.r, 0), "F2 F2 F2");
}

// The same picture placed at positions 0 and 1 (a long-term picture named
// twice, and a short-term pic num reached again through the wrap: 2 - 16 + 16)
// shifts the other entries down; the list keeps all of them.
TEST(modification, a_picture_placed_twice_keeps_the_entries_behind_it) {
  {
    picture_harness h(4, 4);
    h.frame(ref(0, 0, {mmco(6, 0, 0)}));
    h.frame(ref(1, 2));
    list_builder b(h, 2, 4, SLICE_P, 3);
    b.modify(0, {{2, 0}, {2, 0}});
    b.build();
    EXPECT_EQ(show(*b.r, 0), "F0L F0L F1");
  }
  {
    picture_harness h(4, 4);
    h.frame(ref(0, 0));
    h.frame(ref(1, 2));
    list_builder b(h, 2, 4, SLICE_P, 3);
    b.modify(0, {{0, 0}, {0, 15}});
    b.build();
    EXPECT_EQ(show(*b.r, 0), "F1 F1 F0");
  }
}

TEST(modification, wrapping_pic_nums) {
  picture_harness h(4, 4);
  h.frame(ref(14, 0));
  h.frame(ref(15, 2));
  h.frame(ref(0, 4));
  list_builder b(h, 1, 6, SLICE_P, 3);
  // picNumPred 1 - 3 = -2 (+16 = 14, above CurrPicNum: 14 - 16 = -2): FrameNum 14.
  b.modify(0, {{0, 2}});
  b.build();
  EXPECT_EQ(show(*b.r, 0), "F14 F0 F15");
}

TEST(mbaff, field_lists_of_each_frame_entry) {
  picture_harness h(4, 4);
  h.frame(ref(0, 0));
  h.frame(ref(1, 2));
  h.frame(ref(2, 4));
  list_builder b(h, 3, 6, SLICE_P, 3);
  b.cur->mbaff = 1;
  b.build();
  ASSERT_EQ(b.r->ref_count[2], 6);
  ASSERT_EQ(b.r->ref_count[4], 6);
  EXPECT_EQ(show(*b.r, 2), "T2 B2 T1 B1 T0 B0");
  EXPECT_EQ(show(*b.r, 4), "B2 T2 B1 T1 B0 T0");
}

TEST(i_slices, have_empty_lists) {
  picture_harness h(4, 4);
  h.frame(ref(0, 0));
  list_builder b(h, 1, 2, SLICE_I, 1);
  b.r->ref_count[0] = 7;
  b.build();
  for (int l = 0; l < ref_list_count; ++l) EXPECT_EQ(b.r->ref_count[l], 0);
  EXPECT_EQ(b.r->ref_list[0][0], nullptr);
}

}  // namespace
}  // namespace vl
