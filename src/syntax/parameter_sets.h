// The parameter sets: sequence parameter set (ITU-T H.264 clause 7.3.2.1.1)
// with its VUI (E.1.1) and HRD parameters (E.1.2), picture parameter set
// (7.3.2.2), the scaling lists both carry (7.3.2.1.1.1), and their parsers.
//
// Host-visible: the records are handed out by address and read in the layouts
// below, pinned by static_asserts. A slot whose `set_id` is -1 holds no valid
// set.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/block_allocator.h"
#include "syntax/nal_unit_header.h"

namespace vl {

// Hypothetical reference decoder parameters of the VUI (ITU-T H.264 clause E.1.2).
//
// Host-visible as part of `seq_parameter_set`; 32-bit words in this order.
struct bit_reader;

inline constexpr int max_cpb_count = 32;

struct hrd_parameters {
  std::int32_t cpb_cnt_minus1;  // 0..31
  std::int32_t bit_rate_scale;
  std::int32_t cpb_size_scale;
  std::uint32_t bit_rate_value_minus1[max_cpb_count];  // 0..2^32-2
  std::uint32_t cpb_size_value_minus1[max_cpb_count];
  std::int32_t cbr_flag[max_cpb_count];
  // Field lengths for the buffering period and picture timing SEI. When an HRD
  // is absent they are taken from the other HRD, or are 23, 23, 23 and 24.
  std::int32_t initial_cpb_removal_delay_length_minus1;
  std::int32_t cpb_removal_delay_length_minus1;
  std::int32_t dpb_output_delay_length_minus1;
  std::int32_t time_offset_length;
};

static_assert(sizeof(hrd_parameters) == 103 * 4);
static_assert(offsetof(hrd_parameters, cbr_flag) == 67 * 4);
static_assert(offsetof(hrd_parameters, time_offset_length) == 102 * 4);

// Reads hrd_parameters() into `hrd`. Answers true, or false when cpb_cnt_minus1 is
// above 31 or a value cannot be read.
[[nodiscard]] bool parse_hrd_parameters(bit_reader& br, hrd_parameters& hrd);

// Video usability information of the sequence parameter set (ITU-T H.264
// clause E.1.1).
//
// Host-visible as part of `seq_parameter_set`; 32-bit words in this order. The
// record is cleared before it is read, so absent members are 0.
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
// lengths of an absent HRD. Answers true, or false on a rejected value or too few bits.
[[nodiscard]] bool parse_vui_parameters(bit_reader& br, vui_parameters& vui);

// Scaling lists of the parameter sets (ITU-T H.264 clause 7.3.2.1.1.1).
//
// Both parameter sets keep, per list, a flag word and the list values in coded
// (zig-zag) order. The fall-back rules A and B of Table 7-2 are applied where the
// dequantisation tables are built, not here.
struct bit_reader;

inline constexpr int scaling_list_count = 12;  // six 4x4 lists, then six 8x8 lists

// Bits of a scaling list flag word.
inline constexpr std::int32_t SCALING_LIST_PRESENT = 0x1;      // list transmitted
inline constexpr std::int32_t SCALING_LIST_USE_DEFAULT = 0x2;  // useDefaultScalingMatrixFlag

// What reading one scaling_list() gave.
enum scaling_list_result : int {
  SCALING_LIST_REJECTED = 0,  // a delta_scale lies outside -128..127
  SCALING_LIST_READ = 1,      // read, useDefaultScalingMatrixFlag 0
  SCALING_LIST_DEFAULT = 2,   // read, useDefaultScalingMatrixFlag 1
};

// Reads one scaling_list() of `size` (16 or 64) entries into `list`.
[[nodiscard]] scaling_list_result parse_scaling_list(bit_reader& br, std::int32_t* list, int size);

// Reads the present flags and lists of a parameter set's scaling matrix: the six
// 4x4 lists, then `lists_8x8` (0, 2 or 6) 8x8 lists. Answers true, or false on a
// rejected delta_scale.
[[nodiscard]] bool parse_scaling_matrix(bit_reader& br, std::int32_t (&flags)[scaling_list_count],
                                       std::int32_t (&lists_4x4)[6][16],
                                       std::int32_t (&lists_8x8)[6][64], int lists_8x8_count);

// Sequence parameter set record (ITU-T H.264 clause 7.3.2.1.1) and its parser.
//
// Host-visible part: every member from `header` to `vui` is a 32-bit word (or a
// record of them) in the order below; the host reads it through
// `seq_parameter_set_host_bytes` bytes at the slot's address. Members after
// `vui` belong to the decoder alone: the offsets for pic order cycles beyond the
// eighth and the precomputed ExpectedDeltaPerPicOrderCntCycle.
//
// A slot whose `set_id` is -1 holds no valid set.
struct bit_reader;

// profile_idc values the decoder tells apart (Annex A).
enum profile_code : std::int32_t {
  PROFILE_BASELINE = 66,
  PROFILE_MAIN = 77,
  PROFILE_EXTENDED = 88,
  PROFILE_HIGH = 100,
  PROFILE_HIGH_10 = 110,
  PROFILE_HIGH_422 = 122,
};

// chroma_format_idc (Table 6-1): monochrome, 4:2:0, 4:2:2, 4:4:4.
enum chroma_format_code : std::int32_t { CHROMA_400 = 0, CHROMA_420 = 1, CHROMA_422 = 2, CHROMA_444 = 3 };

// pic_order_cnt_type (clause 8.2.1): the order count from pic_order_cnt_lsb,
// from the cycle of expected deltas, or from frame_num alone.
enum poc_type_code : std::int32_t { POC_FROM_LSB = 0, POC_FROM_CYCLE = 1, POC_FROM_FRAME_NUM = 2 };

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

// 4:2:0 and 4:2:2 (a chroma_format_code or ChromaArrayType): the chroma planes
// are subsampled and coded as chroma (DC blocks, intra_chroma_pred_mode, the
// chroma interpolation); 4:0:0 has no chroma and 4:4:4 codes it like luma.
constexpr bool chroma_subsampled(int chroma_format) {
  return chroma_format == CHROMA_420 || chroma_format == CHROMA_422;
}

// Reads a sequence parameter set RBSP (the reader just behind the NAL unit
// header) into slot seq_parameter_set_id of `slots` and points `latest` at it.
// Answers true when a set was stored. Answers false without touching a slot when fewer
// than 35 bits are left, a reserved bit is set or the id is above 31; a value
// rejected later leaves the (cleared) slot with set_id -1.
[[nodiscard]] bool parse_sps(bit_reader& br, seq_parameter_set (&slots)[sps_slot_count],
                            seq_parameter_set*& latest);

// Picture parameter set record (ITU-T H.264 clause 7.3.2.2) and its parser.
//
// Host-visible: the members in the order below, 32-bit words except the
// pointer to the slice group id map, which is pointer-sized and naturally
// aligned. A slot whose `set_id` is -1 holds no valid set. A slot is not cleared
// before a new set is read into it: members the new set does not carry keep the
// values of the set before.
struct bit_reader;
struct seq_parameter_set;

// slice_group_map_type (clause 7.4.2.2).
enum slice_group_map_code : std::int32_t {
  SLICE_GROUP_INTERLEAVED = 0,
  SLICE_GROUP_DISPERSED = 1,
  SLICE_GROUP_FOREGROUND = 2,
  SLICE_GROUP_BOX_OUT = 3,
  SLICE_GROUP_RASTER_SCAN = 4,
  SLICE_GROUP_WIPE = 5,
  SLICE_GROUP_EXPLICIT = 6,
};

// weighted_bipred_idc (clause 7.4.2.2): default, explicit or implicit
// weighting of bi-predicted blocks.
enum bipred_weighting : std::int32_t { BIPRED_DEFAULT = 0, BIPRED_EXPLICIT = 1, BIPRED_IMPLICIT = 2 };

inline constexpr int pps_slot_count = 256;
inline constexpr int max_slice_groups = 8;
// Map units the type-6 slice group id map holds (one byte each): those of the
// largest picture the reconstruction gate admits, 256 x 256 macroblocks.
inline constexpr int slice_group_map_capacity = 256 * 256;
inline constexpr std::size_t slice_group_map_alignment = 16;

struct pic_parameter_set {
  nal_unit_header header;  // written by the dispatch after a successful parse
  std::int32_t set_id;     // pic_parameter_set_id after success; -1 while parsing or after a failure
  std::int32_t seq_parameter_set_id;
  std::int32_t entropy_coding_mode_flag;
  std::int32_t bottom_field_pic_order_in_frame_present_flag;
  std::int32_t num_slice_groups_minus1;
  std::int32_t slice_group_map_type;  // 0 with one slice group
  std::uint32_t run_length_minus1[max_slice_groups];  // map type 0
  std::uint32_t top_left[max_slice_groups];           // map type 2
  std::uint32_t bottom_right[max_slice_groups];
  std::int32_t slice_group_change_direction_flag;     // map types 3 to 5
  std::uint32_t slice_group_change_rate_minus1;
  std::int32_t pic_size_in_map_units_minus1;  // map type 6
  // slice_group_id per map unit (map type 6); `slice_group_map_capacity` bytes,
  // alignment 16, owned by the slot: allocated by the first type-6 set, reused
  // by later sets, freed with the slot's owner.
  std::uint8_t* slice_group_id;
  std::int32_t num_ref_idx_l0_default_active_minus1;
  std::int32_t num_ref_idx_l1_default_active_minus1;
  std::int32_t weighted_pred_flag;
  std::int32_t weighted_bipred_idc;
  std::int32_t pic_init_qp_minus26;
  std::int32_t pic_init_qs_minus26;
  std::int32_t chroma_qp_index_offset;
  std::int32_t second_chroma_qp_index_offset;  // chroma_qp_index_offset when absent
  std::int32_t deblocking_filter_control_present_flag;
  std::int32_t constrained_intra_pred_flag;
  std::int32_t redundant_pic_cnt_present_flag;
  std::int32_t transform_8x8_mode_flag;
  std::int32_t pic_scaling_matrix_present_flag;
  std::int32_t scaling_list_flags[scaling_list_count];  // SCALING_LIST_* bits
  std::int32_t scaling_lists_4x4[6][16];
  std::int32_t scaling_lists_8x8[6][64];
};

inline constexpr std::size_t pps_map_pointer_offset = (49 * 4 + alignof(void*) - 1) / alignof(void*) * alignof(void*);
static_assert(offsetof(pic_parameter_set, set_id) == 16 * 4);
static_assert(offsetof(pic_parameter_set, run_length_minus1) == 22 * 4);
static_assert(offsetof(pic_parameter_set, slice_group_change_direction_flag) == 46 * 4);
static_assert(offsetof(pic_parameter_set, pic_size_in_map_units_minus1) == 48 * 4);
static_assert(offsetof(pic_parameter_set, slice_group_id) == pps_map_pointer_offset);
static_assert(offsetof(pic_parameter_set, num_ref_idx_l0_default_active_minus1) ==
              pps_map_pointer_offset + sizeof(void*));
static_assert(offsetof(pic_parameter_set, scaling_list_flags) == pps_map_pointer_offset + sizeof(void*) + 13 * 4);
static_assert(sizeof(pic_parameter_set) ==
              (pps_map_pointer_offset + sizeof(void*) + (13 + 12 + 96 + 384) * 4 + alignof(void*) - 1) /
                  alignof(void*) * alignof(void*));

// Reads a picture parameter set RBSP (the reader just behind the NAL unit
// header) into slot pic_parameter_set_id of `slots` and points `latest` at it.
// `sps_slots` supplies chroma_format_idc of the named sequence parameter set
// for the number of 8x8 scaling lists. Answers true when a set was stored. Answers
// false without touching a slot when fewer than 15 bits are left or the id is above
// 255; a value rejected later leaves the slot with set_id -1.
[[nodiscard]] bool parse_pps(bit_reader& br, pic_parameter_set (&slots)[pps_slot_count],
                            const seq_parameter_set* sps_slots, const block_allocator& mem,
                            pic_parameter_set*& latest);

// Activation check of the slice group parameters against the sequence
// (clause 7.4.2.2): run lengths, rectangle corners and change rate lie within
// PicSizeInMapUnits, top_left lies above and left of bottom_right, and a type-6
// map covers exactly PicSizeInMapUnits units. Answers true when the set can be used
// with `sps`, else false. Called when a slice activates the set.
[[nodiscard]] bool pps_slice_groups_fit(const pic_parameter_set& pps, const seq_parameter_set& sps);

// Frees the slot's slice group id map, if any, and clears the pointer.
void pps_free_map(pic_parameter_set& pps, const block_allocator& mem);

}  // namespace vl
