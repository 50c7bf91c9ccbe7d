// The 4:2:2 drivers at the documented values (16-bit words, "v210" fields,
// filter and blend values), the cross-checks between destinations and between
// depths, the alignment judgement of the planes the drivers touch, the
// exchanged-chroma twins, and strips against one call.
#include <gtest/gtest.h>
#include <xmmintrin.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "kernels/mmx_state.h"
#include "colour/cc_front_end.h"
#include "colour_model_422.h"

namespace vl::test::colour {
namespace {

using namespace vl::detail;

// Sets every sample of `s` to f(plane, row, x) (plane 0 Y, 1 U, 2 V), in the
// sample lists and in the planes.
void fill(source_picture& s, const std::function<int(int, int, int)>& f) {
  const int bps = s.depth > 8 ? 2 : 1, cw = s.width / 2;
  const bool u_first = s.fourcc == make_fourcc("I422");
  auto put = [&](plane& p, int row, int x, int value) {
    std::uint8_t* d = p.row(row) + x * bps;
    d[0] = static_cast<std::uint8_t>(value);
    if (bps == 2) d[1] = static_cast<std::uint8_t>(value >> 8);
  };
  for (int r = 0; r < s.height; ++r) {
    for (int x = 0; x < s.width; ++x) put(s.planes[0], r, x, s.y[static_cast<std::size_t>(r) * s.width + x] = f(0, r, x));
    for (int x = 0; x < cw; ++x) {
      const std::size_t i = static_cast<std::size_t>(r) * cw + x;
      put(s.planes[u_first ? 1 : 2], r, x, s.u[i] = f(1, r, x));
      put(s.planes[u_first ? 2 : 1], r, x, s.v[i] = f(2, r, x));
    }
  }
}

std::unique_ptr<source_picture> source_of(const char* fourcc, int w, int h, const std::function<int(int, int, int)>& f) {
  auto s = make_source(fourcc_of(fourcc), w, h, false, 1, 96);
  fill(*s, f);
  return s;
}

// Converts at the highest variant the picture allows.
std::unique_ptr<dest_picture> convert(const source_picture& s, const char* dst, std::uint32_t flags = 0,
                                      std::uint32_t features = 0x2221) {
  auto d = make_dest(fourcc_of(dst), s.width, s.height, false);
  model_converter c(features);
  EXPECT_EQ(c.convert(*d, s, flags), 1) << dst;
  return d;
}

int word16(const dest_picture& d, int plane_index, int row, int word) {
  const std::uint8_t* p = d.planes[plane_index].row(row) + 2 * word;
  return p[0] | p[1] << 8;
}

std::uint32_t word32(const dest_picture& d, int row, int word) {
  const std::uint8_t* p = d.planes[0].row(row) + 4 * word;
  return p[0] | p[1] << 8 | p[2] << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// ---------------------------------------------------------------------------
// Documented values.

TEST(colour_422_drivers, sixteen_bit_words) {
  struct luma_case {
    const char *src, *dst;
    int sample, word;
  };
  for (std::uint32_t features : {0x1u, 0x2221u}) {
    for (const luma_case& c : {luma_case{"YV16", "P210", 235, 0xEB00}, {"YV16", "P216", 235, 0xEB00},
                               {"YV16", "P010", 235, 0xEB00}, {"YV16", "P016", 235, 0xEB00},
                               {"W210", "P210", 1023, 0xFFC0}, {"W210", "P216", 1023, 0xFFC0},
                               {"W209", "P210", 511, 0xFF80}, {"W209", "P216", 511, 0xFF80},
                               {"W212", "P210", 4095, 0xFFC0}, {"W212", "P216", 4095, 0xFFF0},
                               {"W212", "P210", 2049, 0x8000}, {"W212", "P216", 2049, 0x8010},
                               {"W210", "P010", 514, 0x8080}, {"W210", "P016", 514, 0x8080},
                               {"W212", "Y210", 4095, 0xFFC0}, {"W212", "Y216", 4095, 0xFFF0},
                               {"W210", "Y210", 1023, 0xFFC0}, {"W210", "Y216", 1023, 0xFFC0}}) {
      const auto s = source_of(c.src, 32, 4, [&](int, int, int) { return c.sample; });
      const auto d = convert(*s, c.dst, 0, features);
      EXPECT_EQ(word16(*d, 0, 3, 5), c.word) << c.src << " to " << c.dst << " " << features;
      const bool p2 = std::string(c.dst) == "P210" || std::string(c.dst) == "P216";
      if (p2) {
        EXPECT_EQ(word16(*d, 1, 3, 5), c.word) << c.src << " to " << c.dst << " chroma";
      }
    }
    // "P010"/"P016" chroma: the mean of two rows reduced to 8 bits, as the top
    // byte, even from 10-bit samples; the luma keeps ten bits.
    struct chroma_case {
      const char *src, *dst;
      int upper, lower, word;
    };
    for (const chroma_case& c : {chroma_case{"YV16", "P010", 16, 17, 0x1100}, {"W210", "P010", 512, 514, 0x8100},
                                 {"W210", "P016", 512, 514, 0x8100}, {"W210", "P010", 1023, 1023, 0xFF00}}) {
      const auto s = source_of(c.src, 32, 4, [&](int k, int r, int) { return k == 0 ? 1023 : (r % 2 ? c.lower : c.upper); });
      const auto d = convert(*s, c.dst, 0, features);
      EXPECT_EQ(word16(*d, 1, 1, 6), c.word) << c.src << " to " << c.dst;
      EXPECT_EQ(word16(*d, 1, 1, 7), c.word) << c.src << " to " << c.dst;
      if (std::string(c.src) == "W210" && std::string(c.dst) == "P010") {
        EXPECT_EQ(word16(*d, 0, 2, 0), 0xFFC0);
      }
    }
    // "Y210" from 8 bits: Y 16 and 17 with neutral chroma.
    const auto s = source_of("YV16", 32, 2, [](int k, int, int x) { return k ? 128 : 16 + x % 2; });
    const auto d = convert(*s, "Y210", 0, features);
    EXPECT_EQ((std::vector<int>{word16(*d, 0, 1, 8), word16(*d, 0, 1, 9), word16(*d, 0, 1, 10), word16(*d, 0, 1, 11)}),
              (std::vector<int>{0x1000, 0x8000, 0x1100, 0x8000}));
  }
}

std::vector<int> fields_of(const dest_picture& d, int row, int first_word, int words) {
  std::vector<int> out;
  for (int w = first_word; w < first_word + words; ++w) {
    const std::uint32_t x = word32(d, row, w);
    for (int f = 0; f < 3; ++f) out.push_back(static_cast<int>(x >> (10 * f) & 0x3FF));
  }
  return out;
}

// A "v210" destination whose stride is exactly the row's 16 x ((W + 5) / 6)
// bytes.
std::unique_ptr<dest_picture> v210_dest_exact(int w, int h) {
  auto d = std::make_unique<dest_picture>();
  d->fourcc = fourcc_of("v210");
  plane& p = d->planes[0];
  p.rows = h, p.row_bytes = 16 * ((w + 5) / 6);
  p.buf = std::make_unique<guarded_buffer>(static_cast<std::size_t>(p.row_bytes) * h);
  p.stride = p.row_bytes, p.first = p.buf->data();
  return d;
}

TEST(colour_422_drivers, v210_fields) {
  // One group: Y 16, 32, ..., 96, U 100, 110, 120, V 130, 140, 150.
  const auto s = source_of("YV16", 32, 3, [](int k, int, int x) {
    return k == 0 ? 16 * (x % 6 + 1) : (k == 1 ? 100 : 130) + 10 * (x % 3);
  });
  for (std::uint32_t features : {0x1u, 0x21u, 0x2221u}) {
    auto d = v210_dest_exact(32, 3);
    model_converter c(features);
    ASSERT_EQ(c.convert(*d, *s, 0), 1);
    EXPECT_EQ(fields_of(*d, 2, 0, 4), (std::vector<int>{400, 64, 520, 128, 440, 192, 560, 256, 480, 320, 600, 384}));
    EXPECT_TRUE(d->planes[0].buf->guards_intact());
  }
  // Width 16: two groups and a last one that repeats pixel 15 and pair 7.
  const auto t = source_of("YV16", 16, 2, [](int k, int, int x) {
    if (k == 0) return x >= 12 ? 200 + x - 12 : 0;
    return x >= 6 ? (k == 1 ? 60 : 70) + x - 6 : 0;
  });
  auto d = v210_dest_exact(16, 2);
  model_converter c(0x221);
  ASSERT_EQ(c.convert(*d, *t, 0), 1);
  EXPECT_EQ(d->planes[0].stride, 48);
  EXPECT_EQ(fields_of(*d, 1, 8, 4), (std::vector<int>{240, 800, 280, 804, 244, 808, 284, 812, 244, 812, 284, 812}));
  EXPECT_TRUE(d->planes[0].buf->guards_intact());
  // Width 18: three whole groups in 48 bytes.
  const auto u = source_of("YV16", 18, 2, [](int k, int, int x) { return k ? 128 : x; });
  auto e = v210_dest_exact(18, 2);
  model_converter plain(0x1);
  ASSERT_EQ(plain.convert(*e, *u, 0), 1);
  EXPECT_EQ(e->planes[0].stride, 48);
  EXPECT_EQ(fields_of(*e, 1, 11, 1), (std::vector<int>{4 * 16, 512, 4 * 17}));
  EXPECT_TRUE(e->planes[0].buf->guards_intact());
}

// Luma bytes of a "YUY2" row.
std::vector<int> yuy2_luma(const dest_picture& d, int row, int count) {
  std::vector<int> out;
  for (int x = 0; x < count; ++x) out.push_back(d.planes[0].row(row)[2 * x]);
  return out;
}

TEST(colour_422_drivers, filter_and_blend_values) {
  auto rows = [](std::vector<int> values) {
    return [values](int k, int r, int) { return k ? 128 : values[static_cast<std::size_t>(r)]; };
  };
  // The first rebuilt row is the mean of the first two kept rows.
  const auto first = source_of("YV16", 32, 8, rows({10, 0, 13, 0, 13, 0, 13, 0}));
  EXPECT_EQ(yuy2_luma(*convert(*first, "YUY2", CC_DEINT_FIELD_INTERP), 1, 1)[0], 12);
  // The last rebuilt row with field 0: 9 x row H - 2 - row H - 4 (+ 4) >> 3.
  struct last_case {
    int row4, row6, want;
  };
  for (const last_case& c : {last_case{200, 20, 0}, {20, 200, 223}}) {
    const auto last = source_of("YV16", 32, 8, rows({0, 0, 0, 0, c.row4, 0, c.row6, 0}));
    EXPECT_EQ(yuy2_luma(*convert(*last, "YUY2", CC_DEINT_FIELD_INTERP), 7, 1)[0], c.want) << c.row4 << " " << c.row6;
  }
  // Blending rounds up, after a deeper sample's reduction: 10-bit 0 and 2
  // reduce to 0 and 1 and blend to 1.
  struct blend_case {
    const char* src;
    int a, b, want;
  };
  for (const blend_case& c : {blend_case{"YV16", 0, 1, 1}, {"YV16", 10, 13, 12}, {"YV16", 254, 255, 255},
                              {"W210", 0, 2, 1}}) {
    const auto d = convert(*source_of(c.src, 32, 2, rows({c.a, c.b})), "YUY2", CC_DEINT_BLEND);
    EXPECT_EQ(yuy2_luma(*d, 0, 1)[0], c.a) << c.src;
    EXPECT_EQ(yuy2_luma(*d, 1, 1)[0], c.want) << c.src << " " << c.a << " " << c.b;
  }
}

// ---------------------------------------------------------------------------
// Cross-checks.

// The kept rows of a mode-2 output are those of the single-row output.
TEST(colour_422_drivers, kept_rows_of_field_interpolation) {
  const auto s = make_source(fourcc_of("W210"), 64, 18, false, 7, 96);
  const auto whole = convert(*s, "BGRA");
  for (std::uint32_t fs : {0u, 1u}) {
    const auto d = convert(*s, "BGRA", CC_DEINT_FIELD_INTERP | (fs ? CC_FLAG_FIELD_SELECT : 0u));
    for (int r = 0; r < 18; ++r)
      if (r % 2 == static_cast<int>(fs) || r == 0) {
        EXPECT_EQ(std::memcmp(d->planes[0].row(r), whole->planes[0].row(r), 64 * 4), 0) << fs << " row " << r;
      }
  }
}

// "I420" and "I422" are "YV12" and "YV16" with planes 1 and 2 exchanged.
TEST(colour_422_drivers, chroma_plane_order) {
  const auto s = make_source(fourcc_of("I422"), 48, 12, false, 8, 96);
  for (const auto& [yv, i4] : {std::pair{"YV12", "I420"}, std::pair{"YV16", "I422"}})
    for (int mode = 0; mode < 7; ++mode) {
      const auto a = convert(*s, yv, flags_for(mode, 0)), b = convert(*s, i4, flags_for(mode, 0));
      const dest_layout l = layout_of(fourcc_of(yv), 48, 12);
      for (int k = 0; k < 3; ++k)
        for (int r = 0; r < l.rows[k]; ++r)
          EXPECT_EQ(std::memcmp(a->planes[k].row(r), b->planes[k == 0 ? 0 : 3 - k].row(r), l.row_bytes[k]), 0)
              << yv << " mode " << mode << " plane " << k << " row " << r;
    }
}

// "BGR3", "R565" and "R555" carry the colours of "BGRA" in every mode.
TEST(colour_422_drivers, rgb_layouts_agree_with_bgra) {
  const auto s = make_source(fourcc_of("YV16"), 32, 10, false, 9, 96);
  for (int mode = 0; mode < 7; ++mode) {
    const std::uint32_t flags = flags_for(mode, 0);
    const auto bgra = convert(*s, "BGRA", flags), bgr3 = convert(*s, "BGR3", flags);
    const auto r565 = convert(*s, "R565", flags), r555 = convert(*s, "R555", flags);
    for (int r = 0; r < 10; ++r)
      for (int x = 0; x < 32; ++x) {
        const std::uint8_t* p = bgra->planes[0].row(r) + 4 * x;
        const int b = p[0], g = p[1], red = p[2];
        ASSERT_EQ(std::memcmp(bgr3->planes[0].row(r) + 3 * x, p, 3), 0) << mode << " " << r << " " << x;
        ASSERT_EQ(word16(*r565, 0, r, x), (red >> 3) << 11 | (g >> 2) << 5 | b >> 3) << mode << " " << r << " " << x;
        ASSERT_EQ(word16(*r555, 0, r, x), (red >> 3) << 10 | (g >> 3) << 5 | b >> 3) << mode << " " << r << " " << x;
      }
  }
}

// A deeper source gives what an 8-bit source holding its reduced samples
// gives, in every 8-bit destination and mode, in every variant.
TEST(colour_422_drivers, deep_sources_equal_their_reduction) {
  for (const char* deep : {"W209", "W210", "W212"}) {
    const auto s = make_source(fourcc_of(deep), 64, 12, false, 11, 96);
    const int n = s->depth;
    const auto r8 = source_of("YV16", 64, 12, [&](int k, int r, int x) {
      return to8(k == 0 ? s->Y(r, x) : (k == 1 ? s->U(r, x) : s->V(r, x)), n);
    });
    for (const char* dst : {"YUY2", "UyVy", "AYUV", "BGRA", "R32C", "R565", "BGR3", "YV12", "YV16"})
      for (int mode = 0; mode < 7; ++mode)
        for (std::uint32_t features : {0x1u, 0x21u, 0x221u, 0x2221u}) {
          const std::uint32_t flags = flags_for(mode, mode == 2 ? 1 : 0);
          const auto a = convert(*s, dst, flags, features), b = convert(*r8, dst, flags, features);
          ASSERT_EQ(compare_dest(*a, *b), "") << deep << " to " << dst << " mode " << mode << " " << features;
        }
  }
}

// ---------------------------------------------------------------------------
// The front end and the drivers' records.

// Every plane a 4:2:2 driver reads or writes is judged for alignment: the
// chroma planes of "I422" on both sides and plane 1 of the P layouts.
TEST(colour_422_drivers, every_touched_plane_is_judged) {
  const auto s = make_source(fourcc_of("I422"), 64, 8, false, 12, 96);
  auto variant = [&](const dest_picture& d, cc_picture src) {
    cc_plan plan;
    EXPECT_TRUE(cc_plan_conversion(d.view(0, 0), src, 0, 0x2221, &plan));
    return plan.variant;
  };
  for (const char* dst : {"P210", "P016", "I422", "YV12"}) {
    auto d = make_dest(fourcc_of(dst), 64, 8, false);
    EXPECT_EQ(variant(*d, view_of(*s)), CC_VARIANT_SSE2) << dst;
    d->planes[1].first += 8;
    EXPECT_EQ(variant(*d, view_of(*s)), CC_VARIANT_MMXEXT) << dst;
    d->planes[1].stride += 8;
    EXPECT_EQ(variant(*d, view_of(*s)), CC_VARIANT_MMX) << dst;
  }
  auto d = make_dest(fourcc_of("YUY2"), 64, 8, false);
  cc_picture src = view_of(*s);
  src.plane[2] += 8;
  EXPECT_EQ(variant(*d, src), CC_VARIANT_MMXEXT);
}

// The exchanged-chroma twins leave the caller's record as it was and write
// what the index-0 driver writes with planes 1 and 2 exchanged.
TEST(colour_422_drivers, exchanged_chroma_twins) {
  const auto s = make_source(fourcc_of("W210"), 64, 12, false, 13, 96);
  std::vector<std::uint8_t> scratch(cc_scratch_rows_main * 256 + 64);
  std::uint8_t* aligned = scratch.data() + (64 - reinterpret_cast<std::uintptr_t>(scratch.data()) % 64) % 64;
  for (int v = 0; v < 4; ++v)
    for (int mode = 0; mode < 7; ++mode) {
      auto a = make_dest(fourcc_of("YV12"), 64, 12, false), b = make_dest(fourcc_of("YV12"), 64, 12, false);
      cc_plan plan;
      ASSERT_TRUE(cc_plan_conversion(a->view(0, 0), view_of(*s), flags_for(mode, 0), model_features[v], &plan));
      plan.scratch_pitch = 256;
      conversion_params p;
      cc_fill_params(a->view(0, 0), view_of(*s), plan, aligned, &p);
      cc_driver_table[cc_driver_slot(v, CC_SOURCE_422, fmt_yv12, mode)](&p);
      std::swap(p.dst_plane[1], p.dst_plane[2]);
      std::swap(p.dst_stride[1], p.dst_stride[2]);
      for (int k = 0; k < 3; ++k) p.dst_plane[k] = b->planes[k == 0 ? 0 : 3 - k].first;
      const conversion_params twin_input = p;
      cc_driver_table[cc_driver_slot(v, CC_SOURCE_422, fmt_yv12_swapuv, mode)](&p);
      leave_mmx_state();
      EXPECT_EQ(std::memcmp(&p, &twin_input, sizeof p), 0) << v << " " << mode;
      EXPECT_EQ(compare_dest(*a, *b), "") << v << " " << mode;
    }
}

// ---------------------------------------------------------------------------
// Strips.

TEST(colour_422_drivers, strips_equal_one_call) {
  struct c {
    const char* src;
    int w, h, threads;
  };
  for (const c& k : {c{"YV16", 544, 516, 4}, c{"W210", 544, 516, 8}, c{"W210", 640, 1080, 4}, c{"YV16", 640, 1080, 8}}) {
    const auto s = make_source(fourcc_of(k.src), k.w, k.h, false, kernel_seed(k.w), 96);
    for (const char* dst : {"BGRA", "BGR4", "ARGB", "argb", "R32C", "BGR3", "R24C", "R565", "R555", "v210"})
      for (std::uint32_t features : {0x1u, 0x2221u}) {
        const std::string where = std::string(k.src) + " to " + dst + " " + std::to_string(features);
        auto a = make_dest(fourcc_of(dst), k.w, k.h, false), b = make_dest(fourcc_of(dst), k.w, k.h, false);
        model_converter threaded(features, k.threads), single(features, k.threads);
        ASSERT_EQ(threaded.convert(*a, *s, 0), 1) << where;
        ASSERT_EQ(single.convert(*b, *s, CC_FLAG_NO_THREADS), 1) << where;
        ASSERT_EQ(compare_dest(*b, *a), "") << where;
        EXPECT_NE(threaded.core.workers[k.threads - 1].loop, nullptr) << where;
        EXPECT_EQ(single.core.workers[0].loop, nullptr) << where;
      }
  }
}

}  // namespace
}  // namespace vl::test::colour
