// Every SPS, PPS and slice header of every shared conformance stream, parsed
// by our parsers, against the fixtures made from an independent parser's dump
// (scripts/make_header_fixtures.py). Each member the dump shows is compared,
// and so is the bit position where the structure ends.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>

#include "platform/bit_reader.h"
#include "support/conformance_streams.h"
#include "support/nal_units.h"
#include "support/parameter_set_slots.h"
#include "syntax/nal_unit_header.h"
#include "syntax/parameter_sets.h"
#include "syntax/slice_header.h"

namespace vl {
namespace {

namespace fs = std::filesystem;
using field_map = std::map<std::string, std::string>;

// One header as the dump describes it. kind is S for an SPS, P for a PPS and H for a slice header;
// end is the bit position where the structure stops. fields holds the full set of name and value
// pairs in force for that header, not just the ones its line spells out.
struct fixture_entry {
  char kind;
  std::int32_t end;
  field_map fields;
};

// Expands the fixture text into one entry per header, in file order. A data line is a kind, an end
// position and tokens of the form index=value, where the index points into the names gathered from
// the key lines. Each line lists only what differs from the previous line of the same kind. After
// "H 43 0=1 5=7", the line "H 51 5=8" gives an entry with key 0 still 1 and key 5 now 8.
std::vector<fixture_entry> read_fixture(const fs::path& p) {
  std::ifstream f(p);
  std::vector<std::string> keys;
  // Running state per kind, so that an SPS or PPS between two slice headers does not disturb the
  // values the second slice inherits from the first.
  std::map<char, field_map> current;
  std::vector<fixture_entry> out;
  std::string line;
  while (std::getline(f, line)) {
    // The key line starts with # too, so it has to be recognised before the comment test below
    // would drop it. Several key lines extend one table, and the numbering continues from one to
    // the next.
    if (line.rfind("# keys ", 0) == 0) {
      std::istringstream k(line.substr(7));
      for (std::string name; k >> name;) keys.push_back(name);
      continue;
    }
    if (line.empty() || line[0] == '#') continue;
    std::istringstream in(line);
    fixture_entry e{};
    in >> e.kind >> e.end;
    field_map& fields = current[e.kind];
    for (std::string tok; in >> tok;) {
      const auto eq = tok.find('=');
      // at() throws on an index beyond the names read so far, so a key line must come before the
      // data lines that use it, and a damaged fixture stops the test instead of yielding a wrong
      // name.
      const std::string& name = keys.at(std::stoul(tok.substr(0, eq)));
      const std::string value = tok.substr(eq + 1);
      // Nothing after the equals sign means the element is absent from this header although an
      // earlier one of its kind had it. It is erased so that compare does not check a stale value.
      if (value.empty())
        fields.erase(name);
      else
        fields[name] = value;
    }
    // The entry takes its own copy of the running state, so later lines that change the state
    // leave it as it was.
    e.fields = fields;
    out.push_back(e);
  }
  return out;
}

// "name[i][j]" split into its base and up to two indices.
struct field_key {
  std::string base;
  int i = 0, j = 0;
};

// Turns chroma_weight_l1[2][1] into base chroma_weight_l1, i = 2 and j = 1. A name without
// brackets is kept whole and both indices stay 0, so the lookups below can use i and j without
// asking whether they were given.
field_key split_key(const std::string& name) {
  field_key k;
  const auto open = name.find('[');
  // With no bracket, open is npos and substr returns the whole name.
  k.base = name.substr(0, open);
  if (open != std::string::npos) {
    // stoi stops at the closing bracket, so the rest of the name need not be cut off first.
    k.i = std::stoi(name.substr(open + 1));
    const auto second = name.find('[', open + 1);
    if (second != std::string::npos) k.j = std::stoi(name.substr(second + 1));
  }
  return k;
}

// Reads one element of a record T. The result is 64 bits wide so that signed and unsigned members
// of up to 32 bits both keep their value and print as the dump writes them.
template <typename T>
using getter = std::function<std::int64_t(const T&, const field_key&)>;

// Builds the getter for a plain scalar member from its member pointer. The key is ignored, so
// array members and members of nested records need their own lambda in the tables below.
template <typename T, typename M>
getter<T> member(M T::*m) {
  return [m](const T& t, const field_key&) { return static_cast<std::int64_t>(t.*m); };
}

// Writes a scaling list in the form the dump uses: the word default when the flags say the default
// list applies, whatever the list holds, and otherwise the size entries in stored order, joined by
// commas without spaces. The text is compared as a whole, so any change of separator or order
// shows up as a mismatch.
std::string scaling_text(std::int32_t flags, const std::int32_t* list, int size) {
  if (flags & SCALING_LIST_USE_DEFAULT) return "default";
  std::string s;
  for (int k = 0; k < size; ++k) {
    if (k) s += ',';
    s += std::to_string(list[k]);
  }
  return s;
}

// Members of the VUI and its HRD records by the dump's names.
std::optional<std::int64_t> vui_value(const vui_parameters& v, const field_key& k) {
  // Stays null for a plain VUI name. A prefix selects one of the two HRD records, which share one
  // table because their members have the same names.
  const hrd_parameters* hrd = nullptr;
  std::string base = k.base;
  if (base.rfind("nal.", 0) == 0) hrd = &v.nal_hrd;
  if (base.rfind("vcl.", 0) == 0) hrd = &v.vcl_hrd;
  if (hrd) {
    // Both prefixes are four characters long, so vcl.cpb_size_value_minus1[2] becomes
    // cpb_size_value_minus1, read from vcl_hrd at index 2.
    base = base.substr(4);
    // Static because the lookup runs for each field of each header and the table need be built
    // just once. For the same reason the lambdas take the record as an argument: capturing hrd
    // would tie the table to the first record seen.
    static const std::map<std::string, std::function<std::int64_t(const hrd_parameters&, int)>> h = {
        {"cpb_cnt_minus1", [](const hrd_parameters& x, int) { return x.cpb_cnt_minus1; }},
        {"bit_rate_scale", [](const hrd_parameters& x, int) { return x.bit_rate_scale; }},
        {"cpb_size_scale", [](const hrd_parameters& x, int) { return x.cpb_size_scale; }},
        {"bit_rate_value_minus1", [](const hrd_parameters& x, int i) { return x.bit_rate_value_minus1[i]; }},
        {"cpb_size_value_minus1", [](const hrd_parameters& x, int i) { return x.cpb_size_value_minus1[i]; }},
        {"cbr_flag", [](const hrd_parameters& x, int i) { return x.cbr_flag[i]; }},
        {"initial_cpb_removal_delay_length_minus1", [](const hrd_parameters& x, int) { return x.initial_cpb_removal_delay_length_minus1; }},
        {"cpb_removal_delay_length_minus1", [](const hrd_parameters& x, int) { return x.cpb_removal_delay_length_minus1; }},
        {"dpb_output_delay_length_minus1", [](const hrd_parameters& x, int) { return x.dpb_output_delay_length_minus1; }},
        {"time_offset_length", [](const hrd_parameters& x, int) { return x.time_offset_length; }},
    };
    const auto it = h.find(base);
    // An unknown HRD name ends here and does not fall through to the VUI table, so a misspelt or
    // new name is reported by compare as having no member.
    if (it == h.end()) return std::nullopt;
    return it->second(*hrd, k.i);
  }
  static const std::map<std::string, getter<vui_parameters>> m = {
      {"aspect_ratio_info_present_flag", member(&vui_parameters::aspect_ratio_info_present_flag)},
      {"aspect_ratio_idc", member(&vui_parameters::aspect_ratio_idc)},
      {"sar_width", member(&vui_parameters::sar_width)},
      {"sar_height", member(&vui_parameters::sar_height)},
      {"overscan_info_present_flag", member(&vui_parameters::overscan_info_present_flag)},
      {"overscan_appropriate_flag", member(&vui_parameters::overscan_appropriate_flag)},
      {"video_signal_type_present_flag", member(&vui_parameters::video_signal_type_present_flag)},
      {"video_format", member(&vui_parameters::video_format)},
      {"video_full_range_flag", member(&vui_parameters::video_full_range_flag)},
      {"colour_description_present_flag", member(&vui_parameters::colour_description_present_flag)},
      {"colour_primaries", member(&vui_parameters::colour_primaries)},
      {"transfer_characteristics", member(&vui_parameters::transfer_characteristics)},
      {"matrix_coefficients", member(&vui_parameters::matrix_coefficients)},
      {"chroma_loc_info_present_flag", member(&vui_parameters::chroma_loc_info_present_flag)},
      {"chroma_sample_loc_type_top_field", member(&vui_parameters::chroma_sample_loc_type_top_field)},
      {"chroma_sample_loc_type_bottom_field", member(&vui_parameters::chroma_sample_loc_type_bottom_field)},
      {"timing_info_present_flag", member(&vui_parameters::timing_info_present_flag)},
      {"num_units_in_tick", member(&vui_parameters::num_units_in_tick)},
      {"time_scale", member(&vui_parameters::time_scale)},
      {"fixed_frame_rate_flag", member(&vui_parameters::fixed_frame_rate_flag)},
      {"nal_hrd_parameters_present_flag", member(&vui_parameters::nal_hrd_parameters_present_flag)},
      {"vcl_hrd_parameters_present_flag", member(&vui_parameters::vcl_hrd_parameters_present_flag)},
      {"low_delay_hrd_flag", member(&vui_parameters::low_delay_hrd_flag)},
      {"pic_struct_present_flag", member(&vui_parameters::pic_struct_present_flag)},
      {"bitstream_restriction_flag", member(&vui_parameters::bitstream_restriction_flag)},
      {"motion_vectors_over_pic_boundaries_flag", member(&vui_parameters::motion_vectors_over_pic_boundaries_flag)},
      {"max_bytes_per_pic_denom", member(&vui_parameters::max_bytes_per_pic_denom)},
      {"max_bits_per_mb_denom", member(&vui_parameters::max_bits_per_mb_denom)},
      {"log2_max_mv_length_horizontal", member(&vui_parameters::log2_max_mv_length_horizontal)},
      {"log2_max_mv_length_vertical", member(&vui_parameters::log2_max_mv_length_vertical)},
      {"max_num_reorder_frames", member(&vui_parameters::max_num_reorder_frames)},
      {"max_dec_frame_buffering", member(&vui_parameters::max_dec_frame_buffering)},
  };
  const auto it = m.find(k.base);
  if (it == m.end()) return std::nullopt;
  return it->second(v, k);
}

// Syntax elements that the records do not keep.
bool not_kept(const std::string& base) {
  return base == "constraint_set4_flag" || base == "constraint_set5_flag" || base == "reserved_zero_2bits";
}

// Gives an SPS element as text, or nothing when neither the SPS table nor the VUI lookup knows its
// name.
std::optional<std::string> sps_value(const seq_parameter_set& s, const std::string& name) {
  const field_key k = split_key(name);
  // Handled before the table because its value is a text and not a number. Indices 0 to 5 are 4x4
  // lists of 16 entries and the following ones are 8x8 lists of 64, numbered from 0 again: sl[7]
  // reads scaling_lists_8x8[1].
  if (k.base == "sl") return scaling_text(s.scaling_list_flags[k.i], k.i < 6 ? s.scaling_lists_4x4[k.i] : s.scaling_lists_8x8[k.i - 6], k.i < 6 ? 16 : 64);
  // Maps the dump's names to our members. The two may differ, as for set_id and the
  // gaps_in_frame_num flag, so the key must follow the fixture and the member pointer the record.
  // The list-present flag is bit 0 of the scaling list flags.
  static const std::map<std::string, getter<seq_parameter_set>> m = {
      {"nal_ref_idc", [](const seq_parameter_set& x, const field_key&) { return x.header.nal_ref_idc; }},
      {"nal_unit_type", [](const seq_parameter_set& x, const field_key&) { return x.header.nal_unit_type; }},
      {"profile_idc", member(&seq_parameter_set::profile_idc)},
      {"constraint_set0_flag", member(&seq_parameter_set::constraint_set0_flag)},
      {"constraint_set1_flag", member(&seq_parameter_set::constraint_set1_flag)},
      {"constraint_set2_flag", member(&seq_parameter_set::constraint_set2_flag)},
      {"constraint_set3_flag", member(&seq_parameter_set::constraint_set3_flag)},
      {"level_idc", member(&seq_parameter_set::level_idc)},
      {"seq_parameter_set_id", member(&seq_parameter_set::set_id)},
      {"chroma_format_idc", member(&seq_parameter_set::chroma_format_idc)},
      {"separate_colour_plane_flag", member(&seq_parameter_set::separate_colour_plane_flag)},
      {"bit_depth_luma_minus8", member(&seq_parameter_set::bit_depth_luma_minus8)},
      {"bit_depth_chroma_minus8", member(&seq_parameter_set::bit_depth_chroma_minus8)},
      {"qpprime_y_zero_transform_bypass_flag", member(&seq_parameter_set::qpprime_y_zero_transform_bypass_flag)},
      {"seq_scaling_matrix_present_flag", member(&seq_parameter_set::seq_scaling_matrix_present_flag)},
      {"seq_scaling_list_present_flag", [](const seq_parameter_set& x, const field_key& f) { return x.scaling_list_flags[f.i] & 1; }},
      {"log2_max_frame_num_minus4", member(&seq_parameter_set::log2_max_frame_num_minus4)},
      {"pic_order_cnt_type", member(&seq_parameter_set::pic_order_cnt_type)},
      {"log2_max_pic_order_cnt_lsb_minus4", member(&seq_parameter_set::log2_max_pic_order_cnt_lsb_minus4)},
      {"delta_pic_order_always_zero_flag", member(&seq_parameter_set::delta_pic_order_always_zero_flag)},
      {"offset_for_non_ref_pic", member(&seq_parameter_set::offset_for_non_ref_pic)},
      {"offset_for_top_to_bottom_field", member(&seq_parameter_set::offset_for_top_to_bottom_field)},
      {"num_ref_frames_in_pic_order_cnt_cycle", member(&seq_parameter_set::num_ref_frames_in_pic_order_cnt_cycle)},
      {"offset_for_ref_frame", [](const seq_parameter_set& x, const field_key& f) { return sps_offset_for_ref_frame(x, f.i); }},
      {"max_num_ref_frames", member(&seq_parameter_set::max_num_ref_frames)},
      {"gaps_in_frame_num_allowed_flag", member(&seq_parameter_set::gaps_in_frame_num_value_allowed_flag)},
      {"pic_width_in_mbs_minus1", member(&seq_parameter_set::pic_width_in_mbs_minus1)},
      {"pic_height_in_map_units_minus1", member(&seq_parameter_set::pic_height_in_map_units_minus1)},
      {"frame_mbs_only_flag", member(&seq_parameter_set::frame_mbs_only_flag)},
      {"mb_adaptive_frame_field_flag", member(&seq_parameter_set::mb_adaptive_frame_field_flag)},
      {"direct_8x8_inference_flag", member(&seq_parameter_set::direct_8x8_inference_flag)},
      {"frame_cropping_flag", member(&seq_parameter_set::frame_cropping_flag)},
      {"frame_crop_left_offset", member(&seq_parameter_set::frame_crop_left_offset)},
      {"frame_crop_right_offset", member(&seq_parameter_set::frame_crop_right_offset)},
      {"frame_crop_top_offset", member(&seq_parameter_set::frame_crop_top_offset)},
      {"frame_crop_bottom_offset", member(&seq_parameter_set::frame_crop_bottom_offset)},
      {"vui_parameters_present_flag", member(&seq_parameter_set::vui_parameters_present_flag)},
  };
  const auto it = m.find(k.base);
  if (it != m.end()) return std::to_string(it->second(s, k));
  // The dump puts VUI elements among those of the SPS, without a mark of their own. The SPS table
  // is asked first, so a name found in both would be read from the SPS.
  if (const auto v = vui_value(s.vui, k)) return std::to_string(*v);
  return std::nullopt;
}

// The PPS counterpart of sps_value, with the same numbering of the scaling lists. It has no second
// table to fall back on, so a name missing here is reported at once.
std::optional<std::string> pps_value(const pic_parameter_set& p, const std::string& name) {
  const field_key k = split_key(name);
  if (k.base == "sl") return scaling_text(p.scaling_list_flags[k.i], k.i < 6 ? p.scaling_lists_4x4[k.i] : p.scaling_lists_8x8[k.i - 6], k.i < 6 ? 16 : 64);
  static const std::map<std::string, getter<pic_parameter_set>> m = {
      {"nal_ref_idc", [](const pic_parameter_set& x, const field_key&) { return x.header.nal_ref_idc; }},
      {"nal_unit_type", [](const pic_parameter_set& x, const field_key&) { return x.header.nal_unit_type; }},
      {"pic_parameter_set_id", member(&pic_parameter_set::set_id)},
      {"seq_parameter_set_id", member(&pic_parameter_set::seq_parameter_set_id)},
      {"entropy_coding_mode_flag", member(&pic_parameter_set::entropy_coding_mode_flag)},
      {"bottom_field_pic_order_in_frame_present_flag", member(&pic_parameter_set::bottom_field_pic_order_in_frame_present_flag)},
      {"num_slice_groups_minus1", member(&pic_parameter_set::num_slice_groups_minus1)},
      {"slice_group_map_type", member(&pic_parameter_set::slice_group_map_type)},
      {"run_length_minus1", [](const pic_parameter_set& x, const field_key& f) { return x.run_length_minus1[f.i]; }},
      {"top_left", [](const pic_parameter_set& x, const field_key& f) { return x.top_left[f.i]; }},
      {"bottom_right", [](const pic_parameter_set& x, const field_key& f) { return x.bottom_right[f.i]; }},
      {"slice_group_change_direction_flag", member(&pic_parameter_set::slice_group_change_direction_flag)},
      {"slice_group_change_rate_minus1", member(&pic_parameter_set::slice_group_change_rate_minus1)},
      {"pic_size_in_map_units_minus1", member(&pic_parameter_set::pic_size_in_map_units_minus1)},
      {"slice_group_id", [](const pic_parameter_set& x, const field_key& f) { return x.slice_group_id[f.i]; }},
      {"num_ref_idx_l0_default_active_minus1", member(&pic_parameter_set::num_ref_idx_l0_default_active_minus1)},
      {"num_ref_idx_l1_default_active_minus1", member(&pic_parameter_set::num_ref_idx_l1_default_active_minus1)},
      {"weighted_pred_flag", member(&pic_parameter_set::weighted_pred_flag)},
      {"weighted_bipred_idc", member(&pic_parameter_set::weighted_bipred_idc)},
      {"pic_init_qp_minus26", member(&pic_parameter_set::pic_init_qp_minus26)},
      {"pic_init_qs_minus26", member(&pic_parameter_set::pic_init_qs_minus26)},
      {"chroma_qp_index_offset", member(&pic_parameter_set::chroma_qp_index_offset)},
      {"deblocking_filter_control_present_flag", member(&pic_parameter_set::deblocking_filter_control_present_flag)},
      {"constrained_intra_pred_flag", member(&pic_parameter_set::constrained_intra_pred_flag)},
      {"redundant_pic_cnt_present_flag", member(&pic_parameter_set::redundant_pic_cnt_present_flag)},
      {"transform_8x8_mode_flag", member(&pic_parameter_set::transform_8x8_mode_flag)},
      {"pic_scaling_matrix_present_flag", member(&pic_parameter_set::pic_scaling_matrix_present_flag)},
      {"pic_scaling_list_present_flag", [](const pic_parameter_set& x, const field_key& f) { return x.scaling_list_flags[f.i] & 1; }},
      {"second_chroma_qp_index_offset", member(&pic_parameter_set::second_chroma_qp_index_offset)},
  };
  const auto it = m.find(k.base);
  if (it == m.end()) return std::nullopt;
  return std::to_string(it->second(p, k));
}

// Gives a slice header element as text. It needs the SPS as well because the stored prediction
// weight offsets are scaled by the bit depth, while the dump has them as coded.
std::optional<std::string> slice_value(const slice_header& h, const seq_parameter_set& sps, const std::string& name) {
  const field_key k = split_key(name);
  const int list = k.base.size() > 3 && k.base.compare(k.base.size() - 2, 2, "l1") == 0;
  const int luma_shift = sps.bit_depth_luma_minus8, chroma_shift = sps.bit_depth_chroma_minus8;
  using G = getter<slice_header>;
  // Built on the first call and shared by all later ones, so nothing in it may depend on this
  // call's SPS or list. That is why the elements of the weight table are handled apart from it,
  // below.
  static const std::map<std::string, G> m = {
      {"nal_ref_idc", [](const slice_header& x, const field_key&) { return x.nal.nal_ref_idc; }},
      {"nal_unit_type", [](const slice_header& x, const field_key&) { return x.nal.nal_unit_type; }},
      {"first_mb_in_slice", member(&slice_header::first_mb_in_slice)},
      {"pic_parameter_set_id", member(&slice_header::pic_parameter_set_id)},
      {"colour_plane_id", member(&slice_header::colour_plane_id)},
      {"frame_num", member(&slice_header::frame_num)},
      {"field_pic_flag", member(&slice_header::field_pic_flag)},
      {"bottom_field_flag", member(&slice_header::bottom_field_flag)},
      {"idr_pic_id", member(&slice_header::idr_pic_id)},
      {"pic_order_cnt_lsb", member(&slice_header::pic_order_cnt_lsb)},
      {"delta_pic_order_cnt_bottom", member(&slice_header::delta_pic_order_cnt_bottom)},
      {"delta_pic_order_cnt", [](const slice_header& x, const field_key& f) { return x.delta_pic_order_cnt[f.i]; }},
      {"redundant_pic_cnt", member(&slice_header::redundant_pic_cnt)},
      {"direct_spatial_mv_pred_flag", member(&slice_header::direct_spatial_mv_pred_flag)},
      {"num_ref_idx_active_override_flag", member(&slice_header::num_ref_idx_active_override_flag)},
      {"num_ref_idx_l0_active_minus1", member(&slice_header::num_ref_idx_l0_active_minus1)},
      {"num_ref_idx_l1_active_minus1", member(&slice_header::num_ref_idx_l1_active_minus1)},
      {"ref_pic_list_modification_flag_l0", [](const slice_header& x, const field_key&) { return x.ref_pic_list_modification_flag[0]; }},
      {"ref_pic_list_modification_flag_l1", [](const slice_header& x, const field_key&) { return x.ref_pic_list_modification_flag[1]; }},
      {"idc_l0", [](const slice_header& x, const field_key& f) { return x.modification_of_pic_nums_idc[0][f.i]; }},
      {"idc_l1", [](const slice_header& x, const field_key& f) { return x.modification_of_pic_nums_idc[1][f.i]; }},
      {"val_l0", [](const slice_header& x, const field_key& f) { return x.modification_value[0][f.i]; }},
      {"val_l1", [](const slice_header& x, const field_key& f) { return x.modification_value[1][f.i]; }},
      {"luma_log2_weight_denom", member(&slice_header::luma_log2_weight_denom)},
      {"chroma_log2_weight_denom", member(&slice_header::chroma_log2_weight_denom)},
      {"no_output_of_prior_pics_flag", member(&slice_header::no_output_of_prior_pics_flag)},
      {"long_term_reference_flag", member(&slice_header::long_term_reference_flag)},
      {"adaptive_ref_pic_marking_mode_flag", member(&slice_header::adaptive_ref_pic_marking_mode_flag)},
      {"mmco", [](const slice_header& x, const field_key& f) { return x.mmco[f.i].memory_management_control_operation; }},
      {"mmco_diff", [](const slice_header& x, const field_key& f) { return x.mmco[f.i].difference_of_pic_nums_minus1; }},
      {"mmco_lt", [](const slice_header& x, const field_key& f) { return x.mmco[f.i].long_term_value; }},
      {"cabac_init_idc", member(&slice_header::cabac_init_idc)},
      {"slice_qp_delta", member(&slice_header::slice_qp_delta)},
      {"sp_for_switch_flag", member(&slice_header::sp_for_switch_flag)},
      {"slice_qs_delta", member(&slice_header::slice_qs_delta)},
      {"disable_deblocking_filter_idc", member(&slice_header::disable_deblocking_filter_idc)},
      {"slice_alpha_c0_offset_div2", member(&slice_header::slice_alpha_c0_offset_div2)},
      {"slice_beta_offset_div2", member(&slice_header::slice_beta_offset_div2)},
      {"slice_group_change_cycle", member(&slice_header::slice_group_change_cycle)},
  };
  if (k.base == "slice_type") return std::to_string(h.slice_type);  // compared reduced
  if (k.base.rfind("luma_weight_l", 0) == 0 && k.base.find("flag") != std::string::npos)
    return std::to_string(h.luma_weight_flag[list][k.i]);
  if (k.base.rfind("chroma_weight_l", 0) == 0 && k.base.find("flag") != std::string::npos)
    return std::to_string(h.chroma_weight_flag[list][k.i]);
  // The names of the weight flags begin with the same prefix, so their tests have to stay ahead of
  // this one; otherwise a flag would be compared with a weight.
  if (k.base.rfind("luma_weight_l", 0) == 0) return std::to_string(h.luma_weight[list][k.i]);
  // Undoes the scaling by bit depth. With 10-bit luma the shift is 2, so a stored offset of -12 is
  // compared as the coded -3. With 8-bit samples the shift is 0 and the value passes unchanged.
  if (k.base.rfind("luma_offset_l", 0) == 0) return std::to_string(h.luma_offset[list][k.i] >> luma_shift);
  if (k.base.rfind("chroma_weight_l", 0) == 0) return std::to_string(h.chroma_weight[list][k.i][k.j]);
  if (k.base.rfind("chroma_offset_l", 0) == 0) return std::to_string(h.chroma_offset[list][k.i][k.j] >> chroma_shift);
  // The remaining elements do not depend on the SPS.
  const auto it = m.find(k.base);
  if (it == m.end()) return std::nullopt;
  return std::to_string(it->second(h, k));
}

// Checks one parsed header against its entry, with ours turning a name into our value as text. The
// loop runs over the dump's fields, so a member that the dump leaves out is not examined. A wrong
// value lets the loop go on, which reports all mismatches of a header together, whereas an unknown
// name ends it.
template <typename F>
void compare(const fixture_entry& e, const F& ours, const std::string& where) {
  for (const auto& [name, want] : e.fields) {
    if (not_kept(split_key(name).base)) continue;
    std::string expected = want;
    // Slice types 5 to 9 mean the same as 0 to 4, with the added promise that all slices of the
    // picture share the type. The parsed header is expected to hold the reduced form, so a dumped
    // 7 is compared as 2.
    if (name == "slice_type") expected = std::to_string(std::stoi(want) % 5);
    const std::optional<std::string> got = ours(name);
    // This leaves compare but not the test that called it; the caller looks for failures itself
    // after each unit.
    ASSERT_TRUE(got.has_value()) << where << ": no member for " << name;
    EXPECT_EQ(*got, expected) << where << ": " << name;
  }
}

// Goes from tests/unit up to tests and down into the fixtures. The path comes from the compiled
// source name, so the source tree has to be present where the test runs.
fs::path fixture_dir() { return fs::path(__FILE__).parent_path().parent_path() / "fixtures" / "headers"; }

// Walks the units of each stream and its fixture side by side. Parameter sets are parsed into the
// slots, from which the later PPS and slice headers take them, so units have to be handled in
// stream order.
TEST(header_fixtures, every_parameter_set_and_slice_header_matches_the_independent_dump) {
  const auto streams = test::conformance_streams();
  // Without a corpus the test is reported as skipped, since a pass would suggest that headers had
  // been compared.
  if (streams.empty()) GTEST_SKIP() << test::corpus_skip_message();
  std::size_t compared[3] = {0, 0, 0};
  for (const auto& path : streams) {
    // The suffix is added to the full file name, so a stream called a.264 needs a.264.txt. A
    // stream without a fixture fails the test and is not passed over.
    const fs::path fixture = fixture_dir() / (path.filename().string() + ".txt");
    ASSERT_TRUE(fs::exists(fixture)) << fixture;
    const std::vector<fixture_entry> want = read_fixture(fixture);
    const test::unit_list units = test::split_whole(test::read_file(path));
    // New slots for each stream, so a slice cannot pick up a parameter set left by the stream
    // before.
    auto slots = test::make_slots();
    // Index of the next fixture entry. It moves only for units that are compared, so it falls
    // behind u whenever a unit is skipped.
    std::size_t next = 0;
    for (std::size_t u = 0; u < units.size(); ++u) {
      const test::padded_unit unit(units[u]);
      bit_reader br{};
      bitreader_init(br, unit.data(), unit.length);
      nal_unit_header nal{};
      if (!parse_nal_header(br, nal)) continue;
      const int t = nal.nal_unit_type;
      // This choice of unit types must match the one made for the fixtures. Letting another type
      // through would pair each later header with the wrong entry.
      if (t != NAL_SPS && t != NAL_PPS && t != NAL_SLICE && t != NAL_SLICE_IDR) continue;
      // Counts all units of the stream, skipped ones included, so the number in a message locates
      // the unit in the file.
      const std::string where = path.filename().string() + " unit " + std::to_string(u);
      // Guards the access that follows, for a stream with more headers than its fixture.
      ASSERT_LT(next, want.size()) << where << ": more headers than the dump";
      const fixture_entry& e = want[next++];
      if (t == NAL_SPS) {
        // A different kind means that the two sequences have lost step, and comparing fields from
        // here on would say nothing useful.
        ASSERT_EQ(e.kind, 'S') << where;
        ASSERT_EQ(parse_sps(br, slots->sps, slots->latest_sps), 1) << where;
        // parse_sps is not handed the NAL header, so it is stored here. It has to be in place
        // before the comparison, which reads nal_ref_idc and nal_unit_type from it.
        slots->latest_sps->header = nal;
        // Catches what the fields alone may hide: an element read with the wrong length, or one
        // that the dump does not show.
        EXPECT_EQ(bitreader_bits_consumed(br), e.end) << where;
        compare(e, [&](const std::string& n) { return sps_value(*slots->latest_sps, n); }, where);
        ++compared[0];
      } else if (t == NAL_PPS) {
        ASSERT_EQ(e.kind, 'P') << where;
        ASSERT_EQ(parse_pps(br, slots->pps, slots->sps, slots->alloc.mem(), slots->latest_pps), 1) << where;
        slots->latest_pps->header = nal;
        EXPECT_EQ(bitreader_bits_consumed(br), e.end) << where;
        compare(e, [&](const std::string& n) { return pps_value(*slots->latest_pps, n); }, where);
        ++compared[1];
      } else {
        ASSERT_EQ(e.kind, 'H') << where;
        slice_header sh{};
        // The first pass yields the PPS id, and through it the SPS. The second needs both, because
        // they decide which elements are present and how long some are: frame_num takes
        // log2_max_frame_num_minus4 + 4 bits. Both passes use the same reader, so the second
        // carries on where the first stopped.
        ASSERT_EQ(parse_slice_header_first_pass(br, nal, sh), 1) << where;
        const pic_parameter_set& pps = slots->pps[sh.pic_parameter_set_id];
        // The set found in the slot must carry the id that was asked for. This is settled before
        // its SPS id is used as an index in turn.
        ASSERT_EQ(pps.set_id, sh.pic_parameter_set_id) << where;
        const seq_parameter_set& sps = slots->sps[pps.seq_parameter_set_id];
        ASSERT_EQ(sps.set_id, pps.seq_parameter_set_id) << where;
        // Checked for each slice against the SPS now in the slot, since an SPS with the same id
        // may have arrived after the PPS was parsed.
        ASSERT_EQ(pps_slice_groups_fit(pps, sps), 1) << where;
        ASSERT_EQ(parse_slice_header_second_pass(br, sps, pps, sh), 1) << where;
        EXPECT_EQ(bitreader_bits_consumed(br), e.end) << where;
        compare(e, [&](const std::string& n) { return slice_value(sh, sps, n); }, where);
        ++compared[2];
      }
      // Stops at the first unit with a failure. Later headers depend on the parameter sets parsed
      // so far, so one fault could otherwise bring a long run of follow-up messages.
      if (::testing::Test::HasFailure()) return;
    }
    // The opposite case to the check inside the loop: entries left over mean that the stream gave
    // fewer headers than the fixture describes.
    EXPECT_EQ(next, want.size()) << path << ": the dump has more headers";
  }
  // Lower bounds over all streams together. They keep the test from passing when a shrunken corpus
  // or a unit filter that drops too much leaves little to compare.
  EXPECT_GT(compared[0], 70u);
  EXPECT_GT(compared[1], 70u);
  EXPECT_GT(compared[2], 20000u);
}

}  // namespace
}  // namespace vl
