/*
 * Decodes each recorded pass in software from the buffers it submitted, writes the samples into
 * the target surface and collects disagreements as text. on_pass drives decode, which reads the
 * records, compares them with the matching structure of the reference run if there is one,
 * rebuilds parameter sets, resolves the reference surfaces, runs the macroblock decoding and
 * copies the result out. The picture stores, the surface keys, the last target and the cursor into
 * the reference run carry over from pass to pass, so passes have to arrive in decoding order.
 */
#include "support/softgpu/verifying_decoder.h"

#include <algorithm>
#include <cstring>

#include "platform/bit_reader.h"
#include "syntax/slice_group_map.h"
#include "syntax/slice_header.h"
#include "support/parameter_set_slots.h"
#include "support/softgpu/dxva_buffers.h"
#include "support/softgpu/parameter_set_rebuild.h"
#include "support/softgpu/soft_surface.h"

namespace vl::test::softgpu {
namespace {

// The payload of a unit without its header byte, as RBSP.
std::vector<std::uint8_t> unescape_payload(const std::vector<std::uint8_t>& unit) {
  // Dropping the header byte puts the first bit of the slice header at bit 0, where both
  // read_three_ue and the bit reader begin. An empty unit stays empty.
  std::vector<std::uint8_t> rbsp = unescaped_unit(unit);
  if (!rbsp.empty()) rbsp.erase(rbsp.begin());
  return rbsp;
}

// The first three ue(v) of a slice header: first_mb_in_slice, slice_type,
// pic_parameter_set_id.
bool read_three_ue(const std::vector<std::uint8_t>& rbsp, std::uint32_t (&v)[3]) {
  std::size_t bit = 0;
  // Returns -1 past the end, which also stops the count of leading zeros, so a truncated header
  // fails instead of reading beyond the buffer.
  const auto next = [&]() -> int {
    if (bit >= rbsp.size() * 8) return -1;
    const int b = (rbsp[bit / 8] >> (7 - bit % 8)) & 1;
    ++bit;
    return b;
  };
  for (std::uint32_t& x : v) {
    // Exp-Golomb: the leading zeros tell how many bits follow the first 1. For 00101 zeros is 2,
    // value grows 1, 2, 5, and the result is 4. A prefix of 32 zeros or more is refused.
    int zeros = 0;
    int b;
    while ((b = next()) == 0 && zeros < 32) ++zeros;
    if (b < 0 || zeros >= 32) return false;
    std::uint64_t value = 1;
    for (int i = 0; i < zeros; ++i) {
      const int c = next();
      if (c < 0) return false;
      value = value << 1 | static_cast<std::uint64_t>(c);
    }
    x = static_cast<std::uint32_t>(value - 1);
  }
  return true;
}

// Both sides are widened to 64 bits, so fields of different width and signedness compare by value.
// A mismatch is only recorded, which lets one pass report several wrong fields.
template <typename A, typename B>
void expect_equal(pass_result& r, const char* what, A got, B want) {
  if (static_cast<std::int64_t>(got) != static_cast<std::int64_t>(want))
    r.findings.push_back(std::string(what) + " is " + std::to_string(static_cast<std::int64_t>(got)) + ", expected " +
                         std::to_string(static_cast<std::int64_t>(want)));
}

// The record's fields against the stream's active sets and first slice.
void compare_with_reference(const pic_params& pp, const qmatrix& lists, const reference_structure& rs, bool vendor,
                            pass_result& r) {
  const seq_parameter_set& sps = rs.sps;
  const pic_parameter_set& pps = rs.pps;
  expect_equal(r, "wFrameWidthInMbsMinus1", pp.width_mbs_minus1, sps.pic_width_in_mbs_minus1);
  // Map units cover two macroblock rows when frame_mbs_only_flag is 0: 34 map units then make 68
  // rows, so 67 is expected.
  expect_equal(r, "wFrameHeightInMbsMinus1", pp.height_mbs_minus1,
               ((sps.pic_height_in_map_units_minus1 + 1) << (1 - sps.frame_mbs_only_flag)) - 1);
  expect_equal(r, "num_ref_frames", pp.num_ref_frames, sps.max_num_ref_frames);
  expect_equal(r, "field_pic_flag", pp.bit(PP_FIELD_PIC), rs.field != 0);
  expect_equal(r, "MbaffFrameFlag", pp.bit(PP_MBAFF), rs.field == 0 && sps.mb_adaptive_frame_field_flag);
  expect_equal(r, "residual_colour_transform_flag", pp.bit(PP_RESIDUAL_COLOUR_TRANSFORM),
               sps.separate_colour_plane_flag);
  expect_equal(r, "chroma_format_idc", pp.chroma_format_idc(), sps.chroma_format_idc);
  expect_equal(r, "RefPicFlag", pp.bit(PP_REF_PIC), rs.nal_ref_idc != 0);
  expect_equal(r, "constrained_intra_pred_flag", pp.bit(PP_CONSTRAINED_INTRA), pps.constrained_intra_pred_flag);
  expect_equal(r, "weighted_pred_flag", pp.bit(PP_WEIGHTED_PRED), pps.weighted_pred_flag);
  expect_equal(r, "weighted_bipred_idc", pp.weighted_bipred_idc(), pps.weighted_bipred_idc);
  expect_equal(r, "MbsConsecutiveFlag", pp.bit(PP_MBS_CONSECUTIVE), pps.num_slice_groups_minus1 == 0);
  expect_equal(r, "frame_mbs_only_flag", pp.bit(PP_FRAME_MBS_ONLY), sps.frame_mbs_only_flag);
  expect_equal(r, "transform_8x8_mode_flag", pp.bit(PP_TRANSFORM_8X8), pps.transform_8x8_mode_flag);
  expect_equal(r, "MinLumaBipredSize8x8Flag", pp.bit(PP_MIN_LUMA_BIPRED_8X8), sps.direct_8x8_inference_flag);
  expect_equal(r, "IntraPicFlag", pp.bit(PP_INTRA_PIC), rs.slice_type == 2);
  expect_equal(r, "bit_depth_luma_minus8", pp.bit_depth_luma_minus8, sps.bit_depth_luma_minus8);
  expect_equal(r, "bit_depth_chroma_minus8", pp.bit_depth_chroma_minus8, sps.bit_depth_chroma_minus8);
  expect_equal(r, "pic_init_qs_minus26", pp.pic_init_qs_minus26, pps.pic_init_qs_minus26);
  expect_equal(r, "chroma_qp_index_offset", pp.chroma_qp_index_offset, pps.chroma_qp_index_offset);
  expect_equal(r, "second_chroma_qp_index_offset", pp.second_chroma_qp_index_offset, pps.second_chroma_qp_index_offset);
  expect_equal(r, "pic_init_qp_minus26", pp.pic_init_qp_minus26, pps.pic_init_qp_minus26);
  expect_equal(r, "num_ref_idx_l0_active_minus1", pp.num_ref_idx_l0_active_minus1,
               pps.num_ref_idx_l0_default_active_minus1);
  expect_equal(r, "num_ref_idx_l1_active_minus1", pp.num_ref_idx_l1_active_minus1,
               pps.num_ref_idx_l1_default_active_minus1);
  expect_equal(r, "frame_num", pp.frame_num, rs.frame_num & 0xFFFF);
  expect_equal(r, "log2_max_frame_num_minus4", pp.log2_max_frame_num_minus4, sps.log2_max_frame_num_minus4);
  expect_equal(r, "pic_order_cnt_type", pp.pic_order_cnt_type, sps.pic_order_cnt_type);
  expect_equal(r, "log2_max_pic_order_cnt_lsb_minus4", pp.log2_max_pic_order_cnt_lsb_minus4,
               sps.log2_max_pic_order_cnt_lsb_minus4);
  expect_equal(r, "delta_pic_order_always_zero_flag", pp.delta_pic_order_always_zero_flag,
               sps.delta_pic_order_always_zero_flag);
  expect_equal(r, "direct_8x8_inference_flag", pp.direct_8x8_inference_flag, sps.direct_8x8_inference_flag);
  expect_equal(r, "entropy_coding_mode_flag", pp.entropy_coding_mode_flag, pps.entropy_coding_mode_flag);
  expect_equal(r, "pic_order_present_flag", pp.pic_order_present_flag, pps.bottom_field_pic_order_in_frame_present_flag);
  expect_equal(r, "num_slice_groups_minus1", pp.num_slice_groups_minus1, pps.num_slice_groups_minus1);
  expect_equal(r, "deblocking_filter_control_present_flag", pp.deblocking_filter_control_present_flag,
               pps.deblocking_filter_control_present_flag);
  expect_equal(r, "redundant_pic_cnt_present_flag", pp.redundant_pic_cnt_present_flag,
               pps.redundant_pic_cnt_present_flag);
  if (pps.num_slice_groups_minus1 > 0) {
    expect_equal(r, "slice_group_map_type", pp.slice_group_map_type, pps.slice_group_map_type);
    expect_equal(r, "slice_group_change_rate_minus1", pp.slice_group_change_rate_minus1,
                 pps.slice_group_change_rate_minus1);
  }
  // A field pass carries the count of its own field, and the other entry is expected to be 0: a
  // bottom field with count 7 gives 0 and 7.
  const std::int32_t cfoc0 = rs.field == 2 ? 0 : rs.top_poc;
  const std::int32_t cfoc1 = rs.field == 1 ? 0 : rs.bottom_poc;
  expect_equal(r, "CurrFieldOrderCnt[0]", pp.curr_field_order_cnt[0], cfoc0);
  expect_equal(r, "CurrFieldOrderCnt[1]", pp.curr_field_order_cnt[1], cfoc1);
  if (vendor) {
    // The vendor form packs a profile code and the level into one byte: profile 77 at level 30
    // gives 0x40 | 0x1E = 0x5E. Profiles other than 66 and 77 share the code 0x80.
    const int code = sps.profile_idc == 66 ? 0x00 : sps.profile_idc == 77 ? 0x40 : 0x80;
    expect_equal(r, "Reserved8BitsA", pp.reserved8a, code | sps.level_idc);
    expect_equal(r, "Reserved8BitsB", pp.reserved8b, 0x80 | sps.gaps_in_frame_num_value_allowed_flag);
  } else {
    expect_equal(r, "Reserved8BitsA", pp.reserved8a, 0);
    expect_equal(r, "Reserved8BitsB", pp.reserved8b, 0);
  }
  if (std::memcmp(lists.list_4x4, rs.scaling_4x4, sizeof rs.scaling_4x4) != 0)
    r.findings.push_back("4x4 scaling lists differ from the effective lists");
  if (std::memcmp(lists.list_8x8, rs.scaling_8x8, sizeof rs.scaling_8x8) != 0)
    r.findings.push_back("8x8 scaling lists differ from the effective lists");
  // The map of map units against the stream's own map.
  if (pps.num_slice_groups_minus1 > 0) {
    // The set is copied so that its slice_group_id can point at a local array padded with zeros to
    // full capacity; ids has to outlive the call that builds the map.
    pic_parameter_set copy = pps;
    std::vector<std::uint8_t> ids = rs.slice_group_id;
    ids.resize(slice_group_map_capacity, 0);
    copy.slice_group_id = ids.data();
    const slice_group_geometry g{sps.pic_width_in_mbs_minus1 + 1, sps.pic_height_in_map_units_minus1 + 1,
                                 sps.frame_mbs_only_flag, sps.frame_mbs_only_flag ? 0 : 1, 0};
    std::vector<std::uint8_t> map(static_cast<std::size_t>(slice_group_map_size(g)) + 16);
    if (build_slice_group_map(copy, g, rs.slice_group_change_cycle, map.data(), static_cast<std::int64_t>(map.size()))) {
      // The comparison stops at the number of units the record can hold, and at the first
      // difference, so that one wrong map yields one finding.
      const int n = static_cast<int>(std::min<std::int64_t>(slice_group_map_size(g), slice_group_map_units));
      for (int u = 0; u < n; ++u)
        if (pp.map_unit(u) != map[static_cast<std::size_t>(u)]) {
          r.findings.push_back("SliceGroupMap differs at map unit " + std::to_string(u));
          break;
        }
    }
  }
}


// Whether the surface picture holds field `structure` (1 top, 2 bottom) of
// its picture: a decoded frame holds both.
bool holds_field(const picture_object& p, int structure) {
  return p.field_picture ? structure_decoded(p.structure[structure]) : structure_decoded(p.structure[0]);
}

// A surface picture of the size, chroma format and sample depths of `sps`.
bool same_sample_layout(const picture_object& p, const seq_parameter_set& sps) {
  return p.width_mbs == sps_pic_width_in_mbs(sps) && p.height_mbs == sps_frame_height_in_mbs(sps) &&
         p.sps.chroma_format_idc == sps.chroma_format_idc && p.sps.bit_depth_luma_minus8 == sps.bit_depth_luma_minus8 &&
         p.sps.bit_depth_chroma_minus8 == sps.bit_depth_chroma_minus8;
}

// The slice group change direction that reproduces the record's map for the
// first slice's slice_group_change_cycle (map types 3 to 5), or -1.
int change_direction_of(const pic_params& pp, const rebuilt_sets& sets, const std::vector<std::uint8_t>& first) {
  // The change direction is found by trial. The cycle that shapes the map stands in the slice
  // header, so that header is parsed first under the provisional sets; then a map is built for
  // each direction and compared with the record's. A result of -2 means that the sets or the
  // header did not parse.
  auto slots = make_slots();
  slots->add_sps(sets.sps);
  slots->add_pps(sets.pps);
  const std::vector<std::uint8_t> rbsp = unescape_payload(first);
  const padded_unit u(rbsp);
  bit_reader br{};
  bitreader_init(br, u.data(), u.length);
  nal_unit_header nh{};
  // A header byte of 0x65 splits into nal_ref_idc 3 and type 5, an IDR slice.
  nh.nal_ref_idc = first[0] >> 5;
  nh.nal_unit_type = first[0] & 0x1F;
  nh.idr_flag = nh.nal_unit_type == 5;
  slice_header sh{};
  if (!slots->latest_pps || !slots->latest_sps || !parse_slice_header_first_pass(br, nh, sh) ||
      !parse_slice_header_second_pass(br, *slots->latest_sps, *slots->latest_pps, sh))
    return -2;
  const bool frame_mbs_only = pp.bit(PP_FRAME_MBS_ONLY);
  // The height in map units follows from the total: 396 units at a width of 22 make 18 rows.
  const slice_group_geometry g{pp.width_mbs_minus1 + 1, static_cast<std::int32_t>(sets.map_units) / (pp.width_mbs_minus1 + 1),
                               frame_mbs_only ? 1 : 0, frame_mbs_only ? 0 : 1, 0};
  const int n = static_cast<int>(std::min<std::uint32_t>(sets.map_units, slice_group_map_units));
  // Direction 0 is tried first and so wins when both directions give the same map.
  for (int dir = 0; dir < 2; ++dir) {
    pic_parameter_set copy = *slots->latest_pps;
    copy.slice_group_change_direction_flag = dir;
    std::vector<std::uint8_t> map(sets.map_units + 16);
    if (!build_slice_group_map(copy, g, sh.slice_group_change_cycle, map.data(), static_cast<std::int64_t>(map.size())))
      continue;
    bool same = true;
    for (int k = 0; k < n && same; ++k) same = map[static_cast<std::size_t>(k)] == pp.map_unit(k);
    if (same) return dir;
  }
  return -1;
}

}  // namespace

verifying_decoder::verifying_decoder(verifier_options options) : options_(std::move(options)) {}

std::vector<std::string> verifying_decoder::findings() const {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < results_.size(); ++i)
    for (const std::string& f : results_[i].findings) out.push_back("pass " + std::to_string(i) + ": " + f);
  return out;
}

void verifying_decoder::on_pass(const pass_record& pass, SoftSurface& target) {
  pass_result r;
  r.surface = pass.target;
  // Noted before decoding, because a second field may list its own target as a reference and
  // surface_for has to find it then.
  targeted_[pass.target] = &target;
  if (!decode(pass, target, r)) {
    target.picture = -1;
    target.first_field_only = false;
  }
  // Set after decode, which compares the previous target with this one to recognise the second
  // field of a pair. The result is stored even on failure, so an index into results_ is the number
  // of the pass.
  last_target_ = &target;
  results_.push_back(std::move(r));
}

SoftSurface* verifying_decoder::surface_for(int index) const {
  // A supplied lookup takes precedence; without one, only surfaces that have been the target of a
  // pass are known, and another index gives null.
  if (options_.surface_at) return options_.surface_at(index);
  const auto it = targeted_.find(index);
  return it != targeted_.end() ? it->second : nullptr;
}

// Checks both directions: listed frames against the stream's references, then references against
// what was listed, with gap frames compared in between. The two vectors run in parallel,
// surfaces[j] belonging to frames[j]. It relies on key_of_surface_ to tell which stream picture a
// surface holds, and skips entries whose surface has no key.
void verifying_decoder::check_description(const reference_structure& rs, const std::vector<record_frame>& frames,
                                          const std::vector<SoftSurface*>& surfaces, const SoftSurface& target,
                                          bool second_field, pass_result& r) {
  // An IDR picture uses no reference; after a reset or a new set-up the
  // stream has none to list while the reference run still holds some.
  if (rs.first_slice.nal.nal_unit_type == 5 && frames.empty()) return;
  const auto reference_of = [&](std::uint32_t key) -> const reference_picture* {
    for (const reference_picture& p : rs.references)
      if (p.key == key) return &p;
    return nullptr;
  };
  // The fields of each kind listed for each picture, to find the missing.
  std::map<std::uint32_t, std::uint32_t> listed_short, listed_long;
  for (std::size_t j = 0; j < frames.size(); ++j) {
    const record_frame& f = frames[j];
    if (f.non_existing || surfaces[j] == nullptr) continue;
    const auto key = key_of_surface_.find(surfaces[j]);
    if (key == key_of_surface_.end()) continue;
    const std::string at = "RefFrameList[" + std::to_string(j) + "] ";
    const reference_picture* p = reference_of(key->second);
    const bool current = surfaces[j] == &target && second_field;
    // The fields of the entry's kind; of the current picture only the first field.
    std::uint32_t marks = p ? (f.long_term ? p->long_term : p->short_term & ~p->long_term) & 3 : 0;
    // In the field masks bit 0 is the top field and bit 1 the bottom. While a bottom field is
    // decoded into the same picture, only the top one can be a reference, so the mask is 1; for a
    // top field it is 2.
    if (current && rs.field) marks &= rs.field == 2 ? 1u : 2u;
    // A key that matches no reference gives a mask of 0 as well, so p is not null past this test.
    // With short_term 3 and long_term 2, a short-term entry is left with mask 1 and a long-term
    // one with 2.
    if (marks == 0) {
      r.findings.push_back(at + "names picture " + std::to_string(key->second) + ", which has no " +
                           (f.long_term ? "long-term" : "short-term") + " reference field");
      continue;
    }
    (f.long_term ? listed_long : listed_short)[key->second] |= f.used;
    expect_equal(r, (at + "UsedForReferenceFlags").c_str(), f.used, marks);
    // A long-term entry carries the long-term frame index in place of frame_num.
    expect_equal(r, (at + "FrameNumList").c_str(), f.number,
                 (f.long_term ? static_cast<std::uint32_t>(p->long_term_frame_idx) : p->frame_num) & 0xFFFF);
    // The counts of the fields in use; of the current picture only its first
    // field's.
    if (marks & 1) expect_equal(r, (at + "FieldOrderCntList top").c_str(), f.poc[0], p->top_poc);
    if (marks & 2) expect_equal(r, (at + "FieldOrderCntList bottom").c_str(), f.poc[1], p->bottom_poc);
  }
  // The frames of frame_num gaps, by their numbers and counts.
  std::vector<const record_frame*> gaps;
  for (const record_frame& f : frames)
    if (f.non_existing) gaps.push_back(&f);
  if (gaps.size() != rs.gap_frames.size()) {
    r.findings.push_back("the record lists " + std::to_string(gaps.size()) + " non-existing frames, the picture buffer " +
                         std::to_string(rs.gap_frames.size()));
  } else {
    // Gap frames have no surface and so no key; they are paired by position, which requires both
    // lists to be in the same order.
    for (std::size_t k = 0; k < gaps.size(); ++k) {
      const std::string at = "non-existing frame " + std::to_string(k) + " ";
      expect_equal(r, (at + "FrameNumList").c_str(), gaps[k]->number, rs.gap_frames[k].frame_num & 0xFFFF);
      expect_equal(r, (at + "UsedForReferenceFlags").c_str(), gaps[k]->used, 3);
      expect_equal(r, (at + "FieldOrderCntList top").c_str(), gaps[k]->poc[0], rs.gap_frames[k].top_poc);
      expect_equal(r, (at + "FieldOrderCntList bottom").c_str(), gaps[k]->poc[1], rs.gap_frames[k].bottom_poc);
    }
  }
  for (const reference_picture& p : rs.references) {
    bool written = false;
    // A reference is expected in the list only if some surface is known to hold it. The key of a
    // surface is replaced when another picture is decoded into it and erased when a pass yields no
    // slices.
    for (const auto& [surface, key] : key_of_surface_) written |= key == p.key;
    if (!written) continue;
    // The first marking bits are the fields in use, the second ones those of
    // them that are long-term.
    std::uint32_t long_term = p.long_term & 3, short_term = p.short_term & 3 & ~long_term;
    if (p.key == rs.picture_key && rs.field) {
      short_term &= rs.field == 2 ? 1u : 2u;
      long_term &= rs.field == 2 ? 1u : 2u;
    }
    // What is left are fields the stream uses but no entry named: short_term 3 with listed bits 1
    // leaves 2, the bottom field. A picture never listed reads as 0 and so lacks its fields
    // altogether.
    if ((short_term & ~listed_short[p.key]) || (long_term & ~listed_long[p.key]))
      r.findings.push_back("reference picture " + std::to_string(p.key) + " is missing from RefFrameList");
  }
}

// Differences are recorded and decoding goes on; false is returned where the pass cannot yield a
// picture, as with missing buffers, unparsable sets or no decoded slice. on_pass then clears the
// picture mark of the target.
bool verifying_decoder::decode(const pass_record& pass, SoftSurface& target, pass_result& r) {
  const std::vector<std::uint8_t>* ppb = pass.last(BUFFER_PICTURE_PARAMS);
  const std::vector<std::uint8_t>* qmb = pass.last(BUFFER_IQ_MATRIX);
  reassembled_slices slices = reassemble_slices(pass);
  for (std::string& f : slices.findings) r.findings.push_back(std::move(f));
  if (ppb == nullptr) {
    if (!slices.units.empty()) r.findings.push_back("slices without picture parameters");
    return false;
  }
  if (ppb->size() != pic_params_bytes) {
    r.findings.push_back("picture parameters of " + std::to_string(ppb->size()) + " bytes");
    // A longer buffer is reported but still read, as the record lies at its start; a shorter one
    // would be read past its end.
    if (ppb->size() < pic_params_bytes) return false;
  }
  if (qmb == nullptr || qmb->size() != qmatrix_bytes) {
    r.findings.push_back("no inverse-quantisation record of 224 bytes");
    return false;
  }
  // The test for an empty first unit protects the read of its header byte below.
  if (slices.units.empty() || slices.units[0].empty()) {
    r.findings.push_back("picture parameters without slices");
    return false;
  }
  const pic_params pp = read_pic_params(ppb->data());
  const qmatrix lists = qmatrix_in_scan_order(read_qmatrix(qmb->data()), options_.vendor_form);
  const std::vector<std::uint8_t>& first = slices.units[0];
  const int nal_type = first[0] & 0x1F;
  r.idr = nal_type == 5;
  std::uint32_t head[3] = {};
  if ((nal_type != 1 && nal_type != 5) || !read_three_ue(unescape_payload(first), head)) {
    r.findings.push_back("the first slice unit is not a slice");
    return false;
  }
  const bool field = pp.bit(PP_FIELD_PIC);
  // The value also indexes the structure array of a picture: 0 for the frame, then the top and the
  // bottom field.
  const int structure = field ? (pp.bottom() ? record_bottom : record_top) : 0;

  // Fixed values.
  expect_equal(r, "StatusReportFeedbackNumber", pp.status_report_feedback, 0);
  expect_equal(r, "Reserved16Bits", pp.reserved16, 0);
  expect_equal(r, "ContinuationFlag", pp.continuation_flag, 1);
  expect_equal(r, "sp_for_switch_flag", pp.bit(PP_SP_FOR_SWITCH), 0);
  expect_equal(r, "residual_colour_transform_flag", pp.bit(PP_RESIDUAL_COLOUR_TRANSFORM), 0);
  expect_equal(r, "CurrPic surface", pp.surface(), pass.target);
  if (pp.num_slice_groups_minus1 == 0)
    for (std::uint8_t b : pp.slice_group_map)
      if (b != 0) {
        r.findings.push_back("SliceGroupMap not zero without slice groups");
        break;
      }

  // The reference structure this pass stands for.
  const reference_structure* rs = nullptr;
  if (options_.reference) {
    const auto& all = options_.reference->structures;
    // The search starts behind the last match, so repeated identical slices pair with successive
    // structures: a match at 4 moves the cursor to 5. Without a match the cursor stays, and the
    // next pass can still find its place.
    for (std::size_t i = cursor_; i < all.size(); ++i)
      if (!all[i].slices.empty() && all[i].slices[0] == first) {
        rs = &all[i];
        r.reference = static_cast<int>(i);
        cursor_ = i + 1;
        break;
      }
    if (rs == nullptr) {
      r.findings.push_back("the pass's first slice is none of the stream's");
    } else {
      if (rs->slices != slices.units) r.findings.push_back("the reassembled slices differ from the stream's");
      compare_with_reference(pp, lists, *rs, options_.vendor_form, r);
    }
  }

  // The sets; field passes cannot tell mb_adaptive_frame_field_flag, which
  // their decoding does not need.
  rebuild_facts facts;
  // The rebuilt picture parameter set takes the id that the slice headers name, or parsing them
  // would not find it.
  facts.pps_id = head[2];
  facts.mbaff = false;
  facts.vendor_form = options_.vendor_form;
  rebuilt_sets sets = rebuild_parameter_sets(pp, lists, facts);
  // For these map types the map depends on a direction the facts have to supply. The first build
  // serves to parse the slice header; once a direction is found, the sets are built again with it.
  // If none is found, the first build stays in use.
  if (pp.num_slice_groups_minus1 > 0 && pp.slice_group_map_type >= 3 && pp.slice_group_map_type <= 5) {
    const int dir = change_direction_of(pp, sets, first);
    if (dir == -2) r.findings.push_back("the first slice header does not parse under the rebuilt sets");
    if (dir == -1) r.findings.push_back("no change direction reproduces the slice group map");
    if (dir >= 0) {
      facts.change_direction = static_cast<std::uint32_t>(dir);
      sets = rebuild_parameter_sets(pp, lists, facts);
    }
  }
  // Taken after the possible second build, which replaces the first one's findings, so that none
  // is reported twice.
  for (std::string& f : sets.findings) r.findings.push_back(std::move(f));
  auto slots = make_slots();
  if (!slots->add_sps(sets.sps) || !slots->add_pps(sets.pps) || !slots->latest_sps || !slots->latest_pps) {
    r.findings.push_back("the rebuilt parameter sets do not parse");
    return false;
  }
  // This reference and the picture parameters passed on below point into slots, which must
  // therefore live until the decoder has returned.
  const seq_parameter_set& sps = *slots->latest_sps;

  // The reference frames and the surface pictures they name.
  record_frames refs = frames_of(pp);
  for (std::string& f : refs.findings) r.findings.push_back(std::move(f));
  picture_object* held = pictures_.find(&target);
  const int other = structure == record_top ? record_bottom : record_top;
  // A pass continues a picture only if the previous pass had the same target, the stored picture
  // is coded as fields with the same layout, the opposite field is decoded and this one is not.
  // Two top fields in a row therefore start two pictures.
  const bool second_field = field && held && held->field_picture && last_target_ == &target &&
                            same_sample_layout(*held, sps) && structure_decoded(held->structure[other]) &&
                            !structure_decoded(held->structure[structure]);
  pass_decode_input in;
  in.record = &pp;
  in.frames = refs.frames;
  std::vector<SoftSurface*> surfaces;
  for (std::size_t j = 0; j < refs.frames.size(); ++j) {
    const record_frame& f = refs.frames[j];
    const std::string at = "RefFrameList[" + std::to_string(j) + "] ";
    SoftSurface* s = f.non_existing ? nullptr : surface_for(f.surface);
    picture_object* p = s ? pictures_.find(s) : nullptr;
    // Null entries are kept here and in in.pictures, so that index j means the same frame in each
    // list.
    surfaces.push_back(s);
    if (!f.non_existing && p == nullptr) {
      r.findings.push_back(at + "names surface " + std::to_string(f.surface) + ", into which nothing was decoded");
    } else if (p && s == &target && !second_field) {
      // A new picture is decoded into the target's own store, so what that store held cannot serve
      // as its reference; the entry is passed on as null.
      r.findings.push_back(at + "names the target surface " + std::to_string(f.surface) + " of a new picture");
      p = nullptr;
    } else if (p && !same_sample_layout(*p, sps)) {
      r.findings.push_back(at + "names surface " + std::to_string(f.surface) + ", which holds a picture of another size");
      p = nullptr;
    } else if (p) {
      // Bit k - 1 of used stands for field k: a value of 2 asks for the bottom field alone. A
      // missing field is reported, but the picture stays in the list.
      for (int k = record_top; k <= record_bottom; ++k)
        if (((f.used >> (k - 1)) & 1) && !holds_field(*p, k))
          r.findings.push_back(at + "marks the " + (k == record_top ? "top" : "bottom") + " field of surface " +
                               std::to_string(f.surface) + ", which holds no such field");
    }
    in.pictures.push_back(p);
  }
  // Runs before the decoding, while key_of_surface_ still describes the surfaces as earlier passes
  // left them.
  if (rs) check_description(*rs, refs.frames, surfaces, target, second_field, r);

  // The current picture.
  picture_object* current = second_field ? held : pictures_.prepare(&target, sps);
  if (current == nullptr) {
    r.findings.push_back("no store for the target surface");
    return false;
  }
  // Skipped for a second field, as it would mark the first one undecoded.
  if (!second_field) start_surface_picture(*current, field, pp.bit(PP_MBAFF));
  in.sps = &current->sps;
  in.pps = slots->latest_pps;
  in.current = current;
  in.structure = structure;
  pass_decode_result done = decoder_.decode(in, slices.units);
  for (std::string& f : done.findings) r.findings.push_back(std::move(f));
  if (done.slices == 0) {
    // The store was started for a picture that never came; a pass that
    // stopped before it (one without slices, after the first field of a
    // pair) leaves what the surface holds.
    pictures_.forget(&target);
    // Without its key the surface no longer counts as holding a reference when later passes are
    // checked.
    key_of_surface_.erase(&target);
    return false;
  }

  // The samples: the frame, or the field's rows.
  const picture_object& pic = *current;
  const int rows = pic.height_mbs * 16;
  const int width = pic.width_mbs * 16;
  // A top field fills rows 0, 2, 4 and so on, a bottom field 1, 3, 5; a frame fills each row. The
  // rows of the other field are left untouched.
  const int parity = structure == record_bottom ? 1 : 0;
  const int step = field ? 2 : 1;
  if (target.format() != hw::D3DFMT_NV12) r.findings.push_back("the target surface is not NV12");
  if (static_cast<int>(target.width()) < width || static_cast<int>(target.height()) < rows)
    r.findings.push_back("the target surface is smaller than the picture");
  // With another format both extents become 0 and the loops below copy nothing. Otherwise the copy
  // is clipped to the surface: 1088 decoded rows into a surface of 1080 stop at 1080.
  const bool write = target.format() == hw::D3DFMT_NV12;
  const int w = write ? std::min<int>(width, static_cast<int>(target.width())) : 0;
  const int hh = write ? std::min<int>(rows, static_cast<int>(target.height())) : 0;
  std::uint8_t* dst = target.memory();
  const std::int32_t pitch = target.pitch();
  for (int y = parity; y < hh; y += step)
    std::memcpy(dst + static_cast<std::ptrdiff_t>(y) * pitch, pic.plane[0] + static_cast<std::ptrdiff_t>(y) * pic.pitch[0],
                static_cast<std::size_t>(w));
  for (int y = parity; y < hh / 2; y += step) {
    const std::uint8_t* cb = pic.plane[1] + static_cast<std::ptrdiff_t>(y) * pic.pitch[1];
    const std::uint8_t* cr = pic.plane[2] + static_cast<std::ptrdiff_t>(y) * pic.pitch[2];
    // The chroma plane begins after the full height of the surface, not after the clipped rows. Cb
    // and Cr alternate there: sample 3 of each lands in bytes 6 and 7.
    std::uint8_t* uv = dst + (static_cast<std::ptrdiff_t>(target.height()) + y) * pitch;
    for (int x = 0; x < w / 2; ++x) {
      uv[2 * x] = cb[x];
      uv[2 * x + 1] = cr[x];
    }
  }
  if (rs) {
    // Recorded for the passes to come, whose reference lists are checked by this key; without a
    // matched structure an older key would name the wrong picture, so it is removed.
    key_of_surface_[&target] = rs->picture_key;
  } else {
    key_of_surface_.erase(&target);
  }
  target.picture = rs ? static_cast<int>(rs->picture_key) : -1;
  // True after the first field of a pair, and false again once the second one is decoded; a frame
  // holds both fields at once.
  target.first_field_only = field && !(holds_field(pic, record_top) && holds_field(pic, record_bottom));
  r.decoded = true;
  return true;
}

}  // namespace vl::test::softgpu
