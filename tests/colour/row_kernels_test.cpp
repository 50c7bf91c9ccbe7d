// Row kernels: every SIMD form against its plain form on random rows (guarded
// destinations, widths that are whole multiples of the form's step), the
// documented values of each operation, and the green pairs where the SIMD
// video-range kernels round differently.
#include <gtest/gtest.h>
#include <xmmintrin.h>

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "kernels/mmx_state.h"
#include "colour/cc_depth_rows.h"
#include "colour/cc_line_rows.h"
#include "colour/cc_pack_rows.h"
#include "colour/cc_rgb_rows.h"
#include "colour/cc_row_kernel_table.h"
#include "colour_reference.h"
#include "support/kernel_check.h"

namespace vl::detail {
namespace {

using test::guarded_buffer;
using test::kernel_seed;
using test::rng;

// Leave the MMX state and order the non-temporal stores before reading back.
void settle() {
  // MMX registers share storage with the x87 stack, so a kernel that leaves them in use would
  // spoil later floating-point work in the test program. Every test calls this after a kernel has
  // run and before its results are compared.
  leave_mmx_state();
  _mm_sfence();
}

// One generator step is spent per byte and its low 8 bits are kept. Rows filled from the same
// generator depend on the order of the calls, so swapping two calls changes the data a printed
// seed stands for.
void fill_random(guarded_buffer& b, rng& r) {
  for (std::size_t i = 0; i < b.size(); ++i) b.data()[i] = static_cast<std::uint8_t>(r.next());
}

// One chroma sample serves two luma samples across the row, so the width has to be even for the
// halves to cover it. A width of 32 gives 32 luma bytes and 16 bytes in each chroma row.
struct yuv_rows {
  guarded_buffer y, u, v;
  explicit yuv_rows(int width) : y(width), u(width / 2), v(width / 2) {}
};

// A guarded row whose first byte lies `offset` bytes past a 64-byte boundary;
// the bytes before it belong to no row and must keep the sentinel as well.
struct offset_row {
  guarded_buffer buf;
  std::size_t offset;
  // The buffer holds offset plus row bytes and nothing more, so the row ends where the buffer ends
  // and the trailing guard band begins right after its last byte. An overrun of one byte is
  // therefore still seen.
  offset_row(std::size_t n, std::size_t off) : buf(n + off), offset(off) {}
  std::uint8_t* data() { return buf.data() + offset; }
  const std::uint8_t* data() const { return buf.data() + offset; }
  // The bytes in front of the row lie inside the buffer, where the buffer's own guard check does
  // not look. They are compared with the sentinel one by one first, and the real guard bands are
  // tested after that.
  bool guards_intact() const {
    for (std::size_t i = 0; i < offset; ++i)
      if (buf.data()[i] != guarded_buffer::sentinel) return false;
    return buf.guards_intact();
  }
};

// Added to failure messages so that a failing random row can be built again from its seed and
// width.
std::string seed_note(std::uint32_t seed, int width) {
  return "seed " + std::to_string(seed) + " width " + std::to_string(width);
}

// Runs `plain` and `simd` on the same random rows; the outputs must match byte
// for byte and neither may touch the guard bands.
void compare_yuv_kernel(cc_yuv_row_fn plain, cc_yuv_row_fn simd, int step, int bytes_per_pixel,
                        std::uint32_t salt) {
  // For a step of 32 these are widths 32, 64, 128 and 320: a single pass of the kernel's loop,
  // then longer runs that show whether the pointers advance correctly from one pass to the next.
  for (int width : {step, 2 * step, 4 * step, 10 * step}) {
    // The width is mixed into the salt, so each width draws its own samples instead of a longer
    // copy of the same row.
    const std::uint32_t seed = kernel_seed(salt + static_cast<std::uint32_t>(width));
    rng r(seed);
    yuv_rows in(width);
    // The comma operator evaluates left to right, so the draws always go to y, then u, then v and
    // the seed alone fixes all three rows.
    fill_random(in.y, r), fill_random(in.u, r), fill_random(in.v, r);
    // Exact-size, 64-byte aligned copies of the inputs: the address sanitizer
    // reports any read past a row.
    test::colour::exact_bytes y(width), u(width / 2), v(width / 2);
    std::memcpy(y.bytes, in.y.data(), width), std::memcpy(u.bytes, in.u.data(), width / 2);
    std::memcpy(v.bytes, in.v.data(), width / 2);
    guarded_buffer want(static_cast<std::size_t>(width) * bytes_per_pixel);
    guarded_buffer got(static_cast<std::size_t>(width) * bytes_per_pixel);
    const cc_yuv_row_args a{y.bytes, u.bytes, v.bytes, want.data(), width};
    // Copying the argument block keeps the source pointers and the width identical for both forms;
    // only the destination changes. Any difference in the output then comes from the kernels.
    cc_yuv_row_args b = a;
    b.dst = got.data();
    plain(&a);
    simd(&b);
    settle();
    // diff_blocks returns a text describing the mismatch, and an empty text means the rows are
    // equal. The length is in bytes, so a width of 32 at 3 bytes per pixel compares 96 bytes.
    ASSERT_EQ(test::diff_blocks(want.data(), got.data(), width * bytes_per_pixel, 1, 0, 1), "")
        << seed_note(seed, width);
    ASSERT_TRUE(got.guards_intact()) << seed_note(seed, width);
    // The reference row is guarded too: a reference kernel that wrote past its end would otherwise
    // go unnoticed, since the comparison covers just the pixels of the row.
    ASSERT_TRUE(want.guards_intact()) << seed_note(seed, width);
  }
}

// The member named plain holds whichever form acts as the reference; the r32c and r24c rows put an
// SSE2 kernel there. step has to be a width multiple that both kernels accept, which is why those
// MMX rows use 32 where the other MMX rows use 8.
struct yuv_kernel_case {
  const char* name;
  cc_yuv_row_fn plain, simd;
  int step, bytes_per_pixel;
};

// To cover a new kernel, add a row here. The first string becomes part of the test name and also
// seeds the random rows, so it must be unique, and renaming a case changes its data.
const yuv_kernel_case yuv_kernel_cases[] = {
    {"bgra_mmx", cc_row_yuv_to_bgra_plain, cc_row_yuv_to_bgra_mmx, 8, 4},
    {"bgra_mmxext", cc_row_yuv_to_bgra_plain, cc_row_yuv_to_bgra_mmxext, 8, 4},
    {"bgra_sse2", cc_row_yuv_to_bgra_plain, cc_row_yuv_to_bgra_sse2, 32, 4},
    {"argb_mmx", cc_row_yuv_to_argb_plain, cc_row_yuv_to_argb_mmx, 8, 4},
    {"argb_mmxext", cc_row_yuv_to_argb_plain, cc_row_yuv_to_argb_mmxext, 8, 4},
    {"argb_sse2", cc_row_yuv_to_argb_plain, cc_row_yuv_to_argb_sse2, 32, 4},
    {"bgr3_mmx", cc_row_yuv_to_bgr3_plain, cc_row_yuv_to_bgr3_mmx, 8, 3},
    {"bgr3_mmxext", cc_row_yuv_to_bgr3_plain, cc_row_yuv_to_bgr3_mmxext, 8, 3},
    {"bgr3_sse2", cc_row_yuv_to_bgr3_plain, cc_row_yuv_to_bgr3_sse2, 32, 3},
    {"r565_mmx", cc_row_yuv_to_r565_plain, cc_row_yuv_to_r565_mmx, 8, 2},
    {"r565_mmxext", cc_row_yuv_to_r565_plain, cc_row_yuv_to_r565_mmxext, 8, 2},
    {"r565_sse2", cc_row_yuv_to_r565_plain, cc_row_yuv_to_r565_sse2, 32, 2},
    {"r555_mmx", cc_row_yuv_to_r555_plain, cc_row_yuv_to_r555_mmx, 8, 2},
    {"r555_mmxext", cc_row_yuv_to_r555_plain, cc_row_yuv_to_r555_mmxext, 8, 2},
    {"r555_sse2", cc_row_yuv_to_r555_plain, cc_row_yuv_to_r555_sse2, 32, 2},
    // The video-range SIMD kernels against each other (their rounding is shared).
    {"r32c_mmx_vs_sse2", cc_row_yuv_to_r32c_sse2, cc_row_yuv_to_r32c_mmx, 32, 4},
    {"r32c_mmxext_vs_sse2", cc_row_yuv_to_r32c_sse2, cc_row_yuv_to_r32c_mmxext, 32, 4},
    {"r24c_mmx_vs_sse2", cc_row_yuv_to_r24c_sse2, cc_row_yuv_to_r24c_mmx, 32, 3},
    {"r24c_mmxext_vs_sse2", cc_row_yuv_to_r24c_sse2, cc_row_yuv_to_r24c_mmxext, 32, 3},
    {"yuy2_mmx", cc_row_pack_yuy2_plain, cc_row_pack_yuy2_mmx, 8, 2},
    {"yuy2_mmxext", cc_row_pack_yuy2_plain, cc_row_pack_yuy2_mmxext, 16, 2},
    {"yuy2_sse2", cc_row_pack_yuy2_plain, cc_row_pack_yuy2_sse2, 32, 2},
    {"uyvy_mmx", cc_row_pack_uyvy_plain, cc_row_pack_uyvy_mmx, 8, 2},
    {"uyvy_mmxext", cc_row_pack_uyvy_plain, cc_row_pack_uyvy_mmxext, 16, 2},
    {"uyvy_sse2", cc_row_pack_uyvy_plain, cc_row_pack_uyvy_sse2, 32, 2},
    {"yuy2_clamped_mmx", cc_row_pack_yuy2_clamped_plain, cc_row_pack_yuy2_clamped_mmx, 8, 2},
    {"yuy2_clamped_mmxext", cc_row_pack_yuy2_clamped_plain, cc_row_pack_yuy2_clamped_mmxext, 16, 2},
    {"yuy2_clamped_sse2", cc_row_pack_yuy2_clamped_plain, cc_row_pack_yuy2_clamped_sse2, 32, 2},
    {"uyvy_clamped_mmx", cc_row_pack_uyvy_clamped_plain, cc_row_pack_uyvy_clamped_mmx, 8, 2},
    {"uyvy_clamped_mmxext", cc_row_pack_uyvy_clamped_plain, cc_row_pack_uyvy_clamped_mmxext, 16, 2},
    {"uyvy_clamped_sse2", cc_row_pack_uyvy_clamped_plain, cc_row_pack_uyvy_clamped_sse2, 32, 2},
    {"ayuv_mmx", cc_row_pack_ayuv_plain, cc_row_pack_ayuv_mmx, 8, 4},
    {"ayuv_mmxext", cc_row_pack_ayuv_plain, cc_row_pack_ayuv_mmxext, 8, 4},
    {"ayuv_sse2", cc_row_pack_ayuv_plain, cc_row_pack_ayuv_sse2, 32, 4},
    {"vuya_mmx", cc_row_pack_vuya_plain, cc_row_pack_vuya_mmx, 8, 4},
    {"vuya_mmxext", cc_row_pack_vuya_plain, cc_row_pack_vuya_mmxext, 8, 4},
    {"vuya_sse2", cc_row_pack_vuya_plain, cc_row_pack_vuya_sse2, 32, 4},
};

class yuv_kernel : public ::testing::TestWithParam<yuv_kernel_case> {};

TEST_P(yuv_kernel, matches_reference_form) {
  const auto& c = GetParam();
  // Hashing the name gives each case its own salt that does not depend on its place in the table,
  // so inserting or moving rows leaves the data of other cases alone. The hash differs between
  // standard libraries, so the printed seed is what identifies a run.
  compare_yuv_kernel(c.plain, c.simd, c.step, c.bytes_per_pixel, static_cast<std::uint32_t>(std::hash<std::string>{}(c.name)));
}

// GoogleTest accepts only letters, digits and underscores in a parameter name and needs each to be
// unique, so the table's strings must keep to that.
INSTANTIATE_TEST_SUITE_P(colour_rows, yuv_kernel, ::testing::ValuesIn(yuv_kernel_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// One pixel pair converted by a kernel: components of pixel 0 as (R, G, B).
struct rgb_value {
  int r, g, b;
  // The defaulted comparison checks r, g and b together and lets EXPECT_EQ take whole pixels.
  bool operator==(const rgb_value&) const = default;
};

// Fills a row of one step with a single colour, runs the kernel once and returns pixel 0. The step
// must be even and at most 32, because the local arrays are sized for 32 pixels of 4 bytes.
rgb_value convert_one(cc_yuv_row_fn kernel, int step, int Y, int U, int V, bool argb = false) {
  std::vector<std::uint8_t> y(step, static_cast<std::uint8_t>(Y)), u(step / 2, static_cast<std::uint8_t>(U)),
      v(step / 2, static_cast<std::uint8_t>(V));
  // The 16-byte alignment suits SSE2 kernels that use aligned loads and stores. 128 output bytes
  // hold 32 pixels at 4 bytes each, and the 3-byte formats need only 96 of them.
  alignas(16) std::uint8_t yy[32], uu[16], vv[16], out[128];
  std::memcpy(yy, y.data(), step), std::memcpy(uu, u.data(), step / 2), std::memcpy(vv, v.data(), step / 2);
  const cc_yuv_row_args a{yy, uu, vv, out, step};
  kernel(&a);
  settle();
  // With argb set, byte 0 is alpha and the colours follow as R, G, B. Otherwise memory order is B,
  // G, R, which holds for both the 4-byte and the 3-byte layouts because only pixel 0 is read.
  if (argb) return {out[1], out[2], out[3]};
  return {out[2], out[1], out[0]};
}

TEST(colour_rows, documented_rgb_values) {
  struct row {
    int Y, U, V;
    rgb_value full, video;
  };
  // With neutral chroma, full range stretches luma 16..235 to 0..255: (128 - 16) * 255 / 219 is
  // about 130.4, listed as 130, while video range keeps 128. The last three rows push components
  // past the ends. Their video results include 0 and 255, so those kernels clamp to the byte range
  // and not to 16..235.
  const row rows[] = {
      {16, 128, 128, {0, 0, 0}, {16, 16, 16}},          {235, 128, 128, {255, 255, 255}, {235, 235, 235}},
      {128, 128, 128, {130, 130, 130}, {128, 128, 128}}, {81, 90, 240, {254, 0, 0}, {235, 16, 15}},
      {145, 54, 34, {0, 255, 1}, {16, 235, 17}},         {41, 240, 110, {0, 0, 255}, {16, 16, 235}},
      {0, 0, 0, {0, 136, 0}, {0, 132, 0}},               {255, 255, 255, {255, 125, 255}, {255, 124, 255}},
      {255, 0, 255, {255, 225, 20}, {255, 209, 33}},
  };
  for (const auto& r : rows) {
    // Spelling out std::pair in the first entry fixes the element type for the braced entries
    // after it. The plain kernel runs with a step of 2, the smallest width that has a whole chroma
    // sample.
    for (auto [k, step] : {std::pair{&cc_row_yuv_to_bgra_plain, 2}, {cc_row_yuv_to_bgra_mmx, 8},
                           {cc_row_yuv_to_bgra_sse2, 32}, {cc_row_yuv_to_bgr3_sse2, 32}})
      EXPECT_EQ(convert_one(k, step, r.Y, r.U, r.V), r.full) << r.Y << " " << r.U << " " << r.V;
    // The ARGB kernel has its own call because its colour bytes sit in a different order, which
    // the last argument tells convert_one.
    EXPECT_EQ(convert_one(cc_row_yuv_to_argb_sse2, 32, r.Y, r.U, r.V, true), r.full);
    for (auto [k, step] : {std::pair{&cc_row_yuv_to_r32c_plain, 2}, {cc_row_yuv_to_r32c_sse2, 32},
                           {cc_row_yuv_to_r24c_plain, 2}, {cc_row_yuv_to_r24c_sse2, 32}})
      EXPECT_EQ(convert_one(k, step, r.Y, r.U, r.V), r.video) << r.Y << " " << r.U << " " << r.V;
  }
  // Plain green rounding against the SIMD one at the documented pairs.
  EXPECT_EQ(convert_one(cc_row_yuv_to_r32c_plain, 2, 128, 7, 250).g, 83);
  // The SIMD green is one above the plain result of 83 for the same input. Both values are pinned,
  // so a change of rounding in either form shows up here.
  EXPECT_EQ(convert_one(cc_row_yuv_to_r32c_sse2, 32, 128, 7, 250).g, 84);
  EXPECT_EQ(convert_one(cc_row_yuv_to_r32c_plain, 2, 128, 79, 42).g, 204);
  EXPECT_EQ(convert_one(cc_row_yuv_to_r24c_sse2, 32, 128, 79, 42).g, 205);
  // Video-range luma is added without scaling, so raising Y from 128 to 255 lifts green by 127,
  // from 84 to 211.
  EXPECT_EQ(convert_one(cc_row_yuv_to_r32c_sse2, 32, 255, 7, 250).g, 211);
  // At luma 0 the same chroma gives 84 - 128 = -44, which has to clamp to 0 and not wrap to a
  // large byte.
  EXPECT_EQ(convert_one(cc_row_yuv_to_r32c_sse2, 32, 0, 7, 250).g, 0);
  // The opposite end: this chroma pair raises green, so at luma 255 the sum passes 255 and must
  // saturate.
  EXPECT_EQ(convert_one(cc_row_yuv_to_r32c_sse2, 32, 255, 249, 6).g, 255);
}

TEST(colour_rows, sixteen_bit_rgb_truncates) {
  alignas(16) std::uint8_t y[32], u[16], v[16], out[64];
  // Paints all three rows with one colour, runs the kernel for one step and joins the first two
  // output bytes, low byte first, into the pixel word. The 64-byte output holds exactly 32 pixels
  // of 2 bytes, so no larger step may be passed.
  auto word = [&](cc_yuv_row_fn k, int step, int Y, int U, int V) {
    std::memset(y, Y, sizeof y), std::memset(u, U, sizeof u), std::memset(v, V, sizeof v);
    const cc_yuv_row_args a{y, u, v, out, step};
    k(&a);
    settle();
    return out[0] | out[1] << 8;
  };
  for (auto [k565, k555, step] : {std::tuple{&cc_row_yuv_to_r565_plain, &cc_row_yuv_to_r555_plain, 2},
                                  {cc_row_yuv_to_r565_mmx, cc_row_yuv_to_r555_mmx, 8},
                                  {cc_row_yuv_to_r565_sse2, cc_row_yuv_to_r555_sse2, 32}}) {
    // This colour converts to red 254 with green and blue 0. 254 >> 3 is 31, which fills the top
    // five bits and gives 0xF800; the 555 layout below starts one bit lower and gives 0x7C00.
    EXPECT_EQ(word(k565, step, 81, 90, 240), 0xF800);
    EXPECT_EQ(word(k555, step, 81, 90, 240), 0x7C00);
    // The 6-bit green 19 stands for 8-bit values 76..79. The 5-bit green of the 555 form is 9, the
    // same value with one more low bit dropped.
    EXPECT_EQ(word(k565, step, 128, 7, 250), 31 << 11 | 19 << 5);
    EXPECT_EQ(word(k555, step, 128, 7, 250), 31 << 10 | 9 << 5);
    // Grey 128 converts to 130 in each channel. 130 >> 3 is 16 and 130 >> 2 is 32; the exact
    // quotient for green is 32.5, so rounding up would give 33 and fail here.
    EXPECT_EQ(word(k565, step, 128, 128, 128), 16 << 11 | 32 << 5 | 16);
  }
}

// Every chroma pair at five luma values: the full-range SIMD kernels equal the
// plain ones; the video-range SIMD greens differ from the plain ones exactly at
// the six documented pairs, by one.
TEST(colour_rows, all_chroma_pairs) {
  // Two pixels share each chroma pair, so 65536 pairs need a row of 131072 pixels. All
  // combinations of U and V then fit into a single kernel call for each luma value.
  const int width = 2 * 65536;
  guarded_buffer y(width), u(width / 2), v(width / 2), want(width * 4), got(width * 4);
  // The index k encodes the pair: U is its low byte and V its high byte. The loop over greens
  // below decodes it the same way, so the two must stay in step.
  for (int k = 0; k < 65536; ++k) u.data()[k] = static_cast<std::uint8_t>(k & 255), v.data()[k] = static_cast<std::uint8_t>(k >> 8);
  // A set, because the same pair may differ at several luma values and should count once.
  std::set<std::pair<int, int>> green_pairs;
  // Clamping can hide a difference of one: where both greens end at 0 or at 255 they look equal.
  // Going over dark, middle and bright luma gives each pair a chance to show its unclamped value.
  for (int Y : {0, 16, 128, 235, 255}) {
    y.fill(static_cast<std::uint8_t>(Y));
    for (auto [plain, simd] : {std::pair{&cc_row_yuv_to_bgra_plain, &cc_row_yuv_to_bgra_sse2},
                               {cc_row_yuv_to_bgra_plain, cc_row_yuv_to_bgra_mmx},
                               {cc_row_yuv_to_bgr3_plain, cc_row_yuv_to_bgr3_mmxext},
                               {cc_row_yuv_to_r565_plain, cc_row_yuv_to_r565_sse2},
                               {cc_row_yuv_to_argb_plain, cc_row_yuv_to_argb_sse2}}) {
      const cc_yuv_row_args a{y.data(), u.data(), v.data(), want.data(), width};
      cc_yuv_row_args b = a;
      b.dst = got.data();
      plain(&a), simd(&b);
      settle();
      ASSERT_EQ(std::memcmp(want.data(), got.data(), width * 2), 0) << "Y " << Y;
    }
    const cc_yuv_row_args a{y.data(), u.data(), v.data(), want.data(), width};
    cc_yuv_row_args b = a;
    b.dst = got.data();
    cc_row_yuv_to_r32c_plain(&a), cc_row_yuv_to_r32c_sse2(&b);
    settle();
    for (int k = 0; k < 65536; ++k) {
      // Pair k covers pixels 2k and 2k + 1, at 4 bytes each, so its first pixel starts at byte 8k.
      // Both pixels have the same luma and chroma, and the first one stands for the pair.
      const std::uint8_t* p = want.data() + 8 * k;
      const std::uint8_t* q = got.data() + 8 * k;
      // Blue and red must agree exactly; the tolerated rounding difference is in green alone.
      ASSERT_EQ(p[0], q[0]);
      ASSERT_EQ(p[2], q[2]);
      if (p[1] != q[1]) {
        // The direction is fixed as well: where the greens differ, the SIMD one is the larger. A
        // result one lower fails even at a documented pair.
        ASSERT_EQ(q[1], p[1] + 1);
        green_pairs.insert({k & 255, k >> 8});
      }
    }
  }
  const std::set<std::pair<int, int>> documented{{7, 250}, {79, 42}, {92, 232}, {164, 24}, {177, 214}, {249, 6}};
  // Comparing whole sets fails on an additional pair and also on a documented pair that no longer
  // differs, so a change in rounding has to be matched by a change to this list.
  EXPECT_EQ(green_pairs, documented);
  EXPECT_TRUE(got.guards_intact() && want.guards_intact());
}

TEST(colour_rows, plain_rgb_leaves_odd_last_pixel) {
  // The chroma rows hold 8 samples, enough for 16 pixels, so pixel 17 has no chroma of its own.
  // The output has room for that pixel and 4 further bytes.
  std::uint8_t y[17], u[8], v[8], out[17 * 4 + 4];
  std::memset(y, 100, sizeof y), std::memset(u, 90, sizeof u), std::memset(v, 200, sizeof v);
  std::memset(out, 0xEE, sizeof out);
  const cc_yuv_row_args a{y, u, v, out, 17};
  cc_row_yuv_to_bgra_plain(&a);
  // Bytes 64..71 are the odd pixel and the spare bytes behind it. All of them must keep the 0xEE
  // fill, which shows the kernel stops at the last complete pair.
  for (int i = 16 * 4; i < static_cast<int>(sizeof out); ++i) EXPECT_EQ(out[i], 0xEE);
  // The alpha byte of the first pixel shows that the kernel did write, so the check above cannot
  // pass merely because nothing happened.
  EXPECT_EQ(out[3], 255);
}

TEST(colour_rows, documented_packed_values) {
  std::uint8_t y[2] = {10, 20}, u[1] = {30}, v[1] = {40}, out[8];
  cc_yuv_row_args a{y, u, v, out, 2};
  cc_row_pack_ayuv_plain(&a);
  // The four input values are all different, so a swapped component cannot go unnoticed. Both
  // pixels repeat U 30 and V 40, and alpha is filled with 255.
  EXPECT_EQ(std::vector<int>(out, out + 8), (std::vector<int>{255, 10, 30, 40, 255, 20, 30, 40}));
  cc_row_pack_vuya_plain(&a);
  EXPECT_EQ(std::vector<int>(out, out + 8), (std::vector<int>{40, 30, 10, 255, 40, 30, 20, 255}));
  // These samples sit on and beyond the video limits: luma 0 and 255 lie outside 16..235, and
  // chroma 0 and 255 lie outside 16..240, while 16, 235, 240 and 17 must pass unchanged.
  std::uint8_t ly[4] = {0, 16, 235, 255}, cu[2] = {0, 240}, cv[2] = {255, 17}, o[8];
  a = {ly, cu, cv, o, 4};
  cc_row_pack_yuy2_clamped_plain(&a);
  // The order is Y, U, Y, V. The first pair has luma 0 and 16, U 0 and V 255, and becomes 16, 16,
  // 16, 240: luma and U are raised to 16, and V is cut to 240, not to the luma limit of 235.
  EXPECT_EQ(std::vector<int>(o, o + 8), (std::vector<int>{16, 16, 16, 240, 235, 240, 235, 17}));
  cc_row_pack_uyvy_plain(&a);
  // The unclamped form runs on the same input and must pass 0 and 255 through as they are, now
  // with chroma first: U, Y, V, Y.
  EXPECT_EQ(std::vector<int>(o, o + 8), (std::vector<int>{0, 0, 255, 16, 240, 235, 17, 255}));
}

TEST(colour_rows, y210_forms_agree_and_v210_groups) {
  for (auto [simd, step] : {std::pair{&cc_row_pack_y210_mmx, 4}, {cc_row_pack_y210_mmxext, 8},
                            {cc_row_pack_y216_sse2, 16}, {cc_row_pack_y210_sse2, 16}}) {
    // All three widths are multiples of 16, the largest step in the list, so every form can
    // process the complete row.
    for (int width : {32, 64, 160}) {
      const std::uint32_t seed = kernel_seed(0x210u + static_cast<std::uint32_t>(width * step));
      rng r(seed);
      // Sizes are in bytes. width counts luma samples of 2 bytes, each chroma row has half as many
      // samples, and the output takes two words per pixel, hence width * 4.
      guarded_buffer y(width * 2), u(width), v(width), want(width * 4), got(width * 4);
      fill_random(y, r), fill_random(u, r), fill_random(v, r);
      // The last field is a byte count for these kernels: width samples of 2 bytes. The v210 calls
      // further down pass a number of luma samples instead, so the two conventions must not be
      // mixed.
      const cc_yuv16_row_args a{reinterpret_cast<const std::uint16_t*>(y.data()),
                                reinterpret_cast<const std::uint16_t*>(u.data()),
                                reinterpret_cast<const std::uint16_t*>(v.data()), want.data(), 2 * width};
      cc_yuv16_row_args b = a;
      b.dst = got.data();
      cc_row_pack_y210_plain(&a), simd(&b);
      settle();
      ASSERT_EQ(std::memcmp(want.data(), got.data(), width * 4), 0) << seed_note(seed, width);
      ASSERT_TRUE(got.guards_intact());
    }
  }
  std::uint16_t y[8], u[4], v[4];
  // The 10-bit values sit in the top bits of each word, so they are shifted up by 6. Starting Y at
  // 100, U at 200 and V at 300 makes each expected number name its own source sample.
  for (int i = 0; i < 8; ++i) y[i] = static_cast<std::uint16_t>((100 + i) << 6);
  for (int i = 0; i < 4; ++i) u[i] = static_cast<std::uint16_t>((200 + i) << 6), v[i] = static_cast<std::uint16_t>((300 + i) << 6);
  std::uint32_t out[9];
  // Two groups of four words take the eight pixels, and the ninth word is a sentinel.
  std::memset(out, 0xEE, sizeof out);
  const cc_yuv16_row_args a{y, u, v, out, 8};
  // A group holds six pixels, so eight pixels leave a second group with only two real ones. The
  // row kernel has to pad that group without reading past the end of its input.
  cc_row_pack_v210_forward(&a);
  // Each word packs three 10-bit fields from the low end up. Word 0 holds U0, Y0 and V0, that is
  // 200, 100 and 300.
  EXPECT_EQ(out[0], 200u | 100u << 10 | 300u << 20);
  // Word 3 closes the first group with Y4, V2 and Y5: 104, 302 and 105.
  EXPECT_EQ(out[3], 104u | 302u << 10 | 105u << 20);
  // The second group: Y6, Y7, then Y7 repeated; chroma pair 3 repeated.
  EXPECT_EQ(out[4], 203u | 106u << 10 | 303u << 20);
  // Here the padding begins: the low field is the real Y7, the middle one repeats U3, and the top
  // one repeats Y7 in place of a ninth luma sample.
  EXPECT_EQ(out[5], 107u | 203u << 10 | 107u << 20);
  EXPECT_EQ(out[6], 303u | 107u << 10 | 203u << 20);
  EXPECT_EQ(out[7], 107u | 303u << 10 | 107u << 20);
  EXPECT_EQ(out[8], 0xEEEEEEEEu);
  // 0xFFC0 is 1023 << 6, the largest 10-bit sample. Three such fields fill bits 0..29, so each
  // word must be 0x3FFFFFFF with the top two bits clear. One array can serve as all three source
  // rows.
  std::uint16_t full[6] = {0xFFC0, 0xFFC0, 0xFFC0, 0xFFC0, 0xFFC0, 0xFFC0};
  const cc_yuv16_row_args b{full, full, full, out, 6};
  cc_row_pack_v210_plain(&b);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(out[i], 0x3FFFFFFFu);
  // Word 4 still holds what the previous call put there, which shows that six pixels produce
  // exactly one group of four words.
  EXPECT_EQ(out[4], 203u | 106u << 10 | 303u << 20);
}

TEST(colour_rows, shift_to_8bit) {
  struct c {
    std::uint32_t depth;
    std::uint16_t in;
    int out;
  };
  // The results are rounded and then limited to 255. At 10 bits, 1 gives (1 + 2) >> 2 = 0 and 2
  // gives 4 >> 2 = 1. 1021 gives 1023 >> 2 = 255, but 1022 gives 1024 >> 2 = 256, which must
  // saturate and not wrap to 0. At 12 bits the same limit is crossed at 4088.
  const c cases[] = {{10, 0, 0},    {10, 1, 0},     {10, 2, 1},     {10, 6, 2},     {10, 1017, 254},
                     {10, 1021, 255}, {10, 1022, 255}, {10, 1023, 255}, {9, 1, 1},    {9, 510, 255},
                     {9, 511, 255}, {12, 7, 0},     {12, 8, 1},     {12, 4071, 254}, {12, 4088, 255},
                     {12, 4095, 255}, {11, 2047, 255}, {10, 512, 128}};
  for (auto fn : {cc_row_shift_to_8bit_plain, cc_row_shift_to_8bit_mmx, cc_row_shift_to_8bit_mmxext,
                  cc_row_shift_to_8bit_sse2}) {
    for (const auto& k : cases) {
      alignas(16) std::uint16_t src[8];
      alignas(16) std::uint8_t dst[8];
      for (auto& s : src) s = k.in;
      // The source pointer is typed as bytes although the samples are words. The count of 8 is in
      // samples, so 16 bytes are read and 8 are written.
      const cc_shift_row_args a{reinterpret_cast<const std::uint8_t*>(src), dst, 8};
      fn(&a, k.depth);
      settle();
      for (int i = 0; i < 8; ++i) ASSERT_EQ(dst[i], k.out) << k.depth << " " << k.in;
    }
  }
}

TEST(colour_rows, shift_forms_agree_on_random_rows) {
  for (std::uint32_t depth = 9; depth <= 12; ++depth) {
    // 24 is not a multiple of 16, so a form that works on 16 samples at a time has 8 left over to
    // handle.
    for (int count : {8, 16, 24, 960}) {
      const std::uint32_t seed = kernel_seed(depth * 1000 + static_cast<std::uint32_t>(count));
      rng r(seed);
      guarded_buffer src(count * 2);
      for (int i = 0; i < count; ++i) {
        // Samples stay within the given depth, since the upper bound is its largest code, for
        // example 511 at 9 bits.
        const int x = r.range(0, (1 << depth) - 1);
        // The sample is stored low byte first, which is how the kernels read it as a 16-bit word.
        src.data()[2 * i] = static_cast<std::uint8_t>(x), src.data()[2 * i + 1] = static_cast<std::uint8_t>(x >> 8);
      }
      guarded_buffer want(count), got(count);
      const cc_shift_row_args a{src.data(), want.data(), count};
      cc_row_shift_to_8bit_plain(&a, depth);
      for (auto fn : {cc_row_shift_to_8bit_mmx, cc_row_shift_to_8bit_sse2}) {
        const cc_shift_row_args b{src.data(), got.data(), count};
        fn(&b, depth);
        settle();
        ASSERT_EQ(std::memcmp(want.data(), got.data(), count), 0) << seed_note(seed, count);
        ASSERT_TRUE(got.guards_intact());
      }
    }
  }
}

TEST(colour_rows, copies_are_exact) {
  for (auto fn : {cc_row_copy_plain, cc_row_copy_mmx, cc_row_copy_sse2}) {
    // A copy has no step, so any length must work: 1 is below a vector, 33 and 65 leave one byte
    // after full blocks, and 127 leaves the longest tail short of 128.
    for (int bytes : {1, 16, 32, 33, 64, 65, 96, 127, 128, 1000}) {
      const std::uint32_t seed = kernel_seed(0xC0u + static_cast<std::uint32_t>(bytes));
      rng r(seed);
      guarded_buffer src(bytes), dst(bytes);
      fill_random(src, r);
      const cc_copy_row_args a{src.data(), dst.data(), bytes};
      fn(&a);
      settle();
      ASSERT_EQ(std::memcmp(src.data(), dst.data(), bytes), 0) << seed_note(seed, bytes);
      ASSERT_TRUE(dst.guards_intact()) << bytes;
    }
  }
}

TEST(colour_rows, widen_rescale_interleave) {
  // Widen: 8-bit samples into the high byte.
  for (auto [fn, step] : {std::pair{&cc_row_widen_8to16_mmx, 8}, {cc_row_widen_8to16_mmxext, 8},
                          {cc_row_widen_8to16_sse2, 16}}) {
    guarded_buffer src(64), dst(128);
    // Multiplying by 7 passes 255 at i = 37, where 259 wraps to 3, so both small and large bytes
    // occur. The check below applies the same wrap with & 255.
    for (int i = 0; i < 64; ++i) src.data()[i] = static_cast<std::uint8_t>(i * 7);
    fn(reinterpret_cast<std::uint16_t*>(dst.data()), src.data(), 64);
    settle();
    // Comparing the full word also proves that the low byte is 0; the sample is not repeated
    // there.
    for (int i = 0; i < 64; ++i) ASSERT_EQ(reinterpret_cast<std::uint16_t*>(dst.data())[i], (i * 7 & 255) << 8);
    ASSERT_TRUE(dst.guards_intact()) << step;
  }
  // Rescale: 12-bit 0xABF to 10 and 16 bits, 9-bit 0x1FF to 10 bits.
  struct rc {
    std::uint16_t x;
    int s, d;
    std::uint16_t out;
  };
  // Results are aligned to the top of the word. From 12 to 10 bits, 0xABF loses its two low bits,
  // 0xABF >> 2 = 0x2AF, and 0x2AF << 6 = 0xABC0. From 12 to 16 bits all bits are kept, so 0xABF <<
  // 4 = 0xABF0. The 9-bit 0x1FF moves up by 7 to 0xFF80.
  for (const rc& c : {rc{0xABF, 12, 10, 0xABC0}, rc{0xABF, 12, 16, 0xABF0}, rc{0x1FF, 9, 10, 0xFF80},
                      rc{0x3FF, 10, 10, 0xFFC0}, rc{0x7FF, 11, 16, 0xFFE0}}) {
    for (auto fn : {cc_row_rescale_16bit_mmx, cc_row_rescale_16bit_mmxext, cc_row_rescale_16bit_sse2}) {
      alignas(16) std::uint16_t src[8], dst[8];
      for (auto& s : src) s = c.x;
      // The third argument is a length in bytes: 16 bytes are the eight words of src.
      fn(dst, src, 16, c.s, c.d);
      settle();
      for (auto w : dst) ASSERT_EQ(w, c.out) << c.x << " " << c.s << " " << c.d;
    }
    for (auto fn : {cc_row_interleave_chroma_16bit_mmx, cc_row_interleave_chroma_16bit_sse2}) {
      alignas(16) std::uint16_t u[8], v[8], dst[16], want[16];
      // U is constant and V falls by one for each index, so swapped rows or shifted pairs change
      // the result.
      for (int i = 0; i < 8; ++i) u[i] = c.x, v[i] = static_cast<std::uint16_t>(c.x - i);
      // The length of 16 is the size in bytes of one chroma row; the output is twice as long. This
      // plain form takes its depths as 8-bit values, hence the casts that the SIMD calls do not
      // need.
      cc_row_interleave_chroma_16bit_plain(want, u, v, 16, static_cast<std::uint8_t>(c.s), static_cast<std::uint8_t>(c.d));
      fn(dst, u, v, 16, c.s, c.d);
      settle();
      ASSERT_EQ(std::memcmp(dst, want, sizeof dst), 0);
      // The first word comes from u[0], which equals c.x, so it must match the result of the plain
      // rescale. This ties the reference itself to a known number.
      ASSERT_EQ(want[0], c.out);
    }
  }
  for (auto fn : {cc_row_interleave_chroma_8to16_mmx, cc_row_interleave_chroma_8to16_sse2}) {
    alignas(16) std::uint8_t u[8] = {0x12, 1, 2, 3, 4, 5, 6, 7}, v[8] = {0x34, 9, 10, 11, 12, 13, 14, 15};
    alignas(16) std::uint16_t dst[16];
    fn(dst, u, v, 8);
    settle();
    EXPECT_EQ(dst[0], 0x1200);
    EXPECT_EQ(dst[1], 0x3400);
    // The last word comes from v[7], which shows that U and V alternate up to the end of the row.
    EXPECT_EQ(dst[15], 15 << 8);
  }
}

// Widening, realigning and interleaving on random rows against the formulas,
// at every depth pair the drivers use, with guarded outputs.
TEST(colour_rows, word_kernels_on_random_rows) {
  for (int count : {32, 64, 96}) {
    const std::uint32_t seed = kernel_seed(0x16u + static_cast<std::uint32_t>(count));
    rng r(seed);
    // The output is sized for the interleave kernels, which write two words per sample; the widen
    // and rescale kernels fill half of it.
    guarded_buffer b8u(count), b8v(count), b16u(count * 2), b16v(count * 2), out(count * 4);
    fill_random(b8u, r), fill_random(b8v, r);
    auto* w16u = reinterpret_cast<std::uint16_t*>(b16u.data());
    auto* w16v = reinterpret_cast<std::uint16_t*>(b16v.data());
    auto* o = reinterpret_cast<std::uint16_t*>(out.data());
    for (auto fn : {cc_row_widen_8to16_mmx, cc_row_widen_8to16_mmxext, cc_row_widen_8to16_sse2}) {
      fn(o, b8u.data(), count);
      settle();
      for (int i = 0; i < count; ++i) ASSERT_EQ(o[i], b8u.data()[i] << 8) << seed_note(seed, count);
      ASSERT_TRUE(out.guards_intact());
    }
    for (auto fn : {cc_row_interleave_chroma_8to16_mmx, cc_row_interleave_chroma_8to16_mmxext,
                    cc_row_interleave_chroma_8to16_sse2}) {
      fn(o, b8u.data(), b8v.data(), count);
      settle();
      for (int i = 0; i < count; ++i) {
        ASSERT_EQ(o[2 * i], b8u.data()[i] << 8) << seed_note(seed, count);
        ASSERT_EQ(o[2 * i + 1], b8v.data()[i] << 8) << seed_note(seed, count);
      }
      ASSERT_TRUE(out.guards_intact());
    }
    for (int s = 9; s <= 12; ++s) {
      for (int d : {10, 16}) {
        // The rows are filled again for each depth pair because the source depth limits the
        // values: a 12-bit sample would be out of range when s is 9.
        for (int i = 0; i < count; ++i)
          w16u[i] = static_cast<std::uint16_t>(r.range(0, (1 << s) - 1)), w16v[i] = static_cast<std::uint16_t>(r.range(0, (1 << s) - 1));
        // The expected value written as a formula. Going to 10 bits from a deeper source drops the
        // excess low bits before aligning, so 12-bit 0xABF becomes 0xABC0. In the other cases no
        // bits are lost and one left shift by 16 - s is enough.
        auto realigned = [&](int x) { return d == 10 && s > 10 ? (x >> (s - 10)) << 6 : (x << (16 - s)) & 0xFFFF; };
        for (auto fn : {cc_row_rescale_16bit_mmx, cc_row_rescale_16bit_mmxext, cc_row_rescale_16bit_sse2}) {
          fn(o, w16u, count * 2, s, d);
          settle();
          for (int i = 0; i < count; ++i) ASSERT_EQ(o[i], realigned(w16u[i])) << s << " " << d;
          ASSERT_TRUE(out.guards_intact());
        }
        // The plain form is checked against the formula first. After that a memcmp with its output
        // is enough for the SIMD forms.
        guarded_buffer want(count * 4);
        cc_row_interleave_chroma_16bit_plain(reinterpret_cast<std::uint16_t*>(want.data()), w16u, w16v, count * 2,
                                             static_cast<std::uint8_t>(s), static_cast<std::uint8_t>(d));
        for (int i = 0; i < count; ++i) {
          ASSERT_EQ(reinterpret_cast<std::uint16_t*>(want.data())[2 * i], realigned(w16u[i]));
          ASSERT_EQ(reinterpret_cast<std::uint16_t*>(want.data())[2 * i + 1], realigned(w16v[i]));
        }
        for (auto fn : {cc_row_interleave_chroma_16bit_mmx, cc_row_interleave_chroma_16bit_mmxext,
                        cc_row_interleave_chroma_16bit_sse2}) {
          // The length is again the size in bytes of one chroma row, count * 2, although the
          // kernel writes twice as much.
          fn(o, w16u, w16v, count * 2, s, d);
          settle();
          ASSERT_EQ(std::memcmp(o, want.data(), count * 4), 0) << s << " " << d << " " << seed_note(seed, count);
          ASSERT_TRUE(out.guards_intact());
        }
      }
    }
  }
}

// The word kernels write host frame rows and read source rows, which may start
// at any byte: every form, with every row 1 or 3 bytes past a 64-byte boundary
// (off every word and vector boundary), against the formulas.
TEST(colour_rows, word_kernels_at_any_address) {
  constexpr int count = 64;
  // Reads word i through memcpy, because using a uint16_t pointer at an odd address is undefined
  // behaviour in C++ and may be reported by a sanitizer.
  const auto word = [](const std::uint8_t* p, int i) {
    std::uint16_t w;
    std::memcpy(&w, p + 2 * i, 2);
    return static_cast<int>(w);
  };
  // The four arrays below run in parallel: index 0 is the plain form, 1 MMX, 2 MMXEXT and 3 SSE2.
  // The loop variable form picks the same entry in each, so their order and length must agree.
  const cc_widen_row_fn widen[] = {cc_row_widen_8to16_plain, cc_row_widen_8to16_mmx, cc_row_widen_8to16_mmxext,
                                   cc_row_widen_8to16_sse2};
  const cc_interleave8_row_fn interleave8[] = {cc_row_interleave_chroma_8to16_plain, cc_row_interleave_chroma_8to16_mmx,
                                               cc_row_interleave_chroma_8to16_mmxext,
                                               cc_row_interleave_chroma_8to16_sse2};
  const cc_rescale_row_fn rescale[] = {cc_row_rescale_16bit_plain, cc_row_rescale_16bit_mmx,
                                       cc_row_rescale_16bit_mmxext, cc_row_rescale_16bit_sse2};
  // The plain entry is the _words variant, whose type matches the SIMD interleave kernels and so
  // fits into the same array.
  const cc_interleave16_row_fn interleave16[] = {cc_row_interleave_chroma_16bit_plain_words,
                                                 cc_row_interleave_chroma_16bit_mmx,
                                                 cc_row_interleave_chroma_16bit_mmxext,
                                                 cc_row_interleave_chroma_16bit_sse2};
  for (const int offset : {1, 3}) {
    const std::uint32_t seed = kernel_seed(0x0ddu + static_cast<std::uint32_t>(offset));
    rng r(seed);
    const auto at = static_cast<std::size_t>(offset);
    offset_row b8u(count, at), b8v(count, at), b16u(2 * count, at), b16v(2 * count, at);
    for (offset_row* row : {&b8u, &b8v})
      for (int i = 0; i < count; ++i) row->data()[i] = static_cast<std::uint8_t>(r.next());
    for (int form = 0; form < 4; ++form) {
      const std::string where = "form " + std::to_string(form) + " offset " + std::to_string(offset);
      // Each form gets a new output row, so a damaged guard byte can be traced to that form.
      offset_row out(4 * count, at);
      widen[form](out.data(), b8u.data(), count);
      settle();
      for (int i = 0; i < count; ++i) ASSERT_EQ(word(out.data(), i), b8u.data()[i] << 8) << where;
      interleave8[form](out.data(), b8u.data(), b8v.data(), count);
      settle();
      for (int i = 0; i < count; ++i) {
        ASSERT_EQ(word(out.data(), 2 * i), b8u.data()[i] << 8) << where;
        ASSERT_EQ(word(out.data(), 2 * i + 1), b8v.data()[i] << 8) << where;
      }
      // 12 bits to 10 (the SSE2 interleave's 8-pair path) and 10 bits to 16.
      for (const auto& depths : {std::pair{12, 10}, std::pair{10, 16}}) {
        const int sd = depths.first, dd = depths.second;
        // The samples are drawn again for every form and depth pair, so the forms do not see equal
        // input. Each result is therefore compared with the formula and not with another form.
        for (int i = 0; i < count; ++i) {
          const auto x = static_cast<std::uint16_t>(r.range(0, (1 << sd) - 1));
          const auto y = static_cast<std::uint16_t>(r.range(0, (1 << sd) - 1));
          // The 16-bit rows start at odd addresses too, so samples are stored through memcpy like
          // they are read.
          std::memcpy(b16u.data() + 2 * i, &x, 2), std::memcpy(b16v.data() + 2 * i, &y, 2);
        }
        // A shorter rule than in the previous test is enough here: the only pair with a 10-bit
        // target starts from 12 bits, and the pair from 10 to 16 bits is a left shift by 6.
        const auto realigned = [&](int x) { return dd == 10 ? (x >> (sd - 10)) << 6 : (x << (16 - sd)) & 0xFFFF; };
        rescale[form](out.data(), b16u.data(), 2 * count, sd, dd);
        settle();
        for (int i = 0; i < count; ++i) ASSERT_EQ(word(out.data(), i), realigned(word(b16u.data(), i))) << where;
        interleave16[form](out.data(), b16u.data(), b16v.data(), 2 * count, sd, dd);
        settle();
        for (int i = 0; i < count; ++i) {
          ASSERT_EQ(word(out.data(), 2 * i), realigned(word(b16u.data(), i))) << where << " " << sd << " " << dd;
          ASSERT_EQ(word(out.data(), 2 * i + 1), realigned(word(b16v.data(), i))) << where << " " << sd << " " << dd;
        }
      }
      // Guard damage stays in place, so one check at the end covers all the calls this form made
      // into the row.
      ASSERT_TRUE(out.guards_intact()) << where;
    }
  }
}

TEST(colour_rows, blend_plane_forms) {
  for (auto [fn, step] : {std::pair{&cc_row_blend_plane_plain, 1}, {cc_row_blend_plane_mmx, 4},
                          {cc_row_blend_plane_mmxext, 8}, {cc_row_blend_plane_sse2, 16}}) {
    // Every width is a multiple of 16, the largest step, so no form meets a partial group.
    for (int width : {16, 32, 48, 176}) {
      const std::uint32_t seed = kernel_seed(0xB1u + static_cast<std::uint32_t>(width * 31 + step));
      rng r(seed);
      guarded_buffer a(width), b(width), out(width);
      fill_random(a, r), fill_random(b, r);
      // Three fixed pairs replace random ones. 1 and 2 give (1 + 2 + 1) >> 1 = 2, which shows
      // rounding up. 0 and 255 give 128. 255 and 255 reach 511 before the shift, so a sum kept in
      // 8 bits would lose its top bit.
      a.data()[0] = 1, b.data()[0] = 2, a.data()[1] = 0, b.data()[1] = 255, a.data()[2] = 255, b.data()[2] = 255;
      const cc_blend_row_args args{a.data(), b.data(), out.data(), width};
      fn(&args);
      settle();
      for (int i = 0; i < width; ++i)
        ASSERT_EQ(out.data()[i], (a.data()[i] + b.data()[i] + 1) >> 1) << seed_note(seed, width) << " at " << i;
      EXPECT_EQ(out.data()[0], 2);
      EXPECT_EQ(out.data()[1], 128);
      ASSERT_TRUE(out.guards_intact());
    }
  }
}

// The multi-row line filters: every SIMD form against the plain form on random
// rows (a third of the samples at 0 or 255, so the saturating steps fire) at
// widths that are whole multiples of the form's step, with guarded outputs.
// Inputs are exact allocations, so the address sanitizer sees any read past a
// row. A second pass puts every row of both forms one byte past its 64-byte
// boundary: an output row may be a host frame row at any address.
template <typename Args>
struct line_op {
  const char* name;
  void (*forms[4])(const Args*);  // plain, mmx, mmxext, sse2
  int steps[4];                   // width multiple each form needs (luma samples)
  // The order of the entries matters: row k gets its length from in_div[k] and is handed to make
  // as in[k], so the list has to follow the indices used there.
  std::vector<int> in_div;        // per input row: 1 = width samples, 2 = width / 2
  std::vector<int> out_div;
  // Builds the kernel's argument block from the row pointers. It is a plain function pointer, so
  // only lambdas without captures can be assigned. width is always in luma samples, also when all
  // the rows are chroma.
  Args (*make)(const std::uint8_t* const* in, std::uint8_t* const* out, int width);
};

// Runs one operation through each of its SIMD forms. Rows are created from the divisor lists, so a
// new filter needs just a line_op entry, whatever number of inputs and outputs it has.
template <typename Args>
void check_line_op(const line_op<Args>& op, std::uint32_t salt) {
  for (const int offset : {0, 1}) {
    for (int f = 1; f < 4; ++f) {
      for (int mult : {1, 2, 3, 8}) {
        const int width = op.steps[f] * mult;
        // The offset is left out of the seed, so both passes use the same samples and a failure in
        // the second pass alone points to the address.
        const std::uint32_t seed = kernel_seed(salt * 131 + static_cast<std::uint32_t>(f * 1000 + width));
        rng r(seed);
        std::vector<std::unique_ptr<test::colour::exact_bytes>> in;
        std::vector<const std::uint8_t*> in_ptrs;
        for (int div : op.in_div) {
          // The allocation is longer by the offset and the row is placed at its end, so the first
          // byte after the row is also the first byte after the allocation.
          in.push_back(std::make_unique<test::colour::exact_bytes>(offset + width / div));
          std::uint8_t* row = in.back()->bytes + offset;
          for (int i = 0; i < width / div; ++i) {
            // Of the six possible values, 0 picks a black sample and 1 picks a full one; the other
            // four take a random byte.
            const int c = r.range(0, 5);
            row[i] = static_cast<std::uint8_t>(c == 0 ? 0 : (c == 1 ? 255 : r.next()));
          }
          in_ptrs.push_back(row);
        }
        // Each row is owned through a pointer, so it stays at its address while the vector grows.
        // The raw pointers collected beside it depend on that.
        std::vector<std::unique_ptr<offset_row>> want, got;
        std::vector<std::uint8_t*> want_ptrs, got_ptrs;
        for (int div : op.out_div) {
          want.push_back(std::make_unique<offset_row>(width / div, offset));
          got.push_back(std::make_unique<offset_row>(width / div, offset));
          want_ptrs.push_back(want.back()->data());
          got_ptrs.push_back(got.back()->data());
        }
        // Both blocks name the same input rows and differ only in their outputs.
        const Args a = op.make(in_ptrs.data(), want_ptrs.data(), width);
        const Args b = op.make(in_ptrs.data(), got_ptrs.data(), width);
        op.forms[0](&a);
        op.forms[f](&b);
        settle();
        for (std::size_t k = 0; k < op.out_div.size(); ++k) {
          const std::string where = std::string(op.name) + " form " + std::to_string(f) + " output " +
                                    std::to_string(k) + " offset " + std::to_string(offset) + " " +
                                    seed_note(seed, width);
          ASSERT_EQ(test::diff_blocks(want[k]->data(), got[k]->data(), width / op.out_div[k], 1, 0, 1), "") << where;
          ASSERT_TRUE(got[k]->guards_intact()) << where;
          ASSERT_TRUE(want[k]->guards_intact()) << where;
        }
      }
    }
  }
}

TEST(colour_rows, line_filter_forms_agree) {
  const line_op<cc_blend_row_args> blend{
      "blend_plane", {cc_row_blend_plane_plain, cc_row_blend_plane_mmx, cc_row_blend_plane_mmxext, cc_row_blend_plane_sse2},
      {1, 4, 8, 16}, {1, 1}, {1},
      [](const std::uint8_t* const* in, std::uint8_t* const* out, int w) { return cc_blend_row_args{in[0], in[1], out[0], w}; }};
  // The argument block is the same as for blend_plane, so its make function is reused.
  const line_op<cc_blend_row_args> halve{
      "halve_chroma", {cc_row_halve_chroma_plain, cc_row_halve_chroma_mmx, cc_row_halve_chroma_mmxext, cc_row_halve_chroma_sse2},
      {1, 4, 8, 16}, {1, 1}, {1}, blend.make};
  // Two full-width luma rows come first, then two U and two V rows of half width. The plain form
  // needs a step of 2 here, since an odd width would have no whole chroma sample at its end.
  const line_op<cc_blend_yuv_row_args> blend_yuv{
      "blend_yuv", {cc_row_blend_yuv_plain, cc_row_blend_yuv_mmx, cc_row_blend_yuv_mmxext, cc_row_blend_yuv_sse2},
      {2, 8, 16, 32}, {1, 1, 2, 2, 2, 2}, {1, 2, 2},
      [](const std::uint8_t* const* in, std::uint8_t* const* out, int w) {
        return cc_blend_yuv_row_args{in[0], in[1], in[2], in[3], in[4], in[5], out[0], out[1], out[2], w};
      }};
  const line_op<cc_interp4_row_args> interp{
      "interp4_plane", {cc_row_interp4_plane_plain, cc_row_interp4_plane_mmx, cc_row_interp4_plane_mmxext, cc_row_interp4_plane_sse2},
      {1, 4, 8, 16}, {1, 1, 1, 1}, {1},
      [](const std::uint8_t* const* in, std::uint8_t* const* out, int w) {
        return cc_interp4_row_args{in[0], in[1], in[2], in[3], out[0], w};
      }};
  // Twelve inputs: four luma rows, then four of U and four of V, in the order in which make groups
  // them. The outputs are one luma and two chroma rows.
  const line_op<cc_interp4_yuv_row_args> interp_yuv{
      "interp4_yuv", {cc_row_interp4_yuv_plain, cc_row_interp4_yuv_mmx, cc_row_interp4_yuv_mmxext, cc_row_interp4_yuv_sse2},
      {2, 8, 16, 32}, {1, 1, 1, 1, 2, 2, 2, 2, 2, 2, 2, 2}, {1, 2, 2},
      [](const std::uint8_t* const* in, std::uint8_t* const* out, int w) {
        return cc_interp4_yuv_row_args{{in[0], in[1], in[2], in[3]}, {in[4], in[5], in[6], in[7]},
                                       {in[8], in[9], in[10], in[11]}, out[0], out[1], out[2], w};
      }};
  // The MMX kernel fills two slots because the checker always runs forms 1 to 3. The parentheses
  // in std::vector<int>(12, 2) make twelve entries of 2; braces would make a list of just 12 and
  // 2.
  const line_op<cc_chroma6_row_args> six{
      "chroma_6tap", {cc_row_chroma_6tap_plain, cc_row_chroma_6tap_mmx, cc_row_chroma_6tap_mmx, cc_row_chroma_6tap_sse2},
      {2, 8, 8, 16}, std::vector<int>(12, 2), {2, 2},
      [](const std::uint8_t* const* in, std::uint8_t* const* out, int w) {
        return cc_chroma6_row_args{{in[0], in[1], in[2], in[3], in[4], in[5]},
                                   {in[6], in[7], in[8], in[9], in[10], in[11]},
                                   &cc_chroma6_coefficients, out[0], out[1], w};
      }};
  // Each operation has its own salt, so they do not share random rows.
  check_line_op(blend, 1);
  check_line_op(halve, 2);
  check_line_op(blend_yuv, 3);
  check_line_op(interp, 4);
  check_line_op(interp_yuv, 5);
  check_line_op(six, 6);
}

// The documented values: every form, each sample of the row given the same
// inputs (width 32 serves every step).
TEST(colour_rows, line_filter_documented_values) {
  constexpr int w = 32;
  struct aligned_row {
    alignas(16) std::uint8_t b[w];
    std::uint8_t* data() { return b; }
  };
  // Makes one constant row per value. The vector gets its full size at once, so the rows do not
  // move while they are filled.
  auto rows_of = [](std::initializer_list<int> values) {
    std::vector<aligned_row> rows(values.size());
    std::size_t k = 0;
    for (int v : values) std::memset(rows[k++].b, v, w);
    return rows;
  };
  struct interp_case {
    int a, b, c, d, out;
  };
  // The expected values fit weights of 5/8 for b and c and -1/8 for a and d. For 100, 150, 150,
  // 100 that is (5 * 300 - 200) / 8 = 162.5, given as 163. The first case would be negative and
  // the second above 255, so both clamp.
  for (const interp_case& k : {interp_case{255, 0, 0, 255, 0}, {0, 255, 255, 0, 255}, {77, 77, 77, 77, 77},
                               {10, 20, 30, 40, 25}, {100, 150, 150, 100, 163}, {0, 0, 0, 0, 0}}) {
    for (auto fn : {cc_row_interp4_plane_plain, cc_row_interp4_plane_mmx, cc_row_interp4_plane_mmxext,
                    cc_row_interp4_plane_sse2}) {
      auto in = rows_of({k.a, k.b, k.c, k.d});
      alignas(16) std::uint8_t out[w];
      const cc_interp4_row_args a{in[0].data(), in[1].data(), in[2].data(), in[3].data(), out, w};
      fn(&a);
      settle();
      for (int i = 0; i < w; ++i) ASSERT_EQ(out[i], k.out) << k.a << " " << k.b << " " << k.c << " " << k.d;
    }
  }
  struct six_case {
    int r[6], out;
  };
  // The results fit the taps 3, -16, 67, 227, -32, 7 over 256. In the second case 227 * 255 / 256
  // is 226; subtracting 16 * 255 in one full sum would give 210, but that part has already clamped
  // to 0. The third case leaves (227 - 32 + 7) * 100 / 256, about 79.
  const six_case sixes[] = {
      {{0, 255, 0, 0, 0, 0}, 0},          {{0, 255, 0, 255, 0, 0}, 226},       // not 210
      {{0, 255, 0, 100, 100, 100}, 79},   // not 63: the first partial sum clamps at 0 on its own
      {{255, 0, 255, 255, 0, 255}, 255},  {{0, 0, 0, 0, 255, 0}, 0},
  };
  std::vector<six_case> cases(std::begin(sixes), std::end(sixes));
  // The signed taps add up to 256, so six equal samples must come back unchanged. Steps of 17 run
  // from 0 to exactly 255.
  for (int x = 0; x < 256; x += 17) cases.push_back({{x, x, x, x, x, x}, x});
  cases.push_back({{255, 255, 255, 255, 255, 255}, 255});
  for (const six_case& k : cases) {
    for (auto fn : {cc_row_chroma_6tap_plain, cc_row_chroma_6tap_mmx, cc_row_chroma_6tap_sse2}) {
      auto in = rows_of({k.r[0], k.r[1], k.r[2], k.r[3], k.r[4], k.r[5]});
      auto rev = rows_of({k.r[5], k.r[4], k.r[3], k.r[2], k.r[1], k.r[0]});
      alignas(16) std::uint8_t first[w / 2], second[w / 2];
      const cc_chroma6_row_args a{{in[0].data(), in[1].data(), in[2].data(), in[3].data(), in[4].data(), in[5].data()},
                                  {rev[0].data(), rev[1].data(), rev[2].data(), rev[3].data(), rev[4].data(), rev[5].data()},
                                  &cc_chroma6_coefficients, first, second, w};
      fn(&a);
      settle();
      for (int i = 0; i < w / 2; ++i) ASSERT_EQ(first[i], k.out) << k.r[0] << "," << k.r[1] << "," << k.r[3];
    }
  }
  // SSE2 instructions with an aligned memory operand fault at other addresses, so the alignment of
  // the shared table is tested directly.
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(&cc_chroma6_coefficients) % 16, 0u);
  // The table stores magnitudes only; the subtraction of the taps 16 and 32 is up to the kernel.
  // Each tap is repeated eight times, once for each 16-bit lane of an SSE2 register.
  const int taps[6] = {3, 16, 67, 227, 32, 7};
  for (int k = 0; k < 6; ++k)
    for (int l = 0; l < 8; ++l) EXPECT_EQ(cc_chroma6_coefficients.lane[k][l], taps[k]);
  for (auto fn : {cc_row_blend_yuv_plain, cc_row_blend_yuv_mmx, cc_row_blend_yuv_mmxext, cc_row_blend_yuv_sse2}) {
    // The rows are two luma, two U and two V. They average to (1 + 2 + 1) >> 1 = 2, (0 + 255 + 1)
    // >> 1 = 128 and 255. Different results for each plane expose mixed-up rows.
    auto in = rows_of({1, 2, 0, 255, 255, 255});
    alignas(16) std::uint8_t y[w], u[w / 2], v[w / 2];
    const cc_blend_yuv_row_args a{in[0].data(), in[1].data(), in[2].data(), in[3].data(), in[4].data(), in[5].data(),
                                  y, u, v, w};
    fn(&a);
    settle();
    for (int i = 0; i < w / 2; ++i) ASSERT_TRUE(y[2 * i] == 2 && y[2 * i + 1] == 2 && u[i] == 128 && v[i] == 255);
  }
}

// The MMX widen reads and writes exactly its count, also when a chroma row
// ends on a half step (W / 2 = 4 mod 8): the source is an exact allocation.
TEST(colour_rows, mmx_widen_reads_exactly_its_count) {
  for (auto fn : {cc_row_widen_8to16_mmx, cc_row_widen_8to16_mmxext, cc_row_widen_8to16_plain}) {
    // 4, 12, 20, 28 and 36 end on half of an 8-sample step, and 1, 3 and 7 are too short for one
    // or end within it, so the tail code has to finish the row.
    for (int count : {4, 8, 12, 20, 28, 36, 1, 3, 7}) {
      test::colour::exact_bytes src(count);
      // 37 is odd, so no byte value repeats within these short rows, and a sample taken from the
      // wrong place is noticed.
      for (int i = 0; i < count; ++i) src.bytes[i] = static_cast<std::uint8_t>(i * 37 + 5);
      guarded_buffer dst(2 * count);
      fn(reinterpret_cast<std::uint16_t*>(dst.data()), src.bytes, count);
      settle();
      for (int i = 0; i < count; ++i) {
        std::uint16_t w;
        std::memcpy(&w, dst.data() + 2 * i, 2);
        ASSERT_EQ(w, src.bytes[i] << 8) << count << " at " << i;
      }
      ASSERT_TRUE(dst.guards_intact()) << count;
    }
  }
}

}  // namespace
}  // namespace vl::detail
