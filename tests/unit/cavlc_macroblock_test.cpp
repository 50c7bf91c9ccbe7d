// The CAVLC macroblock layer and the slice loop on crafted I slices: I_PCM and
// the syntax after it, mb_qp_delta wrapping and range, the errors that end a
// slice, and a slice that starts inside a row.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "macroblock/entropy/cavlc_lookup.h"
#include "support/cavlc_writer.h"
#include "support/header_writer.h"
#include "support/pcm_macroblock_check.h"
#include "support/slice_harness.h"

namespace vl::test {
namespace {

// A two-macroblock-wide, one-row 8-bit 4:2:0 picture (High profile).
struct crafted {
  crafted() {
    sps.width_mbs_minus1 = 1;
    sps.height_map_units_minus1 = 0;
    sps.max_num_ref_frames = 1;
    pps.tail = true;
  }
  // IDR I slice header of all-I slices at first_mb, with deblocking off.
  rbsp_writer slice(int first_mb, int qp_delta) const {
    return idr_slice_header(sps, pps, static_cast<std::uint64_t>(first_mb), qp_delta);
  }
  harness_picture decode(rbsp_writer& w) {
    std::vector<rbsp_writer> slices{w};
    return decode(slices);
  }
  harness_picture decode(std::vector<rbsp_writer>& slices) {
    slice_harness h;
    harness_picture out;
    h.on_picture = [&](const harness_picture& p) { out = p; };
    h.push_sets(sps, pps);
    for (rbsp_writer& w : slices) h.push_slice(w.trailing().data());
    h.finish();
    return out;
  }
  sps_fields sps;
  pps_fields pps;
};

// Intra16x16 with coded_block_pattern 0: mb_type, chroma mode, mb_qp_delta and
// an empty DC block coded for `nc`.
void intra16x16_empty(rbsp_writer& w, int standard_mode, int chroma_mode, int qp_delta, int nc = 0) {
  w.ue(static_cast<std::uint64_t>(1 + standard_mode)).ue(static_cast<std::uint64_t>(chroma_mode)).se(qp_delta);
  const int levels[16] = {};
  write_cavlc_block(w, coeff_token_table(nc), levels, 16, false);
}

void pcm(rbsp_writer& w) {
  w.ue(25).align_zero();
  write_pcm_samples(w);
}

TEST(cavlc_macroblock, pcm_samples_then_the_next_macroblock_at_the_following_byte) {
  crafted c;
  rbsp_writer w = c.slice(0, 0);
  pcm(w);
  // DC from the PCM macroblock's right column; its blocks count 16 for nC.
  intra16x16_empty(w, 2, 0, 0, 16);
  const harness_picture p = c.decode(w);
  ASSERT_EQ(p.decoded_mbs(), 2);
  expect_pcm_then_dc_prediction(p);
  EXPECT_EQ(p.records[0].coded_luma_mask, ~0u);
  EXPECT_EQ(p.records[1].coded_luma_mask, 0u);  // bit 0 only for a DC block with coefficients
}

TEST(cavlc_macroblock, truncated_pcm_ends_the_slice) {
  crafted c;
  rbsp_writer w = c.slice(0, 0);
  w.ue(25).align_zero();
  for (int i = 0; i < 100; ++i) w.u(8, 0x55);
  const harness_picture p = c.decode(w);
  EXPECT_EQ(p.decoded_mbs(), 0);
  EXPECT_EQ(p.mbs_attempted, 1);
}

TEST(cavlc_macroblock, qp_delta_wraps_and_is_range_checked) {
  struct row {
    int slice_qp_delta, mb_qp_delta, decoded, qp_y;
  };
  for (const row& r : {row{25, 1, 2, 0}, row{0, -26, 2, 0}, row{0, 25, 2, 51}, row{0, 26, 0, 0}, row{0, -27, 0, 0}}) {
    crafted c;
    rbsp_writer w = c.slice(0, r.slice_qp_delta);
    intra16x16_empty(w, 2, 0, r.mb_qp_delta);
    intra16x16_empty(w, 2, 0, 0);
    const harness_picture p = c.decode(w);
    ASSERT_EQ(p.decoded_mbs(), r.decoded) << r.mb_qp_delta;
    if (r.decoded) {
      EXPECT_EQ(p.records[0].qp_y, r.qp_y);
      EXPECT_EQ(p.records[1].qp_y, r.qp_y);
    }
  }
}

TEST(cavlc_macroblock, syntax_errors_end_the_slice_at_the_macroblock) {
  const std::function<void(rbsp_writer&)> bad[] = {
      [](rbsp_writer& w) { w.ue(26); },                       // mb_type above I_PCM
      [](rbsp_writer& w) { w.ue(3).ue(4); },                  // intra_chroma_pred_mode 4
      [](rbsp_writer& w) { w.zeros(40).u(1, 1).u(8, 0); },    // an Exp-Golomb code longer than any
      [](rbsp_writer& w) {                                    // I_NxN with coded_block_pattern codeNum 48
        w.ue(0);
        for (int b = 0; b < 16; ++b) w.u(1, 1);
        w.ue(0).ue(48);
      },
  };
  for (const auto& write : bad) {
    crafted c;
    rbsp_writer w = c.slice(0, 0);
    intra16x16_empty(w, 2, 0, 0);
    write(w);
    w.u(32, 0xFFFFFFFF);
    const harness_picture p = c.decode(w);
    EXPECT_EQ(p.decoded_mbs(), 1);
    EXPECT_EQ(p.mbs_attempted, 2);
    EXPECT_EQ(p.records[1].slice_number, mb_not_decoded);
  }
}

TEST(cavlc_macroblock, slice_starting_inside_a_row_sees_no_left_neighbour) {
  crafted c;
  rbsp_writer w = c.slice(1, 0);
  intra16x16_empty(w, 2, 0, 0);
  const harness_picture p = c.decode(w);
  EXPECT_EQ(p.records[0].slice_number, mb_not_decoded);
  ASSERT_EQ(p.records[1].slice_number, 0);
  EXPECT_EQ(p.plane_origin(0)[16], 128);
  EXPECT_EQ(p.plane_origin(0)[0], 0xAA);  // never written
}

TEST(cavlc_macroblock, slices_walk_their_slice_group_only) {
  // Four macroblocks in a row, slice groups interleaved one macroblock each
  // (map type 0): slice 0 holds macroblocks 0 and 2, slice 1 holds 1 and 3.
  crafted c;
  c.sps.width_mbs_minus1 = 3;
  c.pps.num_slice_groups_minus1 = 1;
  c.pps.slice_groups = [](rbsp_writer& w) { w.ue(0).ue(0).ue(0); };
  std::vector<rbsp_writer> slices{c.slice(0, 0), c.slice(1, 0)};
  for (rbsp_writer& w : slices)
    for (int mb = 0; mb < 2; ++mb) intra16x16_empty(w, 2, 0, 0);
  const harness_picture p = c.decode(slices);
  ASSERT_EQ(p.decoded_mbs(), 4);
  for (int mb = 0; mb < 4; ++mb) EXPECT_EQ(p.records[static_cast<std::size_t>(mb)].slice_number, mb % 2);
  // No macroblock has a neighbour of its own slice: every one predicts 128.
  for (int x = 0; x < 64; ++x) ASSERT_EQ(p.plane_origin(0)[15 * p.pitch[0] + x], 128);
}

TEST(cavlc_macroblock, records_hold_addresses_beyond32767) {
  crafted c;
  c.sps.width_mbs_minus1 = 255;
  c.sps.height_map_units_minus1 = 255;
  rbsp_writer w = c.slice(65535, 0);
  intra16x16_empty(w, 2, 0, 0);
  const harness_picture p = c.decode(w);
  ASSERT_EQ(p.decoded_mbs(), 1);
  EXPECT_EQ(p.records[65535].mb_address, 65535);
  EXPECT_EQ(p.records[65535].slice_number, 0);
}

TEST(cavlc_macroblock, intra16x16_dc_level_without_ac_blocks) {
  // One DC level of 1 at QP 28 adds (1 x 256 + 2) >> 2 = 64 to every DC, and
  // each block's DC-only transform (64 + 32) >> 6 = 1 to every sample.
  crafted c;
  rbsp_writer w = c.slice(0, 2);
  w.ue(3).ue(0).se(0);
  int levels[16] = {1};
  write_cavlc_block(w, coeff_token_table(0), levels, 16, false);
  const harness_picture p = c.decode(w);
  ASSERT_EQ(p.decoded_mbs(), 1);
  EXPECT_EQ(p.records[0].coded_luma_mask, coded_luma_dc);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) ASSERT_EQ(p.plane_origin(0)[y * p.pitch[0] + x], 129);
}

}  // namespace
}  // namespace vl::test
