// The reference model of the colour converter: what every destination byte
// must be, computed pixel by pixel from the published formulas, never from the
// drivers. This header holds what every source kind shares: the sample rules
// (reduction, realignment, the line filters, the pixel layouts), the table of
// picture sizes, the slot rule of the driver table, and the harness that
// converts a synthetic guarded picture through the front end in every variant
// and compares the whole destination (gaps, untouched rows and guard bands
// included) with the model.
//
// A source kind adds its row recipes in a file of its own (colour_model_420.*
// for 4:2:0 sources) and hands the harness a model_fn.
#pragma once

#include <gtest/gtest.h>
#include <xmmintrin.h>

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "kernels/mmx_state.h"
#include "colour/cc_front_end.h"
#include "colour/colour_formats.h"
#include "colour_reference.h"

namespace vl::test::colour {

// ---------------------------------------------------------------------------
// Sample rules.

// An n-bit sample at the top of a 16-bit word for a destination of depth d
// (10 or 16): 8-bit x << 8; d = 10 and n above 10: the top ten bits; else
// x << (16 - n).
inline int realign(int x, int n, int d) {
  if (n == 8) return x << 8;
  if (d == 10 && n > 10) return (x >> (n - 10)) << 6;
  return (x << (16 - n)) & 0xFFFF;
}

inline int mean2(int a, int b) { return (a + b + 1) >> 1; }

// (-1, 5, 5, -1)/8, limited to 0..255.
inline int interp4(int a, int b, int c, int d) {
  const int v = 5 * (b + c) - (a + d) + 4;
  return v < 0 ? 0 : clamp(v >> 3, 0, 255);
}

// The six-tap chroma filter (3, -16, 67, 227, -32, 7)/256 in unsigned 16-bit
// arithmetic: each partial sum saturates on its own, at 65535 and at 0.
inline int six_tap(const int r[6]) {
  auto sat = [](long x) { return x < 0 ? 0L : (x > 65535 ? 65535L : x); };
  const long p = sat(sat(3L * r[0] + 67L * r[2]) - 16L * r[1]);
  const long q = sat(sat(227L * r[3] + 7L * r[5]) - 32L * r[4]);
  const long s = sat(p + q);
  return s >= 0xFF80 ? 255 : static_cast<int>((s + 128) >> 8);
}

// Row r of a plane of n rows (n >= 1) named by a schedule: r itself inside the
// plane, else the nearest row of the same field (parity), else the nearest row.
inline int field_clamp(int r, int n) {
  if (r >= 0 && r < n) return r;
  const int parity = r & 1;
  if (r < 0) return parity < n ? parity : 0;
  const int last = ((n - 1) & 1) == parity ? n - 1 : n - 2;
  return last >= 0 ? last : n - 1;
}

// ---------------------------------------------------------------------------
// Destination pixels.

// The 8-bit Y, U and V rows behind one row of a single-plane 8-bit
// destination: y has `width` samples, u and v width / 2.
struct model_row8 {
  std::vector<int> y, u, v;
};

inline void put_le16(std::uint8_t* d, int w) {
  d[0] = static_cast<std::uint8_t>(w), d[1] = static_cast<std::uint8_t>(w >> 8);
}

inline void put_le32(std::uint8_t* d, std::uint32_t w) {
  for (int k = 0; k < 4; ++k) d[k] = static_cast<std::uint8_t>(w >> (8 * k));
}

// One pixel pair of a single-plane 8-bit destination: the packed YUV layouts
// and 32-bit RGB (reference_pair), 24-bit and 16-bit RGB.
inline void model_pair(std::uint32_t fourcc, bool simd_green, int y0, int y1, int u, int v, std::uint8_t* d) {
  auto is = [&](const char(&f)[5]) { return fourcc == detail::make_fourcc(f); };
  if (!(is("BGR3") || is("R24C") || is("R565") || is("R555"))) {
    reference_pair(fourcc, simd_green, y0, y1, u, v, d);
    return;
  }
  for (int k = 0; k < 2; ++k) {
    int c[3];
    if (is("R24C"))
      rgb_video(k ? y1 : y0, u, v, simd_green, c);
    else
      rgb_full(k ? y1 : y0, u, v, c);
    const int r = c[0], g = c[1], b = c[2];
    if (is("BGR3") || is("R24C")) {
      std::uint8_t* p = d + 3 * k;
      p[0] = static_cast<std::uint8_t>(b), p[1] = static_cast<std::uint8_t>(g), p[2] = static_cast<std::uint8_t>(r);
    } else if (is("R565")) {
      put_le16(d + 2 * k, (r >> 3) << 11 | (g >> 2) << 5 | b >> 3);
    } else {
      put_le16(d + 2 * k, (r >> 3) << 10 | (g >> 3) << 5 | b >> 3);
    }
  }
}

// A whole row of a single-plane 8-bit destination: width / 2 pixel pairs (an
// odd last pixel is left alone).
inline void model_single_plane_row(std::uint32_t fourcc, bool simd_green, const model_row8& row, int width,
                                   std::uint8_t* d) {
  const int bpp = bytes_per_pixel(fourcc);
  for (int p = 0; p < width / 2; ++p)
    model_pair(fourcc, simd_green, row.y[2 * p], row.y[2 * p + 1], row.u[p], row.v[p], d + 2 * p * bpp);
}

// One row of "Y210"/"Y216" (words Y0 U Y1 V) or "v210" from source samples of
// depth n (y: width samples, u and v width / 2), destination depth d.
inline void model_deep_packed_row(std::uint32_t fourcc, int n, int d, const int* y, const int* u, const int* v,
                                  int width, std::uint8_t* out) {
  if (fourcc != detail::make_fourcc("v210")) {
    for (int p = 0; p < width / 2; ++p) {
      put_le16(out + 8 * p, realign(y[2 * p], n, d));
      put_le16(out + 8 * p + 2, realign(u[p], n, d));
      put_le16(out + 8 * p + 4, realign(y[2 * p + 1], n, d));
      put_le16(out + 8 * p + 6, realign(v[p], n, d));
    }
    return;
  }
  const int cw = width / 2;
  auto Y = [&](int i) { return realign(y[i < width ? i : width - 1], n, 10) >> 6; };
  auto C = [&](const int* c, int i) { return realign(c[i < cw ? i : cw - 1], n, 10) >> 6; };
  auto word = [](int a, int b, int c) { return static_cast<std::uint32_t>(a | b << 10 | c << 20); };
  for (int g = 0; g < (width + 5) / 6; ++g) {
    const int p = 6 * g, k = 3 * g;
    put_le32(out + 16 * g, word(C(u, k), Y(p), C(v, k)));
    put_le32(out + 16 * g + 4, word(Y(p + 1), C(u, k + 1), Y(p + 2)));
    put_le32(out + 16 * g + 8, word(C(v, k + 1), Y(p + 3), C(u, k + 2)));
    put_le32(out + 16 * g + 12, word(Y(p + 4), C(v, k + 2), Y(p + 5)));
  }
}

// ---------------------------------------------------------------------------
// The model's entry point for one source kind.

struct model_target {
  std::uint32_t dst;
  int mode;
  std::uint32_t field_select;
  bool simd_green;  // "R32C"/"R24C" green of the SSE2 kernels
};

// Writes into `want` (a destination laid out like the real one, holding its
// initial bytes) what the conversion of `s` must give.
using model_fn = void (*)(const source_picture& s, const model_target& t, dest_picture& want);

// ---------------------------------------------------------------------------
// The slot rule of the driver table: the mode groups of each (source kind,
// destination), a test-side copy of the published table.

struct mode_group {
  const char* label;
  std::vector<int> modes;
};

inline std::vector<mode_group> mode_groups(int kind, int dest) {
  using namespace vl::detail;
  const std::vector<mode_group> each = {{"mode0", {0}}, {"mode1", {1}}, {"mode2", {2}}, {"mode3", {3}},
                                        {"mode4", {4}}, {"mode5", {5}}, {"mode6", {6}}};
  const bool planar420 = dest == fmt_yv12 || dest == fmt_yv12_swapuv;
  if (kind == CC_SOURCE_420) {
    if ((dest >= fmt_uyvy && dest <= fmt_yuy2_clamped) || (dest >= fmt_bgra && dest <= fmt_r555) || dest == fmt_r24c)
      return each;
    if (planar420) return {{"modes0145", {0, 1, 4, 5}}, {"mode2", {2}}, {"mode3", {3}}, {"mode6", {6}}};
    if (dest == fmt_ayuv)
      return {{"modes04", {0, 4}}, {"modes15", {1, 5}}, {"mode2", {2}}, {"mode3", {3}}, {"mode6", {6}}};
    if (dest == fmt_vuya)
      return {{"mode0", {0, 4}}, {"mode1", {1, 5}}, {"mode2", {2}}, {"mode3", {3}}, {"mode6", {6}}};
    return {{"allmodes", {0, 1, 2, 3, 4, 5, 6}}};
  }
  if (planar420) return {{"modes04", {0, 4}}, {"modes125", {1, 2, 5}}, {"mode3", {3}}, {"mode6", {6}}};
  if (dest == fmt_yv16) return {{"modes012345", {0, 1, 2, 3, 4, 5}}, {"mode6", {6}}};
  if (dest >= fmt_p210 && dest <= fmt_v210) return {{"allmodes", {0, 1, 2, 3, 4, 5, 6}}};
  return {{"modes0145", {0, 1, 4, 5}}, {"mode2", {2}}, {"mode3", {3}}, {"mode6", {6}}};
}

// ---------------------------------------------------------------------------
// The harness.

// Call flags that select a mode (and field_select 1 with mode 2).
inline std::uint32_t flags_for(int mode, std::uint32_t field_select) {
  switch (mode) {
    case detail::CC_MODE_INTERLACED: return CC_FLAG_INTERLACED;
    case detail::CC_MODE_FIELD_INTERP: return CC_DEINT_FIELD_INTERP | (field_select ? CC_FLAG_FIELD_SELECT : 0u);
    case detail::CC_MODE_BLEND: return CC_DEINT_BLEND;
    case detail::CC_MODE_CHROMA_FILTER: return CC_FLAG_CHROMA_FILTER;
    case detail::CC_MODE_CHROMA_FILTER_INTERLACED: return CC_FLAG_CHROMA_FILTER | CC_FLAG_INTERLACED;
    case detail::CC_MODE_FIELD_SWAP: return CC_FLAG_FIELD_SWAP;
    default: return 0;
  }
}

// Processor features that allow variant 0 to 3.
inline constexpr std::uint32_t model_features[4] = {0x1, 0x21, 0x221, 0x2221};

struct model_size {
  int w, h;
};

// The table of sizes every driver is held to: widths 16, 17, 24, 32, 48 and
// 64 with heights 0 to 10, 12, 13, 15, 16, 17, 18, 19, 20, 24 and 34.
inline std::vector<model_size> model_sizes(bool with_wide_row = false) {
  std::vector<model_size> sizes;
  for (int w : {16, 17, 24, 32, 48, 64})
    for (int h : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 12, 13, 15, 16, 17, 18, 19, 20, 24, 34}) sizes.push_back({w, h});
  if (with_wide_row)
    for (int h : {2, 5, 8}) sizes.push_back({1280, h});
  return sizes;
}

// A shorter list for the repeats of a case (other FOURCC spellings, other
// depths): the edges of the table.
inline std::vector<model_size> model_sizes_short() {
  return {{16, 16}, {17, 13}, {24, 3}, {32, 34}, {48, 6}, {64, 19}, {32, 1}, {64, 2}};
}

struct model_case {
  const char* src;
  const char* dst;
  int mode;
  std::uint32_t field_select;
  bool short_sizes;
};

inline std::string model_case_name(const model_case& c) {
  std::string n = std::string(c.src) + "_to_" + c.dst + "_mode" + std::to_string(c.mode);
  if (c.field_select) n += "_bottom";
  for (char& ch : n)
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  return n;
}

// Every destination FOURCC, spellings of one class included.
inline const std::vector<const char*>& model_destinations() {
  static const std::vector<const char*> d = {"YV12", "I420", "YV16", "I422", "UYVY", "UyVy", "YUY2", "YUYV", "YuYv",
                                             "VUYA", "AYUV", "BGRA", "BGR4", "R32C", "ARGB", "argb", "BGR3", "R565",
                                             "R555", "P210", "P216", "Y210", "Y216", "P010", "P016", "v210", "R24C"};
  return d;
}

// The second spelling of a destination class.
inline bool model_is_alias(const char* dst) {
  for (const char* a : {"YUYV", "BGR4", "argb", "I420", "I422"})
    if (std::string(dst) == a) return true;
  return false;
}

// Every source of `sources` to every destination in every mode (both fields
// in mode 2): the whole table of sizes for the first `main_sources` sources'
// own spellings, its edges for the rest.
inline std::vector<model_case> model_cases(const std::vector<const char*>& sources, std::size_t main_sources) {
  std::vector<model_case> cases;
  for (std::size_t i = 0; i < sources.size(); ++i)
    for (const char* dst : model_destinations())
      for (int mode = 0; mode < 7; ++mode)
        for (std::uint32_t fs : {0u, 1u}) {
          if (fs && mode != detail::CC_MODE_FIELD_INTERP) continue;
          cases.push_back({sources[i], dst, mode, fs, i >= main_sources || model_is_alias(dst)});
        }
  return cases;
}

// True when every variant's slot of the case holds a driver.
inline bool model_driver_built(const model_case& c) {
  const int src = detail::fourcc_to_format_index(fourcc_of(c.src));
  const int dst = detail::fourcc_to_format_index(fourcc_of(c.dst));
  for (int v = 0; v < 4; ++v)
    if (!detail::cc_driver_table[detail::cc_driver_slot(v, detail::cc_source_kind_of(src), dst, c.mode)]) return false;
  return true;
}

struct model_converter {
  detail::cc_converter_core core{};
  explicit model_converter(std::uint32_t features, int threads = 1) {
    core.cpu_features = features;
    core.thread_count = threads;
    core.alloc_fn = std::malloc;
    core.free_fn = std::free;
  }
  ~model_converter() { detail::cc_release(&core); }
  model_converter(const model_converter&) = delete;
  model_converter& operator=(const model_converter&) = delete;
  int convert(const dest_picture& d, const source_picture& s, std::uint32_t flags) {
    const int r = detail::cc_convert(&core, d.view(0, 0), view_of(s), flags);
    leave_mmx_state();
    return r;
  }
};

// Converts `c` at every size, top-down and bottom-up (and a bottom-up
// destination of a top-down source), with unequal chroma strides, in every
// variant the features and the width allow, and compares with the model.
inline void check_against_model(const model_case& c, model_fn model) {
  const std::uint32_t src_fourcc = fourcc_of(c.src), dst_fourcc = fourcc_of(c.dst);
  const std::uint32_t flags = flags_for(c.mode, c.field_select);
  const bool v210 = dst_fourcc == fourcc_of("v210");
  const std::vector<model_size> sizes = c.short_sizes ? model_sizes_short() : model_sizes(v210);
  for (const model_size sz : sizes) {
    const std::uint32_t seed =
        kernel_seed(src_fourcc ^ dst_fourcc * 3 ^ static_cast<std::uint32_t>(sz.w * 977 + sz.h * 31 + c.mode));
    for (int orientation = 0; orientation < 3; ++orientation) {
      const bool src_bottom_up = orientation == 1, dst_bottom_up = orientation >= 1;
      const auto src = make_source(src_fourcc, sz.w, sz.h, src_bottom_up, seed, 96);
      int last_variant = -1;
      for (int f = 0; f < 4; ++f) {
        auto got = make_dest(dst_fourcc, sz.w, sz.h, dst_bottom_up);
        detail::cc_plan plan;
        const std::string where = model_case_name(c) + " " + std::to_string(sz.w) + "x" + std::to_string(sz.h) +
                                  " orientation " + std::to_string(orientation) + " features " +
                                  std::to_string(f) + " seed " + std::to_string(seed);
        ASSERT_TRUE(detail::cc_plan_conversion(got->view(0, 0), view_of(*src), flags, model_features[f], &plan))
            << where;
        ASSERT_EQ(plan.mode, c.mode) << where;
        if (plan.variant == last_variant) continue;
        last_variant = plan.variant;
        auto want = make_dest(dst_fourcc, sz.w, sz.h, dst_bottom_up);
        model(*src, {dst_fourcc, c.mode, c.field_select, plan.variant == detail::CC_VARIANT_SSE2}, *want);
        model_converter h(model_features[f]);
        ASSERT_EQ(h.convert(*got, *src, flags), 1) << where;
        ASSERT_EQ(compare_dest(*want, *got), "") << where << " variant " << plan.variant;
      }
    }
  }
}

}  // namespace vl::test::colour
