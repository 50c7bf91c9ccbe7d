/*
 * Checks how sequence parameter sets are read, kept or refused. A test describes a set in
 * sps_fields, write_sps turns it into bits, and add_sps parses those into the slot of the set's id
 * and returns 1 or 0; the slot is then inspected. VUI and scaling data come from hooks that write
 * the bits themselves. Failures differ in reach: a bad field empties the slot, a crop that is too
 * large is zeroed, and a bad VUI only clears VUI flags.
 */
#include "syntax/parameter_sets.h"

#include <gtest/gtest.h>

#include "support/header_writer.h"
#include "support/parameter_set_slots.h"

namespace vl {
namespace {

using test::sps_fields;
using test::write_sps;

TEST(seq_parameter_set, baseline_infers_chroma_and_depth_high_reads_them) {
  auto s = test::make_slots();
  sps_fields f;
  f.profile_idc = 66;
  ASSERT_EQ(s->add_sps(write_sps(f)), 1);
  EXPECT_EQ(s->sps[0].chroma_format_idc, 1);
  EXPECT_EQ(s->sps[0].bit_depth_luma_minus8, 0);
  EXPECT_EQ(s->sps[0].set_id, 0);
  EXPECT_EQ(s->latest_sps, &s->sps[0]);

  // Profile 110 carries the chroma format and bit depths in the stream, while for 66 the parser
  // has to fill in 4:2:0 and 8 bits. Id 31 is the last slot.
  f.profile_idc = 110;
  f.id = 31;
  f.chroma_format_idc = 2;
  f.bit_depth_luma_minus8 = 2;
  f.bit_depth_chroma_minus8 = 1;
  ASSERT_EQ(s->add_sps(write_sps(f)), 1);
  const seq_parameter_set& h = s->sps[31];
  EXPECT_EQ(h.chroma_format_idc, 2);
  EXPECT_EQ(h.bit_depth_luma_minus8, 2);
  EXPECT_EQ(h.bit_depth_chroma_minus8, 1);
  // 119 and 67 are the writer's defaults, 120 x 68 macroblocks. They come after the high profile
  // fields, so they also show that those were read at the right length.
  EXPECT_EQ(h.pic_width_in_mbs_minus1, 119);
  EXPECT_EQ(h.pic_height_in_map_units_minus1, 67);
}

// Each case changes one field of a valid High profile set.
TEST(seq_parameter_set, accepts_and_rejects) {
  struct sps_case {
    const char* what;
    std::function<void(sps_fields&)> change;
    int accepted;
  };
  // The low two bits of constraint_bits are reserved and must be zero: 0xFC sets all six flags and
  // passes, 0x01 and 0x02 fail. Some cases sit on both sides of a limit, such as bit depth value 4
  // against 5 and width value 65536 against 65537.
  const sps_case cases[] = {
      {"constraint_set4_flag", [](sps_fields& f) { f.constraint_bits = 0x08; }, 1},
      {"constraint_set5_flag (conforming streams use it)", [](sps_fields& f) { f.constraint_bits = 0x04; }, 1},
      {"all constraint flags", [](sps_fields& f) { f.constraint_bits = 0xFC; }, 1},
      {"reserved_zero_2bits", [](sps_fields& f) { f.constraint_bits = 0x01; }, 0},
      {"reserved_zero_2bits high", [](sps_fields& f) { f.constraint_bits = 0x02; }, 0},
      {"id 32", [](sps_fields& f) { f.id = 32; }, 0},
      {"id overlong code", [](sps_fields& f) { f.id = 0xFFFFFFFFull; }, 0},
      {"chroma_format_idc 4", [](sps_fields& f) { f.chroma_format_idc = 4; }, 0},
      {"bit depth 12", [](sps_fields& f) { f.bit_depth_luma_minus8 = 4; }, 1},
      {"bit_depth_luma_minus8 5", [](sps_fields& f) { f.bit_depth_luma_minus8 = 5; }, 0},
      {"bit_depth_chroma_minus8 5", [](sps_fields& f) { f.bit_depth_chroma_minus8 = 5; }, 0},
      {"log2_max_frame_num_minus4 13", [](sps_fields& f) { f.log2_max_frame_num_minus4 = 13; }, 0},
      {"pic_order_cnt_type 3", [](sps_fields& f) { f.pic_order_cnt_type = 3; }, 0},
      {"log2_max_pic_order_cnt_lsb_minus4 13", [](sps_fields& f) { f.log2_max_pic_order_cnt_lsb_minus4 = 13; }, 0},
      {"max_num_ref_frames 17", [](sps_fields& f) { f.max_num_ref_frames = 17; }, 0},
      {"width 65537 macroblocks", [](sps_fields& f) { f.width_mbs_minus1 = 65536; }, 1},
      {"pic_width_in_mbs_minus1 65537", [](sps_fields& f) { f.width_mbs_minus1 = 65537; }, 0},
      {"pic_height_in_map_units_minus1 65537", [](sps_fields& f) { f.height_map_units_minus1 = 65537; }, 0},
      {"cycle of 256 offsets",
       [](sps_fields& f) {
         // One more than the 255 offsets a cycle may have.
         f.pic_order_cnt_type = 1;
         f.offset_for_ref_frame.assign(256, 1);
       },
       0},
      {"offset_for_non_ref_pic overlong",
       [](sps_fields& f) {
         // The signed code for -2^31 has the code number 2^32, more than a 32-bit Exp-Golomb value
         // can hold. The lowest offset that can be coded is -2^31 + 1.
         f.pic_order_cnt_type = 1;
         f.offset_for_non_ref_pic = INT64_C(-0x80000000);
       },
       0},
      {"truncated before the VUI flag", [](sps_fields& f) { f.trailing = false; }, 0},
  };
  for (const auto& c : cases) {
    // New slots for every case, so that a set stored by one case cannot affect the next.
    auto s = test::make_slots();
    sps_fields f;
    c.change(f);
    EXPECT_EQ(s->add_sps(write_sps(f)), c.accepted) << c.what;
  }
}

TEST(seq_parameter_set, pic_order_cycle_of255_offsets_keeps_the_host_layout) {
  auto s = test::make_slots();
  sps_fields f;
  f.pic_order_cnt_type = 1;
  // Gives 0, 0x7FFFFFFE, -2, 0x7FFFFFFC and so on. The 127 odd entries lift the sum to about 2.7 x
  // 10^11, so it must be added up in 64 bits.
  for (int i = 0; i < 255; ++i) f.offset_for_ref_frame.push_back(i % 2 ? 0x7FFFFFFF - i : -i);
  ASSERT_EQ(s->add_sps(write_sps(f)), 1);
  const seq_parameter_set& sps = s->sps[0];
  EXPECT_EQ(sps.num_ref_frames_in_pic_order_cnt_cycle, 255);
  std::int64_t sum = 0;
  for (int i = 0; i < 255; ++i) {
    EXPECT_EQ(sps_offset_for_ref_frame(sps, i), f.offset_for_ref_frame[i]);
    sum += f.offset_for_ref_frame[i];
  }
  // Entry 7 is also read straight from the array, which has to agree with the accessor.
  EXPECT_EQ(sps.offset_for_ref_frame[7], f.offset_for_ref_frame[7]);
  EXPECT_EQ(sps.expected_delta_per_pic_order_cnt_cycle, sum);  // beyond 32 bits
  EXPECT_GT(sum, INT32_MAX);
}

TEST(seq_parameter_set, crop_is_kept_or_zeroed_never_rejected) {
  // Offsets as written, then as expected in the slot. A crop is kept only while it stays below the
  // picture size. In 4:2:0 frames a unit is 2 samples: 272 + 271 = 543 units take 1086 of 1088
  // rows and are kept, 544 take all 1088 and are zeroed. 0xFFFFFFFE x 2 cut to 32 signed bits is
  // -4, which would pass a plain comparison.
  struct crop_case {
    std::uint64_t chroma, frame_mbs_only, left, right, top, bottom;
    std::int32_t kept_left, kept_right, kept_top, kept_bottom;
  };
  // 1920x1088 coded (120 x 68 macroblocks).
  const crop_case cases[] = {
      {1, 1, 0, 0, 0, 4, 0, 0, 0, 4},             // 1080p
      {1, 1, 0, 0, 0, 544, 0, 0, 0, 0},           // reaches the height
      {1, 1, 0, 0, 272, 271, 0, 0, 272, 271},     // just inside
      {1, 1, 480, 480, 0, 0, 0, 0, 0, 0},         // sum reaches the width
      {3, 1, 959, 960, 1, 0, 959, 960, 1, 0},     // 4:4:4 crops in samples
      {1, 0, 0, 0, 0, 272, 0, 0, 0, 0},           // fields: units of 4 rows
      {1, 1, 0xFFFFFFFE, 0, 0xFFFFFFFE, 0, 0, 0, 0, 0},  // wrapped products
  };
  for (const auto& c : cases) {
    auto s = test::make_slots();
    sps_fields f;
    f.chroma_format_idc = c.chroma;
    f.frame_mbs_only_flag = static_cast<std::uint32_t>(c.frame_mbs_only);
    // 34 map units of two macroblock rows each keep the height at 68 macroblocks, so 272 crop
    // units of 4 rows reach exactly 1088.
    if (!c.frame_mbs_only) f.height_map_units_minus1 = 33;
    f.crop = true;
    f.crop_left = c.left;
    f.crop_right = c.right;
    f.crop_top = c.top;
    f.crop_bottom = c.bottom;
    ASSERT_EQ(s->add_sps(write_sps(f)), 1);
    const seq_parameter_set& sps = s->sps[0];
    EXPECT_EQ(sps.frame_crop_left_offset, c.kept_left);
    EXPECT_EQ(sps.frame_crop_right_offset, c.kept_right);
    EXPECT_EQ(sps.frame_crop_top_offset, c.kept_top);
    EXPECT_EQ(sps.frame_crop_bottom_offset, c.kept_bottom);
  }
}

TEST(seq_parameter_set, failed_parse_empties_only_its_slot) {
  auto s = test::make_slots();
  sps_fields f;
  ASSERT_EQ(s->add_sps(write_sps(f)), 1);
  f.id = 5;
  ASSERT_EQ(s->add_sps(write_sps(f)), 1);
  f.bit_depth_luma_minus8 = 7;
  // The id is read before the bad depth, so the parser knows which slot to empty. The valid set
  // stored in slot 5 a moment ago is lost, and latest_sps points at the emptied slot.
  EXPECT_EQ(s->add_sps(write_sps(f)), 0);
  EXPECT_EQ(s->sps[5].set_id, -1);
  EXPECT_EQ(s->latest_sps, &s->sps[5]);
  EXPECT_EQ(s->sps[0].set_id, 0);
  // Too short to start: no slot is touched.
  s->latest_sps = nullptr;
  EXPECT_EQ(s->add_sps({0x64, 0x00, 0x28, 0x80}), 0);
  EXPECT_EQ(s->latest_sps, nullptr);
  EXPECT_EQ(s->sps[0].set_id, 0);
}

TEST(seq_parameter_set, scaling_matrix_flags_and_lists) {
  auto s = test::make_slots();
  sps_fields f;
  f.chroma_format_idc = 3;
  // Chroma format 3 has twelve lists, six 4x4 and then six 8x8, each behind its own present flag.
  // Deltas add to a running value that starts at 8, so the first delta 8 gives 16.
  f.scaling_matrix = [](test::rbsp_writer& w) {
    w.u(1, 1);
    for (int j = 0; j < 16; ++j) w.se(j == 0 ? 8 : 1);  // 16, 17, ... 31
    w.u(1, 1).se(-8);  // first nextScale 0: use the default matrix
    for (int i = 2; i < 6; ++i) w.u(1, 0);
    w.u(1, 1).se(-8);  // 8x8 intra Y: default
    // Only list 11, the last of the 8x8 lists, is present.
    for (int i = 7; i < 12; ++i) w.u(1, i == 11);
    for (int j = 0; j < 64; ++j) w.se(j < 2 ? 4 : 0);  // 12, 16, 16, ...
  };
  ASSERT_EQ(s->add_sps(write_sps(f)), 1);
  const seq_parameter_set& sps = s->sps[0];
  EXPECT_EQ(sps.seq_scaling_matrix_present_flag, 1);
  EXPECT_EQ(sps.scaling_list_flags[0], SCALING_LIST_PRESENT);
  EXPECT_EQ(sps.scaling_list_flags[1], SCALING_LIST_PRESENT | SCALING_LIST_USE_DEFAULT);
  EXPECT_EQ(sps.scaling_list_flags[2], 0);
  EXPECT_EQ(sps.scaling_list_flags[6], SCALING_LIST_PRESENT | SCALING_LIST_USE_DEFAULT);
  EXPECT_EQ(sps.scaling_list_flags[11], SCALING_LIST_PRESENT);
  for (int j = 0; j < 16; ++j) EXPECT_EQ(sps.scaling_lists_4x4[0][j], 16 + j);
  // The entries are 8 and not the default matrix. A reader has to look at SCALING_LIST_USE_DEFAULT
  // before using the list.
  for (int j = 0; j < 16; ++j) EXPECT_EQ(sps.scaling_lists_4x4[1][j], 8);
  EXPECT_EQ(sps.scaling_lists_8x8[5][0], 12);
  EXPECT_EQ(sps.scaling_lists_8x8[5][63], 16);
}

TEST(scaling_list, delta_scale_range_and_true_modulo) {
  // result is 1 for a list that was read, 2 for a request to use the default matrix and 0 for a
  // delta outside -128 to 127.
  struct list_case {
    std::vector<std::int64_t> deltas;
    int result;
    std::int32_t first, second;
  };
  const list_case cases[] = {
      {{127, 0}, 1, 135, 135},
      {{-128, 0}, 1, 136, 136},  // (8 - 128 + 256) mod 256
      {{128}, 0, 0, 0},
      {{-129}, 0, 0, 0},
      {{-8}, 2, 8, 8},
      {{-9}, 1, 255, 255},  // (8 - 9 + 256) mod 256
  };
  for (const auto& c : cases) {
    test::rbsp_writer w;
    for (std::int64_t d : c.deltas) w.se(d);
    // A zero delta repeats the previous value. Sixteen of them are enough to finish the list
    // whatever the case wrote first.
    for (int j = 0; j < 16; ++j) w.se(0);
    w.trailing();
    const test::padded_unit u(w.data());
    bit_reader br{};
    bitreader_init(br, u.data(), u.length);
    std::int32_t list[16] = {};
    EXPECT_EQ(parse_scaling_list(br, list, 16), c.result);
    if (c.result) {
      EXPECT_EQ(list[0], c.first);
      EXPECT_EQ(list[1], c.second ? c.second : c.first);
    }
  }
}

// lengths packs four 5-bit fields into 20 bits, the first one highest. The lambda captures by
// copy, so the hook stays valid after this function returns.
test::syntax_hook hrd_writer(std::uint64_t cpb_cnt_minus1, std::uint32_t lengths) {
  return [=](test::rbsp_writer& w) {
    w.ue(cpb_cnt_minus1).u(4, 3).u(4, 5);
    // The rate value 1000 + i tells the entries apart. The cap of 40 bounds the output for a huge
    // count and still lets the refused count of 32 write its 33 entries.
    for (std::uint64_t i = 0; i <= cpb_cnt_minus1 && i < 40; ++i) w.ue(1000 + i).ue(0xFFFFFFFEull).u(1, i & 1);
    w.u(20, lengths);
  };
}

TEST(vui_parameters, hrd_lengths_for_the_picture_timing_message) {
  auto s = test::make_slots();
  sps_fields f;
  // Timing only, no HRD: both records get 23, 23, 23, 24.
  f.vui = [](test::rbsp_writer& w) {
    w.u(1, 1).u(8, 255).u(16, 4).u(16, 3);  // Extended_SAR 4:3
    w.u(1, 0).u(1, 0).u(1, 0);
    w.u(1, 1).u(32, 1001).u(32, 60000).u(1, 1);
    // With neither HRD present there is no low delay flag, so pic_struct_present_flag follows the
    // two zeros directly.
    w.u(1, 0).u(1, 0).u(1, 1).u(1, 0);
  };
  ASSERT_EQ(s->add_sps(write_sps(f)), 1);
  const vui_parameters& v = s->sps[0].vui;
  EXPECT_EQ(s->sps[0].vui_parameters_present_flag, 1);
  EXPECT_EQ(v.sar_width, 4);
  EXPECT_EQ(v.sar_height, 3);
  EXPECT_EQ(v.num_units_in_tick, 1001u);
  EXPECT_EQ(v.time_scale, 60000u);
  EXPECT_EQ(v.pic_struct_present_flag, 1);
  // A minus1 value of 23 means 24 bits, the same width as time_offset_length, which is stored
  // without the subtraction.
  for (const hrd_parameters* h : {&v.nal_hrd, &v.vcl_hrd}) {
    EXPECT_EQ(h->initial_cpb_removal_delay_length_minus1, 23);
    EXPECT_EQ(h->cpb_removal_delay_length_minus1, 23);
    EXPECT_EQ(h->dpb_output_delay_length_minus1, 23);
    EXPECT_EQ(h->time_offset_length, 24);
  }

  // NAL HRD only (lengths 4, 9, 14, 0): the VCL record takes its lengths.
  f.vui = [](test::rbsp_writer& w) {
    w.u(1, 0).u(1, 0).u(1, 0).u(1, 0).u(1, 0);
    w.u(1, 1);
    // 31 stands for 32 entries, the most that is accepted; the next test has 32 refused.
    hrd_writer(31, 4u << 15 | 9u << 10 | 14u << 5 | 0u)(w);
    // The second flag is the low delay flag, present this time because of the NAL HRD.
    w.u(1, 0).u(1, 1).u(1, 0).u(1, 0);
  };
  ASSERT_EQ(s->add_sps(write_sps(f)), 1);
  const vui_parameters& v2 = s->sps[0].vui;
  EXPECT_EQ(v2.nal_hrd.cpb_cnt_minus1, 31);
  EXPECT_EQ(v2.nal_hrd.bit_rate_value_minus1[31], 1031u);
  EXPECT_EQ(v2.nal_hrd.cpb_size_value_minus1[0], 0xFFFFFFFEu);
  EXPECT_EQ(v2.low_delay_hrd_flag, 1);
  EXPECT_EQ(v2.vcl_hrd.initial_cpb_removal_delay_length_minus1, 4);
  EXPECT_EQ(v2.vcl_hrd.cpb_removal_delay_length_minus1, 9);
  EXPECT_EQ(v2.vcl_hrd.dpb_output_delay_length_minus1, 14);
  EXPECT_EQ(v2.vcl_hrd.time_offset_length, 0);
}

TEST(vui_parameters, bad_vui_clears_only_its_flag) {
  // The first three go one past a limit: 31, 16 and 5 are the highest values allowed. The last
  // supplies 16 of the 32 bits of the first timing field.
  const test::syntax_hook bad[] = {
      [](test::rbsp_writer& w) {  // cpb_cnt_minus1 32
        w.u(1, 0).u(1, 0).u(1, 0).u(1, 0).u(1, 0).u(1, 1);
        hrd_writer(32, 0)(w);
      },
      [](test::rbsp_writer& w) {  // max_dec_frame_buffering 17
        w.u(1, 0).u(1, 0).u(1, 0).u(1, 0).u(1, 0).u(1, 0).u(1, 0).u(1, 0).u(1, 1);
        w.u(1, 1).ue(2).ue(1).ue(16).ue(16).ue(2).ue(17);
      },
      [](test::rbsp_writer& w) {  // chroma_sample_loc_type 6
        w.u(1, 0).u(1, 0).u(1, 0).u(1, 1).ue(6).ue(0);
      },
      [](test::rbsp_writer& w) {  // timing information cut short
        w.u(1, 0).u(1, 0).u(1, 0).u(1, 0).u(1, 1).u(16, 0xFFFF);
      },
  };
  for (const auto& vui : bad) {
    auto s = test::make_slots();
    sps_fields f;
    f.vui = vui;
    // The set is still accepted, because the fields outside the VUI were read before it. In the
    // first case the NAL HRD flag was written as 1, so finding 0 shows that a half-read VUI does
    // not stay behind.
    EXPECT_EQ(s->add_sps(write_sps(f)), 1);
    EXPECT_EQ(s->sps[0].vui_parameters_present_flag, 0);
    EXPECT_EQ(s->sps[0].vui.nal_hrd_parameters_present_flag, 0);
  }
}

}  // namespace
}  // namespace vl
