// Deblocking thresholds per QP against the H.264 table data, the deblocking
// set-up of a slice, and which slices wait for the deferred pass.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "decoder/decoder_params.h"
#include "kernels/dsp_function_table.h"
#include "slice/deblock_pass.h"
#include "support/h264_table_data.h"

namespace vl::test {
namespace {

// Sweeps each pair of even offsets over the QP range and rebuilds the same table for each pair, so
// an entry left over from the previous offsets shows up as a mismatch.
TEST(deblock_params, every_qp_and_offset_against_the_standard_tables) {
  const auto rows = read_h264_table("deblock_thresholds.txt");
  if (!rows) GTEST_SKIP() << "H.264 table data not found";
  ASSERT_EQ(rows->size(), 52u);
  // Rows are picked by the clipped index, 0 to 51. Column 1 holds alpha, column 2 beta and columns
  // 3 to 5 tC0 for bS 1 to 3, which is why the loop below reads column 2 + bs.
  const auto value = [&](int index, int column) { return std::stoi((*rows)[static_cast<std::size_t>(index)][column]); };
  deblock_param_table t{};
  for (int a = -12; a <= 12; a += 2) {
    for (int b = -12; b <= 12; b += 2) {
      deblock_build_params(t, a, b);
      // QPs below zero occur with samples deeper than 8 bits, 6 for each extra bit, so -24
      // corresponds to 12 bits.
      for (int q = -24; q <= 51; ++q) {
        const deblock_params& p = *t.at(q);
        // Alpha and tC0 follow indexA, beta follows indexB. With q 51 and a 12 the sum 63 clips to
        // 51; with q -24 and a -12 it clips to 0.
        const int ia = std::clamp(q + a, 0, 51), ib = std::clamp(q + b, 0, 51);
        SCOPED_TRACE("offsets " + std::to_string(a) + "," + std::to_string(b) + " qp " + std::to_string(q));
        EXPECT_EQ(p.qp, q);
        EXPECT_EQ(p.index_a, ia);
        EXPECT_EQ(p.alpha, value(ia, 1));
        EXPECT_EQ(p.beta, value(ib, 2));
        EXPECT_EQ(p.tc0[0], 0xFF);
        // Alpha and beta are 0 up to index 15, so no edge can pass the sample tests there and the
        // entries hold 0xFF. That differs from a tC0 of 0, as in the low rows from index 16 on,
        // where filtering still takes place.
        const bool on = ia > 15 && ib > 15;
        for (int bs = 1; bs <= 3; ++bs) EXPECT_EQ(p.tc0[bs], on ? value(ia, 2 + bs) : 0xFF) << "bS " << bs;
        // The bS 4 filter uses no tC0; its entry only has to differ from 0xFF while filtering is
        // on.
        EXPECT_EQ(p.tc0[4], on ? 0 : 0xFF);
      }
    }
  }
}

TEST(deblock_params, clipped_indices_and_clamped_lookups) {
  deblock_param_table t{};
  deblock_build_params(t, 12, 0);
  EXPECT_EQ(t.at(51)->index_a, 51);
  EXPECT_EQ(t.at(-24)->index_a, 0);
  EXPECT_EQ(t.at(30)->alpha, 101);  // indexA 42
  deblock_build_params(t, -12, 0);
  // 27 - 12 = 15 is the last index that filters nothing. IndexB is 27 here, so alpha's side alone
  // must switch off all five entries. The reference points into the table, so it has to be checked
  // before the next build.
  const deblock_params& p = *t.at(27);  // indexA 15
  EXPECT_EQ(p.index_a, 15);
  for (int bs = 0; bs < 5; ++bs) EXPECT_EQ(p.tc0[bs], 0xFF);
  deblock_build_params(t, 0, 0);
  EXPECT_EQ(t.at(30)->alpha, 25);  // alpha'(30), scaled by 4 at 10 bits by the edge callers
  // These compare addresses: a QP outside -24 to 51 gets the end entry itself.
  EXPECT_EQ(t.at(-100), t.at(-24));
  EXPECT_EQ(t.at(100), t.at(51));
}

// A slice set-up input over minimal parameter sets.
struct deblock_setup : ::testing::Test {
  seq_parameter_set sps{};
  pic_parameter_set pps{};
  slice_header sh{};
  macroblock_record records[4]{};
  std::uint8_t samples[64]{};
  deblock_slice_input in{};

  // The input points at the fixture's own members, so a test can change the parameter sets or
  // header between calls and the next set-up sees it.
  void SetUp() override {
    sps.chroma_format_idc = 1;
    const deblock_slots& d = dsp_functions.deblock_table_plain;
    in.sps = &sps;
    in.pps = &pps;
    in.header = &sh;
    in.deblock = 1;
    in.luma_set = d.luma_8bit.data();
    in.chroma_set = d.chroma420_8bit.data();
    // All planes share 64 bytes, far fewer than 2x2 macroblocks need, so this input suits the
    // set-up only, not filtering.
    in.picture.plane[0] = in.picture.plane[1] = in.picture.plane[2] = samples;
    in.picture.records = records;
    in.picture.width_mbs = in.picture.height_mbs = 2;
    in.picture.size_mbs = 4;
  }
};

TEST_F(deblock_setup, mode_follows_idc_and_the_switches) {
  deblock_slice_state st{};
  struct row {
    int idc, deblock, deferred, depth_minus8, mode;
  };
  // A deferred slice reports the off mode because its edges are left to the later pass. An idc of
  // 4 lies outside the standard's 0 to 2, and its row pins mode 5.
  const row rows[] = {
      {0, 1, 0, 0, DEBLOCK_MODE_ALL_EDGES}, {2, 1, 0, 0, DEBLOCK_MODE_SLICE_EDGES_OFF},
      {1, 1, 0, 0, DEBLOCK_MODE_OFF},      {0, 0, 0, 0, DEBLOCK_MODE_OFF},
      {0, 1, 1, 0, DEBLOCK_MODE_OFF},      {0, 1, 0, 2, DEBLOCK_MODE_ALL_EDGES},
      {2, 1, 0, 2, DEBLOCK_MODE_SLICE_EDGES_OFF}, {4, 1, 0, 0, 5},
  };
  for (const row& r : rows) {
    sh.disable_deblocking_filter_idc = r.idc;
    in.deblock = r.deblock;
    in.deferred = r.deferred;
    sps.bit_depth_luma_minus8 = r.depth_minus8;
    // The luma filters must match the depth of the row. Chroma stays at 8 bits throughout, so its
    // set is left alone.
    if (r.depth_minus8) {
      in.luma_set = dsp_by_depth(dsp_functions.deblock_luma_set_by_depth_plain, 8 + r.depth_minus8);
    } else {
      in.luma_set = dsp_functions.deblock_table_plain.luma_8bit.data();
    }
    EXPECT_EQ(deblock_setup_slice(st, in), r.mode) << "idc " << r.idc << " deblock " << r.deblock << " deferred "
                                                    << r.deferred << " depth " << 8 + r.depth_minus8;
    EXPECT_EQ(st.mode, r.mode);
  }
}

TEST_F(deblock_setup, off_idc_builds_no_thresholds) {
  deblock_slice_state st{};
  // The fill pattern shows whether the set-up wrote to the table: with idc 1 the first entry must
  // still hold it.
  std::memset(&st.params, 0x5A, sizeof st.params);
  sh.disable_deblocking_filter_idc = 1;
  EXPECT_EQ(deblock_setup_slice(st, in), DEBLOCK_MODE_OFF);
  EXPECT_EQ(st.params.by_qp[0].qp, 0x5A5A5A5A);
  sh.disable_deblocking_filter_idc = 0;
  sh.slice_alpha_c0_offset_div2 = 6;
  sh.slice_beta_offset_div2 = -3;
  EXPECT_EQ(deblock_setup_slice(st, in), DEBLOCK_MODE_ALL_EDGES);
  // The header holds half offsets: 6 becomes 12, and 40 + 12 clips to 51; -3 becomes -6, which
  // gives the indexB of 24 below.
  EXPECT_EQ(st.params.at(40)->index_a, 51);
  EXPECT_EQ(st.params.at(30)->beta, 4);  // indexB 24
}

// A missing set that the chroma format needs turns off the whole slice, luma included, rather than
// filtering only some planes.
TEST_F(deblock_setup, missing_edge_filters_switch_deblocking_off) {
  deblock_slice_state st{};
  in.chroma_set = nullptr;
  EXPECT_EQ(deblock_setup_slice(st, in), DEBLOCK_MODE_OFF);
  sps.chroma_format_idc = 0;  // monochrome needs no chroma filters
  EXPECT_EQ(deblock_setup_slice(st, in), DEBLOCK_MODE_ALL_EDGES);
  in.luma_set = nullptr;
  EXPECT_EQ(deblock_setup_slice(st, in), DEBLOCK_MODE_OFF);
}

TEST_F(deblock_setup, pcm_and_lossless_qps) {
  deblock_slice_state st{};
  sps.bit_depth_luma_minus8 = 2;
  sps.bit_depth_chroma_minus8 = 1;
  in.luma_set = dsp_by_depth(dsp_functions.deblock_luma_set_by_depth_plain, 10);
  in.chroma_set = dsp_by_depth(dsp_functions.deblock_chroma_set_by_depth_plain.chroma420, 9);
  pps.chroma_qp_index_offset = -12;
  pps.second_chroma_qp_index_offset = 12;
  ASSERT_EQ(deblock_setup_slice(st, in), DEBLOCK_MODE_ALL_EDGES);
  // I_PCM macroblocks count as luma QP 0, so qPI is just the chroma offset. At 9 bits QpBdOffsetC
  // is 6, which limits -12 to -6.
  EXPECT_EQ(st.pcm_qp_chroma[0], -6);  // qPI clamped to -QpBdOffsetC
  // Below 30 the chroma QP equals qPI, so the second offset comes through unchanged.
  EXPECT_EQ(st.pcm_qp_chroma[1], 12);
  EXPECT_EQ(st.lossless_qp, deblock_no_lossless);
  EXPECT_EQ(st.luma_depth, 10);
  EXPECT_EQ(st.chroma_depth, 9);
  sps.qpprime_y_zero_transform_bypass_flag = 1;
  ASSERT_EQ(deblock_setup_slice(st, in), DEBLOCK_MODE_ALL_EDGES);
  // Lossless coding applies where QP'Y is 0, that is QPY = -QpBdOffsetY: 6 * 2 = 12 at 10 bits.
  // Without the bypass flag no QP qualifies.
  EXPECT_EQ(st.lossless_qp, -12);
}

// Filtering in the macroblock loop needs the left and upper neighbours decoded and filtered first,
// so a slice that may run ahead of them has to wait.
TEST(deblock_order, which_slices_wait_for_the_pass) {
  struct row {
    const char* what;
    deblock_order_input in;
    bool deferred;
  };
  // Without threads, a slice stays in the loop if it starts at 0 as the first one, or exactly
  // where the one before ended: 40 against 40 goes on, 50 against 40 waits. With slice threads
  // only a first slice at 0 stays in the loop. With picture threads a start at 40 does not defer,
  // but slice groups do in all three modes.
  const row rows[] = {
      {"first slice at 0", {THREADING_NONE, 0, 0, 0, 0, 0, 0}, false},
      {"first slice elsewhere", {THREADING_NONE, 0, 40, 0, 0, 0, 0}, true},
      {"continues the slice before", {THREADING_NONE, 0, 40, 1, 0, 40, 0}, false},
      {"starts after a gap", {THREADING_NONE, 0, 50, 1, 0, 40, 0}, true},
      {"starts before the slice before", {THREADING_NONE, 0, 0, 1, 40, 59, 1}, true},
      {"follows a deferred slice", {THREADING_NONE, 0, 99, 1, 40, 59, 1}, true},
      {"slice groups", {THREADING_NONE, 1, 0, 0, 0, 0, 0}, true},
      {"slice threads, first slice at 0", {THREADING_SLICES, 0, 0, 0, 0, 0, 0}, false},
      {"slice threads, first slice elsewhere", {THREADING_SLICES, 0, 40, 0, 0, 0, 0}, true},
      {"slice threads, later slice", {THREADING_SLICES, 0, 40, 1, 0, 0, 0}, true},
      {"slice threads with slice groups", {THREADING_SLICES, 1, 0, 0, 0, 0, 0}, true},
      {"picture threads in any order", {THREADING_PICTURES, 0, 40, 0, 0, 0, 0}, false},
      {"picture threads with slice groups", {THREADING_PICTURES, 1, 0, 0, 0, 0, 0}, true},
  };
  for (const row& r : rows) EXPECT_EQ(deblock_slice_deferred(r.in), r.deferred) << r.what;
}

}  // namespace
}  // namespace vl::test
