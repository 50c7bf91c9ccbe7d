// The CABAC macroblock layer and the slice loop on crafted I slices written
// with the test syntax writer: I_PCM and the restart of the arithmetic decoder
// after it, mb_qp_delta range, truncated I_PCM samples, and slice data that
// runs out before end_of_slice_flag; random slice data of every slice type.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "macroblock/entropy/cabac_engine.h"
#include "support/cabac_syntax_writer.h"
#include "support/header_writer.h"
#include "support/kernel_check.h"
#include "support/pcm_macroblock_check.h"
#include "support/slice_harness.h"

namespace vl::test {
namespace {

// A one-row 8-bit 4:2:0 picture of `width` macroblocks, CABAC, one IDR I
// slice at QP 26 + `qp_delta` with the loop filter off.
class crafted_slice {
 public:
  explicit crafted_slice(int width = 2, int qp_delta = 0) : qp_(26 + qp_delta) {
    sps_.width_mbs_minus1 = static_cast<std::uint64_t>(width - 1);
    sps_.height_map_units_minus1 = 0;
    sps_.max_num_ref_frames = 1;
    pps_.entropy_coding_mode_flag = 1;
    pps_.tail = true;
    cabac_init_contexts(states_, 2, 0, qp_);
    writer_ = std::make_unique<cabac_syntax_writer>(states_);
    rbsp_writer& w = writer_->bits();
    w = idr_slice_header(sps_, pps_, 0, qp_delta);
    while (w.bit_count() % 8) w.u(1, 1);  // cabac_alignment_one_bit
  }

  cabac_syntax_writer& w() { return *writer_; }

  // Intra16x16 (standard mode 2, DC) with coded_block_pattern 0 and chroma
  // mode 0: mb_type, chroma mode, mb_qp_delta (its first bin on the context of
  // a previous macroblock with a non-zero one when `prev_qp_delta`), the DC
  // coded_block_flag and, when
  // `dc` is not 0, a DC block of that one level. In one macroblock row the DC
  // flag's increment is 2 (no upper neighbour, an intra macroblock) plus 1 when
  // the left neighbour is missing or has a coded DC block.
  void intra16x16_dc(int dc, int qp_delta, int mb_type_inc, int cbf_inc, bool prev_qp_delta = false) {
    w().mb_type("I", 3, mb_type_inc);
    w().intra_chroma_pred_mode(0, 0);
    w().mb_qp_delta(qp_delta, prev_qp_delta);
    w().flag(cabac_block_context_table[0].coded_block_flag + cbf_inc, dc != 0);
    if (dc != 0) {
      std::vector<int> levels(16, 0);
      levels[0] = dc;
      w().residual_block(0, 15, 0, levels);
    }
  }

  void end_of_slice(int last) { w().terminate(last); }

  // The slice data as written (end_of_slice_flag 1 and the stop bit), cut to
  // `keep` bytes when `keep` is not 0 (a stop bit is then placed in the last one).
  harness_picture decode(std::size_t keep = 0) {
    std::vector<std::uint8_t> data = writer_->finish();
    if (keep && keep < data.size()) {
      data.resize(keep);
      data.back() |= 1;
    }
    slice_harness h;
    harness_picture out;
    h.on_picture = [&](const harness_picture& p) { out = p; };
    h.push_sets(sps_, pps_);
    h.push_slice(data);
    h.finish();
    return out;
  }

 private:
  int qp_;
  sps_fields sps_;
  pps_fields pps_;
  std::uint8_t states_[cabac_context_count];
  std::unique_ptr<cabac_syntax_writer> writer_;
};

TEST(cabac_macroblock, pcm_samples_then_the_decoder_starts_again) {
  if (!test::mb_type_bin_strings().loaded) GTEST_SKIP() << "H.264 table data not found";
  crafted_slice c;
  c.w().mb_type("I", 25, 0);  // ends with the terminate bin of 1: the encoder flushes
  rbsp_writer& w = c.w().bits();
  w.align_zero();
  write_pcm_samples(w);
  c.w().restart();
  c.end_of_slice(0);
  // The next mb_type counts the I_PCM neighbour (not I_NxN); its DC block's
  // coded_block_flag sees the I_PCM macroblock's coded DC bit.
  c.intra16x16_dc(0, 0, 1, 3);
  const harness_picture p = c.decode();
  ASSERT_EQ(p.decoded_mbs(), 2);
  expect_pcm_then_dc_prediction(p);
}

TEST(cabac_macroblock, truncated_pcm_ends_the_slice) {
  if (!test::mb_type_bin_strings().loaded) GTEST_SKIP() << "H.264 table data not found";
  crafted_slice c;
  c.w().mb_type("I", 25, 0);
  c.w().bits().align_zero();
  for (int i = 0; i < 100; ++i) c.w().bits().u(8, 0x55);
  c.w().restart();
  const harness_picture p = c.decode();
  EXPECT_EQ(p.decoded_mbs(), 0);
  EXPECT_EQ(p.mbs_attempted, 1);
}

// mb_qp_delta of -26 and +25 decode (and wrap QPY); one step beyond either is
// an error that ends the slice at the macroblock.
TEST(cabac_macroblock, qp_delta_is_range_checked) {
  if (!test::mb_type_bin_strings().loaded) GTEST_SKIP() << "H.264 table data not found";
  struct row {
    int slice_qp_delta, ones, decoded, qp_y;
  };
  // k one-bins: (k + 1) / 2, negative for even k.
  for (const row& r : {row{25, 1, 2, 0}, row{0, 52, 2, 0}, row{0, 49, 2, 51}, row{0, 51, 0, 0}, row{0, 54, 0, 0}}) {
    crafted_slice c(2, r.slice_qp_delta);
    c.w().mb_type("I", 3, 0);
    c.w().intra_chroma_pred_mode(0, 0);
    c.w().unary(r.ones, ctx_mb_qp_delta, ctx_mb_qp_delta + 2, ctx_mb_qp_delta + 3);
    c.w().flag(cabac_block_context_table[0].coded_block_flag + 3, 0);
    c.end_of_slice(0);
    c.intra16x16_dc(0, 0, 1, 2, true);
    const harness_picture p = c.decode();
    ASSERT_EQ(p.decoded_mbs(), r.decoded) << r.ones;
    if (r.decoded) {
      EXPECT_EQ(p.records[0].qp_y, r.qp_y);
      EXPECT_EQ(p.records[1].qp_y, r.qp_y);
    }
  }
}

// A slice whose data ends before its end_of_slice_flag of 1: the macroblocks
// decoded from the real data are kept, the slice stops with an error at the
// one that runs past the end (it is not stored), never with a normal end.
TEST(cabac_macroblock, slice_data_that_runs_out_is_an_error) {
  if (!test::mb_type_bin_strings().loaded) GTEST_SKIP() << "H.264 table data not found";
  const int width = 8;
  auto write = [&](crafted_slice& c) {
    for (int mb = 0; mb < width; ++mb) {
      c.intra16x16_dc(mb % 2 ? 900 : -700, 0, mb > 0, 3);
      if (mb + 1 < width) c.end_of_slice(0);
    }
  };
  crafted_slice whole(width);
  write(whole);
  const harness_picture full = whole.decode();
  ASSERT_EQ(full.decoded_mbs(), width);

  for (std::size_t keep : {6, 10, 16}) {
    crafted_slice c(width);
    write(c);
    const harness_picture p = c.decode(keep);
    EXPECT_LT(p.decoded_mbs(), width) << keep;
    EXPECT_EQ(p.mbs_attempted, p.decoded_mbs() + 1) << keep;
    for (int mb = 0; mb < p.decoded_mbs(); ++mb)
      EXPECT_EQ(p.records[static_cast<std::size_t>(mb)].slice_number, 0) << keep;
  }
}

// Random slice data behind valid headers, for I, P and B slices of frames and
// MBAFF frames in 4:2:0, 4:4:4 and 10-bit 4:2:2: every slice ends (at the end
// of the picture, at its end_of_slice_flag, or at an error) without reading or
// writing outside its buffers (the sanitizer builds check that).
TEST(cabac_macroblock, random_slice_data_ends_the_slice) {
  struct shape {
    int chroma_format, depth;
    bool mbaff;
  };
  for (const shape& sh : {shape{1, 8, false}, shape{1, 8, true}, shape{3, 8, false}, shape{2, 10, true}}) {
    for (int slice_type : {2, 0, 1}) {
      for (std::uint32_t seed = 1; seed <= 12; ++seed) {
        test::rng r(test::kernel_seed(seed * 31 + static_cast<std::uint32_t>(slice_type)));
        sps_fields sps;
        sps.chroma_format_idc = static_cast<std::uint64_t>(sh.chroma_format);
        sps.profile_idc = sh.chroma_format == 1 && sh.depth == 8 ? 100 : 244;
        sps.bit_depth_luma_minus8 = sps.bit_depth_chroma_minus8 = static_cast<std::uint64_t>(sh.depth - 8);
        sps.width_mbs_minus1 = 3;
        sps.height_map_units_minus1 = sh.mbaff ? 1 : 2;
        sps.frame_mbs_only_flag = sh.mbaff ? 0 : 1;
        sps.mb_adaptive_frame_field_flag = sh.mbaff ? 1 : 0;
        pps_fields pps;
        pps.entropy_coding_mode_flag = 1;
        pps.num_ref_idx_l0_default_minus1 = static_cast<std::uint64_t>(r.range(0, 3));
        pps.num_ref_idx_l1_default_minus1 = static_cast<std::uint64_t>(r.range(0, 3));
        pps.tail = true;
        pps.transform_8x8_mode_flag = r.range(0, 1);
        slice_fields f = slice_fields_for(sps, pps);
        const bool idr = slice_type == 2;
        f.idr = idr;
        f.slice_type = static_cast<std::uint64_t>(slice_type + 5);
        f.frame_num = idr ? 0 : 1;
        if (slice_type == 1) f.direct_spatial = static_cast<std::uint32_t>(r.range(0, 1));
        if (slice_type != 2) f.cabac_init_idc = static_cast<std::uint64_t>(r.range(0, 2));
        f.qp_delta = r.range(-10, 10);
        f.disable_deblocking = 1;
        rbsp_writer w = slice_header_bits(f);
        while (w.bit_count() % 8) w.u(1, 1);
        const int bytes = r.range(1, 2000);
        for (int i = 0; i < bytes; ++i) w.u(8, r.next() & 0xFF);
        w.trailing();
        slice_harness h;
        harness_picture out;
        h.on_picture = [&](const harness_picture& p) { out = p; };
        h.push_sets(sps, pps);
        h.push_slice(w.data(), idr);
        h.finish();
        EXPECT_LE(out.decoded_mbs(), 16) << seed;
        EXPECT_LE(out.mbs_attempted, 16) << seed;
      }
    }
  }
}

}  // namespace
}  // namespace vl::test
