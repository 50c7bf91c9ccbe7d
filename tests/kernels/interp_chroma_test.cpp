// Chroma eighth-sample interpolation: every entry point of every form, format
// and depth, for every weight record, against a straightforward evaluation of
// H.264 clause 8.4.2.2.2 (with the standard's yFracC = 2 q for 4:2:2), and every
// MMX and SSE2 entry against the plain entry of the same slot. Sources hold
// exactly the (W + 1) x (rows + 1) footprint or lie in wider planes with random
// bytes around it; destinations are 64-byte rows in guard bands.
#include <gtest/gtest.h>

#include <string>

#include "kernels/interp/chroma_interp.h"
#include "kernels/interp_reference.h"
#include "kernels/interp_slots.h"
#include "kernels/mmx_state.h"

namespace vl::test {
namespace {

// Runs each chroma kernel over its weight records, several row counts, four sample patterns and
// two source layouts. A run fills two source planes, copies one random destination into the actual
// and expected buffers, calls the kernel, and writes the reference samples into the expected
// buffers. Whole buffers are then compared, so a stray store shows up as well as a wrong sample,
// and a kernel that is not the plain one is also compared with it. Two further tests pin the
// weight tables and a few results worked out by hand.
enum class pattern { random, extremes, all_max, all_zero };

int sample_for(pattern p, int max, rng& r) {
  switch (p) {
    case pattern::random: return r.range(0, max);
    case pattern::extremes: return r.chance(50) ? max : 0;
    case pattern::all_max: return max;
    default: return 0;
  }
}

struct chroma_run {
  work_rows cb, cr;
  explicit chroma_run(int x_offset) : cb(x_offset), cr(x_offset) {}
};

class chroma_interp : public ::testing::TestWithParam<chroma_case> {};

TEST_P(chroma_interp, matches_standard_and_plain) {
  const chroma_case& c = GetParam();
  const int bps = c.depth == 8 ? 1 : 2, max = (1 << c.depth) - 1;
  const bool f420 = c.format == chroma_format::c420;
  const auto& table = f420 ? chroma_weights_420.data() : chroma_weights_422.data();
  const int records = f420 ? 64 : 32;
  const std::uint32_t seed = kernel_seed(static_cast<std::uint32_t>(c.width * 3 + c.depth * 17 + (f420 ? 0 : 5)));
  SCOPED_TRACE("seed " + std::to_string(seed));
  rng r(seed);
  for (int k = 0; k < records; ++k) {
    // A record index is xfrac + 8 * vertical step. A 4:2:2 step is a quarter sample, doubled here
    // to eighths for the reference: k = 13 gives xfrac 5 and yfrac8 2.
    const int xfrac = k & 7, yfrac8 = f420 ? k >> 3 : 2 * (k >> 3);
    // With 0 rows the expected buffers stay as they began, so any store into them fails the run.
    for (const int rows : {0, 1, 2, 3, 4, 8, 16}) {
      for (const pattern p : {pattern::random, pattern::extremes, pattern::all_max, pattern::all_zero}) {
        if (p != pattern::random && rows != 4) continue;
        for (const bool wide : {false, true}) {
          // The bilinear filter reaches one sample to the right and one row down.
          const int cols = c.width + 1, nrows = rows + 1;
          // Rounding down to even keeps 16-bit rows at even offsets: width 8 gives 38 bytes for
          // 8-bit samples and 46 for 16-bit ones. Zero packs the rows.
          const std::ptrdiff_t pitch = wide ? (cols * bps + 29) & ~1 : 0;
          source_plane scb(cols, nrows, 0, 0, bps, pitch, wide ? 13 : 0);
          source_plane scr(cols, nrows, 0, 0, bps, pitch, wide ? 13 : 0);
          if (wide) {
            scb.fill_outside(r);
            scr.fill_outside(r);
          }
          scb.fill([&](int, int) { return sample_for(p, max, r); });
          scr.fill([&](int, int) { return sample_for(p, max, r); });
          // Tight runs end the block at the end of its 64-byte row (width 8 at 10 bits starts at
          // byte 48), so an overlong store lands in the next row's compared bytes.
          const int x_offset = wide ? 0 : work_rows::pitch - c.width * bps;
          chroma_run initial(x_offset), got(x_offset), want(x_offset);
          initial.cb.randomize(r, max);
          initial.cr.randomize(r, max);
          // Equal starting bytes give avg a known value to blend with and expose changes outside
          // the block.
          for (chroma_run* run : {&got, &want}) {
            run->cb.copy_from(initial.cb);
            run->cr.copy_from(initial.cr);
          }
          c.fn(got.cb.block(), got.cr.block(), scb.origin(), scr.origin(), scb.pitch(), rows, &table[k]);
          // MMX registers share storage with the x87 stack, so that state is left before other
          // code runs.
          leave_mmx_state();
          for (int y = 0; y < rows; ++y)
            for (int x = 0; x < c.width; ++x) {
              const int pb = ref_chroma(scb.accessor(), x, y, xfrac, yfrac8);
              const int pr = ref_chroma(scr.accessor(), x, y, xfrac, yfrac8);
              const bool a = c.op == interp_op::avg;
              // Each position is visited once, so avg still reads the initial sample here.
              want.cb.set(x, y, bps, a ? (want.cb.at(x, y, bps) + pb + 1) >> 1 : pb);
              want.cr.set(x, y, bps, a ? (want.cr.at(x, y, bps) + pr + 1) >> 1 : pr);
            }
          const std::string what = " record " + std::to_string(k) + " rows " + std::to_string(rows) + " pattern " +
                                   std::to_string(static_cast<int>(p)) + (wide ? " wide" : " tight");
          ASSERT_TRUE(got.cb.guards_intact() && got.cr.guards_intact()) << c.name << what;
          std::string d = got.cb.diff(want.cb) + got.cr.diff(want.cr);
          ASSERT_TRUE(d.empty()) << c.name << what << " differs from the standard\n" << d;
          if (c.plain_fn != c.fn) {
            chroma_run plain(x_offset);
            plain.cb.copy_from(initial.cb);
            plain.cr.copy_from(initial.cr);
            // The plain kernel must start from the same initial bytes, since avg results depend on
            // them.
            c.plain_fn(plain.cb.block(), plain.cr.block(), scb.origin(), scr.origin(), scb.pitch(), rows, &table[k]);
            d = got.cb.diff(plain.cb) + got.cr.diff(plain.cr);
            ASSERT_TRUE(d.empty()) << c.name << what << " differs from plain\n" << d;
          }
        }
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(all, chroma_interp, ::testing::ValuesIn(chroma_slots()),
                         [](const ::testing::TestParamInfo<chroma_case>& i) { return i.param.name; });

TEST(chroma_weights, records_hold_the_bilinear_weights_in_every_lane) {
  for (int k = 0; k < 64; ++k) {
    const int dx = k & 7, dy = k >> 3;
    for (int lane = 0; lane < 8; ++lane) {
      const chroma_weight_record& w = chroma_weights_420[k];
      // Record 43 is dx 3, dy 5: its weights are 15, 9, 25 and 15, which add up to 64.
      ASSERT_EQ(w.a[lane], (8 - dx) * (8 - dy));
      ASSERT_EQ(w.b[lane], dx * (8 - dy));
      ASSERT_EQ(w.c[lane], (8 - dx) * dy);
      ASSERT_EQ(w.d[lane], dx * dy);
    }
  }
  for (int k = 0; k < 32; ++k) {
    const int dx = k & 7, dy = k >> 3;
    // Vertical steps are quarters here, so record 11 (dx 3, dy 1) holds 15, 9, 5 and 3, adding up
    // to 32.
    const chroma_weight_record& w = chroma_weights_422[k];
    for (int lane = 0; lane < 8; ++lane)
      ASSERT_EQ(w.a[lane] + w.b[lane] + w.c[lane] + w.d[lane], 32) << k;
    EXPECT_EQ(w.a[0], (8 - dx) * (4 - dy));
    EXPECT_EQ(w.d[0], dx * dy);
  }
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(chroma_weights_420.data()) % 64, 0u);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(chroma_weights_422.data()) % 64, 0u);
}

// Worked examples: s00 = 10, s10 = 20, s01 = 30, s11 = 40.
TEST(chroma_interp_plain, worked_examples_and_out_of_range_samples) {
  const std::uint8_t src[2][9] = {{10, 20, 0, 0, 0, 0, 0, 0, 0}, {30, 40, 0, 0, 0, 0, 0, 0, 0}};
  alignas(16) std::uint8_t cb[2 * 64] = {}, cr[2 * 64] = {};
  // (15 * 10 + 9 * 20 + 25 * 30 + 15 * 40 + 32) >> 6 = 1712 >> 6 = 26. Pitch 9 leads from src[0]
  // to src[1].
  make_chroma_interp_set<chroma_interp_plain, interp_op::put, chroma_format::c420, 8>()[2](
      cb, cr, src[0], src[0], 9, 1, &chroma_weights_420[3 + 8 * 5]);
  EXPECT_EQ(cb[0], 26);
  // (15 * 10 + 9 * 20 + 5 * 30 + 3 * 40 + 16) >> 5 = 616 >> 5 = 19.
  make_chroma_interp_set<chroma_interp_plain, interp_op::put, chroma_format::c422, 8>()[2](
      cb, cr, src[0], src[0], 9, 1, &chroma_weights_422[3 + 8 * 1]);
  EXPECT_EQ(cb[0], 19);
  cb[0] = 100;
  // The stored 100 is averaged with the prediction 26: (100 + 26 + 1) >> 1 = 63.
  make_chroma_interp_set<chroma_interp_plain, interp_op::avg, chroma_format::c420, 8>()[2](
      cb, cr, src[0], src[0], 9, 1, &chroma_weights_420[3 + 8 * 5]);
  EXPECT_EQ(cb[0], 63);
  // 16-bit samples above the depth's largest value (never in a valid picture)
  // give at most that value.
  const std::uint16_t big[2][3] = {{65535, 65535, 65535}, {65535, 65535, 65535}};
  alignas(16) std::uint16_t out[2 * 32] = {};
  // Record 9 has weights 49, 7, 7 and 1, so equal samples of 65535 would come out as 65535 without
  // the limit. Pitch 6 is three 16-bit samples.
  make_chroma_interp_set<chroma_interp_plain, interp_op::put, chroma_format::c420, 10>()[2](
      reinterpret_cast<std::uint8_t*>(out), reinterpret_cast<std::uint8_t*>(out + 32),
      reinterpret_cast<const std::uint8_t*>(big[0]), reinterpret_cast<const std::uint8_t*>(big[0]), 6, 1,
      &chroma_weights_420[9]);
  EXPECT_EQ(out[0], 1023);
  EXPECT_EQ(out[32], 1023);
}

}  // namespace
}  // namespace vl::test
