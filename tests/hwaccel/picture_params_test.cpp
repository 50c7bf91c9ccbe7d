// The picture-parameter buffer: sizes, current picture, reference frames,
// vendor bytes, defaults and slice group maps.
#include <gtest/gtest.h>

#include <memory>

#include "syntax/parameter_sets.h"
#include "syntax/slice_header.h"
#include "hwaccel/gpu_picture_params.h"
#include "hwaccel/platform/dxva_buffers.h"

namespace vl {
namespace {

namespace pp = hw::pic_params_h264;

// Each case sets a few syntax fields, has fill() pack them into one buffer through
// gpu_fill_picture_params, and reads the bytes back at fixed offsets. The view holds raw pointers
// to the fixture's parameter sets, slice header and reference array, so a change made between two
// fills shows in the second. Reference entries name pictures by key; record() ties a key to a
// surface with its counts and frame_num, so it has to run before the fill that lists that picture.
// The current picture has key 100 and sits on the surface number given to fill().
struct params_fixture : ::testing::Test {
  params_fixture() {
    *sps = seq_parameter_set{};
    *pps = pic_parameter_set{};
    *sh = slice_header{};
    sps->profile_idc = 77;
    sps->chroma_format_idc = 1;
    sps->frame_mbs_only_flag = 1;
    // 120 x 68 macroblocks, a frame of 1920 x 1088 luma samples.
    sps->pic_width_in_mbs_minus1 = 119;
    sps->pic_height_in_map_units_minus1 = 67;
    // Leaves room for sixteen references and the current picture on surface 16.
    hw.surface_count = 20;
    // No test picture has key -1, so a lookup by key finds just the surfaces that record() or a
    // test filled in.
    for (auto& r : hw.picture_slots) r.picture_key = -1;
    // An unused entry has no marking bits, which keeps it out of the list. In a used one the first
    // value is the key, the third the mask of reference fields (1 top, 2 bottom), the fourth the
    // mask of long-term fields and the fifth the LongTermFrameIdx.
    for (auto& e : refs) e = gpu_reference_entry{{-1, 0, 0, 0, 0, 0}};
    view.sps = sps.get();
    view.pps = pps.get();
    view.first_slice = sh.get();
    view.picture_key = 100;
    view.references = refs;
  }
  std::vector<std::uint8_t> fill(int surface = 0) {
    // The 0xCC filler makes an expected zero prove that the byte was written and not merely left
    // alone.
    std::vector<std::uint8_t> out(pp::size, 0xCC);
    gpu_fill_picture_params(out.data(), hw, view, surface, 0);
    return out;
  }
  // The filler takes a short-term reference's FrameNum and its two counts from this slot, while
  // the marking comes from the entry in refs with the same key.
  void record(int surface, std::int32_t key, std::int32_t top, std::int32_t bottom, std::uint32_t frame_num) {
    hw.picture_slots[surface].picture_key = key;
    hw.picture_slots[surface].top_poc = top;
    hw.picture_slots[surface].bottom_poc = bottom;
    hw.picture_slots[surface].frame_num = frame_num;
  }
  std::unique_ptr<seq_parameter_set> sps = std::make_unique<seq_parameter_set>();
  std::unique_ptr<pic_parameter_set> pps = std::make_unique<pic_parameter_set>();
  std::unique_ptr<slice_header> sh = std::make_unique<slice_header>();
  // Must stay declared before hw: members are initialised in declaration order, and hw binds to
  // the object this pointer owns.
  std::unique_ptr<gpu_stream_state> hw_storage = std::make_unique<gpu_stream_state>();
  gpu_stream_state& hw = *hw_storage;
  gpu_reference_entry refs[16];
  gpu_pass_view view{};
};

using hw_picture_params = params_fixture;

TEST_F(hw_picture_params, frame_sizes_in_macroblocks) {
  auto p = fill();
  EXPECT_EQ(hw::get_le16(p.data(), pp::wFrameWidthInMbsMinus1), 119u);
  EXPECT_EQ(hw::get_le16(p.data(), pp::wFrameHeightInMbsMinus1), 67u);
  sps->frame_mbs_only_flag = 0;
  // With field coding allowed a map unit covers two macroblock rows, so the frame height is (2 -
  // 0) * 34 - 1 = 67, the same as (2 - 1) * 68 - 1 before.
  sps->pic_height_in_map_units_minus1 = 33;
  p = fill();
  EXPECT_EQ(hw::get_le16(p.data(), pp::wFrameHeightInMbsMinus1), 67u);
  EXPECT_EQ(hw::get_le16(p.data(), pp::wBitFields) & pp::bit_frame_mbs_only_flag, 0u);
}

TEST_F(hw_picture_params, a_bottom_field_in_surface_5) {
  // This alone makes the picture a field for the filler; the header's bottom_field_flag then picks
  // which one.
  view.field_pair = 1;
  sh->bottom_field_flag = 1;
  view.curr_field_order_cnt[0] = 0;
  view.curr_field_order_cnt[1] = 7;
  sps->mb_adaptive_frame_field_flag = 1;
  const auto p = fill(5);
  // The low seven bits hold the surface and the high bit marks a bottom field: 5 | 0x80 = 0x85.
  EXPECT_EQ(p[pp::CurrPic], 0x85);
  const std::uint32_t bits = hw::get_le16(p.data(), pp::wBitFields);
  EXPECT_EQ(bits & pp::bit_field_pic_flag, pp::bit_field_pic_flag);
  // The sequence allows MBAFF, but a field picture is never an MBAFF frame, so the bit has to stay
  // clear.
  EXPECT_EQ(bits & pp::bit_MbaffFrameFlag, 0u);
  EXPECT_EQ(hw::get_le32(p.data(), pp::CurrFieldOrderCnt), 0u);
  EXPECT_EQ(hw::get_le32(p.data(), pp::CurrFieldOrderCnt + 4), 7u);
}

TEST_F(hw_picture_params, a_frame_takes_both_counts_it_was_decoded_with) {
  // The top count is the larger one here, so sorting the two or deriving the bottom from the top
  // would show.
  view.curr_field_order_cnt[0] = 10;
  view.curr_field_order_cnt[1] = 9;
  const auto p = fill();
  EXPECT_EQ(hw::get_le32(p.data(), pp::CurrFieldOrderCnt), 10u);
  EXPECT_EQ(hw::get_le32(p.data(), pp::CurrFieldOrderCnt + 4), 9u);
}

TEST_F(hw_picture_params, fixed_values_and_flags) {
  sh->nal.nal_ref_idc = 2;
  sh->slice_type = SLICE_I;
  sh->frame_num = 5;
  view.frame_num = 5;
  pps->weighted_bipred_idc = 2;
  pps->transform_8x8_mode_flag = 1;
  sps->direct_8x8_inference_flag = 1;
  const auto p = fill();
  EXPECT_EQ(p[pp::ContinuationFlag], 1);
  EXPECT_EQ(hw::get_le16(p.data(), pp::Reserved16Bits), 0u);
  EXPECT_EQ(hw::get_le32(p.data(), pp::StatusReportFeedbackNumber), 0u);
  EXPECT_EQ(hw::get_le16(p.data(), pp::NonExistingFrameFlags), 0u);
  EXPECT_EQ(hw::get_le16(p.data(), pp::frame_num), 5u);
  EXPECT_EQ(hw::get_le16(p.data(), pp::wBitFields),
            pp::bit_RefPicFlag | pp::bit_IntraPicFlag | 2u << pp::shift_weighted_bipred_idc |
                pp::bit_transform_8x8_mode_flag | pp::bit_MinLumaBipredSize8x8Flag | 1u << pp::shift_chroma_format_idc |
                pp::bit_MbsConsecutiveFlag | pp::bit_frame_mbs_only_flag);
  // With one slice group every map unit belongs to group 0, so the map is zero through to the end
  // of the buffer.
  EXPECT_TRUE(std::all_of(p.begin() + pp::SliceGroupMap, p.end(), [](std::uint8_t v) { return v == 0; }));
}

TEST_F(hw_picture_params, short_and_long_term_references) {
  record(3, 40, 14, 15, 7);
  record(4, 41, 20, 21, 9);
  refs[0] = {{40, 0, 3, 0, 0, 0}};
  refs[1] = {{41, 0, 0, 3, 2, 0}};
  const auto p = fill();
  EXPECT_EQ(p[pp::RefFrameList], 0x03);
  // Surface 4 with the high bit set, which in this list means long-term: 4 | 0x80 = 0x84.
  EXPECT_EQ(p[pp::RefFrameList + 1], 0x84);
  for (int j = 2; j < 16; ++j) EXPECT_EQ(p[pp::RefFrameList + j], 0xFF);
  EXPECT_EQ(hw::get_le16(p.data(), pp::FrameNumList), 7u);
  // A long-term entry carries the index 2 from its reference entry; the frame_num 9 recorded for
  // its surface must not appear.
  EXPECT_EQ(hw::get_le16(p.data(), pp::FrameNumList + 2), 2u) << "LongTermFrameIdx";
  // Two bits per entry, top field in the lower one: 3 for entry 0 and 3 << 2 for entry 1 give 0xF.
  EXPECT_EQ(hw::get_le32(p.data(), pp::UsedForReferenceFlags), 0xFu);
  EXPECT_EQ(hw::get_le32(p.data(), pp::FieldOrderCntList), 14u);
  // Each entry takes eight bytes, top count then bottom count, so offset 12 is the bottom count of
  // entry 1.
  EXPECT_EQ(hw::get_le32(p.data(), pp::FieldOrderCntList + 12), 21u);
  EXPECT_EQ(hw::get_le32(p.data(), pp::FieldOrderCntList + 16), 0u);
}

// Sixteen reference frames, each on its own surface, fill all sixteen list
// entries (the current picture on a seventeenth).
TEST_F(hw_picture_params, sixteen_reference_frames_fill_the_whole_list) {
  for (int i = 0; i < 16; ++i) {
    record(i, 10 + i, 2 * i, 2 * i + 1, static_cast<std::uint32_t>(i));
    refs[i] = {{10 + i, 0, 3, 0, 0, 0}};
  }
  // The current picture goes on surface 16 because the references occupy 0 to 15; their keys 10 to
  // 25 also keep clear of its key 100.
  const auto p = fill(16);
  for (int j = 0; j < 16; ++j) {
    SCOPED_TRACE(j);
    EXPECT_EQ(p[pp::RefFrameList + j], j);
    EXPECT_EQ(hw::get_le16(p.data(), pp::FrameNumList + 2 * j), static_cast<std::uint32_t>(j));
    EXPECT_EQ(hw::get_le32(p.data(), pp::FieldOrderCntList + 8 * j + 4), static_cast<std::uint32_t>(2 * j + 1));
  }
  EXPECT_EQ(hw::get_le32(p.data(), pp::UsedForReferenceFlags), 0xFFFFFFFFu);
}

// Fields that differ in every corpus stream that sets them, so that a mix-up
// shows without the corpus: each takes its own member, negative values as
// their low byte.
TEST_F(hw_picture_params, quantiser_fields_take_their_own_members) {
  pps->pic_init_qp_minus26 = -7;
  pps->pic_init_qs_minus26 = 5;
  pps->chroma_qp_index_offset = 3;
  pps->second_chroma_qp_index_offset = -4;
  const auto p = fill();
  // Two's complement in one byte: 256 - 7 = 249 = 0xF9, and below 256 - 4 = 252 = 0xFC.
  EXPECT_EQ(p[pp::pic_init_qp_minus26], 0xF9);
  EXPECT_EQ(p[pp::pic_init_qs_minus26], 5);
  EXPECT_EQ(p[pp::chroma_qp_index_offset], 3);
  EXPECT_EQ(p[pp::second_chroma_qp_index_offset], 0xFC);
}

// A frame whose top field was made long-term while its bottom field stays
// short-term: one entry's long-term bit cannot tell it, so each field is
// listed by its own kind and number on the same surface.
TEST_F(hw_picture_params, a_frame_of_a_short_and_a_long_term_field_takes_two_entries) {
  record(3, 40, 14, 15, 7);
  record(5, 42, 30, 31, 8);
  // Both fields are references (3) and the top one is long-term (1) with LongTermFrameIdx 4, which
  // leaves the bottom field as the short-term part.
  refs[0] = {{40, 0, 3, 1, 4, 0}};
  refs[1] = {{42, 0, 3, 0, 0, 0}};
  const auto p = fill();
  EXPECT_EQ(p[pp::RefFrameList], 0x03);
  // Surface 3 again, now with the long-term bit. The short-term part comes first, and the next
  // reference moves on to entry 2.
  EXPECT_EQ(p[pp::RefFrameList + 1], 0x83);
  EXPECT_EQ(p[pp::RefFrameList + 2], 0x05);
  EXPECT_EQ(p[pp::RefFrameList + 3], 0xFF);
  EXPECT_EQ(hw::get_le16(p.data(), pp::FrameNumList), 7u);
  EXPECT_EQ(hw::get_le16(p.data(), pp::FrameNumList + 2), 4u) << "LongTermFrameIdx";
  // Entry 0 has just the bottom field in use, entry 1 just the top field and entry 2 both: 0x02 |
  // 0x04 | 0x30 = 0x36.
  EXPECT_EQ(hw::get_le32(p.data(), pp::UsedForReferenceFlags), 0x2u | 0x1u << 2 | 0x3u << 4);
  // The long-term entry repeats both counts of the frame, although just its top field is in use.
  EXPECT_EQ(hw::get_le32(p.data(), pp::FieldOrderCntList + 8), 14u);
  EXPECT_EQ(hw::get_le32(p.data(), pp::FieldOrderCntList + 12), 15u);
}

// The frames inferred for a frame_num gap stand at their places among the
// references, flagged non-existing, on the current surface, with their
// FrameNum and counts and both fields in use.
TEST_F(hw_picture_params, frames_of_a_frame_num_gap_are_listed_as_non_existing) {
  record(3, 40, 4, 4, 2);
  record(4, 41, 12, 12, 5);
  refs[0] = {{40, 0, 3, 0, 0, 0}};
  refs[1] = {{41, 0, 3, 0, 0, 0}};
  // The first three values are frame_num, top count and bottom count. Both frames belong between
  // refs[0] and refs[1], which puts the FrameNums 2, 3, 4, 5 in order.
  const gpu_gap_frame gaps[] = {{3, 6, 7, 1}, {4, 8, 9, 1}};
  view.gap_frames = gaps;
  view.gap_frame_count = 2;
  const auto p = fill(9);
  const std::uint8_t surfaces[] = {0x03, 0x09, 0x09, 0x04, 0xFF};
  for (int j = 0; j < 5; ++j) EXPECT_EQ(p[pp::RefFrameList + static_cast<std::size_t>(j)], surfaces[j]) << j;
  for (int j = 0; j < 4; ++j)
    EXPECT_EQ(hw::get_le16(p.data(), pp::FrameNumList + 2 * static_cast<std::size_t>(j)), static_cast<std::uint32_t>(j + 2));
  // One bit per list entry: entries 1 and 2 are the inferred frames, so 0x2 | 0x4 = 0x6.
  EXPECT_EQ(hw::get_le16(p.data(), pp::NonExistingFrameFlags), 0x6u);
  EXPECT_EQ(hw::get_le32(p.data(), pp::UsedForReferenceFlags), 0xFFu);
  EXPECT_EQ(hw::get_le32(p.data(), pp::FieldOrderCntList + 16), 8u);
  EXPECT_EQ(hw::get_le32(p.data(), pp::FieldOrderCntList + 20), 9u);
}

TEST_F(hw_picture_params, entries_without_surface_or_marking_or_repeated_leave_no_gap) {
  record(2, 50, 0, 0, 1);
  record(6, 52, 0, 0, 3);
  hw.picture_slots[7].picture_key = 50;  // a second slot with the same key: the first wins
  refs[0] = {{49, 0, 3, 0, 0, 0}};  // no surface
  refs[1] = {{50, 0, 1, 0, 0, 0}};
  refs[2] = {{52, 0, 0, 0, 0, 0}};  // not marked
  refs[3] = {{50, 0, 3, 0, 0, 0}};  // same surface again
  refs[4] = {{52, 0, 2, 0, 0, 0}};  // bottom field only
  const auto p = fill();
  // Skipped entries take no place in the list: surfaces 2 and 6 come from refs[1] and refs[4] but
  // stand at 0 and 1.
  EXPECT_EQ(p[pp::RefFrameList], 2);
  EXPECT_EQ(p[pp::RefFrameList + 1], 6);
  EXPECT_EQ(p[pp::RefFrameList + 2], 0xFF);
  // The repeated entry for key 50 is dropped whole, so its mark for both fields does not widen the
  // top-only mark of entry 0. Entry 1 has the bottom field alone: 2 << 2 = 8.
  EXPECT_EQ(hw::get_le32(p.data(), pp::UsedForReferenceFlags), 0x1u | 0x8u) << "per-field marking";
}

TEST_F(hw_picture_params, the_second_field_lists_the_first_without_its_own_bit) {
  view.field_pair = 1;
  // Both field orders are tried, because the bit to keep is that of the opposite parity.
  for (int bottom_second : {1, 0}) {
    SCOPED_TRACE(bottom_second);
    sh->bottom_field_flag = bottom_second;
    // The first field, marked as a reference, in the entries of the moment.
    refs[0] = {{100, 0, bottom_second ? 1 : 2, 0, 0, 0}};
    const auto p = fill(9);
    // Key 100 equals view.picture_key, so the entry resolves to the surface passed to fill() and
    // no record() call is needed.
    EXPECT_EQ(p[pp::RefFrameList], 9) << "the current surface, without a record";
    EXPECT_EQ(hw::get_le32(p.data(), pp::UsedForReferenceFlags), bottom_second ? 0x1u : 0x2u);
    // Entries refreshed after the first pass may mark both fields: the
    // current field's bit is cleared.
    refs[0] = {{100, 0, 3, 0, 0, 0}};
    // A mark of 3 loses bit 2 when the bottom field is current and bit 1 when the top field is,
    // leaving 1 or 2.
    EXPECT_EQ(hw::get_le32(fill(9).data(), pp::UsedForReferenceFlags), bottom_second ? 0x1u : 0x2u);
  }
}

TEST_F(hw_picture_params, vendor_bytes_only_for_0x1002) {
  sps->level_idc = 40;
  sps->profile_idc = 77;
  auto p = fill();
  EXPECT_EQ(p[pp::Reserved8BitsA], 0);
  EXPECT_EQ(p[pp::Reserved8BitsB], 0);
  hw.adapter_vendor_id = 0x1002;
  p = fill();
  // Level 40 is 0x28 and stays in the low bits: 0x40 | 0x28 = 0x68. Further down the level is
  // unchanged and just the upper part becomes 0x80.
  EXPECT_EQ(p[pp::Reserved8BitsA], 0x68);
  EXPECT_EQ(p[pp::Reserved8BitsB], 0x80);
  sps->profile_idc = 100;
  sps->gaps_in_frame_num_value_allowed_flag = 1;
  p = fill();
  EXPECT_EQ(p[pp::Reserved8BitsA], 0x80 | 40);
  EXPECT_EQ(p[pp::Reserved8BitsB], 0x81);
}

TEST_F(hw_picture_params, reference_counts_are_the_picture_set_defaults) {
  pps->num_ref_idx_l0_default_active_minus1 = 4;
  pps->num_ref_idx_l1_default_active_minus1 = 1;
  // The slice overrides list 0 downwards (4 to 2) and list 1 upwards (1 to 6), so using the
  // header's counts in either direction would show.
  sh->num_ref_idx_active_override_flag = 1;
  sh->num_ref_idx_l0_active_minus1 = 2;
  sh->num_ref_idx_l1_active_minus1 = 6;
  sh->slice_type = SLICE_B;
  const auto p = fill();
  EXPECT_EQ(p[pp::num_ref_idx_l0_active_minus1], 4);
  EXPECT_EQ(p[pp::num_ref_idx_l1_active_minus1], 1) << "an upward override is not taken";
}

TEST_F(hw_picture_params, slice_group_maps_four_bits_per_map_unit) {
  sps->pic_width_in_mbs_minus1 = 2;
  sps->pic_height_in_map_units_minus1 = 0;
  pps->num_slice_groups_minus1 = 1;
  pps->slice_group_map_type = 0;
  // Interleaved runs of 2 and 1 over three map units give groups 0, 0, 1. Units 0 and 1 share the
  // first byte, and unit 2 is the low half of the second.
  pps->run_length_minus1[0] = 1;
  pps->run_length_minus1[1] = 0;
  auto p = fill();
  EXPECT_EQ(p[pp::SliceGroupMap], 0x00);
  EXPECT_EQ(p[pp::SliceGroupMap + 1] & 0xF, 1);
  EXPECT_EQ(hw::get_le16(p.data(), pp::wBitFields) & pp::bit_MbsConsecutiveFlag, 0u);

  // Type 6 over 100 map units.
  sps->pic_width_in_mbs_minus1 = 9;
  sps->pic_height_in_map_units_minus1 = 9;
  std::vector<std::uint8_t> ids(slice_group_map_capacity, 0);
  for (int i = 0; i < 100; ++i) ids[i] = static_cast<std::uint8_t>(i % 3);
  pps->num_slice_groups_minus1 = 2;
  pps->slice_group_map_type = 6;
  pps->pic_size_in_map_units_minus1 = 99;
  pps->slice_group_id = ids.data();
  p = fill();
  for (int i = 0; i < 100; ++i) ASSERT_EQ(hw::get_nibble(p.data(), pp::SliceGroupMap, i), static_cast<std::uint32_t>(i % 3)) << i;
  // 100 units at two per byte fill 50 bytes; the rest must be cleared.
  EXPECT_TRUE(std::all_of(p.begin() + pp::SliceGroupMap + 50, p.end(), [](std::uint8_t v) { return v == 0; }));
  // The fixture's parameter set outlives the local ids, so the pointer must not stay behind.
  pps->slice_group_id = nullptr;
}

TEST_F(hw_picture_params, a_map_larger_than_the_record_keeps_its_first_1620_units) {
  sps->pic_width_in_mbs_minus1 = 44;  // 45 x 45 = 2,025 map units
  sps->pic_height_in_map_units_minus1 = 44;
  pps->num_slice_groups_minus1 = 1;
  pps->slice_group_map_type = 1;  // dispersed: 0, 1, 0, 1 ... shifted per row
  // The 64 extra bytes are a guard area: writing all 2,025 units would run past the 810 bytes that
  // 1,620 units need.
  std::vector<std::uint8_t> out(pp::size + 64, 0xCC);
  gpu_fill_picture_params(out.data(), hw, view, 0, 0);
  EXPECT_TRUE(std::all_of(out.begin() + pp::size, out.end(), [](std::uint8_t v) { return v == 0xCC; }));
  const int last = pp::slice_group_map_units - 1;  // row 35, column 44
  // Unit 1619 is 35 * 45 + 44. The dispersed formula gives (44 + 35) % 2 = 1, so the last unit
  // kept holds a nonzero group.
  EXPECT_EQ(hw::get_nibble(out.data(), pp::SliceGroupMap, last), static_cast<std::uint32_t>((44 + 35 * 2 / 2) % 2));
}

}  // namespace
}  // namespace vl
