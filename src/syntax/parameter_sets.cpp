/*
 * Turns SPS and PPS syntax, with the VUI, HRD and scaling lists inside it, into records in slot
 * arrays indexed by set id. parse_sps and parse_pps read the id first, then fill the slot in place
 * with set_id at -1 until the body has parsed, so a failed body leaves a slot that does not pass
 * for a complete set. The PPS parse looks up the chroma format in the SPS slots to count its 8x8
 * lists, so the SPS it names has to be there first. Range errors stop a parse at once, while
 * overruns are mostly found by testing for a negative bit count after a group of reads. Slice
 * group values are compared with the picture size separately, by pps_slice_groups_fit.
 */
#include "syntax/parameter_sets.h"

#include <cstring>

#include "syntax/syntax_read.h"

namespace vl {

// On failure `hrd` stays partly written. Entries above cpb_cnt_minus1 are not touched;
// parse_vui_parameters has zeroed them beforehand.
bool parse_hrd_parameters(bit_reader& br, hrd_parameters& hrd) {
  using namespace detail;
  if (!read_ue_to(br, max_cpb_count - 1, hrd.cpb_cnt_minus1)) return false;
  hrd.bit_rate_scale = read_u(br, 4);
  hrd.cpb_size_scale = read_u(br, 4);
  for (int i = 0; i <= hrd.cpb_cnt_minus1; ++i) {
    // Only ue_invalid itself is excluded, which leaves the range 0 to 2^32-2.
    if (!read_ue_to(br, ue_invalid - 1, hrd.bit_rate_value_minus1[i])) return false;
    if (!read_ue_to(br, ue_invalid - 1, hrd.cpb_size_value_minus1[i])) return false;
    hrd.cbr_flag[i] = read_flag(br);
  }
  hrd.initial_cpb_removal_delay_length_minus1 = read_u(br, 5);
  hrd.cpb_removal_delay_length_minus1 = read_u(br, 5);
  hrd.dpb_output_delay_length_minus1 = read_u(br, 5);
  hrd.time_offset_length = read_u(br, 5);
  // The fixed-length reads above are not tested one by one; a negative count here shows that one
  // of them ran past the end.
  return bitreader_bits_left(br) >= 0;
}

namespace {

inline constexpr int extended_sar = 255;

// Carries over the SEI field lengths only. The absent HRD's count, rates and sizes stay zero from
// the clearing in parse_vui_parameters.
void copy_lengths(hrd_parameters& to, const hrd_parameters& from) {
  to.initial_cpb_removal_delay_length_minus1 = from.initial_cpb_removal_delay_length_minus1;
  to.cpb_removal_delay_length_minus1 = from.cpb_removal_delay_length_minus1;
  to.dpb_output_delay_length_minus1 = from.dpb_output_delay_length_minus1;
  to.time_offset_length = from.time_offset_length;
}

// Used when neither HRD was sent. The first three are stored minus one, so 23 stands for 24 bits,
// while time_offset_length is the length itself.
void default_lengths(hrd_parameters& h) {
  h.initial_cpb_removal_delay_length_minus1 = 23;
  h.cpb_removal_delay_length_minus1 = 23;
  h.dpb_output_delay_length_minus1 = 23;
  h.time_offset_length = 24;
}

// Stores only the fields that are present and relies on the caller having zeroed `v`, so that
// absent ones read as 0. Answers 0 on a value out of range or a truncated unit.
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
    // Two 32-bit words and one flag follow, 65 bits in all.
    if (bitreader_bits_left(br) < 65) return 0;
    v.num_units_in_tick = read_bits_long(br, 32);
    v.time_scale = read_bits_long(br, 32);
    v.fixed_frame_rate_flag = read_flag(br);
  }
  v.nal_hrd_parameters_present_flag = read_flag(br);
  if (v.nal_hrd_parameters_present_flag && !parse_hrd_parameters(br, v.nal_hrd)) return 0;
  v.vcl_hrd_parameters_present_flag = read_flag(br);
  if (v.vcl_hrd_parameters_present_flag && !parse_hrd_parameters(br, v.vcl_hrd)) return 0;
  // One flag serves both HRDs and is in the stream only when at least one of them is. Reading it
  // without that test would shift every later field by a bit.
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
  return bitreader_bits_left(br) >= 0;
}

}  // namespace

// Clears the record, reads it, then gives an absent HRD the lengths of the other one or the
// defaults. On failure the record stays partly filled, and read_sps_body clears it again.
bool parse_vui_parameters(bit_reader& br, vui_parameters& vui) {
  std::memset(&vui, 0, sizeof vui);
  if (!read_vui(br, vui)) return false;
  if (!vui.nal_hrd_parameters_present_flag) {
    if (vui.vcl_hrd_parameters_present_flag)
      copy_lengths(vui.nal_hrd, vui.vcl_hrd);
    else
      default_lengths(vui.nal_hrd);
  }
  // The presence flags are not changed by the filling, so nonzero lengths do not mean that this
  // HRD was sent. With neither present, both blocks take the defaults.
  if (!vui.vcl_hrd_parameters_present_flag) {
    if (vui.nal_hrd_parameters_present_flag)
      copy_lengths(vui.vcl_hrd, vui.nal_hrd);
    else
      default_lengths(vui.vcl_hrd);
  }
  return true;
}

// Each delta moves `next` on from the last value, modulo 256. Once `next` is 0 no more deltas are
// read and the last value fills the rest of the list. Deltas 2, 3 and -13 give 10, then 13, then
// `next` 0, so 13 is repeated to the end.
scaling_list_result parse_scaling_list(bit_reader& br, std::int32_t* list, int size) {
  int last = 8;
  int next = 8;
  int use_default = 0;
  for (int j = 0; j < size; ++j) {
    if (next != 0) {
      std::int32_t delta;
      if (!detail::read_se_to(br, -128, 127, delta)) return SCALING_LIST_REJECTED;
      // `last` stays within 1 to 255 and delta is at least -128, so adding 256 keeps the dividend
      // positive and the remainder within 0 to 255.
      next = (last + delta + 256) % 256;
      // Only a first delta of -8 gets here with 8 - 8 = 0. The list is then filled with 8s, so the
      // caller must go by the result and not by the entries.
      use_default = j == 0 && next == 0;
    }
    list[j] = next == 0 ? last : next;
    last = list[j];
  }
  return use_default ? SCALING_LIST_DEFAULT : SCALING_LIST_READ;
}

// Indices 0 to 5 are the 4x4 lists and the 8x8 lists follow; lists_8x8_count must not exceed 6. A
// list that is not sent keeps its old entries and has flag 0, so entries mean something only
// together with their flag.
bool parse_scaling_matrix(bit_reader& br, std::int32_t (&flags)[scaling_list_count], std::int32_t (&lists_4x4)[6][16],
                         std::int32_t (&lists_8x8)[6][64], int lists_8x8_count) {
  // Clears the flags of the lists beyond the loop's count too; a PPS slot still holds those of its
  // previous set.
  for (std::int32_t& f : flags) f = 0;
  for (int i = 0; i < 6 + lists_8x8_count; ++i) {
    if (!detail::read_flag(br)) continue;
    const scaling_list_result r =
        i < 6 ? parse_scaling_list(br, lists_4x4[i], 16) : parse_scaling_list(br, lists_8x8[i - 6], 64);
    if (r == SCALING_LIST_REJECTED) return false;
    flags[i] = SCALING_LIST_PRESENT | (r == SCALING_LIST_DEFAULT ? SCALING_LIST_USE_DEFAULT : 0);
  }
  return true;
}

namespace {

using namespace detail;

inline constexpr int min_sps_bits = 35;
inline constexpr std::uint32_t max_pic_size_minus1 = 65536;

// For these profiles the stream goes straight on to the frame number and picture order fields. Any
// other profile_idc, known or not, is read as having the chroma and scaling fields.
bool profile_without_chroma_syntax(std::int32_t profile_idc) {
  return profile_idc == PROFILE_BASELINE || profile_idc == PROFILE_MAIN || profile_idc == PROFILE_EXTENDED;
}

bool read_chroma_and_scaling(bit_reader& br, seq_parameter_set& sps) {
  if (!read_ue_to(br, CHROMA_444, sps.chroma_format_idc)) return false;
  if (sps.chroma_format_idc == CHROMA_444) sps.separate_colour_plane_flag = read_flag(br);
  // 0 to 4 here and below, so bit depths of 8 to 12 are accepted.
  if (!read_ue_to(br, 4, sps.bit_depth_luma_minus8)) return false;
  if (!read_ue_to(br, 4, sps.bit_depth_chroma_minus8)) return false;
  sps.qpprime_y_zero_transform_bypass_flag = read_flag(br);
  sps.seq_scaling_matrix_present_flag = read_flag(br);
  // In 4:4:4 Cb and Cr have 8x8 lists of their own, hence 6 instead of 2. A wrong count would
  // misread everything after the matrix.
  if (sps.seq_scaling_matrix_present_flag &&
      !parse_scaling_matrix(br, sps.scaling_list_flags, sps.scaling_lists_4x4, sps.scaling_lists_8x8,
                            sps.chroma_format_idc == CHROMA_444 ? 6 : 2))
    return false;
  return true;
}

// The LSB type adds one length field, the cycle type its offsets and the cycle, and the remaining
// type nothing.
bool read_pic_order_cnt(bit_reader& br, seq_parameter_set& sps) {
  if (!read_ue_to(br, 12, sps.log2_max_frame_num_minus4)) return false;
  if (!read_ue_to(br, POC_FROM_FRAME_NUM, sps.pic_order_cnt_type)) return false;
  if (sps.pic_order_cnt_type == POC_FROM_LSB) return read_ue_to(br, 12, sps.log2_max_pic_order_cnt_lsb_minus4);
  if (sps.pic_order_cnt_type != POC_FROM_CYCLE) return true;
  sps.delta_pic_order_always_zero_flag = read_flag(br);
  if (!read_se_to(br, se_min, se_max, sps.offset_for_non_ref_pic)) return false;
  if (!read_se_to(br, se_min, se_max, sps.offset_for_top_to_bottom_field)) return false;
  if (!read_ue_to(br, max_poc_cycle_length, sps.num_ref_frames_in_pic_order_cnt_cycle)) return false;
  // The sum is 64 bits wide because two large 32-bit offsets could already overflow a 32-bit
  // total.
  std::int64_t expected_delta = 0;
  for (int i = 0; i < sps.num_ref_frames_in_pic_order_cnt_cycle; ++i) {
    std::int32_t offset;
    if (!read_se_to(br, se_min, se_max, offset)) return false;
    // The cycle is split over two arrays, the second indexed from 0 again; code that walks the
    // cycle must split its index in the same way.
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
  // The offsets are read without a range check and held in 64 bits, so the sums and products below
  // cannot wrap around and pass the tests.
  const std::uint64_t left = read_ue(br);
  const std::uint64_t right = read_ue(br);
  const std::uint64_t top = read_ue(br);
  const std::uint64_t bottom = read_ue(br);
  const std::uint64_t unit_x = (sps.chroma_format_idc == CHROMA_420 || sps.chroma_format_idc == CHROMA_422) ? 2 : 1;
  // Offsets count crop units, not samples. For 4:2:0 with frame_mbs_only_flag 0 the unit is (2 -
  // 0) * 2 = 4 rows, so a bottom offset of 2 takes 8 rows off 1088 and leaves 1080.
  const std::uint64_t unit_y = (2 - sps.frame_mbs_only_flag) * (sps.chroma_format_idc == CHROMA_420 ? 2 : 1);
  const std::uint64_t width = 16 * std::uint64_t(sps_pic_width_in_mbs(sps));
  const std::uint64_t height = 16 * std::uint64_t(sps_frame_height_in_mbs(sps));
  // The two directions are tested separately, and a pair that fails stays 0 from the clearing in
  // parse_sps. At width 1920 in 4:2:0, left 0 and right 960 make 1920, which is not below the
  // width, so both are dropped.
  if (left * unit_x < width && right * unit_x < width && (left + right) * unit_x < width) {
    sps.frame_crop_left_offset = static_cast<std::int32_t>(left);
    sps.frame_crop_right_offset = static_cast<std::int32_t>(right);
  }
  if (top * unit_y < height && bottom * unit_y < height && (top + bottom) * unit_y < height) {
    sps.frame_crop_top_offset = static_cast<std::int32_t>(top);
    sps.frame_crop_bottom_offset = static_cast<std::int32_t>(bottom);
  }
}

// frame_mbs_only_flag and both size fields have to be stored before read_crop, which derives the
// crop units and the picture size from them.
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
  // A VUI that cannot be read does not reject the set. It is wiped and flagged absent, which
  // leaves the same all-zero record as an SPS sent without one.
  if (sps.vui_parameters_present_flag && !parse_vui_parameters(br, sps.vui)) {
    sps.vui_parameters_present_flag = 0;
    std::memset(&sps.vui, 0, sizeof sps.vui);
  }
  return true;
}

}  // namespace

// Everything up to the id goes into locals, so a failure there leaves the slots and `latest`
// unchanged. From then on the old set with that id is gone and `latest` points at the slot, even
// if the body fails.
bool parse_sps(bit_reader& br, seq_parameter_set (&slots)[sps_slot_count], seq_parameter_set*& latest) {
  if (bitreader_bits_left(br) < min_sps_bits) return false;
  const std::int32_t profile_idc = read_u(br, 8);
  std::int32_t constraint[4];
  for (std::int32_t& c : constraint) c = read_flag(br);
  read_bits(br, 2);  // constraint_set4_flag and constraint_set5_flag: accepted, not kept
  if (read_bits(br, 2) != 0) return false;  // reserved_zero_2bits
  const std::int32_t level_idc = read_u(br, 8);
  std::int32_t id;
  if (!read_ue_to(br, sps_id_count - 1, id)) return false;

  seq_parameter_set& sps = slots[id];
  latest = &sps;
  std::memset(&sps, 0, sizeof sps);
  sps.profile_idc = profile_idc;
  sps.constraint_set0_flag = constraint[0];
  sps.constraint_set1_flag = constraint[1];
  sps.constraint_set2_flag = constraint[2];
  sps.constraint_set3_flag = constraint[3];
  sps.level_idc = level_idc;
  sps.set_id = -1;
  // Profiles that send no chroma_format_idc are 4:2:0; the zero left by the clearing would mean
  // monochrome.
  sps.chroma_format_idc = 1;
  if (!read_sps_body(br, sps)) return false;
  sps.set_id = id;
  return true;
}

namespace {

using namespace detail;

inline constexpr int min_pps_bits = 15;
inline constexpr int min_pps_tail_bits = 11;
inline constexpr std::uint32_t max_ref_idx_default = 31;

// Bits needed for one group id: 1 for two groups, 2 for three or four, 3 from five up to eight.
int slice_group_id_bits(std::int32_t num_slice_groups_minus1) {
  return num_slice_groups_minus1 >= 4 ? 3 : num_slice_groups_minus1 >= 2 ? 2 : 1;
}

// Called with at least two groups. Run lengths, corners and the change rate are stored as read,
// since the picture size is not at hand; pps_slice_groups_fit tests them later.
bool read_slice_group_map(bit_reader& br, pic_parameter_set& pps, const block_allocator& mem) {
  if (!read_ue_to(br, SLICE_GROUP_EXPLICIT, pps.slice_group_map_type)) return false;
  const int groups = pps.num_slice_groups_minus1 + 1;
  switch (pps.slice_group_map_type) {
    case SLICE_GROUP_INTERLEAVED:
      for (int i = 0; i < groups; ++i) pps.run_length_minus1[i] = read_ue(br);
      break;
    case SLICE_GROUP_FOREGROUND:
      // The last group is the background, all that no rectangle covers, so it has no corners in
      // the stream.
      for (int i = 0; i < groups - 1; ++i) {
        pps.top_left[i] = read_ue(br);
        pps.bottom_right[i] = read_ue(br);
      }
      break;
    case SLICE_GROUP_BOX_OUT:
    case SLICE_GROUP_RASTER_SCAN:
    case SLICE_GROUP_WIPE:
      pps.slice_group_change_direction_flag = read_flag(br);
      pps.slice_group_change_rate_minus1 = read_ue(br);
      break;
    case SLICE_GROUP_EXPLICIT: {
      if (!read_ue_to(br, slice_group_map_capacity - 1, pps.pic_size_in_map_units_minus1)) return false;
      // The buffer is allocated once at full capacity and reused by later sets in this slot,
      // whatever their map size. It lives until pps_free_map.
      if (!pps.slice_group_id) {
        pps.slice_group_id =
            static_cast<std::uint8_t*>(mem.alloc(mem.owner, slice_group_map_capacity, slice_group_map_alignment));
        if (!pps.slice_group_id) return false;
      }
      const int n = slice_group_id_bits(pps.num_slice_groups_minus1);
      const std::int64_t units = std::int64_t{pps.pic_size_in_map_units_minus1} + 1;
      // Tests the whole map before reading any of it: three groups and 8160 units need 8160 * 2 =
      // 16320 bits.
      if (bitreader_bits_left(br) < units * n) return false;
      for (std::int64_t i = 0; i < units; ++i) {
        const std::uint32_t id = read_bits(br, n);
        // The field can hold more than there are groups: with three groups, 2 bits can still carry
        // 3, which names none.
        if (id > static_cast<std::uint32_t>(pps.num_slice_groups_minus1)) return false;
        pps.slice_group_id[i] = static_cast<std::uint8_t>(id);
      }
      break;
    }
    default:
      break;
  }
  return bitreader_bits_left(br) >= 0;
}

// Uses whatever the SPS slot holds at this moment; an SPS with another chroma format stored there
// later does not change lists already read. Null slots count as not 4:4:4. `sps_id` must already
// be range-checked.
int lists_8x8_for(const seq_parameter_set* sps_slots, std::int32_t sps_id) {
  return sps_slots && sps_slots[sps_id].chroma_format_idc == CHROMA_444 ? 6 : 2;
}

bool read_pps_body(bit_reader& br, pic_parameter_set& pps, const seq_parameter_set* sps_slots,
                   const block_allocator& mem) {
  if (!read_ue_to(br, sps_id_count - 1, pps.seq_parameter_set_id)) return false;
  pps.entropy_coding_mode_flag = read_flag(br);
  pps.bottom_field_pic_order_in_frame_present_flag = read_flag(br);
  if (!read_ue_to(br, max_slice_groups - 1, pps.num_slice_groups_minus1)) return false;
  // The slot still holds its previous set, so the type has to be reset here instead of being left
  // alone.
  if (pps.num_slice_groups_minus1 == 0)
    pps.slice_group_map_type = 0;
  else if (!read_slice_group_map(br, pps, mem))
    return false;
  // The shortest tail is five one-bit Exp-Golomb codes, four flags and the 2-bit
  // weighted_bipred_idc, 11 bits together.
  if (bitreader_bits_left(br) < min_pps_tail_bits) return false;
  if (!read_ue_to(br, max_ref_idx_default, pps.num_ref_idx_l0_default_active_minus1)) return false;
  // The list-1 default is range-checked where a slice uses it.
  pps.num_ref_idx_l1_default_active_minus1 = static_cast<std::int32_t>(read_ue(br));
  pps.weighted_pred_flag = read_flag(br);
  pps.weighted_bipred_idc = read_u(br, 2);
  // Wider than the -26 to 25 of 8-bit video, because each further bit of luma depth extends the QP
  // range downwards by 6.
  if (!read_se_to(br, -62, 25, pps.pic_init_qp_minus26)) return false;
  if (!read_se_to(br, -26, 25, pps.pic_init_qs_minus26)) return false;
  if (!read_se_to(br, -12, 12, pps.chroma_qp_index_offset)) return false;
  pps.deblocking_filter_control_present_flag = read_flag(br);
  pps.constrained_intra_pred_flag = read_flag(br);
  pps.redundant_pic_cnt_present_flag = read_flag(br);
  // These fields are optional at the end of the unit. Without them the else branch sets the
  // inferred values, among them a second chroma offset equal to the first.
  if (bitreader_more_rbsp_data(br)) {
    pps.transform_8x8_mode_flag = read_flag(br);
    pps.pic_scaling_matrix_present_flag = read_flag(br);
    // 8x8 lists are sent only when the 8x8 transform is on, so transform_8x8_mode_flag has to be
    // read before the matrix.
    if (pps.pic_scaling_matrix_present_flag &&
        !parse_scaling_matrix(br, pps.scaling_list_flags, pps.scaling_lists_4x4, pps.scaling_lists_8x8,
                              pps.transform_8x8_mode_flag ? lists_8x8_for(sps_slots, pps.seq_parameter_set_id) : 0))
      return false;
    if (!read_se_to(br, -12, 12, pps.second_chroma_qp_index_offset)) return false;
  } else {
    pps.transform_8x8_mode_flag = 0;
    pps.pic_scaling_matrix_present_flag = 0;
    pps.second_chroma_qp_index_offset = pps.chroma_qp_index_offset;
  }
  return bitreader_bits_left(br) >= 0;
}

}  // namespace

// Does not clear the slot as parse_sps does, since that would lose the pointer to the slice group
// map it owns. Once the id is read, a failure still invalidates the previous set with that id.
bool parse_pps(bit_reader& br, pic_parameter_set (&slots)[pps_slot_count], const seq_parameter_set* sps_slots,
              const block_allocator& mem, pic_parameter_set*& latest) {
  if (bitreader_bits_left(br) < min_pps_bits) return false;
  std::int32_t id;
  if (!read_ue_to(br, pps_slot_count - 1, id)) return false;
  pic_parameter_set& pps = slots[id];
  latest = &pps;
  pps.set_id = -1;
  if (!read_pps_body(br, pps, sps_slots, mem)) return false;
  pps.set_id = id;
  return true;
}

// Needs both sets completely parsed. Answers false when the slice group values cannot describe a
// map of this SPS's size; a single group always fits.
bool pps_slice_groups_fit(const pic_parameter_set& pps, const seq_parameter_set& sps) {
  if (pps.num_slice_groups_minus1 == 0) return true;
  const std::int64_t map_units = sps_pic_size_in_map_units(sps);
  const std::int64_t width = sps_pic_width_in_mbs(sps);
  const int groups = pps.num_slice_groups_minus1 + 1;
  switch (pps.slice_group_map_type) {
    case SLICE_GROUP_INTERLEAVED:
      // Lengths are stored minus one, so map_units - 1 is a run over the whole map and the largest
      // one accepted.
      for (int i = 0; i < groups; ++i)
        if (pps.run_length_minus1[i] >= map_units) return false;
      return true;
    case SLICE_GROUP_FOREGROUND:
      for (int i = 0; i < groups - 1; ++i) {
        const std::int64_t tl = pps.top_left[i];
        const std::int64_t br = pps.bottom_right[i];
        // Corners are raster addresses, so their columns need a test of their own. At width 10, 12
        // and 35 are columns 2 and 5 and pass, while 18 and 31 are columns 8 and 1 and fail
        // although 18 is below 31.
        if (tl > br || br >= map_units || tl % width > br % width) return false;
      }
      return true;
    case SLICE_GROUP_BOX_OUT:
    case SLICE_GROUP_RASTER_SCAN:
    case SLICE_GROUP_WIPE:
      // These map types divide the picture between exactly two groups.
      return pps.num_slice_groups_minus1 == 1 && pps.slice_group_change_rate_minus1 < map_units;
    case SLICE_GROUP_EXPLICIT:
      // The map must hold one id for each map unit of the picture, neither fewer nor more.
      return pps.slice_group_id && std::int64_t{pps.pic_size_in_map_units_minus1} + 1 == map_units;
    default:
      return true;
  }
}

// `mem` must be the allocator that parse_pps was given for this slot. With the pointer reset, a
// second call does nothing and the next explicit map allocates a new buffer.
void pps_free_map(pic_parameter_set& pps, const block_allocator& mem) {
  if (pps.slice_group_id) mem.free(mem.owner, pps.slice_group_id);
  pps.slice_group_id = nullptr;
}

}  // namespace vl
