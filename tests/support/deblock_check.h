// Helpers of the deblocking kernel checks and benchmarks: the edge-filter sets of the
// dsp_function_table by form, depth and plane kind; every slot of them; an edge
// "canvas" of samples around one edge, filled so that the filter branches fire; and
// the standard's filtering of an edge, line by line (deblock_line_model.h).
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "kernels/deblock/deblock_edge.h"
#include "kernels/deblock/deblock_threshold_tables.h"
#include "kernels/dsp_function_table.h"
#include "support/deblock_line_model.h"
#include "support/kernel_check.h"

namespace vl::test {

inline const char* form_name(kernel_tier form) {
  return form == kernel_tier::plain ? "plain" : form == kernel_tier::mmx ? "mmx" : "sse2";
}

inline const char* plane_name(deblock_plane plane) {
  return plane == deblock_plane::luma ? "luma" : plane == deblock_plane::chroma420 ? "chroma420" : "chroma422";
}

inline const char* slot_name(int slot) {
  static const char* const names[] = {"vertical_normal",   "vertical_strong", "horizontal_normal",
                                      "horizontal_strong", "mixed_normal",    "mixed_strong"};
  return names[slot];
}

// First entry of the set of one form, bit depth and plane kind, read from the
// dsp_function_table the way the per-slice set-up reads it (by-depth arrays above
// 8 bits); null where the form has no such set (MMX above 8 bits).
inline const deblock_edge_fn* deblock_set(kernel_tier form, int depth, deblock_plane plane) {
  const dsp_function_table& t = dsp_functions;
  if (depth == 8) {
    if (form == kernel_tier::mmx) {
      const deblock_mmx_slots& m = t.deblock_table_mmx;
      return (plane == deblock_plane::luma ? m.luma_8bit : plane == deblock_plane::chroma420 ? m.chroma420_8bit
                                                                                           : m.chroma422_8bit)
          .data();
    }
    const deblock_slots& s = form == kernel_tier::sse2 ? t.deblock_table_sse2 : t.deblock_table_plain;
    return (plane == deblock_plane::luma ? s.luma_8bit : plane == deblock_plane::chroma420 ? s.chroma420_8bit
                                                                                         : s.chroma422_8bit)
        .data();
  }
  if (form == kernel_tier::mmx) return nullptr;
  const bool sse2 = form == kernel_tier::sse2;
  if (plane == deblock_plane::luma)
    return dsp_by_depth(sse2 ? t.deblock_luma_set_by_depth_sse2 : t.deblock_luma_set_by_depth_plain, depth);
  const deblock_chroma_set_by_depth& c = sse2 ? t.deblock_chroma_set_by_depth_sse2 : t.deblock_chroma_set_by_depth_plain;
  return dsp_by_depth(plane == deblock_plane::chroma420 ? c.chroma420 : c.chroma422, depth);
}

struct deblock_kernel {
  std::string name;  // "<plane>_<slot>_<depth>bit", the same for every form
  kernel_tier form;
  int depth;
  deblock_plane plane;
  int slot;
  deblock_edge_fn fn;
};

// Every slot of every set of the given forms, in table order.
inline std::vector<deblock_kernel> deblock_slots(std::initializer_list<kernel_tier> forms) {
  std::vector<deblock_kernel> out;
  for (kernel_tier form : forms)
    for (int depth = 8; depth <= 10; ++depth)
      for (deblock_plane plane : {deblock_plane::luma, deblock_plane::chroma420, deblock_plane::chroma422}) {
        const deblock_edge_fn* set = deblock_set(form, depth, plane);
        if (!set) continue;
        for (int slot = 0; slot < deblock_edge_slot_count; ++slot)
          out.push_back({std::string(plane_name(plane)) + "_" + slot_name(slot) + "_" + std::to_string(depth) + "bit",
                         form, depth, plane, slot, set[slot]});
      }
  return out;
}

// Samples around one edge, in a guarded buffer. Line k of the edge and sample i across
// it (i = 0 .. 3 for q0 .. q3, -1 .. -4 for p0 .. p3) lie at pos(k, i). Around the eight
// samples of each line and beyond the edge's lines there is a margin of samples that no
// filter may change.
class edge_canvas {
 public:
  edge_canvas(const deblock_edge_shape& shape, int depth, int extra_pitch = 0)
      : shape_(shape), bps_(depth == 8 ? 1 : 2), max_(static_cast<int>((1u << depth) - 1)) {
    const int margin = 16 / bps_;  // keeps q0 of horizontal edges on a 16-byte boundary
    if (shape.vertical) {
      width_ = 16, height_ = shape.lines + 4, q0x_ = 8, q0y_ = 2;
    } else {
      width_ = shape.lines + 2 * margin, height_ = 16, q0x_ = margin, q0y_ = 8;
    }
    pitch_ = (width_ * bps_ + 15) / 16 * 16 + extra_pitch;
    buf_ = std::make_unique<guarded_buffer>(static_cast<std::size_t>(pitch_) * height_);
  }

  std::uint8_t* q0() { return buf_->data() + q0y_ * pitch_ + q0x_ * bps_; }
  std::ptrdiff_t pitch() const { return pitch_; }
  int max_value() const { return max_; }
  const deblock_edge_shape& shape() const { return shape_; }
  std::size_t bytes() const { return buf_->size(); }
  std::uint8_t* data() { return buf_->data(); }
  bool guards_intact() const { return buf_->guards_intact(); }
  int width() const { return width_; }
  int height() const { return height_; }
  int bytes_per_sample() const { return bps_; }

  int get(int k, int i) const { return read(pos(k, i)); }
  void set(int k, int i, int v) { write(pos(k, i), v); }

  // Random samples everywhere, then each line of the edge with neighbour differences
  // spread around alpha, beta and (alpha >> 2) + 2, starting near 0, near the maximum
  // or anywhere.
  void fill(rng& r, int alpha, int beta) {
    for (int y = 0; y < height_; ++y)
      for (int x = 0; x < width_; ++x) write(y * pitch_ + x * bps_, r.range(0, max_));
    for (int k = 0; k < shape_.lines; ++k) fill_line(r, k, alpha, beta);
  }

  void fill_line(rng& r, int k, int alpha, int beta) {
    const int base = r.chance(15) ? r.range(0, 3) : r.chance(15) ? max_ - r.range(0, 3) : r.range(0, max_);
    const int near = (alpha >> 2) + 2;
    const int p0 = base, q0 = clamp(p0 + step(r, r.chance(30) ? near : alpha));
    const int p1 = clamp(p0 + step(r, beta)), q1 = clamp(q0 + step(r, beta));
    const int p2 = clamp(p0 + step(r, beta)), q2 = clamp(q0 + step(r, beta));
    const int v[8] = {clamp(p2 + step(r, beta)), p2, p1, p0, q0, q1, q2, clamp(q2 + step(r, beta))};
    for (int i = -4; i < 4; ++i) set(k, i, v[i + 4]);
  }

  std::vector<std::uint8_t> snapshot() const { return {buf_->data(), buf_->data() + buf_->size()}; }

 private:
  std::ptrdiff_t pos(int k, int i) const {
    const int x = shape_.vertical ? q0x_ + i : q0x_ + k;
    const int y = shape_.vertical ? q0y_ + k : q0y_ + i;
    return y * pitch_ + x * bps_;
  }
  int read(std::ptrdiff_t at) const {
    if (bps_ == 1) return buf_->data()[at];
    std::uint16_t v;
    std::memcpy(&v, buf_->data() + at, 2);
    return v;
  }
  void write(std::ptrdiff_t at, int v) {
    if (bps_ == 1) {
      buf_->data()[at] = static_cast<std::uint8_t>(v);
    } else {
      const auto w = static_cast<std::uint16_t>(v);
      std::memcpy(buf_->data() + at, &w, 2);
    }
  }
  int clamp(int v) const { return std::clamp(v, 0, max_); }
  // A signed difference: mostly below the threshold, often right at it, sometimes anything.
  int step(rng& r, int threshold) const {
    int d;
    const int pick = r.range(0, 99);
    if (pick < 55)
      d = threshold > 1 ? r.range(0, threshold - 1) : 0;
    else if (pick < 85)
      d = std::max(0, threshold + r.range(-1, 1));
    else
      d = r.range(0, max_);
    return r.chance(50) ? d : -d;
  }

  deblock_edge_shape shape_;
  int bps_, max_;
  int width_ = 0, height_ = 0, q0x_ = 0, q0y_ = 0;
  std::ptrdiff_t pitch_ = 0;
  std::unique_ptr<guarded_buffer> buf_;
};

// Per-line tc0 values as the deblocking driver builds them: 16 (full edge) or 8 (half
// edge) entries, 4 or 2 per bS segment; the 8-bit value tC0' of the segment's bS
// (0 for bS 4), -1 for bS 0 or when indexA or indexB is 15 or less, scaled to the depth.
struct tc0_array {
  alignas(16) std::int8_t bytes[16] = {};
  alignas(16) std::int16_t words[16] = {};
  const void* for_depth(int depth) const { return depth == 8 ? static_cast<const void*>(bytes) : words; }
  void set(int j, int v) {
    bytes[j] = static_cast<std::int8_t>(v);
    words[j] = static_cast<std::int16_t>(v);
  }
};

inline tc0_array driver_tc0(const int bs[4], int index_a, int index_b, int depth, bool half_edge) {
  tc0_array t;
  const int per_segment = half_edge ? 2 : 4;
  for (int j = 0; j < 4 * per_segment; ++j) {
    const int b = bs[j / per_segment];
    const int v = b == 0 || index_a <= 15 || index_b <= 15 ? -1 : b == 4 ? 0 : deblock_tc0_table[index_a][b - 1];
    t.set(j, v * (1 << (depth - 8)));
  }
  return t;
}

// The canvas's edge filtered line by line by standard_filter_line, with the
// driver's bS of each line's segment (chroma line k lies next to luma line
// k x sub, whose bS it takes).
inline void standard_filter_edge(edge_canvas& canvas, deblock_plane plane, int slot, const int bs[4], int index_a,
                                 int index_b, int depth) {
  const deblock_edge_shape shape = deblock_shape(plane, slot);
  const bool chroma_style = plane != deblock_plane::luma;
  const bool half_edge = slot >= deblock_mixed_normal;
  const int sub = plane == deblock_plane::chroma420 || (plane == deblock_plane::chroma422 && !shape.vertical) ? 2 : 1;
  for (int k = 0; k < shape.lines; ++k) {
    int p[4], q[4];
    for (int i = 0; i < 4; ++i) p[i] = canvas.get(k, -1 - i), q[i] = canvas.get(k, i);
    standard_filter_line(p, q, bs[k * sub / (half_edge ? 2 : 4)], chroma_style, index_a, index_b, depth);
    for (int i = 0; i < 4; ++i) canvas.set(k, -1 - i, p[i]), canvas.set(k, i, q[i]);
  }
}

}  // namespace vl::test
