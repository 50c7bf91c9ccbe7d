/*
 * Reads picture parameter sets into their slots, checks their slice group parameters against a
 * sequence set, and frees the slice group map. Parsing checks what the set can show by itself;
 * limits that depend on the picture size wait for the fit check, when the sequence set in use is
 * known. The slot's `set_id` ties the steps together: it is -1 while the body is read and gets the
 * id only after the whole body was accepted. The map buffer outlives single sets and stays with
 * its slot.
 */
#include "syntax/pic_parameter_set.h"

#include "syntax/seq_parameter_set.h"
#include "syntax/syntax_read.h"

namespace vl {

namespace {

using namespace detail;

inline constexpr int min_pps_bits = 15;
// Shortest form of the fields from the list-0 default to redundant_pic_cnt_present_flag: five
// Exp-Golomb codes of 1 bit, four flags and one 2-bit field.
inline constexpr int min_pps_tail_bits = 11;
inline constexpr std::uint32_t max_ref_idx_default = 31;

// Ceil(Log2(number of groups)) for two to eight groups: three groups (minus1 = 2) take 2 bits,
// five take 3.
int slice_group_id_bits(std::int32_t num_slice_groups_minus1) {
  return num_slice_groups_minus1 >= 4 ? 3 : num_slice_groups_minus1 >= 2 ? 2 : 1;
}

bool read_slice_group_map(bit_reader& br, pic_parameter_set& pps, const block_allocator& mem) {
  if (!read_ue_to(br, 6, pps.slice_group_map_type)) return false;
  const int groups = pps.num_slice_groups_minus1 + 1;
  switch (pps.slice_group_map_type) {
    case 0:
      for (int i = 0; i < groups; ++i) pps.run_length_minus1[i] = read_ue(br);
      break;
    case 2:
      // The last group has no rectangle; it takes the map units left over, so three groups carry
      // two pairs.
      for (int i = 0; i < groups - 1; ++i) {
        pps.top_left[i] = read_ue(br);
        pps.bottom_right[i] = read_ue(br);
      }
      break;
    case 3:
    case 4:
    case 5:
      pps.slice_group_change_direction_flag = read_flag(br);
      pps.slice_group_change_rate_minus1 = read_ue(br);
      break;
    case 6: {
      // This bound keeps every write of the loop below inside the buffer, which is allocated at
      // full capacity so that a later, larger map fits too.
      if (!read_ue_to(br, slice_group_map_capacity - 1, pps.pic_size_in_map_units_minus1)) return false;
      if (!pps.slice_group_id) {
        pps.slice_group_id =
            static_cast<std::uint8_t*>(mem.alloc(mem.owner, slice_group_map_capacity, slice_group_map_alignment));
        if (!pps.slice_group_id) return false;
      }
      const int n = slice_group_id_bits(pps.num_slice_groups_minus1);
      const std::int64_t units = std::int64_t{pps.pic_size_in_map_units_minus1} + 1;
      // Checked before the loop, so a map cut short is rejected before it overwrites the older
      // one.
      if (bitreader_bits_left(br) < units * n) return false;
      for (std::int64_t i = 0; i < units; ++i) {
        const std::uint32_t id = read_bits(br, n);
        // The field width can hold more than the group count: with three groups, 2 bits can also
        // give 3.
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

// The chroma format is taken at parse time, so a 4:4:4 sequence set must be in its slot before a
// picture set naming it is read; otherwise the list count would be wrong and the later fields
// misread.
int lists_8x8_for(const seq_parameter_set* sps_slots, std::int32_t sps_id) {
  return sps_slots && sps_slots[sps_id].chroma_format_idc == 3 ? 6 : 2;
}

bool read_pps_body(bit_reader& br, pic_parameter_set& pps, const seq_parameter_set* sps_slots,
                   const block_allocator& mem) {
  if (!read_ue_to(br, sps_id_count - 1, pps.seq_parameter_set_id)) return false;
  pps.entropy_coding_mode_flag = read_flag(br);
  pps.bottom_field_pic_order_in_frame_present_flag = read_flag(br);
  if (!read_ue_to(br, max_slice_groups - 1, pps.num_slice_groups_minus1)) return false;
  if (pps.num_slice_groups_minus1 == 0)
    pps.slice_group_map_type = 0;
  else if (!read_slice_group_map(br, pps, mem))
    return false;
  if (bitreader_bits_left(br) < min_pps_tail_bits) return false;
  if (!read_ue_to(br, max_ref_idx_default, pps.num_ref_idx_l0_default_active_minus1)) return false;
  // The list-1 default is range-checked where a slice uses it.
  pps.num_ref_idx_l1_default_active_minus1 = static_cast<std::int32_t>(read_ue(br));
  pps.weighted_pred_flag = read_flag(br);
  pps.weighted_bipred_idc = read_u(br, 2);
  // The lower limit is -(26 + 6 * 6), that of 14-bit luma; the sequence set's actual bit depth is
  // not consulted.
  if (!read_se_to(br, -62, 25, pps.pic_init_qp_minus26)) return false;
  if (!read_se_to(br, -26, 25, pps.pic_init_qs_minus26)) return false;
  if (!read_se_to(br, -12, 12, pps.chroma_qp_index_offset)) return false;
  pps.deblocking_filter_control_present_flag = read_flag(br);
  pps.constrained_intra_pred_flag = read_flag(br);
  pps.redundant_pic_cnt_present_flag = read_flag(br);
  if (bitreader_more_rbsp_data(br)) {
    pps.transform_8x8_mode_flag = read_flag(br);
    pps.pic_scaling_matrix_present_flag = read_flag(br);
    if (pps.pic_scaling_matrix_present_flag &&
        !parse_scaling_matrix(br, pps.scaling_list_flags, pps.scaling_lists_4x4, pps.scaling_lists_8x8,
                              pps.transform_8x8_mode_flag ? lists_8x8_for(sps_slots, pps.seq_parameter_set_id) : 0))
      return false;
    if (!read_se_to(br, -12, 12, pps.second_chroma_qp_index_offset)) return false;
  } else {
    // The slot still holds the previous set's values, so the absent fields must be set explicitly.
    pps.transform_8x8_mode_flag = 0;
    pps.pic_scaling_matrix_present_flag = 0;
    pps.second_chroma_qp_index_offset = pps.chroma_qp_index_offset;
  }
  return bitreader_bits_left(br) >= 0;
}

}  // namespace

int parse_pps(bit_reader& br, pic_parameter_set (&slots)[pps_slot_count], const seq_parameter_set* sps_slots,
              const block_allocator& mem, pic_parameter_set*& latest) {
  if (bitreader_bits_left(br) < min_pps_bits) return 0;
  std::int32_t id;
  if (!read_ue_to(br, pps_slot_count - 1, id)) return 0;
  pic_parameter_set& pps = slots[id];
  // `latest` moves before the body is read, so after a rejected body it points at a slot whose
  // `set_id` is -1.
  latest = &pps;
  pps.set_id = -1;
  if (!read_pps_body(br, pps, sps_slots, mem)) return 0;
  pps.set_id = id;
  return 1;
}

int pps_slice_groups_fit(const pic_parameter_set& pps, const seq_parameter_set& sps) {
  if (pps.num_slice_groups_minus1 == 0) return 1;
  const std::int64_t map_units = sps_pic_size_in_map_units(sps);
  const std::int64_t width = sps_pic_width_in_mbs(sps);
  const int groups = pps.num_slice_groups_minus1 + 1;
  switch (pps.slice_group_map_type) {
    case 0:
      for (int i = 0; i < groups; ++i)
        if (pps.run_length_minus1[i] >= map_units) return 0;
      return 1;
    case 2:
      for (int i = 0; i < groups - 1; ++i) {
        const std::int64_t tl = pps.top_left[i];
        const std::int64_t br = pps.bottom_right[i];
        // Positions are raster addresses, so the columns need their own test: at width 10, corners
        // 12 and 31 are in order, yet column 2 lies right of column 1.
        if (tl > br || br >= map_units || tl % width > br % width) return 0;
      }
      return 1;
    case 3:
    case 4:
    case 5:
      // These map types are defined for exactly two slice groups.
      return pps.num_slice_groups_minus1 == 1 && pps.slice_group_change_rate_minus1 < map_units;
    case 6:
      return pps.slice_group_id && std::int64_t{pps.pic_size_in_map_units_minus1} + 1 == map_units;
    default:
      return 1;
  }
}

void pps_free_map(pic_parameter_set& pps, const block_allocator& mem) {
  if (pps.slice_group_id) mem.free(mem.owner, pps.slice_group_id);
  // Clearing the pointer makes a second call harmless and lets the next type-6 set allocate again.
  pps.slice_group_id = nullptr;
}

}  // namespace vl
