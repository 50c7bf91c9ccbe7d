/*
 * Parses an H.264 slice header in two passes, because field widths and optional syntax depend on
 * parameter sets that the header itself names. parse_slice_header runs the first pass into a
 * scratch record, lets the caller's callback activate the sets, runs the second pass against them
 * and copies the record out on success. The second pass reads strictly in bitstream order and
 * delegates to helpers for picture order, list modification, weights, marking, QP and slice
 * groups. Fields absent from the stream keep the values set by the first pass, so that pass has to
 * come first.
 */
#include "syntax/slice_header.h"

#include <cstring>

#include "syntax/parameter_sets.h"
#include "syntax/syntax_read.h"

namespace vl {

namespace {

using namespace detail;

// Both passes refuse to start with fewer bits than this left in the reader.
inline constexpr int min_header_bits = 6;
inline constexpr std::uint32_t max_idr_pic_id = 65535;
inline constexpr std::uint32_t max_redundant_pic_cnt = 127;
inline constexpr std::int32_t max_slice_qp = 51;

bool is_p_or_sp(std::int32_t t) { return t == SLICE_P || t == SLICE_SP; }
bool is_inter(std::int32_t t) { return t == SLICE_P || t == SLICE_SP || t == SLICE_B; }

// Ceil(Log2(x)) for x >= 1.
int ceil_log2_u64(std::uint64_t x) {
  // Gives 0 for 1, 3 for 5 and 3 for 8. x has to stay at or below 2^63, or the shift count would
  // reach 64.
  int n = 0;
  while ((std::uint64_t{1} << n) < x) ++n;
  return n;
}

// Clause 7.4.3: the final counts index the 32-entry weight tables and the lists.
// A list the slice uses holds at most 16 entries in a frame and 32 in a field;
// an unused count still has to fit the tables.
bool ref_counts_fit(const slice_header& sh) {
  // MBAFF slices have field_pic_flag 0 and so get the frame limit. A P slice in a frame may not
  // have an l0 value of 16, while its unused l1 value, taken from the PPS, may be as high as 31.
  const std::int32_t used_max = sh.field_pic_flag ? 31 : 15;
  const bool l0_used = is_inter(sh.slice_type);
  const bool l1_used = sh.slice_type == SLICE_B;
  const auto fits = [](std::int32_t v, std::int32_t hi) { return v >= 0 && v <= hi; };
  return fits(sh.num_ref_idx_l0_active_minus1, l0_used ? used_max : max_ref_idx - 1) &&
         fits(sh.num_ref_idx_l1_active_minus1, l1_used ? used_max : max_ref_idx - 1);
}

bool read_pic_order(bit_reader& br, const seq_parameter_set& sps, const pic_parameter_set& pps, slice_header& sh) {
  // The second delta describes the bottom field of a frame, so a field slice does not carry it
  // even if the PPS announces it.
  const bool bottom_present = pps.bottom_field_pic_order_in_frame_present_flag && !sh.field_pic_flag;
  if (sps.pic_order_cnt_type == POC_FROM_LSB) {
    sh.pic_order_cnt_lsb = read_bits_long(br, sps.log2_max_pic_order_cnt_lsb_minus4 + 4);
    if (bottom_present && !read_se_to(br, se_min, se_max, sh.delta_pic_order_cnt_bottom)) return false;
  } else if (sps.pic_order_cnt_type == POC_FROM_CYCLE && !sps.delta_pic_order_always_zero_flag) {
    // With the other order count types, or with delta_pic_order_always_zero_flag set, no bits are
    // consumed and the deltas stay 0.
    if (!read_se_to(br, se_min, se_max, sh.delta_pic_order_cnt[0])) return false;
    if (bottom_present && !read_se_to(br, se_min, se_max, sh.delta_pic_order_cnt[1])) return false;
  }
  return true;
}

bool read_qp_and_deblocking(bit_reader& br, const seq_parameter_set& sps, const pic_parameter_set& pps,
                            slice_header& sh) {
  if (pps.entropy_coding_mode_flag && is_inter(sh.slice_type) && !read_ue_to(br, 2, sh.cabac_init_idc)) return false;
  // SliceQPY = 26 + pic_init_qp_minus26 + slice_qp_delta in -QpBdOffsetY..51, summed in 64 bits.
  sh.slice_qp_delta = read_se(br);
  // With pic_init_qp_minus26 = -6 and a delta of 4 the QP is 24. The lower limit falls by 6 per
  // extra luma bit, so 10-bit video accepts down to -12. The sum cannot overflow in 64 bits, which
  // lets se_invalid be tested after it.
  const std::int64_t qp = std::int64_t{26} + pps.pic_init_qp_minus26 + sh.slice_qp_delta;
  if (sh.slice_qp_delta == se_invalid || qp < -6 * std::int64_t{sps.bit_depth_luma_minus8} || qp > max_slice_qp)
    return false;
  if (sh.slice_type == SLICE_SP) sh.sp_for_switch_flag = read_flag(br);
  if (sh.slice_type == SLICE_SP || sh.slice_type == SLICE_SI) {
    sh.slice_qs_delta = read_se(br);
    // QS has a fixed floor of 0, without the bit depth extension that QP gets.
    const std::int64_t qs = std::int64_t{26} + pps.pic_init_qs_minus26 + sh.slice_qs_delta;
    if (sh.slice_qs_delta == se_invalid || qs < 0 || qs > max_slice_qp) return false;
  }
  if (pps.deblocking_filter_control_present_flag) {
    if (!read_ue_to(br, max_deblocking_filter_idc, sh.disable_deblocking_filter_idc)) return false;
    // With the filter off, no offsets follow in the stream and both stay 0.
    if (sh.disable_deblocking_filter_idc != DEBLOCKING_FILTER_OFF) {
      const std::int32_t alpha = read_se(br);
      sh.slice_alpha_c0_offset_div2 = alpha < -6 ? -6 : alpha > 6 ? 6 : alpha;
      if (!read_se_to(br, -6, 6, sh.slice_beta_offset_div2)) return false;
    }
  }
  return true;
}

bool read_slice_group_change_cycle(bit_reader& br, const seq_parameter_set& sps, const pic_parameter_set& pps,
                                   slice_header& sh) {
  // Other map types do not change from slice to slice, so the field is absent and the cycle stays
  // 0.
  if (pps.num_slice_groups_minus1 == 0 || pps.slice_group_map_type < SLICE_GROUP_BOX_OUT ||
      pps.slice_group_map_type > SLICE_GROUP_WIPE)
    return true;
  const std::uint64_t map_units = static_cast<std::uint64_t>(sps_pic_size_in_map_units(sps));
  const std::uint64_t rate = std::uint64_t{pps.slice_group_change_rate_minus1} + 1;
  // The division rounds up so that the highest cycle covers the whole picture. With 99 map units
  // and rate 10 the maximum is 10, coded in ceil(log2(11)) = 4 bits; the codes 11 to 15 fit those
  // bits but are rejected below.
  const std::uint64_t max_cycle = (map_units + rate - 1) / rate;
  const int n = ceil_log2_u64(max_cycle + 1);
  if (n > 32) return false;
  const std::uint32_t cycle = read_bits_long(br, n);
  if (cycle > max_cycle) return false;
  sh.slice_group_change_cycle = cycle;
  return true;
}

}  // namespace

bool parse_slice_header_first_pass(bit_reader& br, const nal_unit_header& nal, slice_header& sh) {
  if (bitreader_bits_left(br) < min_header_bits) return false;
  // Clearing the record gives every optional field its inferred value of 0 and leaves the mmco
  // array ended by zero entries. The second pass does not clear anything itself.
  std::memset(&sh, 0, sizeof sh);
  sh.nal = nal;
  sh.idr_pic_id = -1;
  if (!read_ue_to(br, ue_any, sh.first_mb_in_slice)) return false;
  if (!read_ue_to(br, 2 * slice_type_kinds - 1, sh.slice_type)) return false;
  // Folds the codes 5 to 9 onto 0 to 4, for example 7 to SLICE_I, so later comparisons need one
  // value per type.
  if (sh.slice_type >= slice_type_kinds) sh.slice_type -= slice_type_kinds;
  // This checks the range of the id; whether such a set exists is settled by the activation
  // callback.
  return read_ue_to(br, pps_slot_count - 1, sh.pic_parameter_set_id);
}

bool parse_slice_header_second_pass(bit_reader& br, const seq_parameter_set& sps, const pic_parameter_set& pps,
                                   slice_header& sh) {
  if (bitreader_bits_left(br) < min_header_bits) return false;
  if (sps.separate_colour_plane_flag) sh.colour_plane_id = read_u(br, 2);
  sh.frame_num = read_bits_long(br, sps.log2_max_frame_num_minus4 + 4);
  if (!sps.frame_mbs_only_flag) {
    sh.field_pic_flag = read_flag(br);
    if (sh.field_pic_flag) sh.bottom_field_flag = read_flag(br);
  }
  // In MBAFF frames first_mb_in_slice counts macroblock pairs, hence the doubling in the check
  // below. A frame of 120 x 68 macroblocks has 8160, so pair 4079 is accepted and 4080 is not. A
  // field has half the frame's rows.
  const std::int64_t mbaff = sps.mb_adaptive_frame_field_flag && !sh.field_pic_flag;
  const std::int64_t pic_size_in_mbs =
      std::int64_t{sps_pic_width_in_mbs(sps)} * (sps_frame_height_in_mbs(sps) / (1 + sh.field_pic_flag));
  if (sh.first_mb_in_slice * (1 + mbaff) >= pic_size_in_mbs) return false;
  // Replaces the -1 of the first pass, which remains as the mark of a non-IDR slice.
  if (slice_is_idr(sh) && !read_ue_to(br, max_idr_pic_id, sh.idr_pic_id)) return false;
  if (!read_pic_order(br, sps, pps, sh)) return false;
  if (pps.redundant_pic_cnt_present_flag && !read_ue_to(br, max_redundant_pic_cnt, sh.redundant_pic_cnt)) return false;
  if (sh.slice_type == SLICE_B) sh.direct_spatial_mv_pred_flag = read_flag(br);

  // The PPS defaults go in first and an override replaces them. A P or SP override touches l0
  // alone, so l1 keeps its default.
  sh.num_ref_idx_l0_active_minus1 = pps.num_ref_idx_l0_default_active_minus1;
  sh.num_ref_idx_l1_active_minus1 = pps.num_ref_idx_l1_default_active_minus1;
  if (is_inter(sh.slice_type)) {
    sh.num_ref_idx_active_override_flag = read_flag(br);
    if (sh.num_ref_idx_active_override_flag) {
      if (!read_ue_to(br, max_ref_idx - 1, sh.num_ref_idx_l0_active_minus1)) return false;
      if (sh.slice_type == SLICE_B && !read_ue_to(br, max_ref_idx - 1, sh.num_ref_idx_l1_active_minus1)) return false;
    }
  }
  // Has to follow the override and precede the weight table, whose loops run up to these counts
  // and write arrays of max_ref_idx entries.
  if (!ref_counts_fit(sh)) return false;
  if (is_inter(sh.slice_type)) {
    const std::uint32_t max_frame_num = 1u << (sps.log2_max_frame_num_minus4 + 4);
    // Picture numbers in a field slice span twice the frame_num range, since the two fields of a
    // frame are numbered separately. With 4-bit frame_num the bound is 16 for frames and 32 for
    // fields.
    if (!parse_ref_pic_list_modification(br, sh, sh.field_pic_flag ? 2 * max_frame_num : max_frame_num)) return false;
  }
  // Implicit bi-prediction derives its weights from picture distances, so a B slice has a table in
  // explicit mode alone.
  if ((pps.weighted_pred_flag && is_p_or_sp(sh.slice_type)) ||
      (pps.weighted_bipred_idc == BIPRED_EXPLICIT && sh.slice_type == SLICE_B)) {
    if (!parse_pred_weight_table(br, sh, sps)) return false;
  }
  // Marking syntax exists just for reference pictures. An IDR picture has two flags in place of an
  // operation list, since it discards the earlier references anyway.
  if (sh.nal.nal_ref_idc != 0) {
    if (slice_is_idr(sh)) {
      sh.no_output_of_prior_pics_flag = read_flag(br);
      sh.long_term_reference_flag = read_flag(br);
    } else {
      sh.adaptive_ref_pic_marking_mode_flag = read_flag(br);
      if (sh.adaptive_ref_pic_marking_mode_flag && !parse_dec_ref_pic_marking(br, sh.mmco)) return false;
    }
  }
  if (!read_qp_and_deblocking(br, sps, pps, sh)) return false;
  if (!read_slice_group_change_cycle(br, sps, pps, sh)) return false;
  // A negative count means that some read above ran past the end of the data, so its value cannot
  // be used.
  return bitreader_bits_left(br) >= 0;
}

bool parse_slice_header(bit_reader& br, const nal_unit_header& nal, const slice_activation& act, slice_header& out) {
  slice_header scratch;
  if (!parse_slice_header_first_pass(br, nal, scratch)) return false;
  const seq_parameter_set* sps = nullptr;
  const pic_parameter_set* pps = nullptr;
  // The callback may change which sets are active, and a failure in the second pass does not undo
  // that here; just `out` is protected.
  if (!act.activate(act.owner, scratch, &sps, &pps) || !sps || !pps) return false;
  if (!parse_slice_header_second_pass(br, *sps, *pps, scratch)) return false;
  std::memcpy(&out, &scratch, sizeof out);
  return true;
}

// The three sub-structures of the slice header: ref_pic_list_modification
// (clause 7.3.3.1), pred_weight_table (7.3.3.2), dec_ref_pic_marking (7.3.3.3).

bool parse_ref_pic_list_modification(bit_reader& br, slice_header& sh, std::uint32_t max_pic_num) {
  const int lists = sh.slice_type == SLICE_B ? 2 : 1;
  for (int x = 0; x < lists; ++x) {
    sh.ref_pic_list_modification_flag[x] = read_flag(br);
    if (!sh.ref_pic_list_modification_flag[x]) continue;
    const std::int32_t active = x == 0 ? sh.num_ref_idx_l0_active_minus1 : sh.num_ref_idx_l1_active_minus1;
    for (int j = 0; j < max_ref_list_modifications; ++j) {
      std::int32_t idc;
      if (!read_ue_to(br, MODIFY_END, idc)) return false;
      // The end code is stored too, so a reader of the array can find where the list stops.
      sh.modification_of_pic_nums_idc[x][j] = idc;
      if (idc == MODIFY_END) break;
      if (j > active + 1) return false;
      if (idc == MODIFY_PIC_NUM_SUBTRACT || idc == MODIFY_PIC_NUM_ADD) {
        // idc 0 and 1 carry a difference minus 1, which has to be below max_pic_num; a long-term
        // number has no such bound here.
        if (!read_ue_to(br, max_pic_num - 1, sh.modification_value[x][j])) return false;
      } else if (!read_ue_to(br, ue_any, sh.modification_value[x][j])) {
        return false;
      }
    }
  }
  return bitreader_bits_left(br) >= 0;
}

namespace {

// One weight and offset pair, both in -128..127; the offset is scaled to the
// sample depth.
bool read_weight(bit_reader& br, int depth_minus8, std::int16_t& weight, std::int16_t& offset) {
  std::int32_t w, o;
  if (!read_se_to(br, -128, 127, w) || !read_se_to(br, -128, 127, o)) return false;
  weight = static_cast<std::int16_t>(w);
  // Multiplies because left-shifting a negative value was undefined before C++20. An offset of -3
  // at 10 bits becomes -12.
  offset = static_cast<std::int16_t>(o * (1 << depth_minus8));
  return true;
}

}  // namespace

bool parse_pred_weight_table(bit_reader& br, slice_header& sh, const seq_parameter_set& sps) {
  // ChromaArrayType, not chroma_format_idc: separate colour planes carry no chroma weights.
  const bool chroma = sps_chroma_array_type(sps) != 0;
  if (!read_ue_to(br, 7, sh.luma_log2_weight_denom)) return false;
  sh.chroma_log2_weight_denom = 5;
  if (chroma && !read_ue_to(br, 7, sh.chroma_log2_weight_denom)) return false;
  // 2^denom is a gain of one, so entries without a coded weight leave the prediction unscaled. The
  // largest, 1 << 7 = 128, fits 16 bits.
  const auto luma_default = static_cast<std::int16_t>(1 << sh.luma_log2_weight_denom);
  const auto chroma_default = static_cast<std::int16_t>(chroma ? 1 << sh.chroma_log2_weight_denom : 0);
  const int lists = sh.slice_type == SLICE_B ? 2 : 1;
  for (int x = 0; x < lists; ++x) {
    const int count = 1 + (x == 0 ? sh.num_ref_idx_l0_active_minus1 : sh.num_ref_idx_l1_active_minus1);
    for (int i = 0; i < count; ++i) {
      sh.luma_weight_flag[x][i] = static_cast<std::int8_t>(read_flag(br));
      // Defaults are written before the flag is acted on, so each entry up to count is usable
      // whether or not it is coded.
      sh.luma_weight[x][i] = luma_default;
      sh.luma_offset[x][i] = 0;
      if (sh.luma_weight_flag[x][i] &&
          !read_weight(br, sps.bit_depth_luma_minus8, sh.luma_weight[x][i], sh.luma_offset[x][i]))
        return false;
      // One flag covers both chroma components, but each has its own weight and offset pair.
      sh.chroma_weight_flag[x][i] = static_cast<std::int8_t>(chroma ? read_flag(br) : 0);
      for (int c = 0; c < 2; ++c) {
        sh.chroma_weight[x][i][c] = chroma_default;
        sh.chroma_offset[x][i][c] = 0;
        if (sh.chroma_weight_flag[x][i] &&
            !read_weight(br, sps.bit_depth_chroma_minus8, sh.chroma_weight[x][i][c], sh.chroma_offset[x][i][c]))
          return false;
      }
    }
    // Checking after each list stops a truncated stream before the second list is parsed.
    if (bitreader_bits_left(br) < 0) return false;
  }
  return true;
}

bool parse_dec_ref_pic_marking(bit_reader& br, mmco_operation (&ops)[max_mmco_operations]) {
  for (mmco_operation& op : ops) {
    if (!read_ue_to(br, MMCO_CURRENT_TO_LONG_TERM, op.memory_management_control_operation)) return false;
    const std::int32_t mmco = op.memory_management_control_operation;
    if (mmco == MMCO_END) break;
    // Operation 3 belongs to both groups and reads two values, the picture number difference first
    // and the long-term index second. Operation 5 reads neither.
    const bool pic_num = mmco == MMCO_UNMARK_SHORT_TERM || mmco == MMCO_SHORT_TO_LONG_TERM;
    const bool long_term = mmco == MMCO_UNMARK_LONG_TERM || mmco == MMCO_SHORT_TO_LONG_TERM ||
                           mmco == MMCO_MAX_LONG_TERM_INDEX || mmco == MMCO_CURRENT_TO_LONG_TERM;
    if (pic_num && !read_ue_to(br, ue_any, op.difference_of_pic_nums_minus1)) return false;
    if (long_term && !read_ue_to(br, ue_any, op.long_term_value)) return false;
  }
  return bitreader_bits_left(br) >= 0;
}

}  // namespace vl
