/*
 * Checks parsing of picture parameter sets into their slots and the later test of slice groups
 * against a sequence. Most tests fill a field record, let a writer turn it into bits, pass these
 * to the slots and then inspect the slot with that id. Hooks in the record write the variable
 * parts, slice groups and scaling lists, bit by bit, so they can also be malformed. The last test
 * skips the parser and hands filled-in records straight to the fit check.
 */
#include "syntax/parameter_sets.h"

#include <gtest/gtest.h>

#include "support/header_writer.h"
#include "support/parameter_set_slots.h"

namespace vl {
namespace {

using test::pps_fields;
using test::write_pps;

TEST(pic_parameter_set, without_tail_second_chroma_offset_follows_the_first) {
  auto s = test::make_slots();
  pps_fields f;
  f.id = 255;
  f.chroma_qp_index_offset = -7;
  f.num_ref_idx_l0_default_minus1 = 31;
  ASSERT_EQ(s->add_pps(write_pps(f)), 1);
  // This reference names the slot, not a copy, so after the second add_pps with the same id it
  // shows the new values.
  const pic_parameter_set& p = s->pps[255];
  EXPECT_EQ(p.set_id, 255);
  EXPECT_EQ(p.second_chroma_qp_index_offset, -7);
  EXPECT_EQ(p.transform_8x8_mode_flag, 0);
  EXPECT_EQ(p.num_ref_idx_l0_default_active_minus1, 31);
  f.tail = true;
  f.transform_8x8_mode_flag = 1;
  f.second_chroma_qp_index_offset = 12;
  ASSERT_EQ(s->add_pps(write_pps(f)), 1);
  EXPECT_EQ(p.second_chroma_qp_index_offset, 12);
  EXPECT_EQ(p.transform_8x8_mode_flag, 1);
}

TEST(pic_parameter_set, accepts_and_rejects) {
  // Each change alters a default record that would otherwise be accepted, so the result hangs on
  // that one field.
  struct pps_case {
    const char* what;
    std::function<void(pps_fields&)> change;
    int accepted;
  };
  // Several values sit just past a limit. The lowest pic_init_qp_minus26 is -(26 + 6 * 6) = -62,
  // reached with 14-bit luma, so -63 fails at any bit depth; the highest is 25. The QS value has
  // no bit depth term and stops at -26, and chroma offsets run from -12 to 12.
  const pps_case cases[] = {
      {"id 256", [](pps_fields& f) { f.id = 256; }, 0},
      {"sps id 32", [](pps_fields& f) { f.sps_id = 32; }, 0},
      {"8 slice groups of type 1",
       [](pps_fields& f) {
         // Seven means eight groups, the maximum. Type 1 has no fields after the type, so the hook
         // writes nothing more.
         f.num_slice_groups_minus1 = 7;
         f.slice_groups = [](test::rbsp_writer& w) { w.ue(1); };
       },
       1},
      {"9 slice groups", [](pps_fields& f) { f.num_slice_groups_minus1 = 8; }, 0},
      {"map type 7",
       [](pps_fields& f) {
         // The map type is present in the bits only with more than one group, hence the 1 here.
         f.num_slice_groups_minus1 = 1;
         f.slice_groups = [](test::rbsp_writer& w) { w.ue(7); };
       },
       0},
      {"l0 default 32", [](pps_fields& f) { f.num_ref_idx_l0_default_minus1 = 32; }, 0},
      {"l1 default 40 (checked where a slice uses it)", [](pps_fields& f) { f.num_ref_idx_l1_default_minus1 = 40; }, 1},
      {"pic_init_qp_minus26 -63", [](pps_fields& f) { f.pic_init_qp_minus26 = -63; }, 0},
      {"pic_init_qp_minus26 26", [](pps_fields& f) { f.pic_init_qp_minus26 = 26; }, 0},
      {"pic_init_qs_minus26 -27", [](pps_fields& f) { f.pic_init_qs_minus26 = -27; }, 0},
      {"chroma_qp_index_offset 13", [](pps_fields& f) { f.chroma_qp_index_offset = 13; }, 0},
      {"second_chroma_qp_index_offset -13",
       [](pps_fields& f) {
         // Without the tail this offset is not carried at all and the slot would take the first
         // offset, which is valid.
         f.tail = true;
         f.second_chroma_qp_index_offset = -13;
       },
       0},
      {"delta_scale 200",
       [](pps_fields& f) {
         f.tail = true;
         // The first bit marks list 0 as present; its first delta then exceeds the allowed -128 to
         // 127.
         f.scaling_matrix = [](test::rbsp_writer& w) { w.u(1, 1).se(200); };
       },
       0},
  };
  for (const auto& c : cases) {
    auto s = test::make_slots();
    pps_fields f;
    c.change(f);
    EXPECT_EQ(s->add_pps(write_pps(f)), c.accepted) << c.what;
  }
}

TEST(pic_parameter_set, slice_group_map_of_type6) {
  auto s = test::make_slots();
  pps_fields f;
  f.id = 3;
  f.num_slice_groups_minus1 = 2;  // two bits per id
  f.slice_groups = [](test::rbsp_writer& w) {
    // The count is sent minus one, so 99 announces 100 ids. Three groups need two bits for ids 0
    // to 2, and entry 98 holds 98 % 3 = 2.
    w.ue(6).ue(99);
    for (int i = 0; i < 100; ++i) w.u(2, i % 3);
  };
  ASSERT_EQ(s->add_pps(write_pps(f)), 1);
  const pic_parameter_set& p = s->pps[3];
  ASSERT_NE(p.slice_group_id, nullptr);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p.slice_group_id) % slice_group_map_alignment, 0u);
  EXPECT_EQ(p.slice_group_id[0], 0);
  EXPECT_EQ(p.slice_group_id[98], 2);
  EXPECT_EQ(s->alloc.live(), 1u);
  // A second type-6 set in the same slot reuses the map.
  ASSERT_EQ(s->add_pps(write_pps(f)), 1);
  EXPECT_EQ(s->alloc.live(), 1u);
  // The running total stays at 1, which rules out a map that was freed and allocated again; the
  // live count alone could not tell.
  EXPECT_EQ(s->alloc.allocations(), 1);
}

// One id per map unit of a 256 x 256 macroblock frame, the largest picture
// that is reconstructed; also more units than the 36,864 of level 5.1's frames.
TEST(pic_parameter_set, type6_maps_up_to_the_largest_reconstructed_picture) {
  for (const int units : {36865, 65536}) {
    auto s = test::make_slots();
    pps_fields f;
    f.num_slice_groups_minus1 = 2;
    f.slice_groups = [units](test::rbsp_writer& w) {
      w.ue(6).ue(static_cast<std::uint64_t>(units - 1));
      for (int i = 0; i < units; ++i) w.u(2, static_cast<std::uint64_t>(i % 3));
    };
    ASSERT_EQ(s->add_pps(write_pps(f)), 1) << units;
    const pic_parameter_set& p = s->pps[0];
    EXPECT_EQ(p.pic_size_in_map_units_minus1, units - 1);
    // Mismatches are counted so that a broken map gives one failure, not tens of thousands.
    int wrong = 0;
    for (int i = 0; i < units; ++i) wrong += p.slice_group_id[i] != i % 3;
    EXPECT_EQ(wrong, 0) << units;
  }
}

TEST(pic_parameter_set, bad_slice_group_maps_reject) {
  const test::syntax_hook maps[] = {
      [](test::rbsp_writer& w) {  // an id above the group count
        // Two-bit ids can express 3, but three groups allow only 0 to 2, so the width alone does
        // not keep ids in range.
        w.ue(6).ue(3).u(2, 0).u(2, 3).u(2, 0).u(2, 0);
      },
      [](test::rbsp_writer& w) {  // more map units than bits
        // 5001 ids of two bits would take 10002 bits, and a single id follows.
        w.ue(6).ue(5000).u(2, 0);
      },
      [](test::rbsp_writer& w) {  // beyond the map's capacity
        // As the field is the count minus one, this value asks for one unit more than the
        // capacity.
        w.ue(6).ue(slice_group_map_capacity);
      },
  };
  for (const auto& map : maps) {
    auto s = test::make_slots();
    pps_fields f;
    f.num_slice_groups_minus1 = 2;
    f.slice_groups = map;
    EXPECT_EQ(s->add_pps(write_pps(f)), 0);
    EXPECT_EQ(s->pps[0].set_id, -1);
  }
  auto s = test::make_slots();
  pps_fields f;
  f.num_slice_groups_minus1 = 1;
  f.slice_groups = [](test::rbsp_writer& w) { w.ue(6).ue(1).u(1, 0).u(1, 1); };
  // The map itself is valid, with two groups and one bit per id, so the refusal comes from the
  // allocation alone.
  s->alloc.fail_next(1);
  EXPECT_EQ(s->add_pps(write_pps(f)), 0);
  EXPECT_EQ(s->pps[0].slice_group_id, nullptr);
}

TEST(pic_parameter_set, slot_keeps_members_the_new_set_does_not_carry) {
  auto s = test::make_slots();
  pps_fields f;
  f.num_slice_groups_minus1 = 3;
  f.slice_groups = [](test::rbsp_writer& w) { w.ue(0).ue(10).ue(11).ue(12).ue(13); };
  ASSERT_EQ(s->add_pps(write_pps(f)), 1);
  // With one group the bits carry no map fields, so the four run lengths of the first set remain
  // in the slot. Code that reads them has to look at the group count first.
  f.num_slice_groups_minus1 = 0;
  ASSERT_EQ(s->add_pps(write_pps(f)), 1);
  EXPECT_EQ(s->pps[0].slice_group_map_type, 0);
  EXPECT_EQ(s->pps[0].run_length_minus1[3], 13u);
  // A failed parse leaves the slot empty; the latest pointer names it.
  f.chroma_qp_index_offset = 20;
  EXPECT_EQ(s->add_pps(write_pps(f)), 0);
  EXPECT_EQ(s->pps[0].set_id, -1);
  // A non-null latest pointer therefore does not prove a usable set; set_id has to be checked too.
  EXPECT_EQ(s->latest_pps, &s->pps[0]);
}

TEST(pic_parameter_set, eight_by_eight_lists_follow_the_sequence_chroma_format) {
  auto s = test::make_slots();
  test::sps_fields sf;
  sf.chroma_format_idc = 3;
  sf.id = 1;
  ASSERT_EQ(s->add_sps(test::write_sps(sf)), 1);
  pps_fields f;
  f.tail = true;
  f.transform_8x8_mode_flag = 1;
  f.second_chroma_qp_index_offset = 3;
  f.scaling_matrix = [](test::rbsp_writer& w) {
    // 4:4:4 has six 4x4 and six 8x8 lists, so eleven clear flags lead to the last one. Its delta
    // of -8 takes the starting scale of 8 to 0, which at the first position selects the default
    // list.
    for (int i = 0; i < 11; ++i) w.u(1, 0);
    w.u(1, 1).se(-8);
  };
  f.sps_id = 1;
  ASSERT_EQ(s->add_pps(write_pps(f)), 1);
  EXPECT_EQ(s->pps[0].scaling_list_flags[11], SCALING_LIST_PRESENT | SCALING_LIST_USE_DEFAULT);
  EXPECT_EQ(s->pps[0].second_chroma_qp_index_offset, 3);
  // With 4:2:0 only two 8x8 lists are read: the twelfth flag bit is read as the offset.
  f.sps_id = 0;
  // Eight flags are read now. The offset then starts at the three remaining zeros and the 1, and
  // takes three zero bits of the delta: 0001000 is code number 7, an offset of 4.
  ASSERT_EQ(s->add_pps(write_pps(f)), 1);
  EXPECT_EQ(s->pps[0].scaling_list_flags[11], 0);
  EXPECT_NE(s->pps[0].second_chroma_qp_index_offset, 3);
}

// Clause 7.4.2.2 checks against a 20 x 10 macroblock sequence (200 map units).
TEST(pic_parameter_set, slice_groups_fit_the_sequence) {
  seq_parameter_set sps{};
  sps.pic_width_in_mbs_minus1 = 19;
  sps.pic_height_in_map_units_minus1 = 9;
  sps.frame_mbs_only_flag = 1;
  struct fit_case {
    const char* what;
    std::function<void(pic_parameter_set&)> set;
    int fits;
  };
  // Runs and rates are stored minus one, so 199 fits 200 units, while 0xFFFFFFFF plus one wraps to
  // 0 in 32 bits and must still fail. Rectangle corners are unit addresses in rows of 20: 21 to 63
  // is row 1, column 1 to row 3, column 3. 25 to 43 ascends as addresses but goes from column 5
  // back to column 3. Address 200 is one past the last unit. With one group the map type is not
  // looked at.
  const fit_case cases[] = {
      {"one group", [](pic_parameter_set& p) { p.num_slice_groups_minus1 = 0; p.slice_group_map_type = 3; }, 1},
      {"run 200", [](pic_parameter_set& p) { p.run_length_minus1[1] = 199; }, 1},
      {"run 201", [](pic_parameter_set& p) { p.run_length_minus1[1] = 200; }, 0},
      {"run 2^32", [](pic_parameter_set& p) { p.run_length_minus1[0] = 0xFFFFFFFF; }, 0},
      {"rectangle", [](pic_parameter_set& p) { p.slice_group_map_type = 2; p.top_left[0] = 21; p.bottom_right[0] = 63; }, 1},
      {"corner order", [](pic_parameter_set& p) { p.slice_group_map_type = 2; p.top_left[0] = 63; p.bottom_right[0] = 21; }, 0},
      {"column order", [](pic_parameter_set& p) { p.slice_group_map_type = 2; p.top_left[0] = 25; p.bottom_right[0] = 43; }, 0},
      {"corner outside", [](pic_parameter_set& p) { p.slice_group_map_type = 2; p.top_left[0] = 0; p.bottom_right[0] = 200; }, 0},
      {"change rate 200", [](pic_parameter_set& p) { p.slice_group_map_type = 4; p.slice_group_change_rate_minus1 = 199; }, 1},
      {"change rate 2^32", [](pic_parameter_set& p) { p.slice_group_map_type = 4; p.slice_group_change_rate_minus1 = 0xFFFFFFFF; }, 0},
      {"box-out with 3 groups", [](pic_parameter_set& p) { p.slice_group_map_type = 3; p.num_slice_groups_minus1 = 2; }, 0},
      {"type 6 count equal", [](pic_parameter_set& p) { p.slice_group_map_type = 6; p.pic_size_in_map_units_minus1 = 199; }, 1},
      {"type 6 count short", [](pic_parameter_set& p) { p.slice_group_map_type = 6; p.pic_size_in_map_units_minus1 = 198; }, 0},
  };
  std::uint8_t map[slice_group_map_capacity] = {};
  for (const auto& c : cases) {
    pic_parameter_set p{};
    // Two groups are the default because the checks matter from there on, and box-out accepts
    // exactly two.
    p.num_slice_groups_minus1 = 1;
    p.slice_group_id = map;
    c.set(p);
    EXPECT_EQ(pps_slice_groups_fit(p, sps), c.fits) << c.what;
  }
}

}  // namespace
}  // namespace vl
