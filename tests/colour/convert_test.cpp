// Whole conversions through the front end: every destination and mode built,
// from 4:2:0 and 4:2:2 sources at 8 and 10 bits (and 9 and 12), in all four
// variants, top-down and bottom-up, against the reference conversion; guard
// bytes around every plane and the gaps between rows stay untouched.
#include <gtest/gtest.h>
#include <xmmintrin.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "kernels/mmx_state.h"
#include "colour/cc_front_end.h"
#include "colour/colour_formats.h"
#include "colour_reference.h"

namespace vl::test::colour {
namespace {

using namespace vl::detail;

// Indexed by the test's v. Each entry keeps the bits of the one before and adds one more;
// expected_variant compares the same index with 1, 2 and 3.
constexpr std::uint32_t features_for_variant[4] = {0x1, 0x21, 0x221, 0x2221};

// Owns one core for the length of a scope. The core starts zeroed and gets its memory functions in
// the constructor, before convert can need them; the destructor releases the core even when an
// ASSERT leaves the test early.
struct core_holder {
  cc_converter_core core{};
  explicit core_holder(std::uint32_t features, int threads = 1) {
    core.cpu_features = features;
    core.thread_count = threads;
    core.alloc_fn = std::malloc;
    core.free_fn = std::free;
  }
  ~core_holder() { cc_release(&core); }
  int convert(const dest_picture& d, const source_picture& s, std::uint32_t flags) {
    const int r = cc_convert(&core, d.view(0, 0), view_of(s), flags);
    // MMX registers share storage with the x87 floating-point ones, so the state is left here,
    // before the caller runs other code.
    leave_mmx_state();
    return r;
  }
};

std::uint32_t flags_for_mode(int mode) {
  switch (mode) {
    case CC_MODE_INTERLACED: return CC_FLAG_INTERLACED;
    case CC_MODE_BLEND: return CC_DEINT_BLEND;
    case CC_MODE_CHROMA_FILTER: return CC_FLAG_CHROMA_FILTER;
    case CC_MODE_CHROMA_FILTER_INTERLACED: return CC_FLAG_CHROMA_FILTER | CC_FLAG_INTERLACED;
    case CC_MODE_FIELD_SWAP: return CC_FLAG_FIELD_SWAP;
    // A mode without a case becomes a request with no flags. The test compares plan.mode with the
    // mode it wanted, so a mode added to all_cases but not here fails at that check.
    default: return 0;
  }
}

// The variant a picture with the test's 64-byte aligned planes and 32-byte
// multiple strides gets.
int expected_variant(int width, int variant_features, std::uint32_t dst) {
  const bool video = dst == fourcc_of("R32C");
  // The widest variant comes first, and each needs both the level and the width. At level 3, width
  // 64 gives SSE2, while width 48 (48 % 32 = 16) falls through to MMXEXT; width 17 is plain at
  // every level.
  if (variant_features >= 3 && width % 32 == 0) return CC_VARIANT_SSE2;
  // R32C is expected in SSE2 or plain only: at width 48 and level 3 it is plain where BGRA gets
  // MMXEXT.
  if (video) return CC_VARIANT_PLAIN;
  if (variant_features >= 2 && width % 16 == 0) return CC_VARIANT_MMXEXT;
  if (variant_features >= 1 && width % 8 == 0) return CC_VARIANT_MMX;
  return CC_VARIANT_PLAIN;
}

struct conv_case {
  const char* src;
  const char* dst;
  int mode;
};

// The 4:2:0 sources give 5 x (10 + 2 x 6) = 110 cases and the 4:2:2 sources 4 x 7 x 4 = 112.
std::vector<conv_case> all_cases() {
  std::vector<conv_case> cases;
  for (const char* src : {"YV12", "I420", "W010", "W009", "W012"}) {
    for (const char* dst : {"UYVY", "UyVy", "YUY2", "YUYV", "YuYv", "BGRA", "BGR4", "R32C", "ARGB", "argb"})
      cases.push_back({src, dst, CC_MODE_PROGRESSIVE});
    for (const char* dst : {"YV12", "I420"})
      for (int mode : {0, 1, 3, 4, 5, 6}) cases.push_back({src, dst, mode});
  }
  for (const char* src : {"YV16", "I422", "W210", "W212"})
    for (const char* dst : {"UYVY", "UyVy", "YUY2", "YUYV", "YuYv", "AYUV", "VUYA"})
      for (int mode : {0, 1, 4, 5}) cases.push_back({src, dst, mode});
  return cases;
}

class conversion : public ::testing::TestWithParam<conv_case> {};

TEST_P(conversion, equals_reference_in_every_variant) {
  const conv_case& c = GetParam();
  const std::uint32_t src_fourcc = fourcc_of(c.src), dst_fourcc = fourcc_of(c.dst);
  const std::uint32_t flags = flags_for_mode(c.mode);
  struct size {
    int w, h;
  };
  // The sizes include an odd width, widths that rule out SSE2 at every level, and pictures of one,
  // two and three rows.
  for (const size sz : {size{16, 16}, size{17, 19}, size{32, 18}, size{48, 17}, size{64, 34}, size{96, 3},
                        size{32, 1}, size{64, 2}}) {
    for (int orientation = 0; orientation < 3; ++orientation) {
      // Both top-down, both bottom-up, and a bottom-up destination of a
      // top-down source.
      const bool bottom_up = orientation == 1, dst_bottom_up = orientation >= 1;
      const std::uint32_t seed = kernel_seed(src_fourcc ^ dst_fourcc * 3 ^ static_cast<std::uint32_t>(sz.w * 977 + sz.h * 31 + c.mode + orientation));
      const auto src = make_source(src_fourcc, sz.w, sz.h, bottom_up, seed);
      std::vector<std::uint8_t> plain_bytes;
      for (int v = 0; v < 4; ++v) {
        const std::string where = std::string(c.src) + " to " + c.dst + " mode " + std::to_string(c.mode) + " " +
                                  std::to_string(sz.w) + "x" + std::to_string(sz.h) +
                                  " orientation " + std::to_string(orientation) + " features " + std::to_string(v) +
                                  " seed " + std::to_string(seed);
        const int variant = expected_variant(sz.w, v, dst_fourcc);
        auto got = make_dest(dst_fourcc, sz.w, sz.h, dst_bottom_up);
        auto want = make_dest(dst_fourcc, sz.w, sz.h, dst_bottom_up);
        cc_plan plan;
        // The plan is checked before any pixels, so a wrong choice of variant or mode is reported
        // as such and not as a picture difference.
        ASSERT_TRUE(cc_plan_conversion(got->view(0, 0), view_of(*src), flags, features_for_variant[v], &plan)) << where;
        ASSERT_EQ(plan.variant, variant) << where;
        ASSERT_EQ(plan.mode, c.mode) << where;
        // The model is told whether the SSE2 variant runs, so the expected picture is built anew
        // for each variant.
        reference_convert(*src, c.mode, variant == CC_VARIANT_SSE2, *want);
        core_holder h(features_for_variant[v]);
        ASSERT_EQ(h.convert(*got, *src, flags), 1) << where;
        ASSERT_EQ(compare_dest(*want, *got), "") << where;
      }
    }
  }
}

// The index also separates names that otherwise differ only in letter case, such as those for YUYV
// and YuYv.
INSTANTIATE_TEST_SUITE_P(colour, conversion, ::testing::ValuesIn(all_cases()), [](const auto& info) {
  return std::string(info.param.src) + "_to_" + info.param.dst + "_mode" + std::to_string(info.param.mode) + "_" +
         std::to_string(info.index);
});

}  // namespace
}  // namespace vl::test::colour
