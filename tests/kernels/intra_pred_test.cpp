// Intra predictors against a straightforward evaluation of H.264 clause 8.3,
// at every bit depth, in a copy of the macroblock_work_buffer layout: random
// neighbours (and random samples everywhere else, so that a read outside a
// kernel's footprint shows as a wrong prediction), and a check that nothing
// but the predicted block changed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "kernels/intra_reference.h"
#include "kernels/recon/intra_pred.h"
#include "kernels/recon/work_buffers.h"
#include "support/kernel_check.h"

namespace {

using vl::test::rng;
namespace ref = vl::test::intra_ref;

// A macroblock_work_buffer inside a guarded buffer: the guard word before the
// Y region, then the plane regions; neighbour rows and columns are inside.
class work_buffer {
 public:
  static constexpr int size = sizeof(vl::macroblock_work_buffer);

  explicit work_buffer(int bit_depth) : depth_(bit_depth), s_(bit_depth > 8 ? 2 : 1), buf_(size) {}

  int depth() const { return depth_; }
  int max() const { return (1 << depth_) - 1; }
  std::uint8_t* base() { return buf_.data(); }
  std::uint8_t* block(int plane, int x, int y) {
    return reinterpret_cast<vl::macroblock_work_buffer*>(buf_.data())->macroblock(plane) + vl::work_pitch * y + x * s_;
  }
  int get(const std::uint8_t* p) const {
    if (s_ == 1) return *p;
    std::uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
  }
  void set(std::uint8_t* p, int v) const {
    if (s_ == 1) {
      *p = static_cast<std::uint8_t>(v);
    } else {
      const auto w = static_cast<std::uint16_t>(v);
      std::memcpy(p, &w, 2);
    }
  }
  // p[x, y] of the block at blk, x or y from -1.
  std::uint8_t* at(std::uint8_t* blk, int x, int y) const { return blk + 64 * y + x * s_; }

  // Every sample of the buffer: 0 uniform, 1 extremes only, 2 small steps.
  void fill(rng& r, int pattern) {
    const int base_value = r.range(0, max());
    for (int off = 0; off < size; off += s_) {
      int v;
      switch (pattern) {
        case 0: v = r.range(0, max()); break;
        case 1: v = r.chance(50) ? 0 : max(); break;
        default: v = std::clamp(base_value + r.range(-3, 3), 0, max()); break;
      }
      set(buf_.data() + off, v);
    }
  }

  ref::neighbours gather(std::uint8_t* blk, int top_count, int left_count) const {
    ref::neighbours n;
    n.bit_depth = depth_;
    for (int x = 0; x < top_count; ++x) n.top[x] = get(at(blk, x, -1));
    for (int y = 0; y < left_count; ++y) n.left[y] = get(at(blk, -1, y));
    n.corner = get(at(blk, -1, -1));
    return n;
  }

  std::vector<std::uint8_t> snapshot() const {
    return {buf_.data(), buf_.data() + size};
  }
  bool guards_intact() const { return buf_.guards_intact(); }
  int sample_bytes() const { return s_; }

 private:
  int depth_, s_;
  vl::test::guarded_buffer buf_;
};

struct expected_block {
  std::uint8_t* blk;
  int w, h;
  std::vector<int> pred;
};

// Runs call() and checks that the buffer now holds the snapshot with exactly
// the expected blocks written into it.
template <class Call>
::testing::AssertionResult predicts(work_buffer& wb, const std::vector<expected_block>& blocks, Call call) {
  std::vector<std::uint8_t> expect = wb.snapshot();
  for (const auto& e : blocks) {
    const auto off = e.blk - wb.base();
    for (int y = 0; y < e.h; ++y)
      for (int x = 0; x < e.w; ++x) wb.set(expect.data() + off + 64 * y + x * wb.sample_bytes(), e.pred[y * e.w + x]);
  }
  call();
  if (!wb.guards_intact()) return ::testing::AssertionFailure() << "write outside the work buffer";
  if (std::memcmp(expect.data(), wb.base(), expect.size()) == 0) return ::testing::AssertionSuccess();
  std::ostringstream os;
  for (const auto& e : blocks) {
    const auto off = e.blk - wb.base();
    os << vl::test::diff_blocks(expect.data() + off, e.blk, e.w, e.h, 64, wb.sample_bytes());
  }
  for (std::size_t i = 0; i < expect.size(); ++i) {
    if (expect[i] != wb.base()[i]) {
      os << "first differing byte at offset " << i << " of the buffer\n";
      break;
    }
  }
  return ::testing::AssertionFailure() << os.str();
}

std::string trace(std::uint32_t seed, int slot, int trial) {
  std::ostringstream os;
  os << "VL_CHECK_SEED base, seed 0x" << std::hex << seed << std::dec << ", slot " << slot << ", trial " << trial;
  return os.str();
}

constexpr int trials = 120;

class intra_pred_test : public ::testing::TestWithParam<int> {
 protected:
  int depth() const { return GetParam(); }
  std::uint32_t seed(int family, int slot) const {
    return vl::test::kernel_seed(static_cast<std::uint32_t>(depth() * 1000 + family * 100 + slot));
  }
  const vl::intra_pred_table& table() const { return *vl::intra_pred_table_for(depth(), vl::kernel_tier::plain); }
};

// DC fallbacks: slot of the set, neighbour availability it stands for.
void apply_dc_fallback(ref::neighbours& n, bool left, bool top) {
  n.left_available = left;
  n.top_available = top;
}

TEST_P(intra_pred_test, luma4x4_matches_standard) {
  work_buffer wb(depth());
  for (int slot = 0; slot < 12; ++slot) {
    rng r(seed(4, slot));
    for (int trial = 0; trial < trials; ++trial) {
      SCOPED_TRACE(trace(seed(4, slot), slot, trial));
      wb.fill(r, trial % 3);
      std::uint8_t* blk = wb.block(vl::work_y, 4 * r.range(0, 3), 4 * r.range(0, 3));
      ref::neighbours n = wb.gather(blk, 8, 4);
      int mode = slot;
      if (slot >= 9) {
        mode = 2;
        apply_dc_fallback(n, slot == 9, slot == 10);
      }
      const auto fn = table().pred4x4[slot];
      ASSERT_TRUE(predicts(wb, {{blk, 4, 4, ref::intra4x4(mode, n)}}, [&] { fn(blk); }));
    }
  }
}

TEST_P(intra_pred_test, luma8x8_matches_standard_with_each_flag) {
  work_buffer wb(depth());
  for (int slot = 0; slot < 12; ++slot) {
    rng r(seed(8, slot));
    for (int trial = 0; trial < trials; ++trial) {
      SCOPED_TRACE(trace(seed(8, slot), slot, trial));
      wb.fill(r, trial % 3);
      std::uint8_t* blk = wb.block(vl::work_y, 8 * r.range(0, 1), 8 * r.range(0, 1));
      // Any non-zero flag means available; the caller passes -1.
      auto flag = [&] { return r.chance(50) ? 0 : (r.chance(50) ? -1 : r.range(1, 1 << 20)); };
      int top_left = flag();
      const int top_right = flag();
      // The standard codes these three only with every neighbour available.
      if (slot == 4 || slot == 5 || slot == 6) top_left = -1;
      ref::neighbours n = wb.gather(blk, 16, 8);
      n.corner_available = top_left != 0;
      n.top_right_available = top_right != 0;
      int mode = slot;
      if (slot >= 9) {
        mode = 2;
        apply_dc_fallback(n, slot == 9, slot == 10);
      }
      const auto fn = table().pred8x8[slot];
      ASSERT_TRUE(predicts(wb, {{blk, 8, 8, ref::intra8x8(mode, n)}}, [&] { fn(blk, top_left, top_right); }));
    }
  }
}

// Without top-right an 8x8 prediction ignores p[8..15, -1] and equals the one
// made with those samples set to p[7, -1]; without top-left every kernel but
// diagonal down-right, vertical-right and horizontal-down ignores p[-1, -1].
TEST_P(intra_pred_test, luma8x8_flags_hide_unavailable_samples) {
  work_buffer wb(depth());
  rng r(seed(88, 0));
  auto predict = [&](int slot, std::uint8_t* blk, int tl, int tr) {
    table().pred8x8[slot](blk, tl, tr);
    std::vector<int> out;
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x) out.push_back(wb.get(wb.at(blk, x, y)));
    return out;
  };
  for (int slot = 0; slot < 12; ++slot) {
    for (int trial = 0; trial < 20; ++trial) {
      SCOPED_TRACE(trace(seed(88, 0), slot, trial));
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

// Slot of intra16x16_pred_set and of intra_chroma_pred_set -> the standard's
// mode numbers and the availability a DC fallback stands for.
struct dc_hv_plane_slot {
  int luma_mode;    // Intra16x16PredMode
  int chroma_mode;  // intra_chroma_pred_mode
  bool left, top;
};
constexpr dc_hv_plane_slot dc_hv_plane_slots[7] = {
    {2, 0, true, true},  {1, 1, true, true},   {0, 2, true, true},   {3, 3, true, true},
    {2, 0, true, false}, {2, 0, false, true}, {2, 0, false, false},
};

TEST_P(intra_pred_test, luma16x16_matches_standard) {
  work_buffer wb(depth());
  for (int slot = 0; slot < 7; ++slot) {
    rng r(seed(16, slot));
    for (int trial = 0; trial < trials; ++trial) {
      SCOPED_TRACE(trace(seed(16, slot), slot, trial));
      wb.fill(r, trial % 3);
      std::uint8_t* blk = wb.block(vl::work_y, 0, 0);
      ref::neighbours n = wb.gather(blk, 16, 16);
      apply_dc_fallback(n, dc_hv_plane_slots[slot].left, dc_hv_plane_slots[slot].top);
      const auto fn = table().pred16x16[slot];
      ASSERT_TRUE(predicts(wb, {{blk, 16, 16, ref::intra16x16(dc_hv_plane_slots[slot].luma_mode, n)}},
                           [&] { fn(blk); }));
    }
  }
}

TEST_P(intra_pred_test, chroma_matches_standard_per_plane) {
  work_buffer wb(depth());
  for (int cf : {1, 2}) {
    const int h = cf == 1 ? 8 : 16;
    const auto& set = *vl::intra_chroma_pred_set_for(depth(), cf, vl::kernel_tier::plain);
    for (int slot = 0; slot < 7; ++slot) {
      rng r(seed(cf, slot));
      for (int trial = 0; trial < trials; ++trial) {
        SCOPED_TRACE(trace(seed(cf, slot), slot, trial) + (cf == 1 ? ", 4:2:0" : ", 4:2:2"));
        wb.fill(r, trial % 3);
        std::uint8_t* cb = wb.block(vl::work_cb, 0, 0);
        std::uint8_t* cr = wb.block(vl::work_cr, 0, 0);
        const auto& s = dc_hv_plane_slots[slot];
        ref::neighbours ncb = wb.gather(cb, 8, h), ncr = wb.gather(cr, 8, h);
        apply_dc_fallback(ncb, s.left, s.top);
        apply_dc_fallback(ncr, s.left, s.top);
        ASSERT_TRUE(predicts(wb,
                             {{cb, 8, h, ref::chroma(s.chroma_mode, cf, ncb)},
                              {cr, 8, h, ref::chroma(s.chroma_mode, cf, ncr)}},
                             [&] { set[slot](cb, cr); }));
      }
    }
  }
}

// The steepest gradients drive the unclipped plane values far below 0 and
// above the largest sample; the kernels must clip, not wrap. Every neighbour
// at the largest value must give the largest value everywhere.
TEST_P(intra_pred_test, plane_clips_at_the_extremes) {
  work_buffer wb(depth());
  const int max = wb.max();
  struct plane_case {
    int w, h;  // 16x16 luma, 8x8 or 8x16 chroma
    int plane;
  };
  for (const plane_case pc : {plane_case{16, 16, 0}, plane_case{8, 8, 1}, plane_case{8, 16, 1}}) {
    for (int shape = 0; shape < 3; ++shape) {
      SCOPED_TRACE("plane " + std::to_string(pc.w) + "x" + std::to_string(pc.h) + ", shape " + std::to_string(shape));
      rng r(1);
      wb.fill(r, 0);
      std::uint8_t* blk = wb.block(pc.plane, 0, 0);
      // shape 0: all max; 1: rising to the right and down; 2: falling.
      for (int i = -1; i < 16; ++i) {
        const int half = pc.w / 2;
        int top = max, left = max;
        if (shape > 0) {
          const bool high_top = i >= half, high_left = i >= pc.h / 2;
          top = (high_top == (shape == 1)) ? max : 0;
          left = (high_left == (shape == 1)) ? max : 0;
        }
        if (i < pc.w) wb.set(wb.at(blk, i, -1), top);
        if (i >= 0 && i < pc.h) wb.set(wb.at(blk, -1, i), left);
      }
      ref::neighbours n = wb.gather(blk, pc.w, pc.h);
      std::vector<int> pred;
      if (pc.w == 16) {
        pred = ref::intra16x16(3, n);
        const auto fn = table().pred16x16[3];
        ASSERT_TRUE(predicts(wb, {{blk, 16, 16, pred}}, [&] { fn(blk); }));
      } else {
        const int cf = pc.h == 8 ? 1 : 2;
        pred = ref::chroma(3, cf, n);
        std::uint8_t* cr = wb.block(vl::work_cr, 0, 0);
        const auto fn = (*vl::intra_chroma_pred_set_for(depth(), cf, vl::kernel_tier::plain))[3];
        std::vector<int> pred_cr = ref::chroma(3, cf, wb.gather(cr, 8, pc.h));
        ASSERT_TRUE(predicts(wb, {{blk, 8, pc.h, pred}, {cr, 8, pc.h, pred_cr}}, [&] { fn(blk, cr); }));
      }
      int lo = max, hi = 0;
      for (int v : pred) lo = std::min(lo, v), hi = std::max(hi, v);
      // A 16x16 ramp clips at both ends; a chroma ramp at its steep end only.
      if (shape == 0) {
        EXPECT_EQ(lo, max);
      } else {
        if (pc.w == 16 || shape == 2) {
          EXPECT_EQ(lo, 0);
        }
        if (pc.w == 16 || shape == 1) {
          EXPECT_EQ(hi, max);
        }
      }
    }
  }
}

// Hand-computed 4:2:2 DC: the lower right-hand blocks combine p[4..7, -1]
// with their own left samples, the lower left-hand blocks use the left only.
TEST_P(intra_pred_test, chroma422_dc_blocks_by_position) {
  work_buffer wb(depth());
  rng r(2);
  wb.fill(r, 0);
  std::uint8_t* cb = wb.block(vl::work_cb, 0, 0);
  std::uint8_t* cr = wb.block(vl::work_cr, 0, 0);
  for (std::uint8_t* blk : {cb, cr}) {
    for (int x = 0; x < 8; ++x) wb.set(wb.at(blk, x, -1), 10 * (x + 1));
    for (int y = 0; y < 16; ++y) wb.set(wb.at(blk, -1, y), 4 * (y + 1));
  }
  (*vl::intra_chroma_pred_set_for(depth(), 2, vl::kernel_tier::plain))[0](cb, cr);
  // sums: p[0..3, -1] 100, p[4..7, -1] 260; p[-1, 0..3] 40, 8..11 168, 4..7 104, 12..15 232.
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
