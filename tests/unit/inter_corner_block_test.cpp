// Prediction of blocks at the bottom-right corner of exactly sized reference
// planes, with vectors whose read footprint ends on the planes' last sample:
// the luma footprint (columns -2 .. w + 2 and rows -2 .. h + 2 of a fractional
// position) or the chroma one (columns 0 .. w and rows 0 .. h). These blocks are
// predicted in place, so every kernel of every tier reads right up to the end
// of each plane's allocation; under AddressSanitizer a kernel that reads one
// sample more faults. Every position, block size, chroma format and depth;
// results equal the standard's interpolation.
#include <gtest/gtest.h>

#include <string>

#include "macroblock/motion/inter_block_pred.h"
#include "support/inter_model.h"
#include "support/kernel_check.h"

namespace vl {
namespace {

struct format_case {
  int chroma_format, depth;
};

// Vector component (quarter samples) for a block at `pos` of `size` samples in a
// plane of `extent` samples whose luma footprint ends at the last sample, with
// fraction f.
int luma_corner(int pos, int size, int extent, int f) { return 4 * (extent - size - (f ? 3 : 0) - pos) + f; }

// The same for the chroma footprint on an axis where chroma has `scale` luma
// samples per chroma sample (2 subsampled, 1 not), fraction f in 1/(4 scale).
int chroma_corner(int pos, int size, int extent, int scale, int f) {
  return 4 * scale * (extent / scale - 1 - size / scale) - 4 * pos + f;
}

TEST(inter_corner_block, reads_end_on_the_last_sample_of_every_plane) {
  const format_case formats[] = {{1, 8}, {1, 10}, {2, 8}, {2, 10}, {3, 8}, {3, 9}, {0, 8}};
  const int sizes[][2] = {{16, 16}, {16, 8}, {8, 16}, {8, 8}, {8, 4}, {4, 8}, {4, 4}};
  const kernel_tier tiers[] = {kernel_tier::plain, kernel_tier::mmx, kernel_tier::sse2};
  test::rng r(test::kernel_seed(1234));
  for (const format_case& fc : formats) {
    const test::frame_planes frame(48, 32, fc.chroma_format, fc.depth, r);
    const inter_reference ref = frame.view(0);
    const int xs = fc.chroma_format == 3 ? 1 : 2, ys = fc.chroma_format == 1 ? 2 : 1;
    for (const kernel_tier tier : tiers) {
      const inter_kernel_choice choice = choose_inter_kernels(tier, fc.depth, fc.depth, fc.chroma_format);
      const inter_format f{fc.chroma_format, fc.depth, fc.depth, choice.chroma_weights};
      for (const auto& size : sizes) {
        for (int n = 0; n < 64; ++n) {  // 16 luma positions, then 16 chroma-corner vectors; put, avg
          const int k = n >> 1;
          const bool avg = (n & 1) != 0;
          inter_block b{};
          b.width = size[0];
          b.height = size[1];
          b.x = 48 - b.width;
          b.y = 32 - b.height;
          if (k < 16 || fc.chroma_format == 0 || fc.chroma_format == 3) {
            b.mv = {static_cast<std::int16_t>(luma_corner(b.x, b.width, 48, k & 3)),
                    static_cast<std::int16_t>(luma_corner(b.y, b.height, 32, (k >> 2) & 3))};
          } else {
            const int fx = r.range(0, 4 * xs - 1), fy = r.range(0, 4 * ys - 1);
            b.mv = {static_cast<std::int16_t>(chroma_corner(b.x, b.width, 48, xs, fx)),
                    static_cast<std::int16_t>(chroma_corner(b.y, b.height, 32, ys, fy))};
          }
          const inter_kernel_set& set = choice.sets[b.width == 16 ? 0 : b.width == 8 ? 1 : 2];
          const int max = (1 << fc.depth) - 1;
          test::work_rows got[3], want[3];
          for (int c = 0; c < 3; ++c) {
            got[c].randomize(r, max);
            want[c].copy_from(got[c]);
          }
          test::guarded_buffer scratch(inter_scratch_bytes, 64, 16);
          ASSERT_EQ(predict_block(ref, b, f, avg ? set.avg : set.put, {got[0].block(), got[1].block(), got[2].block()},
                                  scratch.data()),
                    1);
          const int bytes = fc.depth > 8 ? 2 : 1;
          test::model_block(ref, b, f, 0, [&](int c, int x, int y, int v) {
            want[c].set(x, y, bytes, avg ? (want[c].at(x, y, bytes) + v + 1) >> 1 : v);
          });
          const std::string where = "tier " + std::to_string(static_cast<int>(tier)) + " cf " +
                                    std::to_string(fc.chroma_format) + " depth " + std::to_string(fc.depth) + " " +
                                    std::to_string(b.width) + "x" + std::to_string(b.height) + " mv " +
                                    std::to_string(b.mv.x) + "," + std::to_string(b.mv.y) + (avg ? " avg" : " put");
          for (int c = 0; c < 3; ++c) ASSERT_EQ(got[c].diff(want[c]), "") << "plane " << c << ", " << where;
        }
      }
    }
  }
}

}  // namespace
}  // namespace vl
