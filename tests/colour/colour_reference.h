// Test pictures for the colour converter and an independent reference
// conversion written from the published formulas, pixel by pixel.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "colour/cc_front_end.h"
#include "colour/colour_formats.h"
#include "support/kernel_check.h"

namespace vl::test::colour {

using detail::make_fourcc;

// One plane in a guarded buffer: rows `pitch` bytes apart (the gap after each
// row keeps the sentinel), first row at the top or, bottom-up, at the highest
// address with a negative stride.
// A source plane is an exact allocation instead (`exact`) that ends with the
// last row in memory (row 0 when bottom-up), so that the address sanitizer
// sees any read past the plane.
struct exact_bytes {
  std::size_t size = 0;
  std::uint8_t* bytes = nullptr;
  explicit exact_bytes(std::size_t n)
      : size(n), bytes(static_cast<std::uint8_t*>(::operator new[](n ? n : 1, std::align_val_t{64}))) {}
  ~exact_bytes() { ::operator delete[](bytes, std::align_val_t{64}); }
  exact_bytes(const exact_bytes&) = delete;
  exact_bytes& operator=(const exact_bytes&) = delete;
};

struct plane {
  int rows = 0, row_bytes = 0;
  std::int32_t stride = 0;
  std::unique_ptr<guarded_buffer> buf;
  std::unique_ptr<exact_bytes> exact;
  std::uint8_t* first = nullptr;

  plane() = default;
  plane(int rows_, int row_bytes_, bool bottom_up, int gap = 32, bool exact_size = false)
      : rows(rows_), row_bytes(row_bytes_) {
    const int pitch = (row_bytes + gap + 31) & ~31;
    // An exact source allocation ends with the last row in memory.
    const std::size_t n = rows <= 0 ? 0
                          : exact_size ? static_cast<std::size_t>(pitch) * (rows - 1) + row_bytes
                                       : static_cast<std::size_t>(pitch) * rows;
    std::uint8_t* base;
    if (exact_size) {
      exact = std::make_unique<exact_bytes>(n);
      base = exact->bytes;
    } else {
      buf = std::make_unique<guarded_buffer>(n);
      base = buf->data();
    }
    stride = bottom_up ? -pitch : pitch;
    first = bottom_up && rows > 0 ? base + static_cast<std::size_t>(pitch) * (rows - 1) : base;
  }
  std::size_t size() const { return exact ? exact->size : buf->size(); }
  std::uint8_t* data() const { return exact ? exact->bytes : buf->data(); }
  std::uint8_t* row(int r) const { return first + static_cast<std::ptrdiff_t>(r) * stride; }
};

// A planar source with its sample values.
struct source_picture {
  std::uint32_t fourcc;
  int width, height, depth, kind;  // kind 0: 4:2:0, 1: 4:2:2
  std::vector<int> y, u, v;        // y[r * width + x]; chroma rows of width / 2
  plane planes[3];                 // in the FOURCC's order

  int chroma_rows() const { return kind == 0 ? height / 2 : height; }
  int chroma_width() const { return width / 2; }
  int Y(int r, int x) const { return y[static_cast<std::size_t>(r) * width + x]; }
  int U(int r, int x) const { return u[static_cast<std::size_t>(r) * chroma_width() + x]; }
  int V(int r, int x) const { return v[static_cast<std::size_t>(r) * chroma_width() + x]; }
};

inline int depth_of(std::uint32_t fourcc) {
  const int index = detail::fourcc_to_format_index(fourcc);
  return detail::format_bits_per_component[index];
}

// Random samples of the source depth, with the video-range green pairs and the
// extremes planted among them.
// `v_gap` sets the bytes between the rows of the second chroma plane (32 by
// default, like the others): a larger gap gives the two chroma planes unequal
// strides.
inline std::unique_ptr<source_picture> make_source(std::uint32_t fourcc, int width, int height, bool bottom_up,
                                                   std::uint32_t seed, int v_gap = 32) {
  auto s = std::make_unique<source_picture>();
  s->fourcc = fourcc, s->width = width, s->height = height, s->depth = depth_of(fourcc);
  s->kind = detail::cc_source_kind_of(detail::fourcc_to_format_index(fourcc));
  rng r(seed);
  const int max = (1 << s->depth) - 1, up = s->depth - 8;
  auto sample = [&] {
    const int c = r.range(0, 9);
    return c == 0 ? 0 : (c == 1 ? max : r.range(0, max));
  };
  s->y.resize(static_cast<std::size_t>(width) * height);
  const std::size_t chroma = static_cast<std::size_t>(s->chroma_width()) * s->chroma_rows();
  s->u.resize(chroma), s->v.resize(chroma);
  for (auto& x : s->y) x = sample();
  for (std::size_t i = 0; i < chroma; ++i) s->u[i] = sample(), s->v[i] = sample();
  const int pairs[6][2] = {{7, 250}, {79, 42}, {92, 232}, {164, 24}, {177, 214}, {249, 6}};
  for (std::size_t i = 0; i < chroma; i += 5) {
    s->u[i] = pairs[i % 6][0] << up;
    s->v[i] = pairs[i % 6][1] << up;
  }
  const int bps = s->depth > 8 ? 2 : 1;
  s->planes[0] = plane(height, width * bps, bottom_up, 32, true);
  s->planes[1] = plane(s->chroma_rows(), s->chroma_width() * bps, bottom_up, 32, true);
  s->planes[2] = plane(s->chroma_rows(), s->chroma_width() * bps, bottom_up, v_gap, true);
  for (auto& p : s->planes)
    for (std::size_t i = 0; i < p.size(); ++i) p.data()[i] = static_cast<std::uint8_t>(r.next());
  const bool u_first = fourcc == make_fourcc("I420") || fourcc == make_fourcc("I422");
  auto put = [&](plane& p, int row, int x, int value) {
    std::uint8_t* d = p.row(row) + x * bps;
    d[0] = static_cast<std::uint8_t>(value);
    if (bps == 2) d[1] = static_cast<std::uint8_t>(value >> 8);
  };
  for (int row = 0; row < height; ++row)
    for (int x = 0; x < width; ++x) put(s->planes[0], row, x, s->Y(row, x));
  for (int row = 0; row < s->chroma_rows(); ++row)
    for (int x = 0; x < s->chroma_width(); ++x) {
      put(s->planes[u_first ? 1 : 2], row, x, s->U(row, x));
      put(s->planes[u_first ? 2 : 1], row, x, s->V(row, x));
    }
  return s;
}

inline detail::cc_picture view_of(const source_picture& s) {
  return {s.width, s.height, s.fourcc, {s.planes[0].first, s.planes[1].first, s.planes[2].first},
          {s.planes[0].stride, s.planes[1].stride, s.planes[2].stride}};
}

inline std::uint32_t fourcc_of(const char* f) {
  return static_cast<std::uint32_t>(static_cast<std::uint8_t>(f[0])) |
         static_cast<std::uint32_t>(static_cast<std::uint8_t>(f[1])) << 8 |
         static_cast<std::uint32_t>(static_cast<std::uint8_t>(f[2])) << 16 |
         static_cast<std::uint32_t>(static_cast<std::uint8_t>(f[3])) << 24;
}

inline bool is_planar_420(std::uint32_t fourcc) { return fourcc == make_fourcc("YV12") || fourcc == make_fourcc("I420"); }

inline int bytes_per_pixel(std::uint32_t fourcc) {
  for (const char* f : {"UYVY", "UyVy", "YUY2", "YUYV", "YuYv", "R565", "R555"})
    if (fourcc == fourcc_of(f)) return 2;
  for (const char* f : {"BGR3", "R24C"})
    if (fourcc == fourcc_of(f)) return 3;
  return 4;
}

// The planes of a destination picture: rows and bytes per row of each (0 for a
// plane the layout does not have). Chroma planes are sized for the rounded-up
// height and width, so that rows and samples a conversion must leave alone
// are there to be checked.
struct dest_layout {
  int planes = 1;
  int rows[3] = {0, 0, 0};
  int row_bytes[3] = {0, 0, 0};
};

inline dest_layout layout_of(std::uint32_t fourcc, int width, int height) {
  auto is = [&](const char(&f)[5]) { return fourcc == make_fourcc(f); };
  const int ch = (height + 1) / 2, cw = (width + 1) / 2;
  dest_layout l;
  if (is_planar_420(fourcc) || is("YV16") || is("I422")) {
    const int chroma_rows = is_planar_420(fourcc) ? ch : height;
    l.planes = 3;
    l.rows[0] = height, l.rows[1] = l.rows[2] = chroma_rows;
    l.row_bytes[0] = width, l.row_bytes[1] = l.row_bytes[2] = cw;
  } else if (is("P010") || is("P016") || is("P210") || is("P216")) {
    l.planes = 2;
    l.rows[0] = height, l.rows[1] = is("P010") || is("P016") ? ch : height;
    l.row_bytes[0] = 2 * width, l.row_bytes[1] = 4 * cw;
  } else if (is("v210")) {
    l.rows[0] = height, l.row_bytes[0] = 16 * ((width + 5) / 6);
  } else {
    l.rows[0] = height, l.row_bytes[0] = width * bytes_per_pixel(fourcc);
  }
  return l;
}

// A destination picture: one, two or three planes.
struct dest_picture {
  std::uint32_t fourcc;
  plane planes[3];
  detail::cc_picture view(int w, int h) const {
    return {w, h, fourcc, {planes[0].first, planes[1].first, planes[2].first},
            {planes[0].stride, planes[1].stride, planes[2].stride}};
  }
};

inline std::unique_ptr<dest_picture> make_dest(std::uint32_t fourcc, int width, int height, bool bottom_up) {
  auto d = std::make_unique<dest_picture>();
  d->fourcc = fourcc;
  const dest_layout l = layout_of(fourcc, width, height);
  for (int k = 0; k < l.planes; ++k) d->planes[k] = plane(l.rows[k], l.row_bytes[k], bottom_up);
  return d;
}

inline int to8(int x, int depth) {
  if (depth == 8) return x;
  const int v = (x + (1 << (depth - 9))) >> (depth - 8);
  return v > 255 ? 255 : v;
}

inline int clamp(int x, int lo, int hi) { return x < lo ? lo : (x > hi ? hi : x); }

// The folded forms of the conversions.
inline void rgb_full(int Y, int U, int V, int out[3]) {
  out[0] = clamp((19077 * Y + 26149 * V - 3644112) >> 14, 0, 255);
  out[1] = clamp((19077 * Y - 13320 * V - 6419 * U + 2229552) >> 14, 0, 255);
  out[2] = clamp((9539 * Y + 16525 * U - 2263728) >> 13, 0, 255);
}

inline void rgb_video(int Y, int U, int V, bool simd_green, int out[3]) {
  out[0] = clamp(Y + ((22463 * V - 2867072) >> 14), 0, 255);
  out[1] = simd_green ? clamp(Y + ((8192 - 11437 * (V - 128) - 5506 * (U - 128)) >> 14), 0, 255)
                      : clamp(Y - ((11437 * V + 5506 * U - 2160512) >> 14), 0, 255);
  out[2] = clamp(Y + ((28378 * U - 3624192) >> 14), 0, 255);
}

// Writes the bytes of one pixel pair of a single-plane destination.
inline void reference_pair(std::uint32_t fourcc, bool simd_green, int y0, int y1, int u, int v, std::uint8_t* d) {
  auto is = [&](const char(&f)[5]) { return fourcc == make_fourcc(f); };
  auto b = [](int x) { return static_cast<std::uint8_t>(x); };
  if (is("UyVy") || is("YuYv")) {
    y0 = clamp(y0, 16, 235), y1 = clamp(y1, 16, 235), u = clamp(u, 16, 240), v = clamp(v, 16, 240);
  }
  if (is("YUY2") || is("YUYV") || is("YuYv")) {
    d[0] = b(y0), d[1] = b(u), d[2] = b(y1), d[3] = b(v);
  } else if (is("UYVY") || is("UyVy")) {
    d[0] = b(u), d[1] = b(y0), d[2] = b(v), d[3] = b(y1);
  } else if (is("AYUV")) {
    const std::uint8_t px[8] = {255, b(y0), b(u), b(v), 255, b(y1), b(u), b(v)};
    std::memcpy(d, px, 8);
  } else if (is("VUYA")) {
    const std::uint8_t px[8] = {b(v), b(u), b(y0), 255, b(v), b(u), b(y1), 255};
    std::memcpy(d, px, 8);
  } else {
    for (int k = 0; k < 2; ++k) {
      int c[3];
      if (is("R32C"))
        rgb_video(k ? y1 : y0, u, v, simd_green, c);
      else
        rgb_full(k ? y1 : y0, u, v, c);
      std::uint8_t* p = d + 4 * k;
      if (is("ARGB") || is("argb"))
        p[0] = 255, p[1] = b(c[0]), p[2] = b(c[1]), p[3] = b(c[2]);
      else
        p[0] = b(c[2]), p[1] = b(c[1]), p[2] = b(c[0]), p[3] = 255;
    }
  }
}

// Writes into `expect` (a destination laid out like the real one and holding
// its initial bytes) what converting `s` in `mode` must give.
inline void reference_convert(const source_picture& s, int mode, bool simd_green, dest_picture& expect) {
  const int w = s.width, h = s.height, d = s.depth;
  if (is_planar_420(expect.fourcc)) {
    const bool yv12 = expect.fourcc == make_fourcc("YV12");
    for (int k = 0; k < 3; ++k) {
      const int rows = k ? h / 2 : h, count = k ? w / 2 : w;
      const bool use_u = (k == 1) != yv12;
      auto src = [&](int r, int x) { return to8(k == 0 ? s.Y(r, x) : (use_u ? s.U(r, x) : s.V(r, x)), d); };
      for (int r = 0; r < rows; ++r) {
        int from = r;
        if (mode == detail::CC_MODE_FIELD_SWAP) {
          if ((rows & 1) && r == rows - 1) continue;
          from = r ^ 1;
        }
        std::uint8_t* out = expect.planes[k].row(r);
        for (int x = 0; x < count; ++x)
          out[x] = static_cast<std::uint8_t>(mode == detail::CC_MODE_BLEND && r > 0
                                                 ? (src(r - 1, x) + src(r, x) + 1) >> 1
                                                 : src(from, x));
      }
    }
    return;
  }
  const int bpp = bytes_per_pixel(expect.fourcc);
  const int rows = s.kind == 0 ? h / 2 * 2 : h;
  for (int r = 0; r < rows; ++r) {
    const int c = s.kind == 0 ? r / 2 : r;
    for (int p = 0; p < w / 2; ++p)
      reference_pair(expect.fourcc, simd_green, to8(s.Y(r, 2 * p), d), to8(s.Y(r, 2 * p + 1), d), to8(s.U(c, p), d),
                     to8(s.V(c, p), d), expect.planes[0].row(r) + 2 * p * bpp);
  }
}

// Empty when both destinations hold the same bytes everywhere (gaps and
// untouched rows included) and the guard bands are intact.
inline std::string compare_dest(const dest_picture& want, const dest_picture& got) {
  for (int k = 0; k < 3; ++k) {
    if (!got.planes[k].buf) continue;
    if (!got.planes[k].buf->guards_intact()) return "guard bytes of plane " + std::to_string(k) + " changed";
    const std::size_t n = got.planes[k].buf->size();
    const std::uint8_t* a = want.planes[k].buf->data();
    const std::uint8_t* b = got.planes[k].buf->data();
    if (std::memcmp(a, b, n) == 0) continue;
    for (std::size_t i = 0; i < n; ++i)
      if (a[i] != b[i]) {
        const std::size_t pitch = static_cast<std::size_t>(std::abs(got.planes[k].stride));
        return "plane " + std::to_string(k) + " differs at buffer row " + std::to_string(i / pitch) + " byte " +
               std::to_string(i % pitch) + ": want " + std::to_string(a[i]) + " got " + std::to_string(b[i]);
      }
  }
  return {};
}

}  // namespace vl::test::colour
