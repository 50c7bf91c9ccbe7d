// Known answers of the residual adds in every form and depth: clipping at the
// bounds, block placement inside the multi-block shapes, zeroed residuals.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kernels/dsp_function_table.h"
#include "kernels/mmx_state.h"
#include "kernels/recon/work_buffers.h"

namespace vl {
namespace {

// Runs the residual-add kernels from the function table on one block of samples and checks the
// sums, the clipping and the clearing of the coefficients. groups() lists a plain, an mmx and an
// sse2 group for each depth from 8 to 12, and the tests loop over that list. Each case fills a
// fresh buffers object, calls one entry through run() and reads the samples back, so no state
// carries over between cases.
struct group_case {
  std::string name;
  int depth;
  const residual_add_fn* group;  // first entry of a residual_add_group
};

std::vector<group_case> groups() {
  // Bound by reference because the stored group pointers point into this table and must outlive
  // the function.
  const dsp_function_table& t = dsp_functions;
  std::vector<group_case> v;
  auto add = [&](const char* form, int depth, const residual_add_fn* g) {
    std::string name = form;
    name.append(" ").append(std::to_string(depth)).append("bit");
    v.push_back({name, depth, g});
  };
  add("plain", 8, t.recon_table_plain.residual_add_8bit.data());
  add("mmx", 8, t.recon_table_mmx.residual_add_8bit.data());
  add("sse2", 8, t.recon_table_sse2.residual_add_8bit.data());
  for (int d = 9; d <= 12; ++d) {
    add("plain", d, dsp_by_depth(t.residual_add_group_by_depth_plain, d));
    add("mmx", d, dsp_by_depth(t.residual_add_group_by_depth_mmx, d));
    add("sse2", d, dsp_by_depth(t.residual_add_group_by_depth_sse2, d));
  }
  return v;
}

// One work region and one coefficient area of the group's depth.
struct buffers {
  macroblock_work_buffer work{};
  coefficient_buffer coeffs{};
  int s;
  // s is the bytes per sample, and it also selects the coefficient width: 16 bits at depth 8, 32
  // bits at 9 to 12.
  explicit buffers(int depth) : s(depth > 8 ? 2 : 1) {}
  int sample(int x, int y) const {
    // Row 0 of the block lies one pitch into the region, hence y + 1; x is scaled to bytes.
    const std::uint8_t* p = work.region(work_y) + work_pitch * (y + 1) + x * s;
    return s == 1 ? *p : *reinterpret_cast<const std::uint16_t*>(p);
  }
  void set_sample(int x, int y, int v) {
    std::uint8_t* p = work.region(work_y) + work_pitch * (y + 1) + x * s;
    if (s == 1) *p = static_cast<std::uint8_t>(v);
    else *reinterpret_cast<std::uint16_t*>(p) = static_cast<std::uint16_t>(v);
  }
  void set_residual(int k, int v) {
    if (s == 1) reinterpret_cast<std::int16_t*>(coeffs.plane(0))[k] = static_cast<std::int16_t>(v);
    else reinterpret_cast<std::int32_t*>(coeffs.plane(0))[k] = v;
  }
  // Scans the whole buffer, not just plane 0, so a stray write elsewhere also fails.
  bool coefficients_zero() const {
    for (std::uint8_t b : coeffs.bytes)
      if (b) return false;
    return true;
  }
  void run(residual_add_fn fn) {
    fn(work.macroblock(work_y), coeffs.plane(0));
    // MMX registers alias the x87 stack, so the state is left before any floating-point code can
    // run.
    leave_mmx_state();
  }
};

TEST(residual_add, clips_at_the_bounds_of_each_depth) {
  for (const auto& g : groups()) {
    const int max = (1 << g.depth) - 1;
    // At depth 8, 255 + 32512 = 32767, the largest sum a signed 16-bit lane holds.
    struct { int pred, res, want; } cases[] = {
        {max - 5, 10, max}, {3, -10, 0}, {100, 0, 100}, {max, 32512, max}, {0, -32768, 0}, {max / 2, 1, max / 2 + 1}};
    for (auto c : cases) {
      buffers b(g.depth);
      b.set_sample(0, 0, c.pred);
      b.set_residual(0, c.res);
      b.run(g.group[0]);
      EXPECT_EQ(b.sample(0, 0), c.want) << g.name << " " << c.pred << "+" << c.res;
      EXPECT_TRUE(b.coefficients_zero()) << g.name;
    }
  }
}

TEST(residual_add, deeper_depths_clip_only_beyond_their_maximum) {
  for (const auto& g : groups()) {
    // A prediction of 1000 does not fit in 8 or 9 bits.
    if (g.depth < 10) continue;
    buffers b(g.depth);
    b.set_sample(0, 0, 1000);
    b.set_residual(0, 100);
    b.run(g.group[0]);
    EXPECT_EQ(b.sample(0, 0), g.depth == 10 ? 1023 : 1100) << g.name;
  }
}

TEST(residual_add, multi_block_shapes_place_their_blocks) {
  for (const auto& g : groups()) {
    // 16x16: residual block 2 covers x 0..3, y 4..7; block 4 covers x 8..11, y 0..3.
    buffers b(g.depth);
    // The work buffer starts at zero, so each sample equals its residual. Index 5 is 4 * 1 + 1,
    // and block 2 starts at (0, 4), giving sample (1, 5).
    b.set_residual(16 * 2 + 5, 7);   // (1, 1) inside block 2
    b.set_residual(16 * 4 + 15, 9);  // (3, 3) inside block 4
    b.run(g.group[2]);
    EXPECT_EQ(b.sample(1, 5), 7) << g.name;
    EXPECT_EQ(b.sample(11, 3), 9) << g.name;
    EXPECT_TRUE(b.coefficients_zero()) << g.name;
    // Chroma 8x16 (entry 6): residual block 5 covers x 4..7, y 8..11.
    buffers c(g.depth);
    c.set_residual(16 * 5, 3);
    c.run(g.group[6]);
    EXPECT_EQ(c.sample(4, 8), 3) << g.name;
    EXPECT_TRUE(c.coefficients_zero()) << g.name;
  }
}

TEST(residual_add, sets_start_with_the_4x4_add) {
  for (const auto& g : groups()) {
    EXPECT_EQ(g.group[0], g.group[residual_add_chroma420_set]) << g.name;
    EXPECT_EQ(g.group[0], g.group[residual_add_chroma422_set]) << g.name;
  }
  // The 4:2:2 set is the 4:2:0 set advanced by two entries.
  const dsp_function_table& t = dsp_functions;
  // Compares table addresses, not the kernels they hold.
  for (int d = 9; d <= 12; ++d)
    EXPECT_EQ(dsp_by_depth(t.chroma420_add_set_by_depth_sse2, d) + 2,
              dsp_by_depth(t.residual_add_group_by_depth_sse2, d) + residual_add_chroma422_set);
}

}  // namespace
}  // namespace vl
