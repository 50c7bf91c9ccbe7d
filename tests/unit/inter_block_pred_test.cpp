// Motion-compensated prediction of one block: every predicted sample must be
// the standard's interpolation (8.4.2.2) over the reference extended by
// clamping its coordinates, for vectors inside, at the edge of and far outside
// the picture (up to the limits of the levels' vector ranges and beyond), in
// frame and field references, for each chroma format, depth and kernel tier.
// The reference planes are allocated with their exact size, so a read outside
// them faults under AddressSanitizer.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>
#include <vector>

#include "macroblock/motion/inter_block_pred.h"
#include "support/inter_model.h"
#include "support/kernel_check.h"

namespace vl {
namespace {

using test::rng;

int clampi(int v, int lo, int hi) { return std::min(std::max(v, lo), hi); }

using test::frame_planes;

struct expected_block {
  test::work_rows y, cb, cr;
};

// The standard's prediction of the block, written into `e` (put) or averaged
// with what `e` holds (avg).
void model_block(const inter_reference& ref, const inter_block& b, const inter_format& f, bool avg, int shift,
                 expected_block& e) {
  test::model_block(ref, b, f, shift, [&](int c, int x, int y, int v) {
    test::work_rows& d = c == 0 ? e.y : c == 1 ? e.cb : e.cr;
    const int bytes = (c == 0 ? f.luma_depth : f.chroma_depth) > 8 ? 2 : 1;
    d.set(x, y, bytes, avg ? (d.at(x, y, bytes) + v + 1) >> 1 : v);
  });
}

struct tier_case {
  kernel_tier tier;
  const char* name;
};
constexpr tier_case tiers[] = {{kernel_tier::plain, "plain"}, {kernel_tier::mmx, "mmx"}, {kernel_tier::sse2, "sse2"}};

// A random vector: mostly near the picture, sometimes at the level limits
// (horizontal -2048..2047.75 samples, vertical -512..511.75) or anywhere in
// 16 bits.
motion_vector random_mv(rng& r) {
  switch (r.range(0, 5)) {
    case 0: return {static_cast<std::int16_t>(r.chance(50) ? -8192 : 8191), static_cast<std::int16_t>(r.chance(50) ? -2048 : 2047)};
    case 1: return {static_cast<std::int16_t>(r.range(-32768, 32767)), static_cast<std::int16_t>(r.range(-32768, 32767))};
    case 2: return {static_cast<std::int16_t>(r.range(-8192, 8191)), static_cast<std::int16_t>(r.range(-2048, 2047))};
    default: return {static_cast<std::int16_t>(r.range(-200, 200)), static_cast<std::int16_t>(r.range(-160, 160))};
  }
}

void check_format(int chroma_format, int depth, bool widened) {
  const int sizes[][2] = {{16, 16}, {16, 8}, {8, 16}, {8, 8}, {8, 4}, {4, 8}, {4, 4}};
  for (const tier_case& t : tiers) {
    const int kernel_depth = widened ? 10 : depth;
    const inter_kernel_choice choice = choose_inter_kernels(t.tier, kernel_depth, kernel_depth, chroma_format);
    rng r(test::kernel_seed(static_cast<std::uint32_t>(chroma_format * 100 + depth * 3 + widened)));
    const frame_planes frame(48, 64, chroma_format, depth, r);
    inter_format f{chroma_format, kernel_depth, kernel_depth, choice.chroma_weights};
    for (int iter = 0; iter < 400; ++iter) {
      const int structure = r.range(0, 2);
      const inter_reference ref = frame.view(structure);
      const int* size = sizes[r.range(0, 6)];
      inter_block b{};
      b.width = size[0];
      b.height = size[1];
      b.x = 4 * r.range(0, 11);
      b.y = 4 * r.range(0, structure ? 7 : 15);
      b.mv = random_mv(r);
      b.chroma_offset = structure && chroma_format == 1 ? (r.chance(50) ? 2 : -2) : 0;
      const int wclass = b.width == 16 ? 0 : b.width == 8 ? 1 : 2;
      const bool avg = r.chance(25);
      const inter_kernel_set& set = choice.sets[static_cast<std::size_t>(wclass)];
      expected_block want{test::work_rows(0), test::work_rows(0), test::work_rows(0)};
      expected_block got{test::work_rows(0), test::work_rows(0), test::work_rows(0)};
      want.y.randomize(r, (1 << kernel_depth) - 1);
      want.cb.randomize(r, (1 << kernel_depth) - 1);
      want.cr.randomize(r, (1 << kernel_depth) - 1);
      got.y.copy_from(want.y);
      got.cb.copy_from(want.cb);
      got.cr.copy_from(want.cr);
      test::guarded_buffer scratch(inter_scratch_bytes, 64, 16);
      const int answer = predict_block(ref, b, f, avg ? set.avg : set.put, {got.y.block(), got.cb.block(), got.cr.block()},
                                       scratch.data());
      ASSERT_EQ(answer, 1);
      model_block(ref, b, f, avg, widened ? 2 : 0, want);
      const std::string where = std::string(t.name) + " cf " + std::to_string(chroma_format) + " depth " +
                                std::to_string(depth) + " structure " + std::to_string(structure) + " block " +
                                std::to_string(b.width) + "x" + std::to_string(b.height) + " at " +
                                std::to_string(b.x) + "," + std::to_string(b.y) + " mv " + std::to_string(b.mv.x) +
                                "," + std::to_string(b.mv.y) + (avg ? " avg" : " put") + " seed " +
                                std::to_string(test::kernel_seed(0));
      ASSERT_EQ(got.y.diff(want.y), "") << "luma, " << where;
      ASSERT_EQ(got.cb.diff(want.cb), "") << "Cb, " << where;
      ASSERT_EQ(got.cr.diff(want.cr), "") << "Cr, " << where;
      ASSERT_TRUE(scratch.guards_intact() && got.y.guards_intact() && got.cb.guards_intact()) << where;
    }
  }
}

TEST(inter_block_prediction, chroma420_eight_bit) { check_format(1, 8, false); }
TEST(inter_block_prediction, chroma420_ten_bit) { check_format(1, 10, false); }
TEST(inter_block_prediction, chroma422_nine_bit) { check_format(2, 9, false); }
TEST(inter_block_prediction, chroma444_eight_bit) { check_format(3, 8, false); }
TEST(inter_block_prediction, monochrome) { check_format(0, 8, false); }
// References kept as 8-bit samples read by 10-bit kernels are widened.
TEST(inter_block_prediction, widened_eight_bit_reference) { check_format(1, 8, true); }

TEST(inter_block_prediction, far_left_vector_predicts_the_left_edge_column) {
  rng r(test::kernel_seed(7));
  const frame_planes frame(48, 32, 1, 8, r);
  const inter_kernel_choice choice = choose_inter_kernels(kernel_tier::sse2, 8, 8, 1);
  const inter_reference ref = frame.view(0);
  test::work_rows y, cb, cr;
  test::guarded_buffer scratch(inter_scratch_bytes, 64, 16);
  // 100 samples left of the picture, half-sample vertical position.
  inter_block b{16, 0, 16, 16, {-4 * 116, 2}, 0};
  ASSERT_EQ(predict_block(ref, b, {1, 8, 8, choice.chroma_weights}, choice.sets[0].put, {y.block(), cb.block(), cr.block()},
                          scratch.data()),
            1);
  for (int row = 0; row < 16; ++row)
    for (int x = 1; x < 16; ++x) ASSERT_EQ(y.at(x, row, 1), y.at(0, row, 1)) << x << "," << row;
}

TEST(inter_block_prediction, refuses_references_it_cannot_read) {
  rng r(test::kernel_seed(8));
  const frame_planes frame(32, 32, 1, 10, r);
  const inter_kernel_choice choice = choose_inter_kernels(kernel_tier::plain, 8, 8, 1);
  test::work_rows y, cb, cr;
  test::guarded_buffer scratch(inter_scratch_bytes, 64, 16);
  const test::work_rows before = [&] { test::work_rows c; c.copy_from(y); return c; }();
  inter_block b{0, 0, 8, 8, {3, 3}, 0};
  const inter_format f{1, 8, 8, choice.chroma_weights};
  // 16-bit samples for 8-bit kernels.
  EXPECT_EQ(predict_block(frame.view(0), b, f, choice.sets[1].put, {y.block(), cb.block(), cr.block()}, scratch.data()), 0);
  // A missing chroma plane.
  inter_reference ref = frame.view(0);
  ref.luma_sample_bytes = ref.chroma_sample_bytes = 1;
  ref.plane[2] = nullptr;
  EXPECT_EQ(predict_block(ref, b, f, choice.sets[1].put, {y.block(), cb.block(), cr.block()}, scratch.data()), 0);
  EXPECT_EQ(y.diff(before), "");
}

TEST(ref_fetch, every_copied_sample_is_the_nearest_plane_sample) {
  rng r(test::kernel_seed(9));
  for (int bytes = 1; bytes <= 2; ++bytes) {
    const int w = r.range(1, 40), h = r.range(1, 30);
    std::vector<std::uint8_t> plane(static_cast<std::size_t>(w * h * bytes));
    for (auto& v : plane) v = static_cast<std::uint8_t>(r.next());
    for (int iter = 0; iter < 300; ++iter) {
      const int n = r.range(1, bytes == 1 ? 64 : 32), m = r.range(1, 21);
      const int x = r.range(-80, 80), y = r.range(-60, 60);
      test::guarded_buffer dst(static_cast<std::size_t>(fetch_pitch * m), 64, 16);
      if (bytes == 1)
        fetch_ref_block_clamped(dst.data(), plane.data(), w, w, h, x, y, n, m);
      else
        fetch_ref_block_clamped_16bit(dst.data(), plane.data(), 2 * w, w, h, x, y, n, m);
      for (int j = 0; j < m; ++j)
        for (int i = 0; i < n; ++i) {
          const std::size_t at = static_cast<std::size_t>((clampi(y + j, 0, h - 1) * w + clampi(x + i, 0, w - 1)) * bytes);
          const std::uint8_t* got = dst.data() + j * fetch_pitch + i * bytes;
          ASSERT_EQ(got[0], plane[at]) << i << "," << j;
          if (bytes == 2) {
            ASSERT_EQ(got[1], plane[at + 1]);
          }
        }
      ASSERT_TRUE(dst.guards_intact());
    }
  }
}

// Picture threads: the wait covers the rows the block may read (row index
// capped at the reference's last macroblock row), and each bound is waited for
// once.
TEST(inter_block_prediction, awaits_the_reference_rows_once) {
  constexpr int rows = 4;
  os_handle events[rows] = {};
  for (auto& e : events) ASSERT_EQ(event_create(&e, 1, 0), 0);
  inter_reference ref{};
  ref.mb_rows = rows;
  ref.row_done_events = events;
  auto await_in_thread = [&](const inter_block& b, std::int16_t& awaited) {
    auto done = std::async(std::launch::async, [&] { return await_reference_rows(ref, b, awaited); });
    const bool finished = done.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
    if (!finished)
      for (auto& e : events) event_set(&e);
    EXPECT_TRUE(finished) << "waited on a row that is not the block's";
    return done.get();
  };
  // A vector into the bottom rows waits for the last row only.
  event_set(&events[rows - 1]);
  std::int16_t awaited = -1;
  inter_block b{0, 48, 16, 16, {0, 4 * 40}, 0};
  EXPECT_EQ(await_in_thread(b, awaited), 1);
  EXPECT_EQ(awaited, 16 + 88 + 19);
  // Nothing new to wait for: no event is touched (all others are unset).
  inter_block up{0, 0, 16, 16, {0, 0}, 0};
  EXPECT_EQ(await_in_thread(up, awaited), 1);
  // Row 2 for a block at row 0 with a small vector (bound 35).
  std::int16_t fresh = -1;
  event_set(&events[2]);
  EXPECT_EQ(await_in_thread(up, fresh), 1);
  EXPECT_EQ(fresh, 35);
  // No events while a wait is due: refused; with no wait due: fine.
  ref.row_done_events = nullptr;
  std::int16_t again = -1;
  EXPECT_EQ(await_reference_rows(ref, up, again), 0);
  std::int16_t never = 32767;
  EXPECT_EQ(await_reference_rows(ref, b, never), 1);
  for (auto& e : events) semaphore_close(&e);
}

}  // namespace
}  // namespace vl
