// Writers of sequence and picture parameter sets and slice headers from plain
// field values, for crafting valid and invalid inputs in tests. Each writes
// the RBSP after the NAL unit header byte, with trailing bits unless told not to.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "support/rbsp_writer.h"

namespace vl::test {

using syntax_hook = std::function<void(rbsp_writer&)>;

struct sps_fields {
  std::uint32_t profile_idc = 100;
  std::uint32_t constraint_bits = 0;  // constraint_set0..5 and reserved_zero_2bits, 8 bits
  std::uint32_t level_idc = 40;
  std::uint64_t id = 0;
  std::uint64_t chroma_format_idc = 1;
  std::uint32_t separate_colour_plane_flag = 0;
  std::uint64_t bit_depth_luma_minus8 = 0;
  std::uint64_t bit_depth_chroma_minus8 = 0;
  syntax_hook scaling_matrix;  // writes seq_scaling_matrix_present_flag=1 and the lists when set
  std::uint64_t log2_max_frame_num_minus4 = 0;
  std::uint64_t pic_order_cnt_type = 0;
  std::uint64_t log2_max_pic_order_cnt_lsb_minus4 = 2;
  std::uint32_t delta_pic_order_always_zero_flag = 0;
  std::int64_t offset_for_non_ref_pic = 0;
  std::int64_t offset_for_top_to_bottom_field = 0;
  std::vector<std::int64_t> offset_for_ref_frame;
  std::uint64_t num_ref_frames_in_cycle = UINT64_MAX;  // UINT64_MAX: offset_for_ref_frame.size()
  std::uint64_t max_num_ref_frames = 4;
  std::uint32_t gaps = 0;
  std::uint64_t width_mbs_minus1 = 119;
  std::uint64_t height_map_units_minus1 = 67;
  std::uint32_t frame_mbs_only_flag = 1;
  std::uint32_t mb_adaptive_frame_field_flag = 0;
  std::uint32_t direct_8x8_inference_flag = 1;
  bool crop = false;
  std::uint64_t crop_left = 0, crop_right = 0, crop_top = 0, crop_bottom = 0;
  syntax_hook vui;  // writes the VUI body (after vui_parameters_present_flag=1) when set
  bool trailing = true;
};

inline std::vector<std::uint8_t> write_sps(const sps_fields& f) {
  rbsp_writer w;
  w.u(8, f.profile_idc).u(8, f.constraint_bits).u(8, f.level_idc).ue(f.id);
  const bool high = !(f.profile_idc == 66 || f.profile_idc == 77 || f.profile_idc == 88);
  if (high) {
    w.ue(f.chroma_format_idc);
    if (f.chroma_format_idc == 3) w.u(1, f.separate_colour_plane_flag);
    w.ue(f.bit_depth_luma_minus8).ue(f.bit_depth_chroma_minus8).u(1, 0);
    if (f.scaling_matrix) {
      w.u(1, 1);
      f.scaling_matrix(w);
    } else {
      w.u(1, 0);
    }
  }
  w.ue(f.log2_max_frame_num_minus4).ue(f.pic_order_cnt_type);
  if (f.pic_order_cnt_type == 0) w.ue(f.log2_max_pic_order_cnt_lsb_minus4);
  if (f.pic_order_cnt_type == 1) {
    w.u(1, f.delta_pic_order_always_zero_flag).se(f.offset_for_non_ref_pic).se(f.offset_for_top_to_bottom_field);
    w.ue(f.num_ref_frames_in_cycle == UINT64_MAX ? f.offset_for_ref_frame.size() : f.num_ref_frames_in_cycle);
    for (std::int64_t o : f.offset_for_ref_frame) w.se(o);
  }
  w.ue(f.max_num_ref_frames).u(1, f.gaps).ue(f.width_mbs_minus1).ue(f.height_map_units_minus1);
  w.u(1, f.frame_mbs_only_flag);
  if (!f.frame_mbs_only_flag) w.u(1, f.mb_adaptive_frame_field_flag);
  w.u(1, f.direct_8x8_inference_flag).flag(f.crop);
  if (f.crop) w.ue(f.crop_left).ue(f.crop_right).ue(f.crop_top).ue(f.crop_bottom);
  w.flag(static_cast<bool>(f.vui));
  if (f.vui) f.vui(w);
  if (f.trailing) w.trailing();
  return w.data();
}

struct pps_fields {
  std::uint64_t id = 0;
  std::uint64_t sps_id = 0;
  std::uint32_t entropy_coding_mode_flag = 0;
  std::uint32_t bottom_field_pic_order_in_frame_present_flag = 0;
  std::uint64_t num_slice_groups_minus1 = 0;
  syntax_hook slice_groups;  // writes slice_group_map_type and its syntax
  std::uint64_t num_ref_idx_l0_default_minus1 = 0;
  std::uint64_t num_ref_idx_l1_default_minus1 = 0;
  std::uint32_t weighted_pred_flag = 0;
  std::uint32_t weighted_bipred_idc = 0;
  std::int64_t pic_init_qp_minus26 = 0;
  std::int64_t pic_init_qs_minus26 = 0;
  std::int64_t chroma_qp_index_offset = 0;
  std::uint32_t deblocking_filter_control_present_flag = 1;
  std::uint32_t constrained_intra_pred_flag = 0;
  std::uint32_t redundant_pic_cnt_present_flag = 0;
  bool tail = false;  // transform_8x8_mode_flag and what follows
  std::uint32_t transform_8x8_mode_flag = 0;
  syntax_hook scaling_matrix;
  std::int64_t second_chroma_qp_index_offset = 0;
};

inline std::vector<std::uint8_t> write_pps(const pps_fields& f) {
  rbsp_writer w;
  w.ue(f.id).ue(f.sps_id).u(1, f.entropy_coding_mode_flag).u(1, f.bottom_field_pic_order_in_frame_present_flag);
  w.ue(f.num_slice_groups_minus1);
  if (f.num_slice_groups_minus1 > 0 && f.slice_groups) f.slice_groups(w);
  w.ue(f.num_ref_idx_l0_default_minus1).ue(f.num_ref_idx_l1_default_minus1);
  w.u(1, f.weighted_pred_flag).u(2, f.weighted_bipred_idc);
  w.se(f.pic_init_qp_minus26).se(f.pic_init_qs_minus26).se(f.chroma_qp_index_offset);
  w.u(1, f.deblocking_filter_control_present_flag).u(1, f.constrained_intra_pred_flag);
  w.u(1, f.redundant_pic_cnt_present_flag);
  if (f.tail) {
    w.u(1, f.transform_8x8_mode_flag);
    if (f.scaling_matrix) {
      w.u(1, 1);
      f.scaling_matrix(w);
    } else {
      w.u(1, 0);
    }
    w.se(f.second_chroma_qp_index_offset);
  }
  w.trailing();
  return w.data();
}

// Slice header fields in coding order; the writer follows the same conditions as
// the standard's syntax, given the parameter set facts below.
struct slice_fields {
  // Facts of the parameter sets the header is written against.
  int log2_max_frame_num = 4;
  int log2_max_poc_lsb = 6;
  int poc_type = 0;
  bool frame_mbs_only = true;
  bool separate_colour_plane = false;
  bool bottom_field_pic_order_present = false;
  bool delta_pic_order_always_zero = false;
  bool redundant_pic_cnt_present = false;
  bool weighted_pred = false;
  int weighted_bipred_idc = 0;
  bool cabac = false;
  bool deblocking_control = true;
  bool chroma_weights = true;  // ChromaArrayType != 0
  bool change_cycle = false;
  int change_cycle_bits = 0;
  std::uint32_t nal_ref_idc = 1;
  bool idr = false;
  // Syntax elements.
  std::uint64_t first_mb = 0;
  std::uint64_t slice_type = 2;
  std::uint64_t pps_id = 0;
  std::uint32_t colour_plane_id = 0;
  std::uint64_t frame_num = 0;
  std::uint32_t field_pic = 0, bottom_field = 0;
  std::uint64_t idr_pic_id = 0;
  std::uint64_t poc_lsb = 0;
  std::int64_t delta_poc_bottom = 0;
  std::int64_t delta_poc[2] = {0, 0};
  std::uint64_t redundant_pic_cnt = 0;
  std::uint32_t direct_spatial = 1;
  bool override_refs = false;
  std::uint64_t l0_minus1 = 0, l1_minus1 = 0;
  syntax_hook list_modification;  // replaces the two flags 0
  syntax_hook weights;            // the pred_weight_table body
  std::uint32_t no_output_of_prior_pics = 0, long_term_reference = 0;
  syntax_hook marking;  // adaptive_ref_pic_marking_mode_flag = 1 and the operations
  std::uint64_t cabac_init_idc = 0;
  std::int64_t qp_delta = 0;
  std::uint32_t sp_for_switch = 0;
  std::int64_t qs_delta = 0;
  std::uint64_t disable_deblocking = 0;
  std::int64_t alpha = 0, beta = 0;
  std::uint64_t change_cycle_value = 0;
  bool slice_data = true;  // a few bytes of slice data after the header
  syntax_hook data;        // writes the slice data instead of those bytes
};

// The facts of `sps` and `pps` that a slice header's syntax depends on, in
// otherwise default fields (a non-IDR I slice at frame_num 0, order count 0).
inline slice_fields slice_fields_for(const sps_fields& sps, const pps_fields& pps) {
  slice_fields f;
  const bool separate_planes = sps.chroma_format_idc == 3 && sps.separate_colour_plane_flag;
  f.separate_colour_plane = separate_planes;
  f.chroma_weights = sps.chroma_format_idc != 0 && !separate_planes;
  f.log2_max_frame_num = static_cast<int>(sps.log2_max_frame_num_minus4) + 4;
  f.log2_max_poc_lsb = static_cast<int>(sps.log2_max_pic_order_cnt_lsb_minus4) + 4;
  f.poc_type = static_cast<int>(sps.pic_order_cnt_type);
  f.frame_mbs_only = sps.frame_mbs_only_flag != 0;
  f.delta_pic_order_always_zero = sps.delta_pic_order_always_zero_flag != 0;
  f.bottom_field_pic_order_present = pps.bottom_field_pic_order_in_frame_present_flag != 0;
  f.redundant_pic_cnt_present = pps.redundant_pic_cnt_present_flag != 0;
  f.weighted_pred = pps.weighted_pred_flag != 0;
  f.weighted_bipred_idc = static_cast<int>(pps.weighted_bipred_idc);
  f.cabac = pps.entropy_coding_mode_flag != 0;
  f.deblocking_control = pps.deblocking_filter_control_present_flag != 0;
  return f;
}

// The slice header alone, for a caller that writes the slice data behind it.
inline rbsp_writer slice_header_bits(const slice_fields& f) {
  rbsp_writer w;
  const std::uint64_t t = f.slice_type % 5;
  const bool p_or_sp = t == 0 || t == 3;
  const bool b = t == 1;
  w.ue(f.first_mb).ue(f.slice_type).ue(f.pps_id);
  if (f.separate_colour_plane) w.u(2, f.colour_plane_id);
  w.u(f.log2_max_frame_num, f.frame_num);
  if (!f.frame_mbs_only) {
    w.u(1, f.field_pic);
    if (f.field_pic) w.u(1, f.bottom_field);
  }
  if (f.idr) w.ue(f.idr_pic_id);
  const bool bottom_present = f.bottom_field_pic_order_present && !f.field_pic;
  if (f.poc_type == 0) {
    w.u(f.log2_max_poc_lsb, f.poc_lsb);
    if (bottom_present) w.se(f.delta_poc_bottom);
  }
  if (f.poc_type == 1 && !f.delta_pic_order_always_zero) {
    w.se(f.delta_poc[0]);
    if (bottom_present) w.se(f.delta_poc[1]);
  }
  if (f.redundant_pic_cnt_present) w.ue(f.redundant_pic_cnt);
  if (b) w.u(1, f.direct_spatial);
  if (p_or_sp || b) {
    w.flag(f.override_refs);
    if (f.override_refs) {
      w.ue(f.l0_minus1);
      if (b) w.ue(f.l1_minus1);
    }
    if (f.list_modification) {
      f.list_modification(w);
    } else {
      w.u(1, 0);
      if (b) w.u(1, 0);
    }
  }
  if ((f.weighted_pred && p_or_sp) || (f.weighted_bipred_idc == 1 && b)) {
    if (f.weights) f.weights(w);
  }
  if (f.nal_ref_idc) {
    if (f.idr) {
      w.u(1, f.no_output_of_prior_pics).u(1, f.long_term_reference);
    } else if (f.marking) {
      w.u(1, 1);
      f.marking(w);
    } else {
      w.u(1, 0);
    }
  }
  if (f.cabac && t != 2 && t != 4) w.ue(f.cabac_init_idc);
  w.se(f.qp_delta);
  if (t == 3) w.u(1, f.sp_for_switch);
  if (t == 3 || t == 4) w.se(f.qs_delta);
  if (f.deblocking_control) {
    w.ue(f.disable_deblocking);
    if (f.disable_deblocking != 1) w.se(f.alpha).se(f.beta);
  }
  if (f.change_cycle) w.u(f.change_cycle_bits, f.change_cycle_value);
  return w;
}

// The header of an IDR picture's I slice from `first_mb` at slice QP
// 26 + pic_init_qp_minus26 + `qp_delta`, with the loop filter off, for slice
// data that the caller writes behind it.
inline rbsp_writer idr_slice_header(const sps_fields& sps, const pps_fields& pps, std::uint64_t first_mb = 0,
                                    std::int64_t qp_delta = 0) {
  slice_fields f = slice_fields_for(sps, pps);
  f.idr = true;
  f.slice_type = 7;
  f.first_mb = first_mb;
  f.qp_delta = qp_delta;
  f.disable_deblocking = 1;
  return slice_header_bits(f);
}

inline std::vector<std::uint8_t> write_slice_header(const slice_fields& f) {
  rbsp_writer w = slice_header_bits(f);
  if (f.data) {
    f.data(w);
  } else if (f.slice_data) {
    w.u(16, 0xA5A5).u(16, 0x5A5A);
  }
  w.trailing();
  return w.data();
}

}  // namespace vl::test
