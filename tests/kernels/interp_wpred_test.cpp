// Weighted sample prediction: every single-list and bi-predictive entry of every
// form, width and depth against a straightforward evaluation of H.264 clause
// 8.4.2.3.2 (explicit weights, implicit weights, every logWD, odd offset sums,
// negative weighted sums), and every MMX and SSE2 entry against the plain one,
// also for weights over the whole signed 16-bit range. Blocks are 64-byte rows
// in guard bands; exactly the block may change and the second block is only read.
#include <gtest/gtest.h>

#include <string>

#include "kernels/interp/weighted_pred.h"
#include "kernels/interp_reference.h"
#include "kernels/interp_slots.h"
#include "kernels/mmx_state.h"

namespace vl::test {
namespace {

struct weights {
  int log_wd, w0, w1, o0, o1;
};

// Explicit weights in -128 .. 127 with offsets as the parser scales them, the
// default weights, and implicit pairs (logWD 5, w0 + w1 = 64, w0 = 128 included).
std::vector<weights> weight_cases(int depth, rng& r) {
  std::vector<weights> out;
  const int scale = 1 << (depth - 8);
  for (int log_wd = 0; log_wd <= 7; ++log_wd) {
    out.push_back({log_wd, 1 << log_wd, 1 << log_wd, 0, 0});
    for (int i = 0; i < 6; ++i)
      out.push_back({log_wd, r.range(-128, 127), r.range(-128, 127), r.range(-128, 127) * scale,
                     r.range(-128, 127) * scale});
    out.push_back({log_wd, 127, 127, 127 * scale, 127 * scale});
    out.push_back({log_wd, -128, -128, -128 * scale, -128 * scale});
  }
  for (const int w0 : {-64, 0, 32, 21, 100, 128}) out.push_back({5, w0, 64 - w0, 0, 0});
  // Offset sums 1, -1, -3: the bi rounding (o0 + o1 + 1) >> 1.
  out.push_back({2, 4, 4, 1, 0});
  out.push_back({2, 4, 4, 0, -1});
  out.push_back({2, 4, 4, -2, -1});
  return out;
}

class weighted_pred : public ::testing::TestWithParam<wpred_case> {};

void run(const wpred_case& c, bool plain, work_rows& b0, const work_rows& b1, const weights& w, int rows) {
  if (c.single)
    (plain ? c.plain_single : c.single)(b0.block(), w.log_wd, w.w0, w.o0, rows);
  else
    (plain ? c.plain_bi : c.bi)(b0.block(), b1.block(), w.log_wd, w.w0, w.w1, w.o0 + w.o1, rows);
  leave_mmx_state();
}

TEST_P(weighted_pred, matches_standard_and_plain) {
  const wpred_case& c = GetParam();
  const int bps = c.depth == 8 ? 1 : 2, max = (1 << c.depth) - 1;
  const std::uint32_t seed = kernel_seed(static_cast<std::uint32_t>(c.width * 5 + c.depth * 3 + (c.bi ? 1 : 0)));
  SCOPED_TRACE("seed " + std::to_string(seed));
  rng r(seed);
  const bool simd = c.single ? c.single != c.plain_single : c.bi != c.plain_bi;
  for (const weights& w : weight_cases(c.depth, r)) {
    for (const int rows : {0, 1, 2, 3, 4, 8, 16}) {
      const int x_offset = (rows & 1) ? 0 : work_rows::pitch - c.width * bps;
      work_rows initial(x_offset), second(x_offset), got(x_offset), want(x_offset);
      initial.randomize(r, max);
      second.randomize(r, max);
      if (rows == 3) {  // extremes
        for (int y = 0; y < rows; ++y)
          for (int x = 0; x < c.width; ++x) {
            initial.set(x, y, bps, r.chance(50) ? max : 0);
            second.set(x, y, bps, r.chance(50) ? max : 0);
          }
      }
      got.copy_from(initial);
      want.copy_from(initial);
      work_rows second_after(x_offset);
      second_after.copy_from(second);
      run(c, false, got, second_after, w, rows);
      if (simd) {
        work_rows plain(x_offset);
        plain.copy_from(initial);
        run(c, true, plain, second, w, rows);
        const std::string d = got.diff(plain);
        ASSERT_TRUE(d.empty()) << c.name << " differs from plain, logWD " << w.log_wd << " w " << w.w0 << "," << w.w1
                               << " o " << w.o0 << "," << w.o1 << " rows " << rows << "\n"
                               << d;
      }
      for (int y = 0; y < rows; ++y)
        for (int x = 0; x < c.width; ++x) {
          const int p0 = initial.at(x, y, bps), p1 = second.at(x, y, bps);
          want.set(x, y, bps,
                   c.single ? ref_weight_single(p0, w.log_wd, w.w0, w.o0, max)
                            : ref_weight_bi(p0, p1, w.log_wd, w.w0, w.w1, w.o0, w.o1, max));
        }
      ASSERT_TRUE(got.guards_intact()) << c.name;
      ASSERT_TRUE(second_after.diff(second).empty()) << c.name << " wrote its second block";
      const std::string d = got.diff(want);
      ASSERT_TRUE(d.empty()) << c.name << " logWD " << w.log_wd << " w " << w.w0 << "," << w.w1 << " o " << w.o0
                             << "," << w.o1 << " rows " << rows << "\n"
                             << d;
    }
  }
  if (!simd) return;
  // Any weight of the signed 16-bit range gives the plain result.
  for (int i = 0; i < 200; ++i) {
    const weights w{r.range(0, 7), r.range(-32768, 32767), r.range(-32768, 32767), r.range(-512, 511),
                    r.range(-512, 511)};
    work_rows a(0), b(0), second(0);
    a.randomize(r, max);
    second.randomize(r, max);
    b.copy_from(a);
    run(c, false, a, second, w, 4);
    run(c, true, b, second, w, 4);
    ASSERT_TRUE(a.diff(b).empty()) << c.name << " w " << w.w0 << "," << w.w1;
  }
}

INSTANTIATE_TEST_SUITE_P(all, weighted_pred, ::testing::ValuesIn(wpred_slots()),
                         [](const ::testing::TestParamInfo<wpred_case>& i) { return i.param.name; });

// The examples of the weighting rules, on the plain 8-bit kernels.
TEST(weighted_pred_plain, rounding_examples) {
  alignas(16) std::uint8_t b0[64] = {}, b1[64] = {};
  const auto single = make_wpred_single_set<wpred_plain<8>>()[2];
  const auto bi = make_wpred_bi_set<wpred_plain<8>>()[2];
  b0[0] = 3;
  single(b0, 1, -1, 0, 1);  // (-3 + 1) >> 1 = -1, stored as 0
  EXPECT_EQ(b0[0], 0);
  b0[0] = 7;
  single(b0, 0, 3, -2, 1);  // logWD 0: no rounding term
  EXPECT_EQ(b0[0], 19);
  for (const auto& [offset_sum, expect] : {std::pair{1, 11}, {-1, 10}, {-3, 9}}) {
    b0[0] = 10;
    b1[0] = 10;
    bi(b0, b1, 0, 1, 1, offset_sum, 1);  // (10 + 10 + 1) >> 1 + ((o + 1) >> 1)
    EXPECT_EQ(b0[0], expect) << offset_sum;
  }
  b0[0] = 200;
  b1[0] = 0;
  bi(b0, b1, 5, 128, -64, 0, 1);  // implicit extremes: (25600 + 32) >> 6 = 400, clipped
  EXPECT_EQ(b0[0], 255);
  alignas(16) std::uint16_t h0[32] = {1000}, h1[32] = {1000};
  make_wpred_bi_set<wpred_plain<9>>()[2](reinterpret_cast<std::uint8_t*>(h0), reinterpret_cast<const std::uint8_t*>(h1),
                                         0, 1, 1, 0, 1);
  EXPECT_EQ(h0[0], 511);  // a 9-bit kernel never stores 512
}

}  // namespace
}  // namespace vl::test
