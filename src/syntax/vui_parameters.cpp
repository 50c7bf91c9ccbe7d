/*
 * Reads the VUI syntax in stream order into a cleared record, then gives an absent HRD its field
 * lengths. parse_vui_parameters clears the record and runs read_vui, which stores each element as
 * it is read and answers 0 at the first rejected value or shortage of bits. Lengths are completed
 * only after a full read, so a failed parse leaves a partly filled record that callers must not
 * use.
 */
#include "syntax/vui_parameters.h"

#include <cstring>

#include "syntax/syntax_read.h"

namespace vl {

namespace {

// With this aspect_ratio_idc the stream codes the ratio itself, as a 16-bit width and height; with
// other values sar_width and sar_height stay 0.
inline constexpr int extended_sar = 255;

// Takes the lengths alone: the other members of the absent HRD stay 0, and so does its present
// flag.
void copy_lengths(hrd_parameters& to, const hrd_parameters& from) {
  to.initial_cpb_removal_delay_length_minus1 = from.initial_cpb_removal_delay_length_minus1;
  to.cpb_removal_delay_length_minus1 = from.cpb_removal_delay_length_minus1;
  to.dpb_output_delay_length_minus1 = from.dpb_output_delay_length_minus1;
  to.time_offset_length = from.time_offset_length;
}

// The first three members hold a length minus 1, so 23 means a 24-bit field; time_offset_length
// holds the length itself, hence 24.
void default_lengths(hrd_parameters& h) {
  h.initial_cpb_removal_delay_length_minus1 = 23;
  h.cpb_removal_delay_length_minus1 = 23;
  h.dpb_output_delay_length_minus1 = 23;
  h.time_offset_length = 24;
}

int read_vui(bit_reader& br, vui_parameters& v) {
  using namespace detail;
  v.aspect_ratio_info_present_flag = read_flag(br);
  if (v.aspect_ratio_info_present_flag) {
    v.aspect_ratio_idc = read_u(br, 8);
    if (v.aspect_ratio_idc == extended_sar) {
      v.sar_width = read_u(br, 16);
      v.sar_height = read_u(br, 16);
    }
  }
  v.overscan_info_present_flag = read_flag(br);
  if (v.overscan_info_present_flag) v.overscan_appropriate_flag = read_flag(br);
  v.video_signal_type_present_flag = read_flag(br);
  if (v.video_signal_type_present_flag) {
    v.video_format = read_u(br, 3);
    v.video_full_range_flag = read_flag(br);
    v.colour_description_present_flag = read_flag(br);
    if (v.colour_description_present_flag) {
      // Three 8-bit codes follow, so fewer than 24 bits left means a truncated record.
      if (bitreader_bits_left(br) < 24) return 0;
      v.colour_primaries = read_u(br, 8);
      v.transfer_characteristics = read_u(br, 8);
      v.matrix_coefficients = read_u(br, 8);
    }
  }
  v.chroma_loc_info_present_flag = read_flag(br);
  if (v.chroma_loc_info_present_flag) {
    if (!read_ue_to(br, 5, v.chroma_sample_loc_type_top_field)) return 0;
    if (!read_ue_to(br, 5, v.chroma_sample_loc_type_bottom_field)) return 0;
  }
  v.timing_info_present_flag = read_flag(br);
  if (v.timing_info_present_flag) {
    // 32 + 32 + 1 bits: both timing words and the fixed rate flag.
    if (bitreader_bits_left(br) < 65) return 0;
    v.num_units_in_tick = read_bits_long(br, 32);
    v.time_scale = read_bits_long(br, 32);
    v.fixed_frame_rate_flag = read_flag(br);
  }
  v.nal_hrd_parameters_present_flag = read_flag(br);
  if (v.nal_hrd_parameters_present_flag && !parse_hrd_parameters(br, v.nal_hrd)) return 0;
  v.vcl_hrd_parameters_present_flag = read_flag(br);
  if (v.vcl_hrd_parameters_present_flag && !parse_hrd_parameters(br, v.vcl_hrd)) return 0;
  // Coded once for both HRDs, so it is read when either is present.
  if (v.nal_hrd_parameters_present_flag || v.vcl_hrd_parameters_present_flag) v.low_delay_hrd_flag = read_flag(br);
  v.pic_struct_present_flag = read_flag(br);
  v.bitstream_restriction_flag = read_flag(br);
  if (v.bitstream_restriction_flag) {
    v.motion_vectors_over_pic_boundaries_flag = read_flag(br);
    if (!read_ue_to(br, 16, v.max_bytes_per_pic_denom)) return 0;
    if (!read_ue_to(br, 16, v.max_bits_per_mb_denom)) return 0;
    if (!read_ue_to(br, 16, v.log2_max_mv_length_horizontal)) return 0;
    if (!read_ue_to(br, 16, v.log2_max_mv_length_vertical)) return 0;
    if (!read_ue_to(br, 16, v.max_num_reorder_frames)) return 0;
    if (!read_ue_to(br, 16, v.max_dec_frame_buffering)) return 0;
  }
  // The plain flag reads above have no check of their own; a negative count here rejects a record
  // that ran past the end, while exactly 0 bits left is accepted.
  return bitreader_bits_left(br) >= 0;
}

}  // namespace

int parse_vui_parameters(bit_reader& br, vui_parameters& vui) {
  std::memset(&vui, 0, sizeof vui);
  if (!read_vui(br, vui)) return 0;
  // Filling in lengths leaves the present flags as coded, so the second block still tests what the
  // stream held: with neither HRD coded, both get the defaults.
  if (!vui.nal_hrd_parameters_present_flag) {
    if (vui.vcl_hrd_parameters_present_flag)
      copy_lengths(vui.nal_hrd, vui.vcl_hrd);
    else
      default_lengths(vui.nal_hrd);
  }
  if (!vui.vcl_hrd_parameters_present_flag) {
    if (vui.nal_hrd_parameters_present_flag)
      copy_lengths(vui.vcl_hrd, vui.nal_hrd);
    else
      default_lengths(vui.vcl_hrd);
  }
  return 1;
}

}  // namespace vl
