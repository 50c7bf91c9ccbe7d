// Edge cases of the intra predictors at every bit depth that the catalogue's
// random cases do not pin down by themselves: the 8x8 availability flags, the
// clipping of plane prediction at the extremes, and hand-computed 4:2:2 DC.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "kernels/intra_reference.h"
#include "kernels/intra_work_view.h"
#include "kernels/recon/intra_pred.h"
#include "kernels/recon/work_buffers.h"
#include "support/kernel_check.h"

namespace {

using vl::test::rng;
namespace ref = vl::test::intra_ref;

class intra_pred_test : public ::testing::TestWithParam<int> {
 protected:
  intra_pred_test() : buf_(vl::test::intra_work_view::size), wb(buf_.data(), GetParam()) {}

  int depth() const { return GetParam(); }
  const vl::intra_pred_table& table() const { return *vl::intra_pred_table_for(depth(), vl::kernel_tier::plain); }
  const vl::intra_chroma_pred_set& chroma(int cf) const {
    return *vl::intra_chroma_pred_set_for(depth(), cf, vl::kernel_tier::plain);
  }

  // Runs call() and checks that the buffer then holds what it held before
  // with exactly the expected blocks (pred[y * w + x]) written into it.
  struct expected_block {
    std::uint8_t* blk;
    int w, h;
    std::vector<int> pred;
  };
  template <class Call>
  ::testing::AssertionResult predicts(const std::vector<expected_block>& blocks, Call call) {
    std::vector<std::uint8_t> expect(wb.base(), wb.base() + wb.size);
    const vl::test::intra_work_view ev(expect.data(), depth());
    for (const auto& e : blocks) ev.put(expect.data() + (e.blk - wb.base()), e.w, e.h, e.pred);
    call();
    if (!buf_.guards_intact()) return ::testing::AssertionFailure() << "write outside the work buffer";
    if (std::memcmp(expect.data(), wb.base(), expect.size()) == 0) return ::testing::AssertionSuccess();
    std::ostringstream os;
    for (const auto& e : blocks)
      os << vl::test::diff_blocks(expect.data() + (e.blk - wb.base()), e.blk, e.w, e.h, 64, wb.sample_bytes());
    return ::testing::AssertionFailure() << os.str() << "(or a write outside the blocks)";
  }

  vl::test::guarded_buffer buf_;
  vl::test::intra_work_view wb;
};

// Without top-right an 8x8 prediction ignores p[8..15, -1] and equals the one
// made with those samples set to p[7, -1]; without top-left every kernel but
// diagonal down-right, vertical-right and horizontal-down ignores p[-1, -1].
TEST_P(intra_pred_test, luma8x8_flags_hide_unavailable_samples) {
  const std::uint32_t seed = vl::test::kernel_seed(static_cast<std::uint32_t>(88 + depth()));
  rng r(seed);
  auto predict = [&](int slot, std::uint8_t* blk, int tl, int tr) {
    table().pred8x8[slot](blk, tl, tr);
    std::vector<int> out;
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x) out.push_back(wb.get(wb.at(blk, x, y)));
    return out;
  };
  for (int slot = 0; slot < 12; ++slot) {
    for (int trial = 0; trial < 20; ++trial) {
      SCOPED_TRACE(::testing::Message() << "seed 0x" << std::hex << seed << std::dec << ", slot " << slot
                                        << ", trial " << trial);
      wb.fill(r, 0);
      std::uint8_t* blk = wb.block(vl::work_y, 8 * r.range(0, 1), 0);
      const auto without_top_right = predict(slot, blk, -1, 0);
      for (int x = 8; x < 16; ++x) wb.set(wb.at(blk, x, -1), r.range(0, wb.max()));
      EXPECT_EQ(predict(slot, blk, -1, 0), without_top_right);
      for (int x = 8; x < 16; ++x) wb.set(wb.at(blk, x, -1), wb.get(wb.at(blk, 7, -1)));
      EXPECT_EQ(predict(slot, blk, -1, -1), without_top_right);
      if (slot == 4 || slot == 5 || slot == 6) continue;
      const auto without_top_left = predict(slot, blk, 0, -1);
      wb.set(wb.at(blk, -1, -1), wb.max() - wb.get(wb.at(blk, -1, -1)));
      EXPECT_EQ(predict(slot, blk, 0, -1), without_top_left);
    }
  }
}

// The steepest gradients drive the unclipped plane values far below 0 and
// above the largest sample; the kernels must clip, not wrap. Every neighbour
// at the largest value must give the largest value everywhere.
TEST_P(intra_pred_test, plane_clips_at_the_extremes) {
  const int max = wb.max();
  struct plane_case {
    int w, h;  // 16x16 luma, 8x8 or 8x16 chroma
    int region;
  };
  for (const plane_case pc : {plane_case{16, 16, vl::work_y}, plane_case{8, 8, vl::work_cb},
                              plane_case{8, 16, vl::work_cb}}) {
    for (int shape = 0; shape < 3; ++shape) {
      SCOPED_TRACE("plane " + std::to_string(pc.w) + "x" + std::to_string(pc.h) + ", shape " + std::to_string(shape));
      rng r(1);
      wb.fill(r, 0);
      std::uint8_t* blk = wb.block(pc.region, 0, 0);
      // shape 0: all max; 1: low then high to the right and down; 2: the reverse.
      for (int i = -1; i < 16; ++i) {
        int top = max, left = max;
        if (shape > 0) {
          top = ((i >= pc.w / 2) == (shape == 1)) ? max : 0;
          left = ((i >= pc.h / 2) == (shape == 1)) ? max : 0;
        }
        if (i < pc.w) wb.set(wb.at(blk, i, -1), top);
        if (i >= 0 && i < pc.h) wb.set(wb.at(blk, -1, i), left);
      }
      const ref::neighbours n = wb.gather(blk, pc.w, pc.h);
      std::vector<int> pred;
      if (pc.w == 16) {
        pred = ref::intra16x16(3, n);
        ASSERT_TRUE(predicts({{blk, 16, 16, pred}}, [&] { table().pred16x16[3](blk); }));
      } else {
        const int cf = pc.h == 8 ? 1 : 2;
        pred = ref::chroma(3, cf, n);
        std::uint8_t* cr = wb.block(vl::work_cr, 0, 0);
        const std::vector<int> pred_cr = ref::chroma(3, cf, wb.gather(cr, 8, pc.h));
        ASSERT_TRUE(predicts({{blk, 8, pc.h, pred}, {cr, 8, pc.h, pred_cr}}, [&] { chroma(cf)[3](blk, cr); }));
      }
      const auto [lo, hi] = std::minmax_element(pred.begin(), pred.end());
      // A 16x16 ramp clips at both ends; a chroma ramp at its steep end only.
      if (shape == 0) {
        EXPECT_EQ(*lo, max);
      } else {
        if (pc.w == 16 || shape == 2) {
          EXPECT_EQ(*lo, 0);
        }
        if (pc.w == 16 || shape == 1) {
          EXPECT_EQ(*hi, max);
        }
      }
    }
  }
}

// Hand-computed 4:2:2 DC: the lower right-hand blocks combine p[4..7, -1]
// with their own left samples, the lower left-hand blocks use the left only.
TEST_P(intra_pred_test, chroma422_dc_blocks_by_position) {
  rng r(2);
  wb.fill(r, 0);
  std::uint8_t* cb = wb.block(vl::work_cb, 0, 0);
  std::uint8_t* cr = wb.block(vl::work_cr, 0, 0);
  for (std::uint8_t* blk : {cb, cr}) {
    for (int x = 0; x < 8; ++x) wb.set(wb.at(blk, x, -1), 10 * (x + 1));
    for (int y = 0; y < 16; ++y) wb.set(wb.at(blk, -1, y), 4 * (y + 1));
  }
  chroma(2)[0](cb, cr);
  // sums: p[0..3, -1] 100, p[4..7, -1] 260; p[-1, 0..3] 40, 4..7 104, 8..11 168, 12..15 232.
  const int expect[4][2] = {{(100 + 40 + 4) >> 3, (260 + 2) >> 2},
                            {(104 + 2) >> 2, (260 + 104 + 4) >> 3},
                            {(168 + 2) >> 2, (260 + 168 + 4) >> 3},
                            {(232 + 2) >> 2, (260 + 232 + 4) >> 3}};
  EXPECT_EQ(expect[2][0], 42);
  EXPECT_EQ(expect[2][1], 54);
  for (std::uint8_t* blk : {cb, cr})
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 8; ++x) EXPECT_EQ(wb.get(wb.at(blk, x, y)), expect[y / 4][x / 4]) << x << "," << y;
}

INSTANTIATE_TEST_SUITE_P(depths, intra_pred_test, ::testing::Values(8, 9, 10, 11, 12),
                         [](const auto& info) { return std::to_string(info.param) + "bit"; });

}  // namespace
