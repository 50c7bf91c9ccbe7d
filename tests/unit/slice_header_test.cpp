/*
 * Writes slice headers bit by bit from field structs, feeds them to the two-pass parser and checks
 * the return codes and the parsed values. A test sets up two sides that must agree: the fields the
 * writer encodes and the parameter sets the parser reads with, since a flag changed on one side
 * alone shifts the bits that follow. Later tests cover the combined parse, which fetches its
 * parameter sets through a callback, and the picture boundary decisions, which compare header
 * structs directly without any bits.
 */
#include "syntax/slice_header.h"

#include <gtest/gtest.h>

#include <cstring>

#include "decoder/picture_dispatch.h"
#include "support/header_writer.h"
#include "support/parameter_set_slots.h"
#include "syntax/parameter_sets.h"

namespace vl {
namespace {

using test::slice_fields;

// A 1920x1088 High profile sequence (4-bit frame_num, 6-bit POC lsb) and its
// picture parameter set; tests change single members.
struct slice_setup {
  // The sets are written, parsed into slot 0 and then copied, so a test can change `sps` or `pps`
  // without touching the slots. `parse` reads the copies.
  slice_setup() {
    EXPECT_EQ(slots->add_sps(test::write_sps(test::sps_fields{})), 1);
    EXPECT_EQ(slots->add_pps(test::write_pps(test::pps_fields{})), 1);
    sps = slots->sps[0];
    pps = slots->pps[0];
  }

  // Both passes over `f`'s header in a type-1 (or type-5 for IDR) unit.
  int parse(const slice_fields& f) {
    // Returns 0 as soon as the first pass fails. The second pass continues with the same reader,
    // at the position where the first one stopped. `sh` is a member and is not cleared here, so a
    // test that parses twice hands in the values of its previous header.
    nal_unit_header nal{};
    nal.nal_ref_idc = static_cast<std::int32_t>(f.nal_ref_idc);
    nal.nal_unit_type = f.idr ? 5 : 1;
    nal.idr_flag = f.idr;
    // A named local, so the bytes outlive both passes over the reader.
    const test::padded_unit u(test::write_slice_header(f));
    bit_reader br{};
    bitreader_init(br, u.data(), u.length);
    if (!parse_slice_header_first_pass(br, nal, sh)) return 0;
    return parse_slice_header_second_pass(br, sps, pps, sh);
  }

  std::unique_ptr<test::parameter_set_slots> slots = test::make_slots();
  seq_parameter_set sps{};
  pic_parameter_set pps{};
  slice_header sh{};
};

TEST(slice_header, first_pass_values) {
  slice_setup s;
  slice_fields f;
  f.slice_type = 7;
  f.pps_id = 0;
  f.first_mb = 17;
  ASSERT_EQ(s.parse(f), 1);
  EXPECT_EQ(s.sh.slice_type, SLICE_I);
  EXPECT_EQ(s.sh.first_mb_in_slice, 17);
  EXPECT_EQ(s.sh.idr_pic_id, -1);
  EXPECT_EQ(s.sh.nal.nal_unit_type, 1);
}

TEST(slice_header, too_short_headers_fail_in_either_pass) {
  nal_unit_header nal{};
  slice_header sh{};
  bit_reader br{};
  const test::padded_unit first({0x00});  // no RBSP bit behind the NAL unit header
  bitreader_init(br, first.data(), first.length);
  EXPECT_EQ(parse_slice_header_first_pass(br, nal, sh), 0);
  slice_setup s;
  // Just the three codes of the first pass: first_mb_in_slice 0, slice_type 2 and parameter set id
  // 0. The stop bit follows, so the second pass finds no frame_num.
  const test::padded_unit second(test::rbsp_writer().ue(0).ue(2).ue(0).trailing().data());
  bitreader_init(br, second.data(), second.length);
  ASSERT_EQ(parse_slice_header_first_pass(br, nal, sh), 1);
  EXPECT_EQ(parse_slice_header_second_pass(br, s.sps, s.pps, sh), 0);
}

// Each case changes the header or the parameter sets of a valid slice.
TEST(slice_header, accepts_and_rejects) {
  // `change` gets both sides of a case: the parameter sets used for parsing and the fields used
  // for writing. A syntax flag such as frame_mbs_only has to be set in both, or the result would
  // come from misaligned bits instead of from the value under test.
  struct slice_case {
    const char* what;
    std::function<void(slice_setup&, slice_fields&)> change;
    int accepted;
  };
  // The unchanged setup has 120 * 68 = 8160 macroblocks, so address 8159 is the last valid one and
  // 8160 the first invalid one. QP cases start from 26: a delta of 25 gives 51, the upper limit,
  // and -27 gives -1, below the 8-bit limit of 0.
  const slice_case cases[] = {
      {"slice_type 10", [](slice_setup&, slice_fields& f) { f.slice_type = 10; }, 0},
      {"pps id 256", [](slice_setup&, slice_fields& f) { f.pps_id = 256; }, 0},
      {"first_mb_in_slice 2^31", [](slice_setup&, slice_fields& f) { f.first_mb = 0x80000000u; }, 0},
      {"last macroblock", [](slice_setup&, slice_fields& f) { f.first_mb = 120 * 68 - 1; }, 1},
      {"first_mb_in_slice = PicSizeInMbs", [](slice_setup&, slice_fields& f) { f.first_mb = 120 * 68; }, 0},
      {"MBAFF pair address beyond the picture",
       [](slice_setup& s, slice_fields& f) {
         // With MBAFF, first_mb_in_slice counts pairs. 34 map unit rows of 120 pairs make 4080
         // pairs, so address 4080 is one too far although the frame has 8160 macroblocks.
         s.sps.frame_mbs_only_flag = 0;
         s.sps.mb_adaptive_frame_field_flag = 1;
         s.sps.pic_height_in_map_units_minus1 = 33;
         f.frame_mbs_only = false;
         f.first_mb = 120 * 34;
       },
       0},
      {"MBAFF last pair",
       [](slice_setup& s, slice_fields& f) {
         // Pair 4079 starts at macroblock 8158, which is still inside the 8160 of the frame.
         s.sps.frame_mbs_only_flag = 0;
         s.sps.mb_adaptive_frame_field_flag = 1;
         s.sps.pic_height_in_map_units_minus1 = 33;
         f.frame_mbs_only = false;
         f.first_mb = 120 * 34 - 1;
       },
       1},
      {"field beyond half the frame",
       [](slice_setup& s, slice_fields& f) {
         // A field has half the rows of the frame, 34 of 68, so its addresses end at 4079.
         s.sps.frame_mbs_only_flag = 0;
         s.sps.pic_height_in_map_units_minus1 = 33;
         f.frame_mbs_only = false;
         f.field_pic = 1;
         f.first_mb = 120 * 34;
       },
       0},
      {"idr_pic_id 65536",
       [](slice_setup&, slice_fields& f) {
         // Only an IDR unit carries idr_pic_id, so `idr` has to be set for the value to be read.
         // The largest valid id is 65535.
         f.idr = true;
         f.idr_pic_id = 65536;
       },
       0},
      {"redundant_pic_cnt 128",
       [](slice_setup& s, slice_fields& f) {
         s.pps.redundant_pic_cnt_present_flag = 1;
         f.redundant_pic_cnt_present = true;
         f.redundant_pic_cnt = 128;
       },
       0},
      {"alpha 9 is clamped", [](slice_setup&, slice_fields& f) { f.alpha = 9; }, 1},
      {"beta 9", [](slice_setup&, slice_fields& f) { f.beta = 9; }, 0},
      {"beta -7", [](slice_setup&, slice_fields& f) { f.beta = -7; }, 0},
      {"disable_deblocking_filter_idc 6", [](slice_setup&, slice_fields& f) { f.disable_deblocking = 6; }, 1},
      {"disable_deblocking_filter_idc 7", [](slice_setup&, slice_fields& f) { f.disable_deblocking = 7; }, 0},
      {"SliceQPY 51", [](slice_setup&, slice_fields& f) { f.qp_delta = 25; }, 1},
      {"SliceQPY 52", [](slice_setup&, slice_fields& f) { f.qp_delta = 26; }, 0},
      {"SliceQPY -1 at 8 bits", [](slice_setup&, slice_fields& f) { f.qp_delta = -27; }, 0},
      {"SliceQPY -12 at 10 bits",
       [](slice_setup& s, slice_fields& f) {
         // Each extra bit of luma depth lowers the QP limit by 6: at 10 bits it is -12, which 26 -
         // 38 meets exactly.
         s.sps.bit_depth_luma_minus8 = 2;
         f.qp_delta = -38;
       },
       1},
      {"slice_qp_delta near 2^31 (no wrap)",
       [](slice_setup& s, slice_fields& f) {
         // The sum is 26 + 25 + 2147483647, which does not fit in a signed 32-bit integer, so the
         // check needs wider arithmetic.
         s.pps.pic_init_qp_minus26 = 25;
         f.qp_delta = INT64_C(0x7FFFFFFF);
       },
       0},
      {"cabac_init_idc 3",
       [](slice_setup& s, slice_fields& f) {
         s.pps.entropy_coding_mode_flag = 1;
         f.cabac = true;
         f.slice_type = 0;
         f.cabac_init_idc = 3;
       },
       0},
      {"B override l1 = 32",
       [](slice_setup&, slice_fields& f) {
         // The count is coded minus 1, so 32 asks for 33 entries, more than even a field slice may
         // have.
         f.slice_type = 1;
         f.override_refs = true;
         f.l1_minus1 = 32;
       },
       0},
      {"frame P slice with 17 references",
       [](slice_setup&, slice_fields& f) {
         // 16 + 1 = 17 entries, one above the limit of 16 for a frame.
         f.slice_type = 0;
         f.override_refs = true;
         f.l0_minus1 = 16;
       },
       0},
      {"field P slice with 32 references",
       [](slice_setup& s, slice_fields& f) {
         // Fields double the limit to 32, so 31 + 1 entries just fit.
         s.sps.frame_mbs_only_flag = 0;
         f.frame_mbs_only = false;
         f.field_pic = 1;
         f.slice_type = 0;
         f.override_refs = true;
         f.l0_minus1 = 31;
       },
       1},
      {"B slice taking a list-1 default of 2^32 - 2 from the set",
       [](slice_setup& s, slice_fields& f) {
         // -2 is how the signed member holds 2^32 - 2. Adding 1 gives -1, which a check against
         // the upper limit alone would let through.
         s.pps.num_ref_idx_l1_default_active_minus1 = -2;
         f.slice_type = 1;
       },
       0},
      {"frame B slice taking a list-1 default of 20",
       [](slice_setup& s, slice_fields& f) {
         // The header sends no override, so the default of 20 + 1 = 21 entries applies and exceeds
         // 16.
         s.pps.num_ref_idx_l1_default_active_minus1 = 20;
         f.slice_type = 1;
       },
       0},
      {"P slice with an unused list-1 default of 20",
       [](slice_setup& s, slice_fields& f) {
         // The same default as in the case before, but a P slice has no list 1, so it must not
         // cause a rejection.
         s.pps.num_ref_idx_l1_default_active_minus1 = 20;
         f.slice_type = 0;
       },
       1},
      {"SP slice QSY 52",
       [](slice_setup&, slice_fields& f) {
         // Type 3 is an SP slice, which carries slice_qs_delta: 26 + 26 = 52 is above the limit of
         // 51.
         f.slice_type = 3;
         f.qs_delta = 26;
       },
       0},
      {"header ending at the stop bit",
       [](slice_setup&, slice_fields& f) { f.slice_data = false; }, 1},
      {"truncated inside the modification list",
       [](slice_setup&, slice_fields& f) {
         // Without slice data nothing follows the header that the parser could mistake for more
         // list entries.
         f.slice_data = false;
         f.slice_type = 0;
         // The flag and two complete entries, but no closing 3, so the search for the next entry
         // runs into the end of the unit.
         f.list_modification = [](test::rbsp_writer& w) {
           w.u(1, 1);
           for (int i = 0; i < 2; ++i) w.ue(0).ue(0);
         };
       },
       0},
  };
  // A fresh setup per case keeps changed parameter sets from leaking into the next one.
  for (const auto& c : cases) {
    slice_setup s;
    slice_fields f;
    c.change(s, f);
    EXPECT_EQ(s.parse(f), c.accepted) << c.what;
    // The lookup goes by the case's text, so renaming that case silently drops this check. Alpha 9
    // is cut to 6 and accepted, while beta 9 is refused.
    if (std::strcmp(c.what, "alpha 9 is clamped") == 0) {
      EXPECT_EQ(s.sh.slice_alpha_c0_offset_div2, 6);
    }
  }
}

TEST(slice_header, reference_list_modification) {
  slice_setup s;
  // The set stores the width minus 4, the writer the full width: 12 + 4 = 16. Both must change
  // together.
  s.sps.log2_max_frame_num_minus4 = 12;  // MaxFrameNum 65536
  slice_fields f;
  f.log2_max_frame_num = 16;
  f.slice_type = 0;
  f.override_refs = true;
  f.l0_minus1 = 15;
  // After the flag come pairs of operation and value, (0, 40000), (2, 7) and (1, 65535), and then
  // 3 ends the list. 65535 is MaxPicNum - 1, the largest difference allowed.
  f.list_modification = [](test::rbsp_writer& w) { w.u(1, 1).ue(0).ue(40000).ue(2).ue(7).ue(1).ue(65535).ue(3); };
  ASSERT_EQ(s.parse(f), 1);
  EXPECT_EQ(s.sh.ref_pic_list_modification_flag[0], 1);
  EXPECT_EQ(s.sh.modification_value[0][0], 40000);  // above 16 bits, kept whole
  EXPECT_EQ(s.sh.modification_of_pic_nums_idc[0][1], 2);
  EXPECT_EQ(s.sh.modification_value[0][1], 7);
  EXPECT_EQ(s.sh.modification_value[0][2], 65535);
  EXPECT_EQ(s.sh.modification_of_pic_nums_idc[0][3], 3);

  // The third list sends 259, whose low byte is 3: narrowing the code before the check would take
  // it for the end of the list. The fourth sends a value that would turn into -2 in a signed
  // 32-bit integer.
  const test::syntax_hook bad[] = {
      [](test::rbsp_writer& w) { w.u(1, 1).ue(0).ue(65536).ue(3); },  // abs_diff_pic_num_minus1 = MaxPicNum
      [](test::rbsp_writer& w) { w.u(1, 1).ue(4); },
      [](test::rbsp_writer& w) { w.u(1, 1).ue(256 + 3); },  // a code number, not its low byte
      [](test::rbsp_writer& w) { w.u(1, 1).ue(2).ue(0xFFFFFFFEull).ue(3); },
  };
  for (const auto& m : bad) {
    f.list_modification = m;
    EXPECT_EQ(s.parse(f), 0);
  }
}

// A list with the maximum of 32 entries and no closing 3. The parser has to stop by count, because
// looking for the 3 would consume the bits of the next syntax elements. Field coding is needed to
// allow 32 references.
TEST(slice_header, modification_list_stops_after32_entries) {
  slice_setup s;
  slice_fields f;
  f.slice_type = 0;
  f.override_refs = true;
  f.l0_minus1 = 31;
  s.sps.frame_mbs_only_flag = 0;
  f.frame_mbs_only = false;
  f.field_pic = 1;
  f.list_modification = [](test::rbsp_writer& w) {
    w.u(1, 1);
    for (int i = 0; i < 32; ++i) w.ue(0).ue(0);
  };
  ASSERT_EQ(s.parse(f), 1);
  EXPECT_EQ(s.sh.modification_of_pic_nums_idc[0][31], 0);
}

// Builds a hook that writes the table for one list. The arguments are captured by value because
// the hook runs after this function has returned. Only entry 0 gets explicit chroma values, weight
// -2 and offset 5, then weight 0 and offset -128; later entries send a 0 flag and so exercise the
// defaults.
test::syntax_hook weight_table(int denom, int entries, bool chroma, int luma_offset) {
  return [=](test::rbsp_writer& w) {
    w.ue(static_cast<std::uint64_t>(denom));
    if (chroma) w.ue(static_cast<std::uint64_t>(denom));
    for (int i = 0; i < entries; ++i) {
      w.u(1, 1).se(3).se(luma_offset);
      if (chroma) w.u(1, i == 0);
      if (chroma && i == 0) w.se(-2).se(5).se(0).se(-128);
    }
  };
}

TEST(slice_header, prediction_weight_table) {
  slice_setup s;
  s.pps.weighted_pred_flag = 1;
  // Offsets are coded in 8-bit units and scaled by the extra depth: luma -100 * 4 = -400, chroma 5
  // * 2 = 10 and -128 * 2 = -256.
  s.sps.bit_depth_luma_minus8 = 2;
  s.sps.bit_depth_chroma_minus8 = 1;
  slice_fields f;
  f.slice_type = 0;
  f.weighted_pred = true;
  f.override_refs = true;
  f.l0_minus1 = 1;
  f.weights = weight_table(6, 2, true, -100);
  f.qp_delta = -20;
  ASSERT_EQ(s.parse(f), 1);
  EXPECT_EQ(s.sh.luma_log2_weight_denom, 6);
  EXPECT_EQ(s.sh.luma_weight[0][1], 3);
  EXPECT_EQ(s.sh.luma_offset[0][1], -400);  // scaled to 10 bits
  EXPECT_EQ(s.sh.chroma_weight[0][0][0], -2);
  EXPECT_EQ(s.sh.chroma_offset[0][0][0], 10);  // scaled to 9 bits
  EXPECT_EQ(s.sh.chroma_offset[0][0][1], -256);
  EXPECT_EQ(s.sh.chroma_weight[0][1][1], 64);  // default 1 << denom

  // The denominator may be at most 7.
  f.weights = weight_table(8, 2, true, 0);
  EXPECT_EQ(s.parse(f), 0);
  // The range -128 to 127 applies to the coded offset, before scaling.
  f.weights = weight_table(6, 2, true, 128);
  EXPECT_EQ(s.parse(f), 0);

  // An SP slice reads the override, modification and weights like a P slice.
  f.slice_type = 3;
  // Valid weights have to be put back first, since the table left by the step above is refused.
  f.weights = weight_table(6, 2, true, -100);
  f.qp_delta = 0;
  ASSERT_EQ(s.parse(f), 1);
  EXPECT_EQ(s.sh.luma_offset[0][0], -400);
}

// Monochrome and separately coded colour planes both give a ChromaArrayType of 0. The table
// written here has no chroma part, so a parser that went by chroma_format_idc alone would read a
// chroma denominator from the luma bits in the separate plane case.
TEST(slice_header, no_chroma_weights_without_chroma_array_type) {
  for (int separate_planes = 0; separate_planes < 2; ++separate_planes) {
    slice_setup s;
    s.pps.weighted_pred_flag = 1;
    if (separate_planes) {
      s.sps.chroma_format_idc = 3;
      s.sps.separate_colour_plane_flag = 1;
    } else {
      s.sps.chroma_format_idc = 0;
    }
    slice_fields f;
    f.separate_colour_plane = separate_planes;
    f.colour_plane_id = 2;
    f.slice_type = 0;
    f.weighted_pred = true;
    f.weights = weight_table(2, 1, false, 7);
    ASSERT_EQ(s.parse(f), 1) << separate_planes;
    // The stream sends only the luma denominator 2, so the 5 here is the parser's own value for
    // absent chroma weights.
    EXPECT_EQ(s.sh.chroma_log2_weight_denom, 5);
    EXPECT_EQ(s.sh.chroma_weight[0][0][0], 0);
    EXPECT_EQ(s.sh.luma_offset[0][0], 7);
    // The id is set in both rounds, but without separate planes it must come out as 0.
    EXPECT_EQ(s.sh.colour_plane_id, separate_planes ? 2 : 0);
  }
}

TEST(slice_header, memory_management_operations) {
  slice_setup s;
  slice_fields f;
  f.slice_type = 0;
  // Operations and their arguments: 1 (5), 2 (3), 3 (1, 2), 4 (3), 6 (0), 5 without one, and 0 to
  // end. Operation 3 is the one with two arguments, so a wrong argument count would shift the
  // entries after it.
  f.marking = [](test::rbsp_writer& w) { w.ue(1).ue(5).ue(2).ue(3).ue(3).ue(1).ue(2).ue(4).ue(3).ue(6).ue(0).ue(5).ue(0); };
  ASSERT_EQ(s.parse(f), 1);
  EXPECT_EQ(s.sh.adaptive_ref_pic_marking_mode_flag, 1);
  EXPECT_EQ(s.sh.mmco[0].difference_of_pic_nums_minus1, 5);
  EXPECT_EQ(s.sh.mmco[1].long_term_value, 3);
  EXPECT_EQ(s.sh.mmco[2].difference_of_pic_nums_minus1, 1);
  EXPECT_EQ(s.sh.mmco[2].long_term_value, 2);
  EXPECT_EQ(s.sh.mmco[3].long_term_value, 3);
  EXPECT_EQ(s.sh.mmco[4].long_term_value, 0);
  EXPECT_EQ(s.sh.mmco[5].memory_management_control_operation, 5);
  EXPECT_EQ(s.sh.mmco[6].memory_management_control_operation, 0);

  // Operation 5 has no argument, so each code fills one entry. The list ends because the array is
  // full.
  f.marking = [](test::rbsp_writer& w) {
    for (int i = 0; i < max_mmco_operations; ++i) w.ue(5);
  };
  EXPECT_EQ(s.parse(f), 1);  // 67 operations without the final 0
  f.marking = [](test::rbsp_writer& w) { w.ue(7); };
  EXPECT_EQ(s.parse(f), 0);
  // The low byte of 256 is 0, the end marker, so the whole code number has to be compared.
  f.marking = [](test::rbsp_writer& w) { w.ue(256).ue(0); };
  EXPECT_EQ(s.parse(f), 0);
}

// The field's width depends on the parameter sets: Ceil(Log2(n + 1)) bits, where n is the map
// units divided by the rate, rounded up. The writer is told the width, so a different result in
// the parser would misalign the header. With a rate of 8160, n is 1 and one bit is enough.
TEST(slice_header, slice_group_change_cycle) {
  struct cycle_case {
    std::uint32_t rate_minus1;
    int bits;
    std::uint64_t value;
    int accepted;
  };
  // 120 x 68 = 8160 map units.
  const cycle_case cases[] = {
      {0, 13, 8160, 1},       // Ceil(Log2(8161)) = 13
      {0, 13, 8161, 0},       // beyond Ceil(PicSizeInMapUnits / rate)
      {99, 7, 82, 1},         // Ceil(8160 / 100) = 82 -> 7 bits
      {8159, 1, 1, 1},
      {0xFFFFFFFF, 1, 1, 1},  // a rate of 2^32 neither divides by zero nor hangs
  };
  for (const auto& c : cases) {
    slice_setup s;
    s.pps.num_slice_groups_minus1 = 1;
    // The change cycle is sent only for the evolving map types 3 to 5.
    s.pps.slice_group_map_type = 5;
    s.pps.slice_group_change_rate_minus1 = c.rate_minus1;
    slice_fields f;
    f.change_cycle = true;
    f.change_cycle_bits = c.bits;
    f.change_cycle_value = c.value;
    EXPECT_EQ(s.parse(f), c.accepted) << c.rate_minus1;
    if (c.accepted) {
      EXPECT_EQ(s.sh.slice_group_change_cycle, c.value);
    }
  }
}

TEST(slice_header, combined_parse_commits_only_on_success) {
  slice_setup s;
  // State behind the activation callback: the sets to hand out, the answer to give and a count of
  // calls.
  struct activation_target {
    slice_setup* s;
    int calls = 0;
    bool answer = true;
  } target{&s};
  // The callback captures nothing and reaches its state through the owner pointer. It fills in
  // both sets even when it answers false, so the refusal rests on the return value alone.
  const slice_activation act{[](void* owner, const slice_header&, const seq_parameter_set** sps,
                                const pic_parameter_set** pps) {
                               auto* t = static_cast<activation_target*>(owner);
                               ++t->calls;
                               *sps = &t->s->sps;
                               *pps = &t->s->pps;
                               return t->answer;
                             },
                             &target};
  nal_unit_header nal{};
  nal.nal_ref_idc = 1;
  nal.nal_unit_type = 1;
  // Marker values that differ from those of the parsed headers, so that a partial write after a
  // failed run would show.
  slice_header committed{};
  committed.pic_parameter_set_id = -1;
  committed.frame_num = 9;
  auto run = [&](const slice_fields& f) {
    const test::padded_unit u(test::write_slice_header(f));
    bit_reader br{};
    bitreader_init(br, u.data(), u.length);
    return parse_slice_header(br, nal, act, committed);
  };
  // The first run fails on beta in the second pass, after activation has succeeded; the next has a
  // valid header but a refused activation. Neither may touch `committed`.
  slice_fields f;
  f.frame_num = 3;
  f.beta = 9;
  EXPECT_EQ(run(f), 0);
  EXPECT_EQ(committed.frame_num, 9u);
  EXPECT_EQ(committed.pic_parameter_set_id, -1);
  f.beta = 0;
  target.answer = false;
  EXPECT_EQ(run(f), 0);
  EXPECT_EQ(committed.frame_num, 9u);
  target.answer = true;
  EXPECT_EQ(run(f), 1);
  EXPECT_EQ(committed.frame_num, 3u);
  EXPECT_EQ(committed.pic_parameter_set_id, 0);
  // One call per run, including the one whose header failed later.
  EXPECT_EQ(target.calls, 3);
}

// A previous parameter set id of -1 stands for no earlier slice and starts a picture even if the
// other fields match. Reference idc 2 against 1 does not, because only a change between zero and
// nonzero counts.
TEST(picture_boundary, first_slice_of_a_new_picture) {
  seq_parameter_set sps{};
  slice_header prev{}, cur{};
  prev.pic_parameter_set_id = -1;
  EXPECT_EQ(slice_starts_new_picture(cur, prev, sps), 1);
  prev.pic_parameter_set_id = 0;
  prev.nal.nal_ref_idc = 2;
  cur.nal.nal_ref_idc = 1;
  EXPECT_EQ(slice_starts_new_picture(cur, prev, sps), 0);
  struct boundary_case {
    const char* what;
    std::function<void(slice_header&, seq_parameter_set&)> change;
  };
  const boundary_case cases[] = {
      {"frame_num", [](slice_header& h, seq_parameter_set&) { h.frame_num = 1; }},
      {"pps id", [](slice_header& h, seq_parameter_set&) { h.pic_parameter_set_id = 1; }},
      {"field_pic_flag", [](slice_header& h, seq_parameter_set&) { h.field_pic_flag = 1; }},
      {"nal_ref_idc to 0", [](slice_header& h, seq_parameter_set&) { h.nal.nal_ref_idc = 0; }},
      {"IDR", [](slice_header& h, seq_parameter_set&) { h.nal.nal_unit_type = 5; }},
      {"poc lsb", [](slice_header& h, seq_parameter_set&) { h.pic_order_cnt_lsb = 2; }},
      {"delta bottom", [](slice_header& h, seq_parameter_set&) { h.delta_pic_order_cnt_bottom = -1; }},
      {"delta poc 1 with type 1",
       [](slice_header& h, seq_parameter_set& s) {
         // The second delta is compared only for order count type 1, so the case has to set the
         // type as well.
         s.pic_order_cnt_type = 1;
         h.delta_pic_order_cnt[1] = 1;
       }},
  };
  for (const auto& c : cases) {
    // Both structs start anew, so a detected boundary comes from this case's change alone.
    seq_parameter_set s{};
    slice_header h = cur;
    c.change(h, s);
    EXPECT_EQ(slice_starts_new_picture(h, prev, s), 1) << c.what;
  }
  // Type 2: the order count fields do not count.
  sps.pic_order_cnt_type = 2;
  cur.pic_order_cnt_lsb = 7;
  EXPECT_EQ(slice_starts_new_picture(cur, prev, sps), 0);
  // IDR pictures with the same frame_num and another idr_pic_id.
  prev.nal.nal_unit_type = cur.nal.nal_unit_type = 5;
  // The order count type is still 2, so the differing lsb stays ignored and idr_pic_id alone
  // decides.
  prev.idr_pic_id = 0;
  cur.idr_pic_id = 1;
  EXPECT_EQ(slice_starts_new_picture(cur, prev, sps), 1);
}

// The two functions answer different questions. A bottom field after its top field counts as a new
// picture for the first, and the second returns 0 to say that it completes the open frame.
TEST(picture_boundary, second_field_of_the_open_picture) {
  seq_parameter_set sps{};
  slice_header top{}, bottom{};
  top.field_pic_flag = bottom.field_pic_flag = 1;
  bottom.bottom_field_flag = 1;
  top.pic_parameter_set_id = 0;
  const open_picture_state open{1, 1, 1};
  EXPECT_EQ(slice_starts_new_picture(bottom, top, sps), 1);
  EXPECT_EQ(slice_not_second_field(sps, bottom, top, open), 0);
  // Clearing the third or the first member of the open picture state is enough to refuse the
  // pairing.
  EXPECT_EQ(slice_not_second_field(sps, bottom, top, open_picture_state{1, 1, 0}), 1);
  EXPECT_EQ(slice_not_second_field(sps, bottom, top, open_picture_state{0, 1, 1}), 1);
  // From here one condition is broken at a time and undone before the next: another frame_num, an
  // IDR field after a non-IDR one, and a sequence that allows frames only.
  bottom.frame_num = 1;
  EXPECT_EQ(slice_not_second_field(sps, bottom, top, open), 1);
  bottom.frame_num = 0;
  bottom.nal.nal_unit_type = 5;
  EXPECT_EQ(slice_not_second_field(sps, bottom, top, open), 1);
  bottom.nal.nal_unit_type = 1;
  sps.frame_mbs_only_flag = 1;
  EXPECT_EQ(slice_not_second_field(sps, bottom, top, open), 1);
}

}  // namespace
}  // namespace vl
