// Picture parameter set record (ITU-T H.264 clause 7.3.2.2) and its parser.
//
// Host-visible: the members in the order below, 32-bit words except the
// pointer to the slice group id map, which is pointer-sized and naturally
// aligned. A slot whose `set_id` is -1 holds no valid set. A slot is not cleared
// before a new set is read into it: members the new set does not carry keep the
// values of the set before.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/block_allocator.h"
#include "syntax/nal_unit_header.h"
#include "syntax/scaling_list.h"

namespace vl {

struct bit_reader;
struct seq_parameter_set;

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
static_assert(offsetof(pic_parameter_set, num_ref_idx_l0_default_active_minus1) == pps_map_pointer_offset + sizeof(void*));
static_assert(offsetof(pic_parameter_set, scaling_list_flags) == pps_map_pointer_offset + sizeof(void*) + 13 * 4);
static_assert(sizeof(pic_parameter_set) ==
              (pps_map_pointer_offset + sizeof(void*) + (13 + 12 + 96 + 384) * 4 + alignof(void*) - 1) /
                  alignof(void*) * alignof(void*));

// Reads a picture parameter set RBSP (the reader just behind the NAL unit
// header) into slot pic_parameter_set_id of `slots` and points `latest` at it.
// `sps_slots` supplies chroma_format_idc of the named sequence parameter set
// for the number of 8x8 scaling lists. Answers 1 when a set was stored. Answers
// 0 without touching a slot when fewer than 15 bits are left or the id is above
// 255; a value rejected later leaves the slot with set_id -1.
[[nodiscard]] int parse_pps(bit_reader& br, pic_parameter_set (&slots)[pps_slot_count],
                            const seq_parameter_set* sps_slots, const block_allocator& mem,
                            pic_parameter_set*& latest);

// Activation check of the slice group parameters against the sequence
// (clause 7.4.2.2): run lengths, rectangle corners and change rate lie within
// PicSizeInMapUnits, top_left lies above and left of bottom_right, and a type-6
// map covers exactly PicSizeInMapUnits units. Answers 1 when the set can be used
// with `sps`, else 0. Called when a slice activates the set.
[[nodiscard]] int pps_slice_groups_fit(const pic_parameter_set& pps, const seq_parameter_set& sps);

// Frees the slot's slice group id map, if any, and clears the pointer.
void pps_free_map(pic_parameter_set& pps, const block_allocator& mem);

}  // namespace vl
