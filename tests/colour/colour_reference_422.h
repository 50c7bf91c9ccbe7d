// The reference conversion of planar 4:2:2 pictures, written per row and
// per sample from the published row mappings and value rules (not from the
// drivers), and test pictures laid out so that a source row that ends its
// allocation is the last row in memory and the two chroma planes have
// different strides.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "colour/colour_formats.h"
#include "colour_reference.h"

namespace vl::test::colour {

// ---------------------------------------------------------------------------
// Pictures.

// A plane whose allocation ends with the last byte of its last row in memory
// (row height - 1 top-down, row 0 bottom-up); rows `pitch` bytes apart.
inline plane tight_plane(int rows, int row_bytes, bool bottom_up, int gap) {
  plane p;
  p.rows = rows, p.row_bytes = row_bytes;
  const int pitch = (row_bytes + gap + 31) & ~31;
  const std::size_t n = rows > 0 ? static_cast<std::size_t>(pitch) * (rows - 1) + row_bytes : 0;
  p.exact = std::make_unique<exact_bytes>(n);
  p.stride = bottom_up ? -pitch : pitch;
  p.first = bottom_up && rows > 0 ? p.exact->bytes + static_cast<std::size_t>(pitch) * (rows - 1) : p.exact->bytes;
  return p;
}

// A 4:2:2 source ("YV16", "I422", "W209".."W212") of random samples with the
// extremes and the video-range green pairs planted, chroma plane 2 one row
// gap of 32 bytes wider than plane 1.
inline std::unique_ptr<source_picture> make_source_422(std::uint32_t fourcc, int width, int height, bool bottom_up,
                                                       std::uint32_t seed) {
  auto s = make_source(fourcc, width, height, bottom_up, seed);
  const int bps = s->depth > 8 ? 2 : 1;
  const int gaps[3] = {0, 32, 64};
  for (int k = 0; k < 3; ++k)
    s->planes[k] = tight_plane(height, (k ? width / 2 : width) * bps, bottom_up, gaps[k]);
  const bool u_first = fourcc == make_fourcc("I422");
  rng r(seed ^ 0x422u);
  for (auto& p : s->planes)
    for (std::size_t i = 0; i < p.size(); ++i) p.data()[i] = static_cast<std::uint8_t>(r.next());
  auto put = [&](plane& p, int row, int x, int value) {
    std::uint8_t* d = p.row(row) + x * bps;
    d[0] = static_cast<std::uint8_t>(value);
    if (bps == 2) d[1] = static_cast<std::uint8_t>(value >> 8);
  };
  for (int row = 0; row < height; ++row) {
    for (int x = 0; x < width; ++x) put(s->planes[0], row, x, s->Y(row, x));
    for (int x = 0; x < width / 2; ++x) {
      put(s->planes[u_first ? 1 : 2], row, x, s->U(row, x));
      put(s->planes[u_first ? 2 : 1], row, x, s->V(row, x));
    }
  }
  return s;
}

inline bool fourcc_is(std::uint32_t f, const char (&name)[5]) { return f == make_fourcc(name); }

// Bytes per pixel of a single-plane 8-bit destination.
inline int single_plane_bpp(std::uint32_t f) {
  for (const char* n : {"UYVY", "UyVy", "YUY2", "YUYV", "YuYv", "R565", "R555"})
    if (f == fourcc_of(n)) return 2;
  for (const char* n : {"BGR3", "R24C"})
    if (f == fourcc_of(n)) return 3;
  return 4;
}

// Plane shapes of a destination of a 4:2:2 source: rows and bytes per row.
struct plane_shape {
  int rows, row_bytes;
};

inline std::vector<plane_shape> dest_shapes_422(std::uint32_t f, int w, int h) {
  const int cw = w / 2;
  if (fourcc_is(f, "YV12") || fourcc_is(f, "I420")) return {{h, w}, {h / 2, cw}, {h / 2, cw}};
  if (fourcc_is(f, "YV16") || fourcc_is(f, "I422")) return {{h, w}, {h, cw}, {h, cw}};
  if (fourcc_is(f, "P210") || fourcc_is(f, "P216")) return {{h, 2 * w}, {h, 4 * cw}};
  if (fourcc_is(f, "P010") || fourcc_is(f, "P016")) return {{h, 2 * w}, {h / 2, 4 * cw}};
  if (fourcc_is(f, "Y210") || fourcc_is(f, "Y216")) return {{h, 4 * w}};
  if (fourcc_is(f, "v210")) return {{h, 16 * ((w + 5) / 6)}};
  return {{h, w * single_plane_bpp(f)}};
}

// A destination with guarded planes; `exact_stride`: rows back to back.
inline std::unique_ptr<dest_picture> make_dest_422(std::uint32_t f, int w, int h, bool bottom_up,
                                                   bool exact_stride = false) {
  auto d = std::make_unique<dest_picture>();
  d->fourcc = f;
  const std::vector<plane_shape> shapes = dest_shapes_422(f, w, h);
  for (std::size_t k = 0; k < shapes.size(); ++k) {
    plane& p = d->planes[k];
    if (!exact_stride) {
      p = plane(shapes[k].rows, shapes[k].row_bytes, bottom_up, 32 + 16 * static_cast<int>(k));
      continue;
    }
    p.rows = shapes[k].rows, p.row_bytes = shapes[k].row_bytes;
    const int pitch = p.row_bytes;
    p.buf = std::make_unique<guarded_buffer>(static_cast<std::size_t>(pitch) * (p.rows > 0 ? p.rows : 0));
    p.stride = bottom_up ? -pitch : pitch;
    p.first = bottom_up && p.rows > 0 ? p.buf->data() + static_cast<std::size_t>(pitch) * (p.rows - 1) : p.buf->data();
  }
  return d;
}

// ---------------------------------------------------------------------------
// Rows of 8-bit samples.

struct yuv_rows {
  std::vector<int> y, u, v;  // width and width / 2 samples
};

inline yuv_rows source_row8(const source_picture& s, int r) {
  yuv_rows o;
  for (int x = 0; x < s.width; ++x) o.y.push_back(to8(s.Y(r, x), s.depth));
  for (int x = 0; x < s.width / 2; ++x) {
    o.u.push_back(to8(s.U(r, x), s.depth));
    o.v.push_back(to8(s.V(r, x), s.depth));
  }
  return o;
}

inline int mean2(int a, int b) { return (a + b + 1) >> 1; }

// The vertical (-1, 5, 5, -1) / 8 filter.
inline int interp4(int a, int b, int c, int d) {
  const int v = 5 * (b + c) - (a + d) + 4;
  return v < 0 ? 0 : (v >> 3 > 255 ? 255 : v >> 3);
}

template <typename F>
yuv_rows combine(const std::vector<yuv_rows>& in, F f) {
  yuv_rows o = in[0];
  auto each = [&](std::vector<int> yuv_rows::*m) {
    for (std::size_t i = 0; i < (o.*m).size(); ++i) {
      int x[4];
      for (std::size_t k = 0; k < in.size(); ++k) x[k] = (in[k].*m)[i];
      (o.*m)[i] = f(x);
    }
  };
  each(&yuv_rows::y), each(&yuv_rows::u), each(&yuv_rows::v);
  return o;
}

// The four kept-field rows a mode-2 row is rebuilt from, or the source row it
// is a copy of (taps all equal and `copy` set). Rows at and beyond the even
// part of the height are not written. Limits: the fourth tap stops at the last
// kept row (field 0) or at row max(h - 3, 7) (field 1), and no tap goes past
// the last kept row of the picture.
struct interp_row {
  bool written, copy;
  int taps[4];
};

inline interp_row field_interp_row(int r, int height, int field_select) {
  const int h = height & ~1;
  if (r >= h) return {false, false, {}};
  const int last_kept = field_select ? h - 1 : h - 2;
  if ((r & 1) == field_select || (field_select == 1 && r == 0)) return {true, true, {r, r, r, r}};
  const int limit = field_select ? std::min(std::max(h - 3, 7), last_kept) : last_kept;
  interp_row o{true, false, {r - 3, r - 1, r + 1, r + 3}};
  if (r == field_select + 1) o = {true, false, {r - 1, r - 1, r + 1, r + 1}};
  for (int& t : o.taps) t = std::min(t, limit);
  return o;
}

// The 8-bit rows of single-plane output row r of a 4:2:2 source in `mode`, or
// nothing when the row is not written.
inline std::optional<yuv_rows> single_plane_row(const source_picture& s, int mode, int field_select, int r) {
  const int h = s.height;
  switch (mode) {
    case detail::CC_MODE_FIELD_SWAP:
      if (r >= (h & ~1)) return std::nullopt;
      return source_row8(s, r ^ 1);
    case detail::CC_MODE_BLEND:
      if (r == 0) return source_row8(s, 0);
      return combine({source_row8(s, r - 1), source_row8(s, r)}, [](const int* x) { return mean2(x[0], x[1]); });
    case detail::CC_MODE_FIELD_INTERP: {
      const interp_row ir = field_interp_row(r, h, field_select);
      if (!ir.written) return std::nullopt;
      if (ir.copy) return source_row8(s, r);
      std::vector<yuv_rows> taps;
      for (int t : ir.taps) taps.push_back(source_row8(s, t));
      return combine(taps, [](const int* x) { return interp4(x[0], x[1], x[2], x[3]); });
    }
    default:
      return source_row8(s, r);
  }
}

// The bytes of one pixel pair of a single-plane destination.
inline void single_plane_pair(std::uint32_t f, bool simd_green, int y0, int y1, int u, int v, std::uint8_t* d) {
  auto b = [](int x) { return static_cast<std::uint8_t>(x); };
  if (fourcc_is(f, "UyVy") || fourcc_is(f, "YuYv")) {
    y0 = clamp(y0, 16, 235), y1 = clamp(y1, 16, 235), u = clamp(u, 16, 240), v = clamp(v, 16, 240);
  }
  if (fourcc_is(f, "YUY2") || fourcc_is(f, "YUYV") || fourcc_is(f, "YuYv")) {
    d[0] = b(y0), d[1] = b(u), d[2] = b(y1), d[3] = b(v);
    return;
  }
  if (fourcc_is(f, "UYVY") || fourcc_is(f, "UyVy")) {
    d[0] = b(u), d[1] = b(y0), d[2] = b(v), d[3] = b(y1);
    return;
  }
  if (fourcc_is(f, "AYUV") || fourcc_is(f, "VUYA")) {
    const bool ayuv = fourcc_is(f, "AYUV");
    for (int k = 0; k < 2; ++k) {
      const std::uint8_t a[4] = {255, b(k ? y1 : y0), b(u), b(v)}, z[4] = {b(v), b(u), b(k ? y1 : y0), 255};
      std::memcpy(d + 4 * k, ayuv ? a : z, 4);
    }
    return;
  }
  const int bpp = single_plane_bpp(f);
  const bool video = fourcc_is(f, "R32C") || fourcc_is(f, "R24C");
  for (int k = 0; k < 2; ++k) {
    int c[3];  // R, G, B
    if (video)
      rgb_video(k ? y1 : y0, u, v, simd_green, c);
    else
      rgb_full(k ? y1 : y0, u, v, c);
    std::uint8_t* p = d + bpp * k;
    if (fourcc_is(f, "ARGB") || fourcc_is(f, "argb")) {
      p[0] = 255, p[1] = b(c[0]), p[2] = b(c[1]), p[3] = b(c[2]);
    } else if (bpp == 2) {
      const int word = fourcc_is(f, "R565") ? (c[0] >> 3) << 11 | (c[1] >> 2) << 5 | c[2] >> 3
                                            : (c[0] >> 3) << 10 | (c[1] >> 3) << 5 | c[2] >> 3;
      p[0] = b(word), p[1] = b(word >> 8);
    } else {
      p[0] = b(c[2]), p[1] = b(c[1]), p[2] = b(c[0]);
      if (bpp == 4) p[3] = 255;
    }
  }
}

// ---------------------------------------------------------------------------
// 16-bit words.

// A source sample as a 16-bit word of a destination keeping `d` bits.
inline int word_of(int s, int n, int d) {
  if (n == 8) return s << 8;
  const int w = (s << (16 - n)) & 0xFFFF;
  return d == 10 ? w & 0xFFC0 : w;
}

inline void put16(std::uint8_t* p, int w) { p[0] = static_cast<std::uint8_t>(w), p[1] = static_cast<std::uint8_t>(w >> 8); }

inline void put32(std::uint8_t* p, std::uint32_t w) {
  for (int k = 0; k < 4; ++k) p[k] = static_cast<std::uint8_t>(w >> (8 * k));
}

// One "v210" row from 16-bit words (top 10 bits kept), repeating the last luma
// sample and chroma pair in the last group of a width that is not a multiple
// of 6.
inline void v210_row(const std::vector<int>& y, const std::vector<int>& u, const std::vector<int>& v, std::uint8_t* d) {
  const int w = static_cast<int>(y.size()), cw = w / 2;
  auto Y = [&](int i) { return static_cast<std::uint32_t>(y[std::min(i, w - 1)]); };
  auto C = [&](const std::vector<int>& c, int i) { return static_cast<std::uint32_t>(c[std::min(i, cw - 1)]); };
  auto word = [](std::uint32_t a, std::uint32_t b, std::uint32_t c) { return (a >> 6) | (b >> 6) << 10 | (c >> 6) << 20; };
  for (int g = 0; g < (w + 5) / 6; ++g) {
    const int p = 6 * g, c = 3 * g;
    put32(d + 16 * g, word(C(u, c), Y(p), C(v, c)));
    put32(d + 16 * g + 4, word(Y(p + 1), C(u, c + 1), Y(p + 2)));
    put32(d + 16 * g + 8, word(C(v, c + 1), Y(p + 3), C(u, c + 2)));
    put32(d + 16 * g + 12, word(Y(p + 4), C(v, c + 2), Y(p + 5)));
  }
}

// ---------------------------------------------------------------------------
// The whole conversion.

// Writes into `expect` (laid out like the real destination and holding its
// initial bytes) what converting the 4:2:2 picture `s` must give. `simd_green`
// is the rounding of the SSE2 "R32C"/"R24C" kernels.
inline void reference_convert_422(const source_picture& s, int mode, int field_select, bool simd_green,
                                  dest_picture& expect) {
  const std::uint32_t f = expect.fourcc;
  const int w = s.width, h = s.height, cw = w / 2, n = s.depth;
  const bool v_first = fourcc_is(f, "YV12") || fourcc_is(f, "YV16");
  // Source samples of a plane: 0 luma, 1 the destination's plane 1, 2 its plane 2.
  auto sample = [&](int k, int r, int x) {
    return k == 0 ? s.Y(r, x) : ((k == 1) != v_first ? s.U(r, x) : s.V(r, x));
  };
  auto s8 = [&](int k, int r, int x) { return to8(sample(k, r, x), n); };

  if (fourcc_is(f, "YV16") || fourcc_is(f, "I422")) {
    for (int k = 0; k < 3; ++k)
      for (int r = 0; r < h; ++r) {
        if (mode == detail::CC_MODE_FIELD_SWAP && r >= (h & ~1)) continue;
        const int from = mode == detail::CC_MODE_FIELD_SWAP ? r ^ 1 : r;
        for (int x = 0; x < (k ? cw : w); ++x) expect.planes[k].row(r)[x] = static_cast<std::uint8_t>(s8(k, from, x));
      }
    return;
  }
  if (fourcc_is(f, "YV12") || fourcc_is(f, "I420")) {
    // Luma: copies, rows of pairs exchanged (mode 6) or blended (mode 3).
    for (int r = 0; r < h; ++r) {
      if (mode == detail::CC_MODE_FIELD_SWAP && r >= (h & ~1)) continue;
      for (int x = 0; x < w; ++x) {
        int y = s8(0, mode == detail::CC_MODE_FIELD_SWAP ? r ^ 1 : r, x);
        if (mode == detail::CC_MODE_BLEND && r > 0) y = mean2(s8(0, r - 1, x), y);
        expect.planes[0].row(r)[x] = static_cast<std::uint8_t>(y);
      }
    }
    // Chroma: pairwise halving (modes 0, 4), field-wise halving (1, 2, 5),
    // field-wise with the fields exchanged (6), the blended field-wise
    // sequence (3).
    const bool pairwise = mode == detail::CC_MODE_PROGRESSIVE || mode == detail::CC_MODE_CHROMA_FILTER;
    const int rows = pairwise ? h / 2 : 2 * (h / 4);
    for (int k = 1; k < 3; ++k) {
      auto field_mean = [&](int j, int x) {  // c(j): the j-th row of field-wise halving
        const int base = 4 * (j / 2) + (j & 1);
        return mean2(s8(k, base, x), s8(k, base + 2, x));
      };
      for (int j = 0; j < rows; ++j)
        for (int x = 0; x < cw; ++x) {
          int c;
          if (pairwise)
            c = mean2(s8(k, 2 * j, x), s8(k, 2 * j + 1, x));
          else if (mode == detail::CC_MODE_FIELD_SWAP)
            c = field_mean(j ^ 1, x);
          else if (mode == detail::CC_MODE_BLEND)
            c = j == 0 ? field_mean(0, x) : mean2(field_mean(j - 1, x), field_mean(j, x));
          else
            c = field_mean(j, x);
          expect.planes[k].row(j)[x] = static_cast<std::uint8_t>(c);
        }
    }
    return;
  }
  const bool p2 = fourcc_is(f, "P210") || fourcc_is(f, "P216"), p0 = fourcc_is(f, "P010") || fourcc_is(f, "P016");
  if (p2 || p0) {
    const int d = fourcc_is(f, "P210") || fourcc_is(f, "P010") ? 10 : 16;
    for (int r = 0; r < h; ++r)
      for (int x = 0; x < w; ++x) put16(expect.planes[0].row(r) + 2 * x, word_of(s.Y(r, x), n, d));
    // "P010"/"P016" chroma: the mean of the two rows' 8-bit samples as the top byte.
    for (int r = 0; r < (p2 ? h : h / 2); ++r)
      for (int x = 0; x < cw; ++x) {
        std::uint8_t* o = expect.planes[1].row(r) + 4 * x;
        if (p2) {
          put16(o, word_of(s.U(r, x), n, d));
          put16(o + 2, word_of(s.V(r, x), n, d));
        } else {
          put16(o, mean2(to8(s.U(2 * r, x), n), to8(s.U(2 * r + 1, x), n)) << 8);
          put16(o + 2, mean2(to8(s.V(2 * r, x), n), to8(s.V(2 * r + 1, x), n)) << 8);
        }
      }
    return;
  }
  if (fourcc_is(f, "Y210") || fourcc_is(f, "Y216") || fourcc_is(f, "v210")) {
    const int d = fourcc_is(f, "Y216") ? 16 : 10;
    for (int r = 0; r < h; ++r) {
      std::vector<int> y, u, v;
      for (int x = 0; x < w; ++x) y.push_back(word_of(s.Y(r, x), n, d));
      for (int x = 0; x < cw; ++x) u.push_back(word_of(s.U(r, x), n, d)), v.push_back(word_of(s.V(r, x), n, d));
      std::uint8_t* o = expect.planes[0].row(r);
      if (fourcc_is(f, "v210")) {
        v210_row(y, u, v, o);
        continue;
      }
      for (int p = 0; p < cw; ++p) {
        put16(o + 8 * p, y[2 * p]), put16(o + 8 * p + 2, u[p]);
        put16(o + 8 * p + 4, y[2 * p + 1]), put16(o + 8 * p + 6, v[p]);
      }
    }
    return;
  }
  const int bpp = single_plane_bpp(f);
  for (int r = 0; r < h; ++r) {
    const std::optional<yuv_rows> row = single_plane_row(s, mode, field_select, r);
    if (!row) continue;
    for (int p = 0; p < cw; ++p)
      single_plane_pair(f, simd_green, row->y[2 * p], row->y[2 * p + 1], row->u[p], row->v[p],
                        expect.planes[0].row(r) + 2 * p * bpp);
  }
}

}  // namespace vl::test::colour
