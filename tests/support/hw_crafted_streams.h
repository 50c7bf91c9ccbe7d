// Crafted streams for the hardware path, each for what the corpus lacks, made
// of I_PCM and skipped macroblocks (pcm_skip_stream.h). The B pictures use
// implicit weights between two references of different content, so that every
// order-count error shows in their samples.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/pcm_skip_stream.h"

namespace vl::test {

struct crafted_case {
  std::string name;
  std::vector<std::uint8_t> bytes;
};

namespace crafted_detail {

// Memory management operations after adaptive_ref_pic_marking_mode_flag 1.
struct mmco {
  std::uint32_t op;
  std::uint32_t a = 0, b = 0;
};
inline syntax_hook marking(std::vector<mmco> ops) {
  return [ops](rbsp_writer& w) {
    for (const mmco& m : ops) {
      w.ue(m.op);
      if (m.op == 1 || m.op == 2 || m.op == 4 || m.op == 6) w.ue(m.a);
      if (m.op == 3) w.ue(m.a).ue(m.b);
    }
    w.ue(0);
  };
}

inline sps_fields base_sps(bool frame_mbs_only, int width_mbs = 4, int map_rows = 2) {
  sps_fields s;
  s.profile_idc = 100;
  s.level_idc = 30;
  s.width_mbs_minus1 = static_cast<std::uint64_t>(width_mbs - 1);
  s.height_map_units_minus1 = static_cast<std::uint64_t>(map_rows - 1);
  s.frame_mbs_only_flag = frame_mbs_only ? 1 : 0;
  s.log2_max_frame_num_minus4 = 0;
  s.log2_max_pic_order_cnt_lsb_minus4 = 4;  // 8-bit lsb
  s.max_num_ref_frames = 4;
  return s;
}

inline pps_fields implicit_pps() {
  pps_fields p;
  p.weighted_bipred_idc = 2;
  return p;
}

inline coded_picture pic(coded_picture::kind_t kind, std::uint64_t frame_num, std::uint64_t poc, int pattern = 0,
                         std::uint32_t ref = 1) {
  coded_picture c;
  c.kind = kind;
  c.frame_num = frame_num;
  c.poc_lsb = poc;
  c.pattern = pattern;
  c.nal_ref_idc = ref;
  return c;
}

inline coded_picture field_of(coded_picture c, int field) {
  c.field = field;
  return c;
}

// `c` as an IDR picture (with `idr_pic_id`).
inline coded_picture idr_of(coded_picture c, std::uint64_t idr_pic_id = 0) {
  c.idr = true;
  c.idr_pic_id = idr_pic_id;
  return c;
}

// A stream of `sps` and `pps` opened by `first` as its IDR picture: by
// default a frame of I_PCM macroblocks of pattern 0, frame_num and order
// count 0.
inline pcm_skip_stream idr_opened(const sps_fields& sps, const pps_fields& pps = {},
                                  const coded_picture& first = pic(coded_picture::I_PCM, 0, 0, 0)) {
  pcm_skip_stream s;
  s.sps = sps;
  s.pps = pps;
  s.pictures.push_back(idr_of(first));
  return s;
}

}  // namespace crafted_detail

// MMCO 5 in a reference B picture between two references of different content;
// an I picture after it and a B picture between the two, whose weights follow
// the B picture's reset counts.
inline crafted_case mmco5_in_b_picture() {
  using namespace crafted_detail;
  pcm_skip_stream s = idr_opened(base_sps(true), implicit_pps());
  s.pictures.push_back(pic(coded_picture::I_PCM, 1, 16, 1));
  s.pictures.push_back(pic(coded_picture::B_SKIP, 2, 4, 0, 0));
  coded_picture b5 = pic(coded_picture::B_SKIP, 2, 8, 0, 1);
  b5.marking = marking({{5}});
  s.pictures.push_back(b5);
  s.pictures.push_back(pic(coded_picture::I_PCM, 1, 12, 2));  // after the reset: frame_num 1
  s.pictures.push_back(pic(coded_picture::B_SKIP, 2, 3, 0, 0));
  return {"mmco5_in_b_picture", s.bytes()};
}

// Field pairs whose second field's own operations (a reference it predicts
// from unmarked; another one made long-term) must not show in its own pass;
// one pair bottom field first; B fields between references of different
// content.
inline crafted_case second_field_marking() {
  using namespace crafted_detail;
  pcm_skip_stream s = idr_opened(base_sps(false), implicit_pps(), field_of(pic(coded_picture::I_PCM, 0, 0, 0), 1));
  s.pictures.push_back(field_of(pic(coded_picture::I_PCM, 0, 1, 1), 2));
  s.pictures.push_back(field_of(pic(coded_picture::P_SKIP, 1, 4), 1));
  // The bottom field predicts from the IDR bottom field (PicNum 1) and unmarks it.
  coded_picture b1 = field_of(pic(coded_picture::P_SKIP, 1, 5), 2);
  b1.marking = marking({{1, 1}});
  s.pictures.push_back(b1);
  // Bottom field first; the second (top) field makes frame 1's top field
  // (PicNum 5 - 2 = 3) long-term.
  s.pictures.push_back(field_of(pic(coded_picture::I_PCM, 2, 13, 2), 2));
  coded_picture t2 = field_of(pic(coded_picture::I_PCM, 2, 12, 3), 1);
  t2.marking = marking({{4, 1}, {3, 1, 0}});
  s.pictures.push_back(t2);
  s.pictures.push_back(field_of(pic(coded_picture::B_SKIP, 3, 6, 0, 0), 1));
  s.pictures.push_back(field_of(pic(coded_picture::B_SKIP, 3, 7, 0, 0), 2));
  s.pictures.push_back(pic(coded_picture::P_SKIP, 3, 16));
  return {"second_field_marking", s.bytes()};
}

// A field pair of which only the first field is a reference, then pictures
// that predict from it.
inline crafted_case one_reference_field() {
  using namespace crafted_detail;
  pcm_skip_stream s = idr_opened(base_sps(false), implicit_pps(), field_of(pic(coded_picture::I_PCM, 0, 0, 0), 1));
  s.pictures.push_back(field_of(pic(coded_picture::I_PCM, 0, 1, 1), 2));
  s.pictures.push_back(field_of(pic(coded_picture::I_PCM, 1, 8, 2), 1));
  s.pictures.push_back(field_of(pic(coded_picture::I_PCM, 1, 9, 3, 0), 2));  // not a reference
  s.pictures.push_back(field_of(pic(coded_picture::B_SKIP, 2, 2, 0, 0), 1));
  s.pictures.push_back(field_of(pic(coded_picture::B_SKIP, 2, 3, 0, 0), 2));
  s.pictures.push_back(pic(coded_picture::P_SKIP, 2, 12));
  return {"one_reference_field", s.bytes()};
}

// Interlaced frames whose bottom field comes first in order (bottom count one
// below the top count), with B frames between them.
inline crafted_case bottom_first_frames() {
  using namespace crafted_detail;
  pps_fields pps = implicit_pps();
  pps.bottom_field_pic_order_in_frame_present_flag = 1;
  const auto frame = [](coded_picture c) {
    c.delta_poc_bottom = -1;
    return c;
  };
  pcm_skip_stream s = idr_opened(base_sps(false), pps, frame(pic(coded_picture::I_PCM, 0, 2, 0)));
  s.pictures.push_back(frame(pic(coded_picture::I_PCM, 1, 18, 1)));
  s.pictures.push_back(frame(pic(coded_picture::B_SKIP, 2, 6, 0, 0)));
  s.pictures.push_back(frame(pic(coded_picture::B_SKIP, 2, 10, 0, 1)));
  s.pictures.push_back(frame(pic(coded_picture::B_SKIP, 3, 8, 0, 0)));
  return {"bottom_first_frames", s.bytes()};
}

// pic_order_cnt_type 1 with B pictures (the cycle and offsets exist only in
// the SPS; an accelerator takes every count from the picture parameters).
inline crafted_case poc_type1_with_b() {
  using namespace crafted_detail;
  sps_fields sps = base_sps(true);
  sps.pic_order_cnt_type = 1;
  sps.offset_for_non_ref_pic = -3;
  sps.offset_for_top_to_bottom_field = 1;
  sps.offset_for_ref_frame = {8, 4};
  pcm_skip_stream s = idr_opened(sps, implicit_pps());
  s.pictures.push_back(pic(coded_picture::I_PCM, 1, 0, 1));
  coded_picture b = pic(coded_picture::B_SKIP, 2, 0, 0, 0);
  b.delta_poc[0] = -2;
  s.pictures.push_back(b);
  s.pictures.push_back(pic(coded_picture::I_PCM, 2, 0, 2));
  s.pictures.push_back(pic(coded_picture::B_SKIP, 3, 0, 0, 0));
  return {"poc_type1_with_b", s.bytes()};
}

// frame_num gaps: inferred frames fill the window, the next picture reorders
// its list to a real frame.
inline crafted_case frame_num_gaps() {
  using namespace crafted_detail;
  sps_fields sps = base_sps(true);
  sps.gaps = 1;
  pcm_skip_stream s = idr_opened(sps, implicit_pps());
  s.pictures.push_back(pic(coded_picture::I_PCM, 1, 4, 1));
  coded_picture p = pic(coded_picture::P_SKIP, 4, 16);
  p.list_modification = [](rbsp_writer& w) { w.u(1, 1).ue(0).ue(2).ue(3); };  // picNum 4 - 3 = 1
  s.pictures.push_back(p);
  coded_picture b = pic(coded_picture::B_SKIP, 5, 10, 0, 0);
  b.list_modification = [](rbsp_writer& w) { w.u(1, 1).ue(0).ue(0).ue(3).u(1, 1).ue(0).ue(3).ue(3); };
  s.pictures.push_back(b);
  return {"frame_num_gaps", s.bytes()};
}

// A frame_num gap whose inferred frame holds its place in list 0: the P
// pictures after it predict from the entries past it (list 0 entry 1, then
// entry 2), which are other frames in a list that leaves the gap frame out.
inline crafted_case frame_num_gap_positions() {
  using namespace crafted_detail;
  sps_fields sps = base_sps(true);
  sps.gaps = 1;
  pcm_skip_stream s = idr_opened(sps);
  s.pictures.push_back(pic(coded_picture::I_PCM, 1, 2, 1));
  s.pictures.push_back(pic(coded_picture::I_PCM, 2, 4, 2));
  const auto four_references = [](int, int) { return 3; };
  coded_picture p = pic(coded_picture::P_REF, 4, 8);  // list 0: 3 (inferred), 2, 1, 0
  p.ref_idx = 1;
  p.ref_count_minus1 = four_references;
  s.pictures.push_back(p);
  coded_picture q = pic(coded_picture::P_REF, 5, 10);  // list 0: 4, 3 (inferred), 2, 1
  q.ref_idx = 2;
  q.ref_count_minus1 = four_references;
  s.pictures.push_back(q);
  return {"frame_num_gap_positions", s.bytes()};
}

// A picture whose first slice raises num_ref_idx_l0_active_minus1 and whose
// second slice keeps the PPS default, with explicit weights (the second
// slice's weight table is as long as the default says).
inline crafted_case override_then_default() {
  using namespace crafted_detail;
  pps_fields pps;
  pps.weighted_pred_flag = 1;
  pcm_skip_stream s = idr_opened(base_sps(true), pps);
  s.pictures.push_back(pic(coded_picture::I_PCM, 1, 2, 1));
  s.pictures.push_back(pic(coded_picture::I_PCM, 2, 4, 2));
  coded_picture p = pic(coded_picture::P_SKIP, 3, 6);
  p.slices = 2;
  p.ref_count_minus1 = [](int slice, int) { return slice == 0 ? 2 : -1; };
  p.weights = [](rbsp_writer& w, int slice, int l0_minus1) {
    w.ue(5).ue(5);  // luma and chroma log2 denominators
    for (int i = 0; i <= l0_minus1; ++i) {
      w.u(1, 1).se(slice == 0 ? 40 : 20).se(slice == 0 ? 3 : -5);  // luma weight and offset
      w.u(1, 0);
    }
  };
  s.pictures.push_back(p);
  return {"override_then_default", s.bytes()};
}

// Slice groups of map type `type` on a picture of 45 x 36 map units (1,620,
// the record's map), Baseline, an I picture and P pictures with changing
// slice_group_change_cycle.
inline crafted_case slice_group_stream(int type) {
  using namespace crafted_detail;
  pcm_skip_stream s;
  s.sps = base_sps(true, 45, 36);
  s.sps.profile_idc = 66;
  s.sps.max_num_ref_frames = 1;
  s.pps.num_slice_groups_minus1 = type >= 3 && type <= 5 ? 1 : type == 6 ? 3 : 2;
  const int groups = static_cast<int>(s.pps.num_slice_groups_minus1) + 1;
  s.pps.slice_groups = [type, groups](rbsp_writer& w) {
    w.ue(static_cast<std::uint64_t>(type));
    switch (type) {
      case 0:
        for (int g = 0; g < groups; ++g) w.ue(static_cast<std::uint64_t>(10 * g + 6));
        break;
      case 2:
        w.ue(46).ue(45 * 10 + 20);        // group 0: rows 1-10, columns 1-20
        w.ue(45 * 20 + 5).ue(45 * 30 + 40);  // group 1
        break;
      case 3:
      case 4:
      case 5:
        w.u(1, type == 4 ? 1 : 0).ue(36);  // direction, change rate 37
        break;
      case 6:
        w.ue(1619);
        for (int u = 0; u < 1620; ++u) w.u(2, static_cast<std::uint64_t>((u * 7 + u / 45) % 4));
        break;
      default:
        break;
    }
  };
  coded_picture idr = idr_of(pic(coded_picture::I_PCM, 0, 0, 0));
  idr.change_cycle = 5;
  s.pictures.push_back(idr);
  for (int i = 1; i <= 2; ++i) {
    coded_picture p = pic(coded_picture::P_SKIP, static_cast<std::uint64_t>(i), static_cast<std::uint64_t>(2 * i));
    p.change_cycle = static_cast<std::uint64_t>(11 * i + 3);
    s.pictures.push_back(p);
  }
  return {"slice_groups_type" + std::to_string(type), s.bytes()};
}

// A short stream of two IDR pictures with field pairs, frames, P and B
// pictures, for failure injection.
inline crafted_case two_idrs_with_fields() {
  using namespace crafted_detail;
  pcm_skip_stream s = idr_opened(base_sps(false), implicit_pps(), field_of(pic(coded_picture::I_PCM, 0, 0, 0), 1));
  s.pictures.push_back(field_of(pic(coded_picture::I_PCM, 0, 1, 1), 2));
  s.pictures.push_back(pic(coded_picture::P_SKIP, 1, 8));
  s.pictures.push_back(field_of(pic(coded_picture::B_SKIP, 2, 2, 0, 0), 1));
  s.pictures.push_back(field_of(pic(coded_picture::B_SKIP, 2, 3, 0, 0), 2));
  s.pictures.push_back(idr_of(pic(coded_picture::I_PCM, 0, 0, 2), 1));
  s.pictures.push_back(field_of(pic(coded_picture::P_SKIP, 1, 8), 2));
  s.pictures.push_back(field_of(pic(coded_picture::P_SKIP, 1, 9), 1));
  s.pictures.push_back(pic(coded_picture::B_SKIP, 2, 2, 0, 0));
  s.pictures.push_back(pic(coded_picture::P_SKIP, 2, 12));
  return {"two_idrs_with_fields", s.bytes()};
}

// The crafted streams of the picture path, with the number of pictures each
// outputs, for the tables of the submission and whole-stream tests.
struct crafted_entry {
  const char* name;
  crafted_case (*make)();
  int outputs;
};

inline const std::vector<crafted_entry>& crafted_streams() {
  static const std::vector<crafted_entry> all{
      {"mmco5_in_b_picture", mmco5_in_b_picture, 6},
      {"second_field_marking", second_field_marking, 5},
      {"one_reference_field", one_reference_field, 4},
      {"bottom_first_frames", bottom_first_frames, 5},
      {"poc_type1_with_b", poc_type1_with_b, 5},
      {"frame_num_gaps", frame_num_gaps, 4},
      {"frame_num_gap_positions", frame_num_gap_positions, 5},
      {"override_then_default", override_then_default, 4},
      {"slice_groups_0", [] { return slice_group_stream(0); }, 3},
      {"slice_groups_1", [] { return slice_group_stream(1); }, 3},
      {"slice_groups_2", [] { return slice_group_stream(2); }, 3},
      {"slice_groups_3", [] { return slice_group_stream(3); }, 3},
      {"slice_groups_4", [] { return slice_group_stream(4); }, 3},
      {"slice_groups_5", [] { return slice_group_stream(5); }, 3},
      {"slice_groups_6", [] { return slice_group_stream(6); }, 3},
  };
  return all;
}

inline std::string crafted_entry_name(const ::testing::TestParamInfo<crafted_entry>& i) { return i.param.name; }

}  // namespace vl::test
