// Straightforward evaluations of H.264 clauses 8.4.2.2.1 (luma sample
// interpolation), 8.4.2.2.2 (chroma sample interpolation) and 8.4.2.3.2
// (weighted sample prediction), written from the standard's equations without
// reference to the kernels, and the buffers the interpolation tests share.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "support/kernel_check.h"

namespace vl::test {

inline int ref_clip(int v, int max) { return std::clamp(v, 0, max); }

// Sample accessor of the reference: S(x, y) relative to the block's integer position.
using sample_at = std::function<int(int x, int y)>;

// Luma prediction sample at block position (x, y) for fraction (dx, dy), with the
// letters of H.264 Figure 8-4 and Table 8-12.
inline int ref_luma(const sample_at& S, int x, int y, int dx, int dy, int bit_depth) {
  const int max = (1 << bit_depth) - 1;
  auto tap = [](int e, int f, int g, int h, int i, int j) { return e - 5 * f + 20 * g + 20 * h - 5 * i + j; };
  // Unrounded horizontal intermediate in row yy at column xx (b1, s1, aa, bb, gg, hh).
  auto h1 = [&](int xx, int yy) {
    return tap(S(xx - 2, yy), S(xx - 1, yy), S(xx, yy), S(xx + 1, yy), S(xx + 2, yy), S(xx + 3, yy));
  };
  // Unrounded vertical intermediate in column xx (h1, m1).
  auto v1 = [&](int xx, int yy) {
    return tap(S(xx, yy - 2), S(xx, yy - 1), S(xx, yy), S(xx, yy + 1), S(xx, yy + 2), S(xx, yy + 3));
  };
  const int G = S(x, y);
  auto b = [&] { return ref_clip((h1(x, y) + 16) >> 5, max); };
  auto s = [&] { return ref_clip((h1(x, y + 1) + 16) >> 5, max); };
  auto h = [&] { return ref_clip((v1(x, y) + 16) >> 5, max); };
  auto m = [&] { return ref_clip((v1(x + 1, y) + 16) >> 5, max); };
  // j1 from the horizontal intermediates of rows y - 2 .. y + 3 (aa, bb, b1, s1, gg, hh).
  auto j = [&] {
    const int j1 = tap(h1(x, y - 2), h1(x, y - 1), h1(x, y), h1(x, y + 1), h1(x, y + 2), h1(x, y + 3));
    return ref_clip((j1 + 512) >> 10, max);
  };
  auto avg = [](int p, int q) { return (p + q + 1) >> 1; };
  switch (dx * 4 + dy) {  // xFracL, yFracL as in Table 8-12
    case 0: return G;
    case 1: return avg(G, h());           // d
    case 2: return h();                   // h
    case 3: return avg(S(x, y + 1), h()); // n
    case 4: return avg(G, b());           // a
    case 5: return avg(b(), h());         // e
    case 6: return avg(h(), j());         // i
    case 7: return avg(h(), s());         // p
    case 8: return b();                   // b
    case 9: return avg(b(), j());         // f
    case 10: return j();                  // j
    case 11: return avg(j(), s());        // q
    case 12: return avg(S(x + 1, y), b()); // c
    case 13: return avg(b(), m());        // g
    case 14: return avg(j(), m());        // k
    default: return avg(m(), s());       // r
  }
}

// Chroma prediction sample (clause 8.4.2.2.2) with fractions in eighths.
inline int ref_chroma(const sample_at& S, int x, int y, int xfrac8, int yfrac8) {
  return ((8 - xfrac8) * (8 - yfrac8) * S(x, y) + xfrac8 * (8 - yfrac8) * S(x + 1, y) +
          (8 - xfrac8) * yfrac8 * S(x, y + 1) + xfrac8 * yfrac8 * S(x + 1, y + 1) + 32) >>
         6;
}

// Weighted sample prediction (clause 8.4.2.3.2).
inline int ref_weight_single(int p, int log_wd, int w, int o, int max) {
  if (log_wd >= 1) return ref_clip(((p * w + (1 << (log_wd - 1))) >> log_wd) + o, max);
  return ref_clip(p * w + o, max);
}
inline int ref_weight_bi(int p0, int p1, int log_wd, int w0, int w1, int o0, int o1, int max) {
  return ref_clip(((p0 * w0 + p1 * w1 + (1 << log_wd)) >> (log_wd + 1)) + ((o0 + o1 + 1) >> 1), max);
}

// ---- Buffers ----

// A reference plane whose allocation holds exactly a footprint of `cols` x
// `rows` samples plus `tail` readable bytes after it; the kernel's source pointer
// is at footprint column `ox`, row `oy`. With pitch = 0 the rows are packed
// (pitch = cols samples), so any read left of or above the footprint's first
// sample, or right of or below the last one (beyond the tail), leaves the
// allocation, which AddressSanitizer reports. `lead` bytes before the footprint
// shift it to another address alignment.
class source_plane {
 public:
  source_plane(int cols, int rows, int ox, int oy, int bytes_per_sample, std::ptrdiff_t pitch = 0,
               std::size_t tail = 0, std::size_t lead = 0)
      : bps_(bytes_per_sample), cols_(cols), rows_(rows), ox_(ox), oy_(oy), lead_(lead) {
    pitch_ = pitch ? pitch : static_cast<std::ptrdiff_t>(cols) * bps_;
    size_ = lead + static_cast<std::size_t>(pitch_) * (rows - 1) + static_cast<std::size_t>(cols) * bps_ + tail;
    data_.reset(new std::uint8_t[size_]);
    std::memset(data_.get(), 0, size_);
  }
  std::ptrdiff_t pitch() const { return pitch_; }
  const std::uint8_t* origin() const { return data_.get() + lead_ + oy_ * pitch_ + ox_ * bps_; }
  // Sample at (x, y) relative to the origin; only footprint positions.
  int at(int x, int y) const {
    const std::uint8_t* p = origin() + y * pitch_ + x * bps_;
    if (bps_ == 1) return *p;
    std::uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
  }
  void set(int x, int y, int v) {
    std::uint8_t* p = data_.get() + lead_ + (oy_ + y) * pitch_ + (ox_ + x) * bps_;
    if (bps_ == 1) {
      *p = static_cast<std::uint8_t>(v);
    } else {
      const auto w = static_cast<std::uint16_t>(v);
      std::memcpy(p, &w, 2);
    }
  }
  // Fills every footprint sample with gen(x, y) (coordinates relative to the origin).
  template <class Gen>
  void fill(Gen&& gen) {
    for (int y = -oy_; y < rows_ - oy_; ++y)
      for (int x = -ox_; x < cols_ - ox_; ++x) set(x, y, gen(x, y));
  }
  // Fills every byte outside the footprint (row gaps and tail) from the generator.
  void fill_outside(rng& r) {
    for (std::size_t i = 0; i < size_; ++i) {
      if (i < lead_) {
        data_[i] = static_cast<std::uint8_t>(r.next());
        continue;
      }
      const std::ptrdiff_t row = static_cast<std::ptrdiff_t>(i - lead_) / pitch_;
      const std::ptrdiff_t col = static_cast<std::ptrdiff_t>(i - lead_) % pitch_;
      if (row >= rows_ || col >= cols_ * bps_) data_[i] = static_cast<std::uint8_t>(r.next());
    }
  }
  sample_at accessor() const {
    return [this](int x, int y) { return at(x, y); };
  }

 private:
  std::unique_ptr<std::uint8_t[]> data_;
  std::size_t size_ = 0;
  std::ptrdiff_t pitch_ = 0;
  int bps_, cols_, rows_, ox_, oy_;
  std::size_t lead_;
};

// Destination rows of the macroblock_work_buffer layout (pitch 64 bytes) inside
// guard bands; the block starts at byte `x_offset` of row 0.
class work_rows {
 public:
  static constexpr int pitch = 64;
  static constexpr int rows = 17;
  explicit work_rows(int x_offset = 0) : buf_(pitch * rows), x_offset_(x_offset) {}
  std::uint8_t* block() { return buf_.data() + x_offset_; }
  const std::uint8_t* block() const { return buf_.data() + x_offset_; }
  void randomize(rng& r, int max) {
    for (int i = 0; i < pitch * rows; i += 2) {
      if (max <= 255) {
        buf_.data()[i] = static_cast<std::uint8_t>(r.range(0, max));
        buf_.data()[i + 1] = static_cast<std::uint8_t>(r.range(0, max));
      } else {
        const auto v = static_cast<std::uint16_t>(r.range(0, max));
        std::memcpy(buf_.data() + i, &v, 2);
      }
    }
  }
  int at(int x, int y, int bps) const {
    const std::uint8_t* p = block() + y * pitch + x * bps;
    if (bps == 1) return *p;
    std::uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
  }
  void set(int x, int y, int bps, int v) {
    std::uint8_t* p = block() + y * pitch + x * bps;
    if (bps == 1) {
      *p = static_cast<std::uint8_t>(v);
    } else {
      const auto w = static_cast<std::uint16_t>(v);
      std::memcpy(p, &w, 2);
    }
  }
  bool guards_intact() const { return buf_.guards_intact(); }
  // Empty when both buffers hold the same bytes (hex dump of the rows otherwise).
  std::string diff(const work_rows& expected) const {
    if (std::memcmp(expected.buf_.data(), buf_.data(), pitch * rows) == 0) return {};
    return diff_blocks(expected.buf_.data(), buf_.data(), pitch, rows, pitch, 1);
  }
  void copy_from(const work_rows& o) { std::memcpy(buf_.data(), o.buf_.data(), pitch * rows); }

 private:
  guarded_buffer buf_;
  int x_offset_;
};

}  // namespace vl::test
