// Slice header record (ITU-T H.264 clause 7.3.3 with ref_pic_list_modification,
// pred_weight_table and dec_ref_pic_marking) and its parser.
//
// The decoder keeps the header being parsed, the previous header, and a copy in
// every slice record. Members in the order below, naturally aligned; the layout
// is pinned.
#pragma once

#include <cstddef>
#include <cstdint>

#include "syntax/nal_unit_header.h"

namespace vl {

struct bit_reader;
struct seq_parameter_set;
struct pic_parameter_set;

inline constexpr int max_ref_idx = 32;              // entries per reference list
inline constexpr int max_ref_list_modifications = 32;
inline constexpr int max_mmco_operations = 67;

enum slice_type_code : std::int32_t { SLICE_P = 0, SLICE_B = 1, SLICE_I = 2, SLICE_SP = 3, SLICE_SI = 4 };
// slice_type is coded 0 to 9; 5 to 9 repeat 0 to 4 for every slice of the picture.
inline constexpr std::int32_t slice_type_kinds = 5;

// How a picture is coded, from field_pic_flag and the SPS's
// mb_adaptive_frame_field_flag: a frame, a field picture (one or two fields),
// or a frame of macroblock pairs (MBAFF).
enum picture_kind : std::int32_t { PICTURE_KIND_FRAME = 0, PICTURE_KIND_FIELD = 1, PICTURE_KIND_MBAFF = 2 };

// memory_management_control_operation (clause 7.4.3.3).
enum mmco_code : std::int32_t {
  MMCO_END = 0,
  MMCO_UNMARK_SHORT_TERM = 1,
  MMCO_UNMARK_LONG_TERM = 2,
  MMCO_SHORT_TO_LONG_TERM = 3,
  MMCO_MAX_LONG_TERM_INDEX = 4,
  MMCO_UNMARK_ALL = 5,
  MMCO_CURRENT_TO_LONG_TERM = 6,
};

// modification_of_pic_nums_idc (clause 7.4.3.1).
enum pic_num_modification : std::int32_t {
  MODIFY_PIC_NUM_SUBTRACT = 0,    // abs_diff_pic_num_minus1 below the prediction
  MODIFY_PIC_NUM_ADD = 1,         // abs_diff_pic_num_minus1 above it
  MODIFY_LONG_TERM_PIC_NUM = 2,   // long_term_pic_num
  MODIFY_END = 3,
};

// disable_deblocking_filter_idc (clause 7.4.3): 3 to 6 are accepted and
// filter like 2 only where the neighbour lies in the same slice.
enum deblocking_filter_idc : std::int32_t {
  DEBLOCKING_FILTER_ON = 0,
  DEBLOCKING_FILTER_OFF = 1,
  DEBLOCKING_FILTER_WITHIN_SLICE = 2,
};
inline constexpr std::int32_t max_deblocking_filter_idc = 6;

struct mmco_operation {
  std::int32_t memory_management_control_operation;  // 0 ends the list
  std::int32_t difference_of_pic_nums_minus1;         // operations 1 and 3
  // long_term_pic_num (2), long_term_frame_idx (3, 6), max_long_term_frame_idx_plus1 (4)
  std::int32_t long_term_value;
};

struct slice_header {
  nal_unit_header nal;  // idr_flag is 1 exactly for nal_unit_type 5 on types 1 and 5
  std::int32_t first_mb_in_slice;
  std::int32_t slice_type;            // 0..4 (slice_type_code)
  std::int32_t pic_parameter_set_id;  // -1 in the decoder's record until the first slice
  std::int32_t colour_plane_id;
  std::uint32_t frame_num;
  std::int32_t field_pic_flag;
  std::int32_t bottom_field_flag;
  std::int32_t idr_pic_id;  // -1 for a non-IDR slice
  std::uint32_t pic_order_cnt_lsb;
  std::int32_t delta_pic_order_cnt_bottom;
  std::int32_t delta_pic_order_cnt[2];
  std::int32_t redundant_pic_cnt;
  std::int32_t direct_spatial_mv_pred_flag;
  std::int32_t num_ref_idx_active_override_flag;
  std::int32_t num_ref_idx_l0_active_minus1;  // 0..15 for frame slices, 0..31 for field slices
  std::int32_t num_ref_idx_l1_active_minus1;
  std::int32_t cabac_init_idc;
  std::int32_t slice_qp_delta;
  std::int32_t sp_for_switch_flag;
  std::int32_t slice_qs_delta;
  std::int32_t disable_deblocking_filter_idc;
  std::int32_t slice_alpha_c0_offset_div2;
  std::int32_t slice_beta_offset_div2;
  std::uint32_t slice_group_change_cycle;
  std::int32_t no_output_of_prior_pics_flag;
  std::int32_t long_term_reference_flag;
  std::int32_t adaptive_ref_pic_marking_mode_flag;
  // Reference list modification per list.
  std::int32_t ref_pic_list_modification_flag[2];
  std::int32_t modification_of_pic_nums_idc[2][max_ref_list_modifications];  // 0..3; 3 ends a list
  // abs_diff_pic_num_minus1 (idc 0, 1) or long_term_pic_num (idc 2).
  std::int32_t modification_value[2][max_ref_list_modifications];
  // Prediction weight table; offsets are stored multiplied by 2^(bit depth - 8).
  std::int32_t luma_log2_weight_denom;
  std::int32_t chroma_log2_weight_denom;
  std::int8_t luma_weight_flag[2][max_ref_idx];
  std::int8_t chroma_weight_flag[2][max_ref_idx];
  std::int16_t luma_weight[2][max_ref_idx];
  std::int16_t luma_offset[2][max_ref_idx];
  std::int16_t chroma_weight[2][max_ref_idx][2];
  std::int16_t chroma_offset[2][max_ref_idx][2];
  mmco_operation mmco[max_mmco_operations];
  // Operation list of the scalable extension; never filled by this decoder.
  mmco_operation base_mmco[max_mmco_operations];
};

static_assert(offsetof(slice_header, first_mb_in_slice) == 64);
static_assert(offsetof(slice_header, frame_num) == 64 + 4 * 4);
static_assert(offsetof(slice_header, adaptive_ref_pic_marking_mode_flag) == 64 + 27 * 4);
static_assert(offsetof(slice_header, ref_pic_list_modification_flag) == 64 + 28 * 4);
static_assert(offsetof(slice_header, modification_value) == 64 + 94 * 4);
static_assert(offsetof(slice_header, luma_log2_weight_denom) == 64 + 158 * 4);
static_assert(offsetof(slice_header, luma_weight_flag) == 64 + 160 * 4);
static_assert(offsetof(slice_header, luma_weight) == 64 + 160 * 4 + 128);
static_assert(offsetof(slice_header, chroma_offset) == 64 + 160 * 4 + 128 + 512);
static_assert(offsetof(slice_header, mmco) == 64 + 160 * 4 + 128 + 768);
static_assert(sizeof(slice_header) == 64 + 160 * 4 + 128 + 768 + 2 * 67 * 12);

// Reads the first pass (first_mb_in_slice, slice_type, pic_parameter_set_id)
// into `sh`, which is cleared first and gets `nal` copied into its head.
// Answers true, or false on a bad value or too little data.
[[nodiscard]] bool parse_slice_header_first_pass(bit_reader& br, const nal_unit_header& nal, slice_header& sh);

// Reads the rest of the header against the parameter sets the first pass
// named (activated by the caller between the passes). Answers true, or false on a bad
// value or too little data; `sh` then holds what was read up to the failure.
[[nodiscard]] bool parse_slice_header_second_pass(bit_reader& br, const seq_parameter_set& sps,
                                                 const pic_parameter_set& pps, slice_header& sh);

// Activation between the passes: makes the sets that `first_pass` names active
// and answers them, or answers 0 when the slice cannot be decoded (missing or
// unusable set). The decoder's picture management supplies it.
struct slice_activation {
  int (*activate)(void* owner, const slice_header& first_pass, const seq_parameter_set** sps,
                  const pic_parameter_set** pps);
  void* owner;
};

// Both passes with activation in between, into a scratch record: `out` is
// written only when the whole header was read (answer true); on failure (false) it
// keeps the previous slice's header, which the picture-boundary decisions
// compare against.
[[nodiscard]] bool parse_slice_header(bit_reader& br, const nal_unit_header& nal, const slice_activation& act,
                                     slice_header& out);

// Reference list modification, prediction weight table and reference picture
// marking syntax of the second pass. Each answers true, or false on a bad value.
[[nodiscard]] bool parse_ref_pic_list_modification(bit_reader& br, slice_header& sh, std::uint32_t max_pic_num);
[[nodiscard]] bool parse_pred_weight_table(bit_reader& br, slice_header& sh, const seq_parameter_set& sps);
[[nodiscard]] bool parse_dec_ref_pic_marking(bit_reader& br, mmco_operation (&ops)[max_mmco_operations]);

// 1 when the header's NAL unit is an IDR unit (idr_flag or nal_unit_type 5).
inline int slice_is_idr(const slice_header& sh) { return sh.nal.idr_flag || sh.nal.nal_unit_type == 5; }

}  // namespace vl
