#include "hwaccel/gpu_picture_params.h"

#include <cstring>
#include <vector>

#include "syntax/parameter_sets.h"
#include "syntax/slice_group_map.h"
#include "syntax/slice_header.h"
#include "hwaccel/platform/direct3d9.h"
#include "hwaccel/platform/dxva_buffers.h"

namespace vl {
namespace {

namespace pp = hw::pic_params_h264;

std::uint32_t bit_fields(const gpu_pass_view& pass) {
  const seq_parameter_set& sps = *pass.sps;
  const pic_parameter_set& pps = *pass.pps;
  const slice_header* sh = pass.first_slice;
  std::uint32_t b = 0;
  if (pass.field_pair) b |= pp::bit_field_pic_flag;
  if (!pass.field_pair && sps.mb_adaptive_frame_field_flag) b |= pp::bit_MbaffFrameFlag;
  if (sps.separate_colour_plane_flag) b |= pp::bit_residual_colour_transform_flag;
  b |= (static_cast<std::uint32_t>(sps.chroma_format_idc) & 3) << pp::shift_chroma_format_idc;
  if (sh && sh->nal.nal_ref_idc != 0) b |= pp::bit_RefPicFlag;
  if (pps.constrained_intra_pred_flag) b |= pp::bit_constrained_intra_pred_flag;
  if (pps.weighted_pred_flag) b |= pp::bit_weighted_pred_flag;
  b |= (static_cast<std::uint32_t>(pps.weighted_bipred_idc) & 3) << pp::shift_weighted_bipred_idc;
  if (pps.num_slice_groups_minus1 == 0) b |= pp::bit_MbsConsecutiveFlag;
  if (sps.frame_mbs_only_flag) b |= pp::bit_frame_mbs_only_flag;
  if (pps.transform_8x8_mode_flag) b |= pp::bit_transform_8x8_mode_flag;
  if (sps.direct_8x8_inference_flag) b |= pp::bit_MinLumaBipredSize8x8Flag;
  if (sh && sh->slice_type == SLICE_I) b |= pp::bit_IntraPicFlag;
  return b;
}

// One RefFrameList entry: a surface, short-term or long-term, and the fields
// in use (bit 0 top, bit 1 bottom).
struct frame_part {
  bool long_term;
  std::uint32_t fields;
};

// The entries of a reference: one for a frame whose fields in use are all
// short-term or all long-term; a frame of one short-term and one long-term
// field (a field made long-term while the other stays short-term) cannot be
// told by one entry's long-term bit, so it is listed as two entries of the
// same surface, its short-term field in one and its long-term field in the
// other, each by its own FrameNumList number.
int frame_parts(const gpu_reference_entry& e, frame_part (&parts)[2]) {
  // The entry's first bits mark the fields in use, its second ones those of
  // them that are long-term.
  const std::uint32_t long_term = e.long_term_fields();
  const std::uint32_t short_term = e.short_term_fields() & ~long_term;
  if (short_term && long_term) {
    parts[0] = {false, short_term};
    parts[1] = {true, long_term};
    return 2;
  }
  parts[0] = {long_term != 0, short_term | long_term};
  return 1;
}

void fill_references(std::uint8_t* out, const gpu_stream_state& hw, const gpu_pass_view& pass,
                     std::int32_t surface_index) {
  std::uint32_t used = 0;
  std::uint32_t non_existing = 0;
  int listed[gpu_reference_entry_count];
  int surfaces = 0;
  int j = 0;
  const gpu_reference_entry* refs = pass.references ? pass.references : hw.reference_entries;
  // The frames of frame_num gaps take their places among the references, as
  // in the decoded picture buffer: they have no samples, but they hold
  // places in the lists (descending FrameNumWrap) that the accelerator builds.
  // Each names the current surface, which the flag tells it not to read.
  const int gaps = pass.gap_frames ? (pass.gap_frame_count < gpu_reference_entry_count ? pass.gap_frame_count
                                                                                        : gpu_reference_entry_count)
                                   : 0;
  // Entry j of the lists: the RefFrameList byte, both order counts, the
  // FrameNumList number and the fields in use.
  const auto put_entry = [&](std::uint32_t frame_byte, std::int32_t top_poc, std::int32_t bottom_poc,
                             std::uint32_t frame_num, std::uint32_t fields) {
    hw::put_u8(out, pp::RefFrameList + j, frame_byte);
    hw::put_le32(out, pp::FieldOrderCntList + 8 * j, static_cast<std::uint32_t>(top_poc));
    hw::put_le32(out, pp::FieldOrderCntList + 8 * j + 4, static_cast<std::uint32_t>(bottom_poc));
    hw::put_le16(out, pp::FrameNumList + 2 * j, frame_num);
    used |= fields << (2 * j);
    ++j;
  };
  int g = 0;
  const auto list_gap_frames_before = [&](int position) {
    for (; g < gaps && pass.gap_frames[g].position <= position && j < pp::reference_frames; ++g) {
      const gpu_gap_frame& f = pass.gap_frames[g];
      non_existing |= 1u << j;
      put_entry(static_cast<std::uint32_t>(surface_index) & pp::pic_entry_index_mask, f.top_poc, f.bottom_poc,
                f.frame_num, 3u);
    }
  };
  for (int e = 0; e < gpu_reference_entry_count && j < pp::reference_frames; ++e) {
    list_gap_frames_before(e);
    const gpu_reference_entry& r = refs[e];
    const std::int32_t key = r.picture_key();
    if (key < 0 || !r.marked()) continue;
    const int s = key == pass.picture_key ? surface_index : gpu_find_picture_slot(hw, key);
    if (s < 0 || s >= gpu_picture_slot_count) continue;
    bool repeat = false;
    for (int k = 0; k < surfaces; ++k) repeat |= listed[k] == s;
    if (repeat) continue;
    listed[surfaces++] = s;
    const gpu_picture_record& slot = hw.picture_slots[s];
    frame_part parts[2];
    const int n = frame_parts(r, parts);
    for (int k = 0; k < n && j < pp::reference_frames; ++k) {
      std::uint32_t fields = parts[k].fields;
      if (pass.field_pair && key == pass.picture_key) {
        // The second pass of a pair: the field being submitted is no reference yet.
        const int bottom = pass.first_slice && pass.first_slice->bottom_field_flag ? 1 : 0;
        fields &= ~(1u << bottom);
      }
      if (fields == 0) continue;
      put_entry(static_cast<std::uint32_t>(s) | (parts[k].long_term ? pp::pic_entry_flag : 0), slot.top_poc,
                slot.bottom_poc,
                parts[k].long_term ? static_cast<std::uint32_t>(r.long_term_frame_idx()) : slot.frame_num, fields);
    }
  }
  list_gap_frames_before(gpu_reference_entry_count);
  for (int k = j; k < pp::reference_frames; ++k) hw::put_u8(out, pp::RefFrameList + k, pp::pic_entry_unused);
  hw::put_le32(out, pp::UsedForReferenceFlags, used);
  hw::put_le16(out, pp::NonExistingFrameFlags, non_existing);
}

}  // namespace

void gpu_fill_slice_group_map(std::uint8_t* out, const seq_parameter_set& sps, const pic_parameter_set& pps,
                              std::uint32_t slice_group_change_cycle) {
  std::uint8_t* map = out + pp::SliceGroupMap;
  std::memset(map, 0, pp::slice_group_map_bytes);
  const slice_group_geometry g{sps.pic_width_in_mbs_minus1 + 1, sps.pic_height_in_map_units_minus1 + 1, 1, 0, 0};
  const std::int64_t units = slice_group_map_size(g);
  if (units <= 0 || units > slice_group_map_max_mbs) return;
  std::vector<std::uint8_t> unit_map(static_cast<std::size_t>(units));
  if (!build_slice_group_map(pps, g, slice_group_change_cycle, unit_map.data(), units)) return;
  const std::int64_t stored = units < pp::slice_group_map_units ? units : pp::slice_group_map_units;
  for (std::int64_t i = 0; i < stored; ++i) hw::put_nibble(map, 0, static_cast<std::size_t>(i), unit_map[i]);
}

void gpu_fill_picture_params(std::uint8_t* out, const gpu_stream_state& hw, const gpu_pass_view& pass,
                             std::int32_t surface_index, std::uint32_t status_report) {
  std::memset(out, 0, pp::size);
  const seq_parameter_set& sps = *pass.sps;
  const pic_parameter_set& pps = *pass.pps;
  const slice_header* sh = pass.first_slice;
  const bool bottom = sh && sh->bottom_field_flag;

  hw::put_le16(out, pp::wFrameWidthInMbsMinus1, static_cast<std::uint32_t>(sps.pic_width_in_mbs_minus1));
  hw::put_le16(out, pp::wFrameHeightInMbsMinus1,
               static_cast<std::uint32_t>(((sps.pic_height_in_map_units_minus1 + 1) << (1 - sps.frame_mbs_only_flag)) - 1));
  hw::put_u8(out, pp::CurrPic,
             (static_cast<std::uint32_t>(surface_index) & pp::pic_entry_index_mask) | (bottom ? pp::pic_entry_flag : 0));
  hw::put_u8(out, pp::num_ref_frames, static_cast<std::uint32_t>(sps.max_num_ref_frames));
  hw::put_le16(out, pp::wBitFields, bit_fields(pass));
  hw::put_u8(out, pp::bit_depth_luma_minus8, static_cast<std::uint32_t>(sps.bit_depth_luma_minus8));
  hw::put_u8(out, pp::bit_depth_chroma_minus8, static_cast<std::uint32_t>(sps.bit_depth_chroma_minus8));
  hw::put_le32(out, pp::StatusReportFeedbackNumber, status_report);
  hw::put_le32(out, pp::CurrFieldOrderCnt, static_cast<std::uint32_t>(pass.curr_field_order_cnt[0]));
  hw::put_le32(out, pp::CurrFieldOrderCnt + 4, static_cast<std::uint32_t>(pass.curr_field_order_cnt[1]));
  hw::put_u8(out, pp::pic_init_qs_minus26, static_cast<std::uint32_t>(pps.pic_init_qs_minus26));
  hw::put_u8(out, pp::chroma_qp_index_offset, static_cast<std::uint32_t>(pps.chroma_qp_index_offset));
  hw::put_u8(out, pp::second_chroma_qp_index_offset, static_cast<std::uint32_t>(pps.second_chroma_qp_index_offset));
  hw::put_u8(out, pp::ContinuationFlag, 1);
  hw::put_u8(out, pp::pic_init_qp_minus26, static_cast<std::uint32_t>(pps.pic_init_qp_minus26));
  // The defaults: an accelerator of short slice records parses every slice
  // header itself and takes the default from here.
  hw::put_u8(out, pp::num_ref_idx_l0_active_minus1, static_cast<std::uint32_t>(pps.num_ref_idx_l0_default_active_minus1));
  hw::put_u8(out, pp::num_ref_idx_l1_active_minus1, static_cast<std::uint32_t>(pps.num_ref_idx_l1_default_active_minus1));
  fill_references(out, hw, pass, surface_index);
  hw::put_le16(out, pp::frame_num, pass.frame_num);
  hw::put_u8(out, pp::log2_max_frame_num_minus4, static_cast<std::uint32_t>(sps.log2_max_frame_num_minus4));
  hw::put_u8(out, pp::pic_order_cnt_type, static_cast<std::uint32_t>(sps.pic_order_cnt_type));
  hw::put_u8(out, pp::log2_max_pic_order_cnt_lsb_minus4, static_cast<std::uint32_t>(sps.log2_max_pic_order_cnt_lsb_minus4));
  hw::put_u8(out, pp::delta_pic_order_always_zero_flag, static_cast<std::uint32_t>(sps.delta_pic_order_always_zero_flag));
  hw::put_u8(out, pp::direct_8x8_inference_flag, static_cast<std::uint32_t>(sps.direct_8x8_inference_flag));
  hw::put_u8(out, pp::entropy_coding_mode_flag, static_cast<std::uint32_t>(pps.entropy_coding_mode_flag));
  hw::put_u8(out, pp::pic_order_present_flag, static_cast<std::uint32_t>(pps.bottom_field_pic_order_in_frame_present_flag));
  hw::put_u8(out, pp::num_slice_groups_minus1, static_cast<std::uint32_t>(pps.num_slice_groups_minus1));
  hw::put_u8(out, pp::slice_group_map_type, static_cast<std::uint32_t>(pps.slice_group_map_type));
  hw::put_u8(out, pp::deblocking_filter_control_present_flag,
             static_cast<std::uint32_t>(pps.deblocking_filter_control_present_flag));
  hw::put_u8(out, pp::redundant_pic_cnt_present_flag, static_cast<std::uint32_t>(pps.redundant_pic_cnt_present_flag));
  hw::put_le16(out, pp::slice_group_change_rate_minus1, pps.slice_group_change_rate_minus1);
  if (hw.adapter_vendor_id == hw::vendor_id_amd) {
    const std::uint32_t profile = sps.profile_idc == PROFILE_BASELINE ? pp::reserved_a_baseline
                                  : sps.profile_idc == PROFILE_MAIN   ? pp::reserved_a_main
                                                                      : pp::reserved_a_high;
    hw::put_u8(out, pp::Reserved8BitsA, profile | static_cast<std::uint32_t>(sps.level_idc));
    hw::put_u8(out, pp::Reserved8BitsB,
               pp::reserved_b_marker | static_cast<std::uint32_t>(sps.gaps_in_frame_num_value_allowed_flag));
  }
  if (pps.num_slice_groups_minus1 != 0)
    gpu_fill_slice_group_map(out, sps, pps, sh ? sh->slice_group_change_cycle : 0);
}

}  // namespace vl
