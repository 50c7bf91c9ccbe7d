// Relations between 4:2:0 conversions that hold whatever the model says: the
// layouts that are repackings of one another, the modes that must agree, a
// deep source against the 8-bit conversion of its reduced samples, and strips
// on worker threads against one call.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "colour_model.h"

namespace vl::test::colour {
namespace {

using namespace vl::detail;

// Converts into a fresh top-down destination, whatever the direction of the source, with a
// converter of its own for each call. A refused conversion is recorded as a failure but the
// picture is still returned, so the caller's comparison runs as well.
std::unique_ptr<dest_picture> converted(const source_picture& s, const char* dst, int mode, std::uint32_t fs,
                                        std::uint32_t features, int threads = 1, std::uint32_t extra_flags = 0) {
  auto d = make_dest(fourcc_of(dst), s.width, s.height, false);
  model_converter h(features, threads);
  EXPECT_EQ(h.convert(*d, s, flags_for(mode, fs) | extra_flags), 1) << dst << " mode " << mode;
  return d;
}

// Pixel x of row r of a single-plane destination, its bytes.
const std::uint8_t* pixel(const dest_picture& d, int bpp, int r, int x) { return d.planes[0].row(r) + x * bpp; }

// A mode together with the field selection that flags_for turns into flags.
struct mode_case {
  int mode;
  std::uint32_t fs;
};
// Mode 2 appears twice, once for each field selection; the other modes run with fs 0 only.
const mode_case all_modes[] = {{0, 0}, {1, 0}, {2, 0}, {2, 1}, {3, 0}, {4, 0}, {5, 0}, {6, 0}};

// Widths and variants: an SSE2 picture, an MMX one and an odd-width plain one.
struct variant_case {
  int width;
  std::uint32_t features;
};
// Width 64 is a multiple of 32. Width 24 is a multiple of 8 but not of 16. Width 17 is a multiple
// of none of these.
const variant_case variants[] = {{64, 0x2221}, {24, 0x21}, {17, 0x1}};

TEST(colour_cross_checks_420, repacked_rgb_layouts) {
  for (const char* src_fourcc : {"YV12", "W010"})
    for (const variant_case& vc : variants)
      for (const mode_case& m : all_modes) {
        const auto s = make_source(fourcc_of(src_fourcc), vc.width, 20, false, 41 + m.mode);
        const auto bgra = converted(*s, "BGRA", m.mode, m.fs, vc.features);
        const auto bgr3 = converted(*s, "BGR3", m.mode, m.fs, vc.features);
        const auto r565 = converted(*s, "R565", m.mode, m.fs, vc.features);
        const auto r555 = converted(*s, "R555", m.mode, m.fs, vc.features);
        const std::string where = std::string(src_fourcc) + " width " + std::to_string(vc.width) + " mode " +
                                  std::to_string(m.mode) + " fs " + std::to_string(m.fs);
        for (int r = 0; r < 20; ++r)
          for (int x = 0; x < (vc.width & ~1); ++x) {
            // The loop bound clears the lowest bit of the width, so at width 17 pixels 0 to 15 are
            // compared and the last one is left out. Even widths are compared whole.
            const std::uint8_t* p = pixel(*bgra, 4, r, x);
            ASSERT_EQ(std::memcmp(p, pixel(*bgr3, 3, r, x), 3), 0) << where << " row " << r << " x " << x;
            // BGRA supplies the 8-bit colours that the 16-bit layouts must hold with their low
            // bits cut off, not rounded. For b = 255, g = 128, red = 8, R565 is 1 << 11 | 32 << 5
            // | 31 = 0x0C1F and R555 is 1 << 10 | 16 << 5 | 31 = 0x061F.
            const int b = p[0], g = p[1], red = p[2];
            const std::uint8_t* q = pixel(*r565, 2, r, x);
            // The word is put together from its two bytes, low byte first, so the check depends on
            // neither the host's byte order nor the alignment of the row.
            ASSERT_EQ(q[0] | q[1] << 8, (red >> 3) << 11 | (g >> 2) << 5 | b >> 3) << where << " row " << r;
            q = pixel(*r555, 2, r, x);
            ASSERT_EQ(q[0] | q[1] << 8, (red >> 3) << 10 | (g >> 3) << 5 | b >> 3) << where << " row " << r;
          }
      }
}

TEST(colour_cross_checks_420, vuya_is_ayuv_reversed_and_has_no_filtered_chroma) {
  for (const variant_case& vc : variants)
    for (const mode_case& m : all_modes) {
      // The seed changes with the mode, but both layouts are converted from the same source, which
      // the byte comparison relies on.
      const auto s = make_source(fourcc_of("W012"), vc.width, 18, true, 51 + m.mode);
      const auto ayuv = converted(*s, "AYUV", m.mode, m.fs, vc.features);
      const auto vuya = converted(*s, "VUYA", m.mode, m.fs, vc.features);
      for (int r = 0; r < 18; ++r)
        for (int x = 0; x < (vc.width & ~1); ++x) {
          const std::uint8_t* a = pixel(*ayuv, 4, r, x);
          const std::uint8_t* v = pixel(*vuya, 4, r, x);
          ASSERT_TRUE(a[0] == v[3] && a[1] == v[2] && a[2] == v[1] && a[3] == v[0])
              << vc.width << " mode " << m.mode << " row " << r << " x " << x;
        }
      // Subtracting 4 turns modes 4 and 5 into 0 and 1, the same conversion without the chroma
      // filter. These two destinations must give identical pictures with and without it.
      if (m.mode == CC_MODE_CHROMA_FILTER || m.mode == CC_MODE_CHROMA_FILTER_INTERLACED) {
        for (const char* dst : {"AYUV", "VUYA"}) {
          EXPECT_EQ(compare_dest(*converted(*s, dst, m.mode - 4, 0, vc.features), *converted(*s, dst, m.mode, 0, vc.features)), "")
              << dst << " mode " << m.mode;
        }
      }
    }
}

TEST(colour_cross_checks_420, mode_free_destinations_agree_in_every_mode) {
  for (const char* dst : {"P010", "P016", "P210", "P216", "Y210", "Y216", "v210", "YV16", "I422"})
    for (const variant_case& vc : variants) {
      const auto s = make_source(fourcc_of("W011"), vc.width, 13, false, 61);
      // One mode 0 picture is the yardstick for all eight entries of all_modes. The mode flags are
      // still passed on, so this shows that they have no effect on these destinations.
      const auto progressive = converted(*s, dst, 0, 0, vc.features);
      for (const mode_case& m : all_modes)
        EXPECT_EQ(compare_dest(*progressive, *converted(*s, dst, m.mode, m.fs, vc.features)), "")
            << dst << " width " << vc.width << " mode " << m.mode;
    }
}

// Row r of one output is compared with row r ^ 1 of the other: 0 with 1, 2 with 3 and so on. That
// needs an even height, since the last row of an odd one would have no partner; every height
// listed is even.
TEST(colour_cross_checks_420, field_swap_exchanges_the_rows_of_each_pair) {
  for (const char* dst : {"YUY2", "UyVy", "BGRA", "R32C", "BGR3", "R565", "AYUV"})
    for (const variant_case& vc : variants)
      for (int h : {2, 4, 6, 8, 18, 20}) {
        const auto s = make_source(fourcc_of("YV12"), vc.width, h, false, 71 + h);
        const auto interlaced = converted(*s, dst, CC_MODE_INTERLACED, 0, vc.features);
        const auto swapped = converted(*s, dst, CC_MODE_FIELD_SWAP, 0, vc.features);
        // Counts whole pixel pairs only: at width 17 a BGRA row is compared over 16 x 4 = 64
        // bytes.
        const int bytes = (vc.width & ~1) * bytes_per_pixel(fourcc_of(dst));
        for (int r = 0; r < h; ++r)
          ASSERT_EQ(std::memcmp(interlaced->planes[0].row(r), swapped->planes[0].row(r ^ 1), bytes), 0)
              << dst << " width " << vc.width << " height " << h << " row " << r;
      }
}

// A deep source converts to exactly what its reduced samples give at 8 bits,
// for every 8-bit destination and mode.
TEST(colour_cross_checks_420, deep_source_equals_its_reduction) {
  for (const char* deep : {"W009", "W010", "W012"})
    for (const variant_case& vc : variants) {
      const auto s = make_source(fourcc_of(deep), vc.width, 19, false, 81);
      // Seed 82 only fills the picture at first. The loops below replace every luma and chroma
      // sample, so s8 ends up holding the reduced samples of s.
      auto s8 = make_source(fourcc_of("YV12"), vc.width, 19, false, 82);
      for (int r = 0; r < s->height; ++r)
        for (int x = 0; x < s->width; ++x) s8->planes[0].row(r)[x] = static_cast<std::uint8_t>(to8(s->Y(r, x), s->depth));
      for (int r = 0; r < s->chroma_rows(); ++r)
        for (int x = 0; x < s->chroma_width(); ++x) {
          s8->planes[2].row(r)[x] = static_cast<std::uint8_t>(to8(s->U(r, x), s->depth));  // "YV12": V, then U
          s8->planes[1].row(r)[x] = static_cast<std::uint8_t>(to8(s->V(r, x), s->depth));
        }
      // Only 8-bit destinations belong here. A deeper one can keep low bits of the source that the
      // reduction has already dropped, and the two pictures would then differ.
      for (const char* dst : {"YUY2", "UyVy", "AYUV", "BGRA", "ARGB", "R32C", "BGR3", "R565", "R555", "R24C", "YV12", "YV16"})
        for (const mode_case& m : all_modes)
          EXPECT_EQ(compare_dest(*converted(*s8, dst, m.mode, m.fs, vc.features), *converted(*s, dst, m.mode, m.fs, vc.features)), "")
              << deep << " to " << dst << " width " << vc.width << " mode " << m.mode;
    }
}

// Strips on worker threads give the bytes of one call, for every destination
// that is split.
TEST(colour_cross_checks_420, strips_equal_one_call) {
  // These heights do not all divide evenly among the thread counts below: 516 rows over 8 threads
  // would be 64.5 each, and 1080 over 64 would be 16.875.
  for (int h : {516, 1080, 1088}) {
    const auto s = make_source(fourcc_of("YV12"), 544, h, false, 91);
    // Width 530 is no multiple of 8, unlike 544, which is 17 x 32. The deep source is also
    // bottom-up, so strips are tried with a second width, depth and row direction.
    const auto deep = make_source(fourcc_of("W010"), 530, h, true, 92);
    for (const char* dst : {"BGRA", "BGR4", "ARGB", "R32C", "BGR3", "R565", "R555", "R24C", "v210"}) {
      // The yardstick is made with one thread and with threading forbidden by flag, once for each
      // destination and source, and serves every thread count below.
      const auto single = converted(*s, dst, 0, 0, 0x2221, 1, CC_FLAG_NO_THREADS);
      const auto single_deep = converted(*deep, dst, 0, 0, 0x2221, 1, CC_FLAG_NO_THREADS);
      for (int threads : {4, 6, 8, 64}) {
        EXPECT_EQ(compare_dest(*single, *converted(*s, dst, 0, 0, 0x2221, threads)), "") << dst << " " << h << " " << threads;
        // The deep source is compared at 6 threads only, the one count in the list that is not a
        // power of two.
        if (threads == 6) {
          EXPECT_EQ(compare_dest(*single_deep, *converted(*deep, dst, 0, 0, 0x2221, threads)), "") << dst << " " << h;
        }
      }
    }
  }
}

}  // namespace
}  // namespace vl::test::colour
