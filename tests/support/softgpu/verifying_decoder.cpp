#include "support/softgpu/verifying_decoder.h"

#include <algorithm>
#include <cstring>

#include "api/video_stream.h"
#include "decoder/decoder_core.h"
#include "decoder/picture_dispatch.h"
#include "slice/picture_object.h"
#include "decoder/sequence_context.h"
#include "syntax/slice_group_map.h"
#include "syntax/slice_header.h"
#include "slice/slice_record.h"
#include "platform/bit_reader.h"
#include "support/parameter_set_slots.h"
#include "support/softgpu/dxva_buffers.h"
#include "support/softgpu/order_count_hook.h"
#include "support/softgpu/parameter_set_rebuild.h"
#include "support/softgpu/soft_surface.h"
#include "support/softgpu/unit_feeder.h"

namespace vl::test::softgpu {
namespace {

std::vector<std::uint8_t> unescape_payload(const std::vector<std::uint8_t>& unit) {
  std::vector<std::uint8_t> out;
  int zeros = 0;
  for (std::size_t i = 1; i < unit.size(); ++i) {
    if (zeros >= 2 && unit[i] == 3) {
      zeros = 0;
      continue;
    }
    out.push_back(unit[i]);
    zeros = unit[i] == 0 ? zeros + 1 : 0;
  }
  return out;
}

// The first three ue(v) of a slice header: first_mb_in_slice, slice_type,
// pic_parameter_set_id.
bool read_three_ue(const std::vector<std::uint8_t>& rbsp, std::uint32_t (&v)[3]) {
  std::size_t bit = 0;
  const auto next = [&]() -> int {
    if (bit >= rbsp.size() * 8) return -1;
    const int b = (rbsp[bit / 8] >> (7 - bit % 8)) & 1;
    ++bit;
    return b;
  };
  for (std::uint32_t& x : v) {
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

std::uint64_t fnv(std::uint64_t h, const std::uint8_t* p, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 0x100000001B3ull;
  return h;
}

std::vector<std::uint8_t> annexb(const std::vector<std::uint8_t>& unit) {
  std::vector<std::uint8_t> out(unit.size() + 3);
  out[2] = 1;
  std::copy(unit.begin(), unit.end(), out.begin() + 3);
  return out;
}

std::vector<std::uint8_t> nal(std::uint8_t header, const std::vector<std::uint8_t>& rbsp) {
  std::vector<std::uint8_t> unit{header};
  const std::vector<std::uint8_t> escaped = escape_rbsp(rbsp);
  unit.insert(unit.end(), escaped.begin(), escaped.end());
  return unit;
}

const picture_object* dpb_picture(const decoder_state& core, std::uint32_t key) {
  const sequence_context* c = core.pic.current_context;
  if (c == nullptr) return nullptr;
  for (int i = 0; i < c->dpb.count; ++i)
    if (c->dpb.item[i]->decode_order == key && !(c->dpb.item[i]->flags & PIC_FLAG_NON_EXISTING)) return c->dpb.item[i];
  return nullptr;
}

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
  const std::int32_t cfoc0 = rs.field == 2 ? 0 : rs.top_poc;
  const std::int32_t cfoc1 = rs.field == 1 ? 0 : rs.bottom_poc;
  expect_equal(r, "CurrFieldOrderCnt[0]", pp.curr_field_order_cnt[0], cfoc0);
  expect_equal(r, "CurrFieldOrderCnt[1]", pp.curr_field_order_cnt[1], cfoc1);
  if (vendor) {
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
    pic_parameter_set copy = pps;
    std::vector<std::uint8_t> ids = rs.slice_group_id;
    ids.resize(slice_group_map_capacity, 0);
    copy.slice_group_id = ids.data();
    const slice_group_geometry g{sps.pic_width_in_mbs_minus1 + 1, sps.pic_height_in_map_units_minus1 + 1,
                                 sps.frame_mbs_only_flag, sps.frame_mbs_only_flag ? 0 : 1, 0};
    std::vector<std::uint8_t> map(static_cast<std::size_t>(slice_group_map_size(g)) + 16);
    if (build_slice_group_map(copy, g, rs.slice_group_change_cycle, map.data(), static_cast<std::int64_t>(map.size()))) {
      const int n = static_cast<int>(std::min<std::int64_t>(slice_group_map_size(g), slice_group_map_units));
      for (int u = 0; u < n; ++u)
        if (pp.map_unit(u) != map[static_cast<std::size_t>(u)]) {
          r.findings.push_back("SliceGroupMap differs at map unit " + std::to_string(u));
          break;
        }
    }
  }
}

}  // namespace

verifying_decoder::verifying_decoder(verifier_options options) : options_(options) { open_stream(); }

verifying_decoder::~verifying_decoder() { close_stream(); }

void verifying_decoder::open_stream() {
  stream_ = open_v264uz_Video_stream();
  stream_->control(stream_, 0, CTRL_RESET, nullptr, 0);
  stream_->control(stream_, 0, CTRL_SET_OPTIONS, nullptr, 0);  // decode order
  stream_->control(stream_, 0, CTRL_SET_THREADING_MODE, nullptr, 0);
  stream_->control(stream_, 1, CTRL_SET_DEBLOCKING, nullptr, 0);
  stream_->control(stream_, 0, CTRL_CONFIGURE, nullptr, 0);
  emitted_sps_.clear();
  emitted_pps_.clear();
}

void verifying_decoder::close_stream() {
  if (stream_) stream_->close(stream_);
  stream_ = nullptr;
}

std::vector<std::string> verifying_decoder::findings() const {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < results_.size(); ++i)
    for (const std::string& f : results_[i].findings) out.push_back("pass " + std::to_string(i) + ": " + f);
  return out;
}

void verifying_decoder::on_pass(const pass_record& pass, SoftSurface& target) {
  pass_result r;
  r.surface = pass.target;
  decode(pass, &target, r, false);
  results_.push_back(std::move(r));
}

void verifying_decoder::push_sets(const std::vector<std::uint8_t>& sps, const std::vector<std::uint8_t>& pps,
                                  std::uint32_t pps_id, pass_result&) {
  unit_feeder feed(stream_, {});
  if (sps != emitted_sps_) {
    const std::vector<std::uint8_t> u = annexb(nal(0x67, sps));
    feed.push(u.data(), u.size());
    emitted_sps_ = sps;
    emitted_pps_.clear();  // a new sequence takes its picture sets again
  }
  auto it = emitted_pps_.find(pps_id);
  if (it == emitted_pps_.end() || it->second != pps) {
    const std::vector<std::uint8_t> u = annexb(nal(0x68, pps));
    feed.push(u.data(), u.size());
    emitted_pps_[pps_id] = pps;
  }
}

void verifying_decoder::check_references(const pic_params& pp, int target, bool field, bool bottom, pass_result& r) {
  // An IDR picture uses no reference. After a reset or a new set-up the
  // stream has none to list, while this decoder, which saw neither, still
  // holds the pictures before it.
  if (r.idr && pp.ref_frame_list[0] == 0xFF && pp.used_for_reference_flags == 0) return;
  decoder_state& core = stream_private_of(stream_)->core->state;
  reference_info_entry entries[reference_info_entries] = {};
  const int n = decoder_reference_info(core, entries);
  const std::uint32_t current = core.pic.current_picture ? core.pic.current_picture->decode_order : ~0u;
  listed_keys_.clear();
  int j = 0;
  std::vector<int> surfaces;
  std::uint32_t flags = 0;
  for (int e = 0; e < n && j < 16; ++e) {
    const reference_info_entry& x = entries[e];
    const std::uint32_t key = static_cast<std::uint32_t>(x.word[0]);
    const std::uint32_t marks = static_cast<std::uint32_t>(x.word[2] | x.word[3]);
    if (x.word[0] < 0 || marks == 0) continue;
    int s = -1;
    if (key == current) {
      s = target;
    } else if (auto it = surface_of_key_.find(key); it != surface_of_key_.end()) {
      s = it->second;
    }
    if (s < 0) {
      r.findings.push_back("reference picture " + std::to_string(key) + " was written to no surface");
      continue;
    }
    bool dup = false;
    for (int t : surfaces) dup |= t == s;
    if (dup) continue;
    surfaces.push_back(s);
    listed_keys_.push_back(key);
    const std::string at = "entry " + std::to_string(j) + " ";
    const bool long_term = x.word[3] != 0;
    expect_equal(r, (at + "RefFrameList").c_str(), pp.ref_frame_list[j], s | (long_term ? 0x80 : 0));
    const picture_object* pic = dpb_picture(core, key);
    if (pic) {
      const bool pair = pic->field_picture != 0;
      const bool top_done = !pair || structure_decoded(pic->structure[STRUCTURE_TOP]);
      const bool bottom_done = !pair || structure_decoded(pic->structure[STRUCTURE_BOTTOM]);
      if (top_done && !(key == current && bottom))
        expect_equal(r, (at + "FieldOrderCntList top").c_str(), pp.field_order_cnt_list[j][0],
                     pic->structure[STRUCTURE_TOP].poc);
      if (bottom_done && !(key == current && !bottom))
        expect_equal(r, (at + "FieldOrderCntList bottom").c_str(), pp.field_order_cnt_list[j][1],
                     pic->structure[STRUCTURE_BOTTOM].poc);
      expect_equal(r, (at + "FrameNumList").c_str(), pp.frame_num_list[j],
                   (long_term ? static_cast<std::uint32_t>(x.word[4]) : pic->frame_num) & 0xFFFF);
    }
    std::uint32_t bits = marks & 3;
    if (key == current && field) bits &= bottom ? 1u : 2u;
    flags |= bits << (2 * j);
    ++j;
  }
  expect_equal(r, "UsedForReferenceFlags", pp.used_for_reference_flags, flags);
  for (int k = j; k < 16; ++k) {
    if (pp.ref_frame_list[k] != 0xFF || pp.field_order_cnt_list[k][0] || pp.field_order_cnt_list[k][1] ||
        pp.frame_num_list[k]) {
      r.findings.push_back("entry " + std::to_string(k) + " past the references is not empty");
      break;
    }
  }
}

void verifying_decoder::check_lists(int slice, pass_result& r) {
  decoder_state& core = stream_private_of(stream_)->core->state;
  const picture_structure* st = core.pic.current_structure;
  if (st == nullptr || slice >= structure_slices(*st) || st->slices[slice] == nullptr) return;
  const slice_record& rec = *st->slices[slice];
  for (int l = 0; l < 2; ++l)
    for (int i = 0; i < rec.ref_count[l] && i < ref_list_capacity; ++i) {
      const picture_structure* ref = rec.ref_list[l][i];
      if (ref == nullptr || (ref->picture->flags & PIC_FLAG_NON_EXISTING)) continue;
      const std::uint32_t key = ref->picture->decode_order;
      bool listed = false;
      for (std::uint32_t k : listed_keys_) listed |= k == key;
      if (!listed) {
        r.findings.push_back("slice " + std::to_string(slice) + " list " + std::to_string(l) + " names picture " +
                             std::to_string(key) + " missing from RefFrameList");
        return;
      }
    }
}

bool verifying_decoder::decode(const pass_record& pass, SoftSurface* target, pass_result& r, bool replay) {
  const std::vector<std::uint8_t>* ppb = pass.last(BUFFER_PICTURE_PARAMS);
  const std::vector<std::uint8_t>* qmb = pass.last(BUFFER_IQ_MATRIX);
  reassembled_slices slices = reassemble_slices(pass);
  for (std::string& f : slices.findings) r.findings.push_back(std::move(f));
  const auto skip = [&] {
    if (target) {
      target->picture = -1;
      target->first_field_only = false;
    }
    return false;
  };
  if (ppb == nullptr) {
    if (!slices.units.empty()) r.findings.push_back("slices without picture parameters");
    return skip();
  }
  if (ppb->size() != pic_params_bytes) {
    r.findings.push_back("picture parameters of " + std::to_string(ppb->size()) + " bytes");
    if (ppb->size() < pic_params_bytes) return skip();
  }
  if (qmb == nullptr || qmb->size() != qmatrix_bytes) {
    r.findings.push_back("no inverse-quantisation record of 224 bytes");
    return skip();
  }
  if (slices.units.empty() || slices.units[0].empty()) {
    r.findings.push_back("picture parameters without slices");
    return skip();
  }
  const pic_params pp = read_pic_params(ppb->data());
  const qmatrix lists = qmatrix_in_scan_order(read_qmatrix(qmb->data()), options_.vendor_form);
  const std::vector<std::uint8_t>& first = slices.units[0];
  const int nal_type = first[0] & 0x1F;
  r.idr = nal_type == 5;
  std::uint32_t head[3] = {};
  if ((nal_type != 1 && nal_type != 5) || !read_three_ue(unescape_payload(first), head)) {
    r.findings.push_back("the first slice unit is not a slice");
    return skip();
  }
  const bool field = pp.bit(PP_FIELD_PIC);
  const bool frame_mbs_only = pp.bit(PP_FRAME_MBS_ONLY);

  // Fixed values.
  expect_equal(r, "StatusReportFeedbackNumber", pp.status_report_feedback, 0);
  expect_equal(r, "Reserved16Bits", pp.reserved16, 0);
  expect_equal(r, "ContinuationFlag", pp.continuation_flag, 1);
  expect_equal(r, "NonExistingFrameFlags", pp.non_existing_frame_flags, 0);
  expect_equal(r, "sp_for_switch_flag", pp.bit(PP_SP_FOR_SWITCH), 0);
  expect_equal(r, "residual_colour_transform_flag", pp.bit(PP_RESIDUAL_COLOUR_TRANSFORM), 0);
  expect_equal(r, "CurrPic surface", pp.surface(), pass.target);
  if (pp.num_slice_groups_minus1 == 0)
    for (std::uint8_t b : pp.slice_group_map)
      if (b != 0) {
        r.findings.push_back("SliceGroupMap not zero without slice groups");
        break;
      }

  if (!replay) {
    if (r.idr) history_.clear();
    if (!field && !frame_mbs_only && pp.bit(PP_MBAFF) != mbaff_guess_) {
      mbaff_guess_ = pp.bit(PP_MBAFF);
      bool fields_before = false;
      for (const history_entry& h : history_) fields_before |= h.field;
      if (fields_before) {
        ++replays_;
        close_stream();
        open_stream();
        surface_of_key_.clear();
        replaying_ = true;
        for (const history_entry& h : history_) {
          pass_result again;
          decode(h.pass, nullptr, again, true);
          if (last_hash_ != h.hash)
            r.findings.push_back("a pass decoded again under the revised mb_adaptive_frame_field_flag differs");
        }
        replaying_ = false;
      }
    }
  }

  // The reference structure this pass stands for.
  const reference_structure* rs = nullptr;
  if (options_.reference && !replay) {
    const auto& all = options_.reference->structures;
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

  rebuild_facts facts;
  facts.pps_id = head[2];
  facts.mbaff = mbaff_guess_;
  facts.vendor_form = options_.vendor_form;
  rebuilt_sets sets = rebuild_parameter_sets(pp, lists, facts);
  if (pp.num_slice_groups_minus1 > 0 && pp.slice_group_map_type >= 3 && pp.slice_group_map_type <= 5) {
    // The direction that reproduces the record's map for the first slice's
    // slice_group_change_cycle.
    auto slots = make_slots();
    slots->add_sps(sets.sps);
    slots->add_pps(sets.pps);
    const std::vector<std::uint8_t> rbsp = unescape_payload(first);
    const padded_unit u(rbsp);
    bit_reader br{};
    bitreader_init(br, u.data(), u.length);
    nal_unit_header nh{};
    nh.nal_ref_idc = first[0] >> 5;
    nh.nal_unit_type = nal_type;
    nh.idr_flag = nal_type == 5;
    slice_header sh{};
    if (slots->latest_pps && slots->latest_sps && parse_slice_header_first_pass(br, nh, sh) &&
        parse_slice_header_second_pass(br, *slots->latest_sps, *slots->latest_pps, sh)) {
      const slice_group_geometry g{pp.width_mbs_minus1 + 1, static_cast<std::int32_t>(sets.map_units) / (pp.width_mbs_minus1 + 1),
                                   frame_mbs_only ? 1 : 0, frame_mbs_only ? 0 : 1, 0};
      const int n = static_cast<int>(std::min<std::uint32_t>(sets.map_units, slice_group_map_units));
      int found = -1;
      for (int dir = 0; dir < 2 && found < 0; ++dir) {
        pic_parameter_set copy = *slots->latest_pps;
        copy.slice_group_change_direction_flag = dir;
        std::vector<std::uint8_t> map(sets.map_units + 16);
        if (!build_slice_group_map(copy, g, sh.slice_group_change_cycle, map.data(), static_cast<std::int64_t>(map.size())))
          continue;
        bool same = true;
        for (int k = 0; k < n && same; ++k) same = map[static_cast<std::size_t>(k)] == pp.map_unit(k);
        if (same) found = dir;
      }
      if (found < 0) {
        r.findings.push_back("no change direction reproduces the slice group map");
      } else {
        facts.change_direction = static_cast<std::uint32_t>(found);
        sets = rebuild_parameter_sets(pp, lists, facts);
      }
    } else {
      r.findings.push_back("the first slice header does not parse under the rebuilt sets");
    }
  }
  for (std::string& f : sets.findings) r.findings.push_back(std::move(f));
  push_sets(sets.sps, sets.pps, facts.pps_id, r);

  set_next_order_counts(stream_, pp.curr_field_order_cnt[0], pp.curr_field_order_cnt[1]);
  decoder_state& core = stream_private_of(stream_)->core->state;
  unit_feeder feed(stream_, {});
  picture_object* pic = nullptr;
  for (std::size_t k = 0; k < slices.units.size(); ++k) {
    const std::vector<std::uint8_t> u = annexb(slices.units[k]);
    feed.push(u.data(), u.size());
    feed.end_unit();
    if (k == 0) {
      pic = core.pic.current_picture;
      if (pic == nullptr || core.pic.current_structure == nullptr) {
        r.findings.push_back("the first slice opened no picture");
        break;
      }
      picture_add_ref(pic);
      const slice_header& sh = core.pic.header;
      expect_equal(r, "field_pic_flag", field, sh.field_pic_flag);
      expect_equal(r, "CurrPic bit 7", pp.bottom(), sh.bottom_field_flag);
      expect_equal(r, "RefPicFlag", pp.bit(PP_REF_PIC), sh.nal.nal_ref_idc != 0);
      expect_equal(r, "IntraPicFlag", pp.bit(PP_INTRA_PIC), sh.slice_type == 2);
      expect_equal(r, "frame_num", pp.frame_num, sh.frame_num & 0xFFFF);
      check_references(pp, pass.target, field, sh.bottom_field_flag != 0, r);
    }
    check_lists(static_cast<int>(k), r);
  }
  clear_order_counts(stream_);
  static const std::uint8_t aud[] = {0, 0, 1, 0x09, 0xF0};
  feed.push(aud, sizeof aud);
  feed.end_unit();
  if (pic == nullptr) return skip();

  // The samples: the frame, or the field's rows.
  const int rows = pic->height_mbs * 16;
  const int width = pic->width_mbs * 16;
  const int parity = field ? (pp.bottom() ? 1 : 0) : 0;
  const int step = field ? 2 : 1;
  std::uint64_t h = 0xCBF29CE484222325ull;
  const bool have_planes = pic->plane[0] && pic->plane[1] && pic->plane[2];
  if (!have_planes) r.findings.push_back("the pass was not reconstructed");
  if (target && have_planes) {
    if (target->format() != hw::D3DFMT_NV12) r.findings.push_back("the target surface is not NV12");
    if (static_cast<int>(target->width()) < width || static_cast<int>(target->height()) < rows)
      r.findings.push_back("the target surface is smaller than the picture");
  }
  if (have_planes) {
    const bool write = target && target->format() == hw::D3DFMT_NV12;
    const int w = write ? std::min<int>(width, static_cast<int>(target->width())) : width;
    const int hh = write ? std::min<int>(rows, static_cast<int>(target->height())) : rows;
    std::uint8_t* dst = write ? target->memory() : nullptr;
    const std::int32_t pitch = write ? target->pitch() : 0;
    for (int y = parity; y < hh; y += step) {
      const std::uint8_t* src = pic->plane[0] + static_cast<std::ptrdiff_t>(y) * pic->pitch[0];
      h = fnv(h, src, static_cast<std::size_t>(w));
      if (dst) std::memcpy(dst + static_cast<std::ptrdiff_t>(y) * pitch, src, static_cast<std::size_t>(w));
    }
    std::vector<std::uint8_t> uv(static_cast<std::size_t>(w));
    for (int y = parity; y < hh / 2; y += step) {
      const std::uint8_t* cb = pic->plane[1] + static_cast<std::ptrdiff_t>(y) * pic->pitch[1];
      const std::uint8_t* cr = pic->plane[2] + static_cast<std::ptrdiff_t>(y) * pic->pitch[2];
      for (int x = 0; x < w / 2; ++x) {
        uv[static_cast<std::size_t>(2 * x)] = cb[x];
        uv[static_cast<std::size_t>(2 * x + 1)] = cr[x];
      }
      h = fnv(h, uv.data(), uv.size());
      if (dst)
        std::memcpy(dst + (static_cast<std::ptrdiff_t>(target->height()) + y) * pitch, uv.data(), uv.size());
    }
  }
  last_hash_ = h;
  const std::uint32_t key = pic->decode_order;
  surface_of_key_[key] = pass.target;
  if (rs) reference_of_key_[key] = r.reference;
  if (target) {
    target->picture = rs ? static_cast<int>(rs->picture_key) : -1;
    target->first_field_only = field && pic->field_picture &&
                               !(structure_decoded(pic->structure[STRUCTURE_TOP]) &&
                                 structure_decoded(pic->structure[STRUCTURE_BOTTOM]));
  }
  picture_release(pic);
  r.decoded = true;
  if (!replay) history_.push_back(history_entry{pass, h, field});
  return true;
}

}  // namespace vl::test::softgpu
