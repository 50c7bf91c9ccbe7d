/*
 * Gathers what one pass's record says into field structs, then serialises them as a sequence set
 * and a picture set under which the pass's slice headers can be parsed. The slice group map and
 * the scaling lists vary in length, so callbacks stored in the picture fields write them when
 * write_pps runs. The height in map units is worked out for the sequence set and used again for
 * the picture set's map. A contradiction in the record is added to the findings and does not stop
 * the rebuild, so both sets are written either way.
 */
#include "support/softgpu/parameter_set_rebuild.h"

#include "support/header_writer.h"

namespace vl::test::softgpu {
namespace {

// scaling_list() of explicit entries: each delta_scale reaches the entry from
// the last one modulo 256, so no entry of 1 to 255 reads as the default.
void write_explicit_list(rbsp_writer& w, const std::uint8_t* v, int n) {
  // A reader of scaling_list() also starts from 8, so a first entry of 16 goes out as a delta of
  // 8.
  int last = 8;
  for (int j = 0; j < n; ++j) {
    int delta = (v[j] - last) & 255;
    // Brings the step into -128 to 127, the range delta_scale may have: from 8 to 200 the masked
    // difference is 192, written as -64, and the reader gets back to 200 modulo 256.
    if (delta > 127) delta -= 256;
    w.se(delta);
    last = v[j];
  }
}

// Width of one slice group id in an explicit map: 2 groups need 1 bit, 3 or 4 need 2, 5 to 8 need
// 3.
int ceil_log2(int v) {
  int n = 0;
  while ((1 << n) < v) ++n;
  return n;
}

}  // namespace

rebuilt_sets rebuild_parameter_sets(const pic_params& pp, const qmatrix& lists, const rebuild_facts& facts) {
  rebuilt_sets out;
  const bool frame_mbs_only = pp.bit(PP_FRAME_MBS_ONLY);
  const bool field = pp.bit(PP_FIELD_PIC);

  sps_fields s;
  // Profile 100 is one of those whose syntax carries the chroma format and bit depth fields set
  // below.
  s.profile_idc = 100;
  s.level_idc = facts.vendor_form ? (pp.reserved8a & 0x3F) : 51;
  s.id = 0;
  s.chroma_format_idc = static_cast<std::uint64_t>(pp.chroma_format_idc());
  s.separate_colour_plane_flag = pp.bit(PP_RESIDUAL_COLOUR_TRANSFORM) ? 1 : 0;
  if (s.separate_colour_plane_flag && s.chroma_format_idc != 3)
    out.findings.push_back("residual_colour_transform_flag set for chroma_format_idc " +
                           std::to_string(s.chroma_format_idc));
  s.bit_depth_luma_minus8 = pp.bit_depth_luma_minus8;
  s.bit_depth_chroma_minus8 = pp.bit_depth_chroma_minus8;
  s.log2_max_frame_num_minus4 = pp.log2_max_frame_num_minus4;
  s.pic_order_cnt_type = pp.pic_order_cnt_type;
  s.log2_max_pic_order_cnt_lsb_minus4 = pp.log2_max_pic_order_cnt_lsb_minus4;
  s.delta_pic_order_always_zero_flag = pp.delta_pic_order_always_zero_flag;
  s.max_num_ref_frames = pp.num_ref_frames;
  s.gaps = facts.vendor_form ? (pp.reserved8b & 1) : 1;
  s.width_mbs_minus1 = pp.width_mbs_minus1;
  const std::uint32_t frame_height_mbs = pp.height_mbs_minus1 + 1u;
  if (!frame_mbs_only && frame_height_mbs % 2)
    out.findings.push_back("odd frame height " + std::to_string(frame_height_mbs) + " with field macroblocks");
  // Without frame_mbs_only a map unit row covers two macroblock rows, so 68 rows give 34. An odd
  // height, already a finding, rounds up.
  const std::uint32_t map_rows = frame_mbs_only ? frame_height_mbs : (frame_height_mbs + 1) / 2;
  s.height_map_units_minus1 = map_rows - 1;
  s.frame_mbs_only_flag = frame_mbs_only ? 1 : 0;
  // A field pass takes the flag from the facts and a frame pass from the record; it must be 0 when
  // frame_mbs_only is set, as the syntax then has no such field.
  s.mb_adaptive_frame_field_flag = frame_mbs_only ? 0 : field ? (facts.mbaff ? 1 : 0) : (pp.bit(PP_MBAFF) ? 1 : 0);
  s.direct_8x8_inference_flag = pp.direct_8x8_inference_flag;
  if ((pp.direct_8x8_inference_flag != 0) != pp.bit(PP_MIN_LUMA_BIPRED_8X8))
    out.findings.push_back("direct_8x8_inference_flag and MinLumaBipredSize8x8Flag differ");
  out.sps = write_sps(s);

  const bool transform_8x8 = pp.bit(PP_TRANSFORM_8X8);
  for (const auto& l : lists.list_4x4)
    for (std::uint8_t v : l)
      if (v == 0) out.findings.push_back("scaling list entry 0");
  // A zero here matters only with the 8x8 transform on, since the 8x8 lists are not written
  // otherwise.
  for (const auto& l : lists.list_8x8)
    for (std::uint8_t v : l)
      if (v == 0 && transform_8x8) out.findings.push_back("scaling list entry 0");

  pps_fields p;
  p.id = facts.pps_id;
  p.sps_id = 0;
  p.entropy_coding_mode_flag = pp.entropy_coding_mode_flag;
  p.bottom_field_pic_order_in_frame_present_flag = pp.pic_order_present_flag;
  p.num_slice_groups_minus1 = pp.num_slice_groups_minus1;
  out.map_units = (pp.width_mbs_minus1 + 1u) * map_rows;
  if (pp.num_slice_groups_minus1 > 0) {
    out.map_type = rebuilt_map_type(pp.slice_group_map_type);
    if (pp.slice_group_map_type > 6) out.findings.push_back("slice_group_map_type above 6");
    if (out.map_type == 6 && out.map_units > static_cast<std::uint32_t>(slice_group_map_units))
      out.findings.push_back("slice group map of " + std::to_string(out.map_units) + " map units exceeds the record");
    const std::uint32_t type = out.map_type;
    const std::uint32_t units = out.map_units;
    const int groups = pp.num_slice_groups_minus1 + 1;
    // Captures the record and the facts by reference, so it may run only while both are alive;
    // write_pps calls for it before this function returns.
    p.slice_groups = [&pp, type, units, groups, &facts](rbsp_writer& w) {
      w.ue(type);
      if (type == 6) {
        w.ue(units - 1);
        const int bits = ceil_log2(groups);
        // Units past the end of the record's map are written as group 0, so the map still has the
        // length announced just before it.
        for (std::uint32_t u = 0; u < units; ++u)
          w.u(bits, u < static_cast<std::uint32_t>(slice_group_map_units) ? pp.map_unit(static_cast<int>(u)) : 0);
      } else {
        w.u(1, facts.change_direction).ue(pp.slice_group_change_rate_minus1);
      }
    };
    if (out.map_type == 6) {
      // Stops at the first bad group id, so a damaged map gives one finding and not one per unit.
      for (std::uint32_t u = 0; u < units && u < static_cast<std::uint32_t>(slice_group_map_units); ++u)
        if (pp.map_unit(static_cast<int>(u)) >= groups) {
          out.findings.push_back("slice group map names group " + std::to_string(pp.map_unit(static_cast<int>(u))));
          break;
        }
    }
  }
  p.num_ref_idx_l0_default_minus1 = pp.num_ref_idx_l0_active_minus1;
  p.num_ref_idx_l1_default_minus1 = pp.num_ref_idx_l1_active_minus1;
  p.weighted_pred_flag = pp.bit(PP_WEIGHTED_PRED) ? 1 : 0;
  p.weighted_bipred_idc = static_cast<std::uint32_t>(pp.weighted_bipred_idc());
  p.pic_init_qp_minus26 = pp.pic_init_qp_minus26;
  p.pic_init_qs_minus26 = pp.pic_init_qs_minus26;
  p.chroma_qp_index_offset = pp.chroma_qp_index_offset;
  p.deblocking_filter_control_present_flag = pp.deblocking_filter_control_present_flag;
  p.constrained_intra_pred_flag = pp.bit(PP_CONSTRAINED_INTRA) ? 1 : 0;
  p.redundant_pic_cnt_present_flag = pp.redundant_pic_cnt_present_flag;
  p.tail = true;
  p.transform_8x8_mode_flag = transform_8x8 ? 1 : 0;
  p.scaling_matrix = [&lists, transform_8x8](rbsp_writer& w) {
    for (const auto& l : lists.list_4x4) {
      // Each list is sent with its present flag set, so the parser never falls back to a default
      // or to an earlier list.
      w.u(1, 1);
      write_explicit_list(w, l, 16);
    }
    if (!transform_8x8) return;
    for (const auto& l : lists.list_8x8) {
      w.u(1, 1);
      write_explicit_list(w, l, 64);
    }
  };
  p.second_chroma_qp_index_offset = pp.second_chroma_qp_index_offset;
  out.pps = write_pps(p);
  return out;
}

}  // namespace vl::test::softgpu
