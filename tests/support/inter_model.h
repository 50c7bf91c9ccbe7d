// The standard's motion-compensated prediction of one block (ITU-T H.264
// 8.4.2.2) evaluated sample by sample over a reference extended by clamping
// its coordinates, and exactly sized reference planes to predict from; shared
// by the tests of the block predictor and of the partition driver.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <vector>

#include "kernels/interp_reference.h"
#include "macroblock/motion/inter_block_pred.h"
#include "support/kernel_check.h"

namespace vl::test {

// A frame of exactly sized planes (luma, then Cb and Cr), and views of it as a
// frame or as one of its fields.
struct frame_planes {
  int width, height, cw, ch, bytes;
  std::vector<std::uint8_t> plane[3];

  frame_planes(int w, int h, int chroma_format, int depth, rng& r) : width(w), height(h), bytes(depth > 8 ? 2 : 1) {
    cw = chroma_format == 3 ? w : w / 2;
    ch = chroma_format == 1 ? h / 2 : h;
    for (int c = 0; c < 3; ++c) {
      const int pw = c == 0 ? w : cw, ph = c == 0 ? h : ch;
      plane[c].resize(static_cast<std::size_t>(pw * ph * bytes));
      for (std::size_t i = 0; i < plane[c].size(); i += static_cast<std::size_t>(bytes)) {
        const int v = r.range(0, (1 << depth) - 1);
        plane[c][i] = static_cast<std::uint8_t>(v);
        if (bytes == 2) plane[c][i + 1] = static_cast<std::uint8_t>(v >> 8);
      }
    }
  }
  // Structure 0 frame, 1 top field, 2 bottom field.
  inter_reference view(int structure) const {
    inter_reference ref{};
    const bool field = structure != 0;
    const int bottom = structure == 2 ? 1 : 0;
    for (int c = 0; c < 3; ++c) {
      const int pitch = (c == 0 ? width : cw) * bytes;
      ref.plane[c] = plane[c].data() + bottom * pitch;
      ref.pitch[c] = field ? 2 * pitch : pitch;
    }
    ref.luma_width = width;
    ref.luma_height = field ? height / 2 : height;
    ref.chroma_width = cw;
    ref.chroma_height = field ? ch / 2 : ch;
    ref.luma_sample_bytes = ref.chroma_sample_bytes = bytes;
    ref.mb_rows = ref.luma_height / 16;
    return ref;
  }
};

// Sample (x, y) of plane c of a reference view, at the clamped position.
inline int clamped_sample(const inter_reference& ref, int c, int x, int y) {
  const int w = c == 0 ? ref.luma_width : ref.chroma_width;
  const int h = c == 0 ? ref.luma_height : ref.chroma_height;
  const int bytes = c == 0 ? ref.luma_sample_bytes : ref.chroma_sample_bytes;
  const std::uint8_t* p =
      ref.plane[c] + std::clamp(y, 0, h - 1) * ref.pitch[c] + std::clamp(x, 0, w - 1) * bytes;
  return bytes == 1 ? *p : p[0] | p[1] << 8;
}

// Every predicted sample of the block: out(plane, x, y, value) for luma and,
// by the chroma format, both chroma blocks. Reference samples are shifted left
// by `shift` (a reference kept at 8 bits read by deeper kernels).
inline void model_block(const inter_reference& ref, const inter_block& b, const inter_format& f, int shift,
                        const std::function<void(int, int, int, int)>& out) {
  const int xq = b.mv.x + 4 * b.x, yq = b.mv.y + 4 * b.y;
  auto luma_like = [&](int c, int depth) {
    const int xi = xq >> 2, yi = yq >> 2;
    const sample_at s = [&](int x, int y) { return clamped_sample(ref, c, xi + x, yi + y) << shift; };
    for (int y = 0; y < b.height; ++y)
      for (int x = 0; x < b.width; ++x) out(c, x, y, ref_luma(s, x, y, xq & 3, yq & 3, depth));
  };
  luma_like(0, f.luma_depth);
  if (f.chroma_format == 0) return;
  if (f.chroma_format == 3) {
    luma_like(1, f.chroma_depth);
    luma_like(2, f.chroma_depth);
    return;
  }
  const int ycq = yq + b.chroma_offset;
  const int xc = xq >> 3, xf = xq & 7;
  const int yc = f.chroma_format == 1 ? ycq >> 3 : ycq >> 2;
  const int yf8 = f.chroma_format == 1 ? ycq & 7 : (ycq & 3) << 1;
  const int rows = f.chroma_format == 1 ? b.height / 2 : b.height;
  for (int c = 1; c <= 2; ++c) {
    const sample_at s = [&](int x, int y) { return clamped_sample(ref, c, xc + x, yc + y) << shift; };
    for (int y = 0; y < rows; ++y)
      for (int x = 0; x < b.width / 2; ++x) out(c, x, y, ref_chroma(s, x, y, xf, yf8));
  }
}

}  // namespace vl::test
