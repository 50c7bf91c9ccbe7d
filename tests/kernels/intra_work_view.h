// Test access to a macroblock_work_buffer for the intra predictor checks:
// sample reads and writes at 8 or 16 bits, random fills, and the neighbours
// of a block in the form the clause 8.3 model takes.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "kernels/intra_reference.h"
#include "kernels/recon/work_buffers.h"
#include "support/kernel_check.h"

namespace vl::test {

class intra_work_view {
 public:
  static constexpr int size = sizeof(macroblock_work_buffer);

  intra_work_view(std::uint8_t* base, int bit_depth) : base_(base), depth_(bit_depth), s_(bit_depth > 8 ? 2 : 1) {}

  int depth() const { return depth_; }
  int max() const { return (1 << depth_) - 1; }
  int sample_bytes() const { return s_; }
  std::uint8_t* base() const { return base_; }

  // Sample (x, y) of the macroblock in region r (work_y, work_cb, work_cr).
  std::uint8_t* block(int r, int x, int y) const {
    return reinterpret_cast<macroblock_work_buffer*>(base_)->macroblock(r) + work_pitch * y + x * s_;
  }
  // p[x, y] relative to the block at blk, x or y from -1.
  std::uint8_t* at(std::uint8_t* blk, int x, int y) const { return blk + work_pitch * y + x * s_; }

  int get(const std::uint8_t* p) const {
    if (s_ == 1) return *p;
    std::uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
  }
  void set(std::uint8_t* p, int v) const {
    if (s_ == 1) {
      *p = static_cast<std::uint8_t>(v);
    } else {
      const auto w = static_cast<std::uint16_t>(v);
      std::memcpy(p, &w, 2);
    }
  }

  // Every sample of the buffer: pattern 0 uniform, 1 extremes only, 2 small
  // steps around one value.
  void fill(rng& r, int pattern) const {
    const int base_value = r.range(0, max());
    for (int off = 0; off < size; off += s_) {
      int v;
      switch (pattern) {
        case 0: v = r.range(0, max()); break;
        case 1: v = r.chance(50) ? 0 : max(); break;
        default: v = std::clamp(base_value + r.range(-3, 3), 0, max()); break;
      }
      set(base_ + off, v);
    }
  }

  intra_ref::neighbours gather(std::uint8_t* blk, int top_count, int left_count) const {
    intra_ref::neighbours n;
    n.bit_depth = depth_;
    for (int x = 0; x < top_count; ++x) n.top[x] = get(at(blk, x, -1));
    for (int y = 0; y < left_count; ++y) n.left[y] = get(at(blk, -1, y));
    n.corner = get(at(blk, -1, -1));
    return n;
  }

  // Writes a w x h prediction (pred[y * w + x]) into the block at blk.
  void put(std::uint8_t* blk, int w, int h, const std::vector<int>& pred) const {
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) set(at(blk, x, y), pred[y * w + x]);
  }

 private:
  std::uint8_t* base_;
  int depth_, s_;
};

}  // namespace vl::test
