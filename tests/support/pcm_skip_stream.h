// Crafted streams whose pictures need no encoder: I pictures of I_PCM
// macroblocks with a textured sample pattern, P and B pictures of skipped
// macroblocks only (P_Skip copies list 0's first reference; P_REF pictures
// copy list 0's entry `ref_idx` with P_L0_16x16 macroblocks of zero motion
// and no residual; B_Skip with
// spatial direct prediction averages the first reference of each list, with
// the implicit weights when the PPS asks for them, so every order-count error
// shows in the samples). Frames and fields, reference marking, list
// modification, several slices per picture and slice groups of every map type
// (each slice group one slice, or `slices` raster slices without groups).
// CAVLC, deblocking off.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "syntax/parameter_sets.h"
#include "syntax/slice_group_map.h"
#include "support/header_writer.h"
#include "support/parameter_set_slots.h"
#include "support/stream_builder.h"

namespace vl::test {

// The I_PCM sample of plane c (0 luma, 1 Cb, 2 Cr) at column x, row y of the
// coded picture (field pictures: of the field), never 0.
inline std::uint8_t pcm_pattern_sample(int pattern, int c, int x, int y) {
  return static_cast<std::uint8_t>(1 + (x * (7 + pattern) + y * (13 + 3 * pattern) + c * 50 + pattern * 41) % 254);
}

// Macroblock `mb` of a picture `width_mbs` wide as I_PCM (mb_type, alignment
// and samples of the pattern), in CAVLC slice data.
inline void write_pcm_macroblock(rbsp_writer& w, int pattern, int mb, int width_mbs) {
  w.ue(25).align_zero();  // mb_type I_PCM, pcm_alignment_zero_bits
  const int x0 = mb % width_mbs, y0 = mb / width_mbs;
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) w.u(8, pcm_pattern_sample(pattern, 0, 16 * x0 + x, 16 * y0 + y));
  for (int c = 1; c < 3; ++c)
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x) w.u(8, pcm_pattern_sample(pattern, c, 8 * x0 + x, 8 * y0 + y));
}

struct coded_picture {
  enum kind_t { I_PCM, P_SKIP, B_SKIP, P_REF } kind = I_PCM;
  int ref_idx = 0;  // P_REF: below num_ref_idx_l0_active_minus1 + 1 of its slices
  int field = 0;  // 0 frame, 1 top field, 2 bottom field
  bool idr = false;
  std::uint32_t nal_ref_idc = 1;
  std::uint64_t frame_num = 0;
  std::uint64_t idr_pic_id = 0;
  std::uint64_t poc_lsb = 0;
  std::int64_t delta_poc_bottom = 0;
  std::int64_t delta_poc[2] = {0, 0};
  int pattern = 0;
  std::uint32_t long_term_reference = 0;  // IDR pictures
  syntax_hook marking;                    // adaptive marking operations (after the mode flag)
  syntax_hook list_modification;          // replaces both modification flags
  // Overrides of num_ref_idx_active, per slice index (-1: no override).
  std::function<int(int slice, int list)> ref_count_minus1;
  // The pred_weight_table body of slice i (weighted prediction), given the
  // slice's num_ref_idx_l0_active_minus1.
  std::function<void(rbsp_writer&, int slice, int l0_minus1)> weights;
  std::uint64_t change_cycle = 0;  // slice group map types 3 to 5
  int slices = 1;                  // raster slices when the PPS has no slice groups
};

struct pcm_skip_stream {
  sps_fields sps;
  pps_fields pps;
  // Slice groups: the map syntax (slice_group_map_type and what follows) and
  // num_slice_groups_minus1 go into `pps`; the writer needs them parsed.
  std::vector<coded_picture> pictures;
  // Units written before picture i (a new SPS or PPS, an AUD).
  struct extra_unit {
    std::size_t before;
    std::uint32_t nal_ref_idc, nal_unit_type;
    std::vector<std::uint8_t> rbsp;
  };
  std::vector<extra_unit> units_before;

  int width_mbs() const { return static_cast<int>(sps.width_mbs_minus1) + 1; }
  int map_rows() const { return static_cast<int>(sps.height_map_units_minus1) + 1; }
  int rows(const coded_picture& p) const { return sps.frame_mbs_only_flag || p.field ? map_rows() : 2 * map_rows(); }

  std::vector<std::uint8_t> bytes() const {
    stream_builder b;
    b.sps(sps).pps(pps);
    parameter_set_slots slots;
    slots.add_sps(write_sps(sps));
    slots.add_pps(write_pps(pps));
    const pic_parameter_set& ps = *slots.latest_pps;
    for (std::size_t i = 0; i < pictures.size(); ++i) {
      for (const extra_unit& u : units_before)
        if (u.before == i) b.unit(u.nal_ref_idc, u.nal_unit_type, u.rbsp);
      write_picture(b, pictures[i], ps);
    }
    return b.bytes();
  }

 private:
  void write_picture(stream_builder& b, const coded_picture& p, const pic_parameter_set& ps) const {
    const int w = width_mbs(), h = rows(p);
    const int mbs = w * h;
    std::vector<std::uint8_t> map(static_cast<std::size_t>(mbs) + 64, 0);
    if (ps.num_slice_groups_minus1 > 0) {
      const slice_group_geometry g{w, map_rows(), static_cast<std::int32_t>(sps.frame_mbs_only_flag), p.field ? 1 : 0, 0};
      (void)build_slice_group_map(ps, g, static_cast<std::uint32_t>(p.change_cycle), map.data(),
                                  static_cast<std::int64_t>(map.size()));
    }
    // Slices: per group, its macroblocks in address order; without groups,
    // `slices` runs of consecutive macroblocks.
    std::vector<std::vector<int>> slices;
    if (ps.num_slice_groups_minus1 > 0) {
      slices.resize(static_cast<std::size_t>(ps.num_slice_groups_minus1) + 1);
      for (int mb = 0; mb < mbs; ++mb) slices[map[static_cast<std::size_t>(mb)]].push_back(mb);
    } else {
      const int n = p.slices < 1 ? 1 : p.slices > mbs ? mbs : p.slices;
      slices.resize(static_cast<std::size_t>(n));
      for (int mb = 0; mb < mbs; ++mb) slices[static_cast<std::size_t>(mb * n / mbs)].push_back(mb);
    }
    int index = 0;
    for (const std::vector<int>& run : slices) {
      if (run.empty()) continue;
      slice_fields f = fields(p, ps);
      f.first_mb = static_cast<std::uint64_t>(run.front());
      if (p.ref_count_minus1 && p.kind != coded_picture::I_PCM) {
        const int l0 = p.ref_count_minus1(index, 0), l1 = p.ref_count_minus1(index, 1);
        if (l0 >= 0) {
          f.override_refs = true;
          f.l0_minus1 = static_cast<std::uint64_t>(l0);
          f.l1_minus1 = static_cast<std::uint64_t>(l1 >= 0 ? l1 : ps.num_ref_idx_l1_default_active_minus1);
        }
      }
      if (p.weights) {
        const int l0 = f.override_refs ? static_cast<int>(f.l0_minus1) : ps.num_ref_idx_l0_default_active_minus1;
        const auto body = p.weights;
        const int slice = index;
        f.weights = [body, slice, l0](rbsp_writer& w) { body(w, slice, l0); };
      }
      const int pattern = p.pattern;
      const coded_picture::kind_t kind = p.kind;
      const int ref_idx = p.ref_idx;
      const int l0_minus1 = f.override_refs ? static_cast<int>(f.l0_minus1) : ps.num_ref_idx_l0_default_active_minus1;
      f.data = [run, w, pattern, kind, ref_idx, l0_minus1](rbsp_writer& wr) {
        if (kind == coded_picture::P_REF) {
          for (std::size_t i = 0; i < run.size(); ++i) {
            wr.ue(0).ue(0);  // mb_skip_run 0, mb_type P_L0_16x16
            if (l0_minus1 == 1) wr.u(1, ref_idx ? 0 : 1);  // te(v) of range 1
            if (l0_minus1 > 1) wr.ue(static_cast<std::uint64_t>(ref_idx));
            wr.se(0).se(0).ue(0);  // mvd_l0, coded_block_pattern 0 (inter)
          }
          return;
        }
        if (kind != coded_picture::I_PCM) {
          wr.ue(run.size());  // mb_skip_run over the whole slice
          return;
        }
        for (int mb : run) write_pcm_macroblock(wr, pattern, mb, w);
      };
      b.slice(f);
      ++index;
    }
  }
  slice_fields fields(const coded_picture& p, const pic_parameter_set& ps) const {
    slice_fields f = slice_fields_for(sps, pps);
    f.disable_deblocking = 1;
    if (ps.num_slice_groups_minus1 > 0 && ps.slice_group_map_type >= 3 && ps.slice_group_map_type <= 5) {
      const std::uint64_t units = static_cast<std::uint64_t>(width_mbs()) * static_cast<std::uint64_t>(map_rows());
      const std::uint64_t rate = ps.slice_group_change_rate_minus1 + 1u;
      const std::uint64_t v = units / rate + (units % rate ? 1 : 0) + 1;  // Ceil(PicSizeInMapUnits / rate + 1)
      int bits = 0;
      while ((std::uint64_t{1} << bits) < v) ++bits;
      f.change_cycle = true;
      f.change_cycle_bits = bits;
      f.change_cycle_value = p.change_cycle;
    }
    f.nal_ref_idc = p.nal_ref_idc;
    f.idr = p.idr;
    f.idr_pic_id = p.idr_pic_id;
    f.slice_type = p.kind == coded_picture::I_PCM ? 7 : p.kind == coded_picture::B_SKIP ? 6 : 5;
    f.frame_num = p.frame_num;
    f.field_pic = p.field ? 1 : 0;
    f.bottom_field = p.field == 2 ? 1 : 0;
    f.poc_lsb = p.poc_lsb;
    f.delta_poc_bottom = p.delta_poc_bottom;
    f.delta_poc[0] = p.delta_poc[0];
    f.delta_poc[1] = p.delta_poc[1];
    f.direct_spatial = 1;
    f.list_modification = p.list_modification;
    f.long_term_reference = p.long_term_reference;
    f.marking = p.marking;
    return f;
  }
};

}  // namespace vl::test
