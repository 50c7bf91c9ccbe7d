// Video usability information of the sequence parameter set (ITU-T H.264
// clause E.1.1).
//
// Host-visible as part of `seq_parameter_set`; 32-bit words in this order. The
// record is cleared before it is read, so absent members are 0.
#pragma once

#include <cstddef>
#include <cstdint>

#include "syntax/hrd_parameters.h"

namespace vl {

struct bit_reader;

struct vui_parameters {
  std::int32_t aspect_ratio_info_present_flag;
  std::int32_t aspect_ratio_idc;
  std::int32_t sar_width;
  std::int32_t sar_height;
  std::int32_t overscan_info_present_flag;
  std::int32_t overscan_appropriate_flag;
  std::int32_t video_signal_type_present_flag;
  std::int32_t video_format;
  std::int32_t video_full_range_flag;
  std::int32_t colour_description_present_flag;
  std::int32_t colour_primaries;
  std::int32_t transfer_characteristics;
  std::int32_t matrix_coefficients;
  std::int32_t chroma_loc_info_present_flag;
  std::int32_t chroma_sample_loc_type_top_field;
  std::int32_t chroma_sample_loc_type_bottom_field;
  std::int32_t timing_info_present_flag;
  std::uint32_t num_units_in_tick;
  std::uint32_t time_scale;
  std::int32_t fixed_frame_rate_flag;
  std::int32_t nal_hrd_parameters_present_flag;
  hrd_parameters nal_hrd;
  std::int32_t vcl_hrd_parameters_present_flag;
  hrd_parameters vcl_hrd;
  std::int32_t low_delay_hrd_flag;
  std::int32_t pic_struct_present_flag;
  std::int32_t bitstream_restriction_flag;
  std::int32_t motion_vectors_over_pic_boundaries_flag;
  std::int32_t max_bytes_per_pic_denom;
  std::int32_t max_bits_per_mb_denom;
  std::int32_t log2_max_mv_length_horizontal;
  std::int32_t log2_max_mv_length_vertical;
  std::int32_t max_num_reorder_frames;
  std::int32_t max_dec_frame_buffering;
};

static_assert(offsetof(vui_parameters, num_units_in_tick) == 17 * 4);
static_assert(offsetof(vui_parameters, nal_hrd) == 21 * 4);
static_assert(offsetof(vui_parameters, vcl_hrd_parameters_present_flag) == 124 * 4);
static_assert(offsetof(vui_parameters, vcl_hrd) == 125 * 4);
static_assert(offsetof(vui_parameters, low_delay_hrd_flag) == 228 * 4);
static_assert(sizeof(vui_parameters) == 238 * 4);

// Clears `vui` and reads vui_parameters() into it, then completes the SEI field
// lengths of an absent HRD. Answers 1, or 0 on a rejected value or too few bits.
[[nodiscard]] int parse_vui_parameters(bit_reader& br, vui_parameters& vui);

}  // namespace vl
