// Sequence parameter set record (ITU-T H.264 clause 7.3.2.1.1) and its parser.
//
// Host-visible part: every member from `header` to `vui` is a 32-bit word (or a
// record of them) in the order below; the host reads it through
// `seq_parameter_set_host_bytes` bytes at the slot's address. Members after
// `vui` belong to the decoder alone: the offsets for pic order cycles beyond the
// eighth and the precomputed ExpectedDeltaPerPicOrderCntCycle.
//
// A slot whose `set_id` is -1 holds no valid set.
#pragma once

#include <cstddef>
#include <cstdint>

#include "syntax/nal_unit_header.h"
#include "syntax/scaling_list.h"
#include "syntax/vui_parameters.h"

namespace vl {

struct bit_reader;

inline constexpr int sps_slot_count = 64;       // 0-31 by id; 32-63 kept for subset sets
inline constexpr int sps_id_count = 32;
inline constexpr int max_poc_cycle_length = 255;  // num_ref_frames_in_pic_order_cnt_cycle
inline constexpr int poc_cycle_offsets_in_record = 8;

struct seq_parameter_set {
  nal_unit_header header;  // written by the dispatch after a successful parse
  std::int32_t profile_idc;
  std::int32_t constraint_set0_flag;
  std::int32_t constraint_set1_flag;
  std::int32_t constraint_set2_flag;
  std::int32_t constraint_set3_flag;
  std::int32_t level_idc;
  std::int32_t reserved;  // 0
  std::int32_t set_id;    // slot index after success; -1 while parsing or after a failure
  std::int32_t chroma_format_idc;  // 1 when absent
  std::int32_t separate_colour_plane_flag;
  std::int32_t bit_depth_luma_minus8;
  std::int32_t bit_depth_chroma_minus8;
  std::int32_t qpprime_y_zero_transform_bypass_flag;
  std::int32_t seq_scaling_matrix_present_flag;
  std::int32_t scaling_list_flags[scaling_list_count];  // SCALING_LIST_* bits
  std::int32_t scaling_lists_4x4[6][16];  // Intra Y, Cb, Cr, Inter Y, Cb, Cr; coded order
  std::int32_t scaling_lists_8x8[6][64];
  std::int32_t log2_max_frame_num_minus4;
  std::int32_t pic_order_cnt_type;
  std::int32_t log2_max_pic_order_cnt_lsb_minus4;
  std::int32_t delta_pic_order_always_zero_flag;
  std::int32_t offset_for_non_ref_pic;
  std::int32_t offset_for_top_to_bottom_field;
  std::int32_t num_ref_frames_in_pic_order_cnt_cycle;  // 0..255
  std::int32_t offset_for_ref_frame[poc_cycle_offsets_in_record];  // the first eight offsets
  std::int32_t max_num_ref_frames;
  std::int32_t gaps_in_frame_num_value_allowed_flag;
  std::int32_t pic_width_in_mbs_minus1;
  std::int32_t pic_height_in_map_units_minus1;
  std::int32_t frame_mbs_only_flag;
  std::int32_t mb_adaptive_frame_field_flag;
  std::int32_t direct_8x8_inference_flag;
  std::int32_t frame_cropping_flag;
  std::int32_t frame_crop_left_offset;  // crop units; 0 when absent or rejected
  std::int32_t frame_crop_right_offset;
  std::int32_t frame_crop_top_offset;
  std::int32_t frame_crop_bottom_offset;
  std::int32_t vui_parameters_present_flag;  // 0 also when the VUI was rejected
  vui_parameters vui;
  // Decoder-only members.
  std::int32_t offset_for_ref_frame_rest[max_poc_cycle_length - poc_cycle_offsets_in_record];
  std::int64_t expected_delta_per_pic_order_cnt_cycle;  // sum of all offset_for_ref_frame
};

inline constexpr std::size_t seq_parameter_set_host_bytes = offsetof(seq_parameter_set, offset_for_ref_frame_rest);

static_assert(offsetof(seq_parameter_set, profile_idc) == 16 * 4);
static_assert(offsetof(seq_parameter_set, set_id) == 23 * 4);
static_assert(offsetof(seq_parameter_set, scaling_list_flags) == 30 * 4);
static_assert(offsetof(seq_parameter_set, scaling_lists_4x4) == 42 * 4);
static_assert(offsetof(seq_parameter_set, scaling_lists_8x8) == 138 * 4);
static_assert(offsetof(seq_parameter_set, log2_max_frame_num_minus4) == 522 * 4);
static_assert(offsetof(seq_parameter_set, offset_for_ref_frame) == 529 * 4);
static_assert(offsetof(seq_parameter_set, max_num_ref_frames) == 537 * 4);
static_assert(offsetof(seq_parameter_set, vui_parameters_present_flag) == 549 * 4);
static_assert(offsetof(seq_parameter_set, vui) == 550 * 4);
static_assert(seq_parameter_set_host_bytes == 788 * 4);

// offset_for_ref_frame[i], 0 <= i < num_ref_frames_in_pic_order_cnt_cycle.
inline std::int32_t sps_offset_for_ref_frame(const seq_parameter_set& sps, int i) {
  return i < poc_cycle_offsets_in_record ? sps.offset_for_ref_frame[i]
                                         : sps.offset_for_ref_frame_rest[i - poc_cycle_offsets_in_record];
}

// Derived sizes (clause 7.4.2.1.1).
inline std::int32_t sps_pic_width_in_mbs(const seq_parameter_set& sps) { return sps.pic_width_in_mbs_minus1 + 1; }
inline std::int32_t sps_frame_height_in_mbs(const seq_parameter_set& sps) {
  return (2 - sps.frame_mbs_only_flag) * (sps.pic_height_in_map_units_minus1 + 1);
}
// PicWidthInMbs * PicHeightInMapUnits, in 64 bits (both may reach 65,537).
inline std::int64_t sps_pic_size_in_map_units(const seq_parameter_set& sps) {
  return std::int64_t{sps.pic_width_in_mbs_minus1 + 1} * (sps.pic_height_in_map_units_minus1 + 1);
}
// ChromaArrayType: 0 for separate colour planes, else chroma_format_idc.
inline std::int32_t sps_chroma_array_type(const seq_parameter_set& sps) {
  return sps.separate_colour_plane_flag ? 0 : sps.chroma_format_idc;
}

// Reads a sequence parameter set RBSP (the reader just behind the NAL unit
// header) into slot seq_parameter_set_id of `slots` and points `latest` at it.
// Answers 1 when a set was stored. Answers 0 without touching a slot when fewer
// than 35 bits are left, a reserved bit is set or the id is above 31; a value
// rejected later leaves the (cleared) slot with set_id -1.
[[nodiscard]] int parse_sps(bit_reader& br, seq_parameter_set (&slots)[sps_slot_count],
                            seq_parameter_set*& latest);

}  // namespace vl
