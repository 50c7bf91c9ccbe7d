/*
 * Parses a sequence parameter set into the slot chosen by its own id. parse_sps reads the leading
 * fields into locals, clears the slot, then lets read_sps_body fill it section by section, giving
 * up at the first value out of range. Later sections use earlier ones: the crop, for instance,
 * needs the chroma format and picture size. set_id serves as the validity mark, so it gets the
 * real id only after the whole body has succeeded.
 */
#include "syntax/seq_parameter_set.h"

#include <cstring>

#include "syntax/syntax_read.h"

namespace vl {

namespace {

using namespace detail;

inline constexpr int min_sps_bits = 35;
inline constexpr std::uint32_t max_pic_size_minus1 = 65536;

// For profiles 66, 77 and 88 the stream has no chroma or scaling fields, so the 4:2:0 default set
// in parse_sps and the cleared bit depths stay in force.
bool profile_without_chroma_syntax(std::int32_t profile_idc) {
  return profile_idc == 66 || profile_idc == 77 || profile_idc == 88;
}

bool read_chroma_and_scaling(bit_reader& br, seq_parameter_set& sps) {
  if (!read_ue_to(br, 3, sps.chroma_format_idc)) return false;
  if (sps.chroma_format_idc == 3) sps.separate_colour_plane_flag = read_flag(br);
  if (!read_ue_to(br, 4, sps.bit_depth_luma_minus8)) return false;
  if (!read_ue_to(br, 4, sps.bit_depth_chroma_minus8)) return false;
  sps.qpprime_y_zero_transform_bypass_flag = read_flag(br);
  sps.seq_scaling_matrix_present_flag = read_flag(br);
  if (sps.seq_scaling_matrix_present_flag &&
      !parse_scaling_matrix(br, sps.scaling_list_flags, sps.scaling_lists_4x4, sps.scaling_lists_8x8,
                            sps.chroma_format_idc == 3 ? 6 : 2))
    return false;
  return true;
}

bool read_pic_order_cnt(bit_reader& br, seq_parameter_set& sps) {
  if (!read_ue_to(br, 12, sps.log2_max_frame_num_minus4)) return false;
  if (!read_ue_to(br, 2, sps.pic_order_cnt_type)) return false;
  if (sps.pic_order_cnt_type == 0) return read_ue_to(br, 12, sps.log2_max_pic_order_cnt_lsb_minus4);
  // Type 2 has no further fields; type 1 goes on with its offset cycle.
  if (sps.pic_order_cnt_type != 1) return true;
  sps.delta_pic_order_always_zero_flag = read_flag(br);
  if (!read_se_to(br, se_min, se_max, sps.offset_for_non_ref_pic)) return false;
  if (!read_se_to(br, se_min, se_max, sps.offset_for_top_to_bottom_field)) return false;
  if (!read_ue_to(br, max_poc_cycle_length, sps.num_ref_frames_in_pic_order_cnt_cycle)) return false;
  // A cycle may have 255 offsets of up to 32 bits each, so the sum needs 64 bits.
  std::int64_t expected_delta = 0;
  for (int i = 0; i < sps.num_ref_frames_in_pic_order_cnt_cycle; ++i) {
    std::int32_t offset;
    if (!read_se_to(br, se_min, se_max, offset)) return false;
    // The first eight go to the host-visible array, the others behind the VUI: i = 7 fills
    // offset_for_ref_frame[7], i = 8 fills offset_for_ref_frame_rest[0].
    if (i < poc_cycle_offsets_in_record)
      sps.offset_for_ref_frame[i] = offset;
    else
      sps.offset_for_ref_frame_rest[i - poc_cycle_offsets_in_record] = offset;
    expected_delta += offset;
  }
  sps.expected_delta_per_pic_order_cnt_cycle = expected_delta;
  return bitreader_bits_left(br) >= 0;
}

// Clause 7.4.2.1.1: a crop that reaches the picture size is dropped, never the set.
void read_crop(bit_reader& br, seq_parameter_set& sps) {
  const std::uint64_t left = read_ue(br);
  const std::uint64_t right = read_ue(br);
  const std::uint64_t top = read_ue(br);
  const std::uint64_t bottom = read_ue(br);
  const std::uint64_t unit_x = (sps.chroma_format_idc == 1 || sps.chroma_format_idc == 2) ? 2 : 1;
  // One vertical unit covers twice as many rows when frame_mbs_only_flag is 0, and twice again for
  // 4:2:0. With format 1, that flag 0 and 34 map units, unit_y is 4 and height 1088; a bottom
  // offset of 2 removes 8 rows, leaving 1080, while 272 would reach 1088 and be dropped.
  const std::uint64_t unit_y = (2 - sps.frame_mbs_only_flag) * (sps.chroma_format_idc == 1 ? 2 : 1);
  const std::uint64_t width = 16 * std::uint64_t(sps_pic_width_in_mbs(sps));
  const std::uint64_t height = 16 * std::uint64_t(sps_frame_height_in_mbs(sps));
  // Each axis is judged alone, so a rejected horizontal pair stays 0 while a good vertical pair is
  // kept.
  if (left * unit_x < width && right * unit_x < width && (left + right) * unit_x < width) {
    sps.frame_crop_left_offset = static_cast<std::int32_t>(left);
    sps.frame_crop_right_offset = static_cast<std::int32_t>(right);
  }
  if (top * unit_y < height && bottom * unit_y < height && (top + bottom) * unit_y < height) {
    sps.frame_crop_top_offset = static_cast<std::int32_t>(top);
    sps.frame_crop_bottom_offset = static_cast<std::int32_t>(bottom);
  }
}

bool read_sps_body(bit_reader& br, seq_parameter_set& sps) {
  if (!profile_without_chroma_syntax(sps.profile_idc) && !read_chroma_and_scaling(br, sps)) return false;
  if (!read_pic_order_cnt(br, sps)) return false;
  if (!read_ue_to(br, 16, sps.max_num_ref_frames)) return false;
  sps.gaps_in_frame_num_value_allowed_flag = read_flag(br);
  if (!read_ue_to(br, max_pic_size_minus1, sps.pic_width_in_mbs_minus1)) return false;
  if (!read_ue_to(br, max_pic_size_minus1, sps.pic_height_in_map_units_minus1)) return false;
  sps.frame_mbs_only_flag = read_flag(br);
  if (!sps.frame_mbs_only_flag) sps.mb_adaptive_frame_field_flag = read_flag(br);
  sps.direct_8x8_inference_flag = read_flag(br);
  sps.frame_cropping_flag = read_flag(br);
  if (sps.frame_cropping_flag) read_crop(br, sps);
  sps.vui_parameters_present_flag = read_flag(br);
  // A unit that ends before here is truncated: what was read past it is pad.
  if (bitreader_bits_left(br) < 0) return false;
  // A rejected VUI costs only the VUI: its half-read values are wiped and the set is still
  // accepted.
  if (sps.vui_parameters_present_flag && !parse_vui_parameters(br, sps.vui)) {
    sps.vui_parameters_present_flag = 0;
    std::memset(&sps.vui, 0, sizeof sps.vui);
  }
  return true;
}

}  // namespace

int parse_sps(bit_reader& br, seq_parameter_set (&slots)[sps_slot_count], seq_parameter_set*& latest) {
  if (bitreader_bits_left(br) < min_sps_bits) return 0;
  const std::int32_t profile_idc = read_u(br, 8);
  std::int32_t constraint[4];
  for (std::int32_t& c : constraint) c = read_flag(br);
  read_bits(br, 2);  // constraint_set4_flag and constraint_set5_flag: accepted, not kept
  if (read_bits(br, 2) != 0) return 0;  // reserved_zero_2bits
  const std::int32_t level_idc = read_u(br, 8);
  std::int32_t id;
  if (!read_ue_to(br, sps_id_count - 1, id)) return 0;

  seq_parameter_set& sps = slots[id];
  // Set before the body is parsed, so after a failure there it points at a slot with set_id -1.
  latest = &sps;
  std::memset(&sps, 0, sizeof sps);
  sps.profile_idc = profile_idc;
  sps.constraint_set0_flag = constraint[0];
  sps.constraint_set1_flag = constraint[1];
  sps.constraint_set2_flag = constraint[2];
  sps.constraint_set3_flag = constraint[3];
  sps.level_idc = level_idc;
  // Clearing left 0 here, which is a valid id, so the slot has to be marked invalid until the body
  // succeeds.
  sps.set_id = -1;
  sps.chroma_format_idc = 1;
  if (!read_sps_body(br, sps)) return 0;
  sps.set_id = id;
  return 1;
}

}  // namespace vl
