// Luma quarter-sample interpolation: every entry point of every form and depth
// against a straightforward evaluation of H.264 clause 8.4.2.2.1, and every MMX
// and SSE2 entry against the plain entry of the same slot.
//
// Sources are allocated to hold exactly the documented footprint (so any read
// outside it leaves the allocation under AddressSanitizer) or lie in a wider
// plane whose bytes outside the footprint are random (so a result that depends
// on them shows). Destinations are 64-byte rows in guard bands, with random
// bytes around the block; exactly the block may change.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "kernels/interp/luma_interp.h"
#include "kernels/interp_reference.h"
#include "kernels/interp_slots.h"
#include "kernels/mmx_state.h"

namespace vl::test {
namespace {

constexpr int ref_size = 16;

// Source images over the largest footprint (columns and rows -2 .. 18).
enum class pattern { random, extremes, all_max, all_zero, rows_0011, cols_0011, grid_0011, centre_high, centre_low };
constexpr pattern all_patterns[] = {pattern::random,    pattern::extremes,  pattern::all_max,
                                    pattern::all_zero,  pattern::rows_0011, pattern::cols_0011,
                                    pattern::grid_0011, pattern::centre_high, pattern::centre_low};

int floor_mod(int v, int m) { return ((v % m) + m) % m; }

struct image {
  int v[ref_size + 5][ref_size + 5];  // index [y + 2][x + 2]
  int at(int x, int y) const { return v[y + 2][x + 2]; }
};

image make_image(pattern p, int max, std::uint32_t seed) {
  rng r(seed);
  image img{};
  for (int y = -2; y < ref_size + 3; ++y)
    for (int x = -2; x < ref_size + 3; ++x) {
      int s = 0;
      switch (p) {
        case pattern::random: s = r.range(0, max); break;
        case pattern::extremes: s = r.chance(50) ? max : 0; break;
        case pattern::all_max: s = max; break;
        case pattern::all_zero: s = 0; break;
        case pattern::rows_0011: s = floor_mod(y, 4) >= 2 ? max : 0; break;
        case pattern::cols_0011: s = floor_mod(x, 4) >= 2 ? max : 0; break;
        case pattern::grid_0011: s = ((floor_mod(x, 4) >= 2) != (floor_mod(y, 4) >= 2)) ? max : 0; break;
        case pattern::centre_high:
        case pattern::centre_low: {
          // Columns 0, 1, 3, 4 (mod 6) get the largest vertical sum at output rows
          // 0 (mod 6), columns 2 and 5 the smallest: the six-tap pair sums reach
          // the extremes that saturate the 8-bit SIMD centre chain.
          const bool big_col = floor_mod(x, 6) != 2 && floor_mod(x, 6) != 5;
          const bool high_row = floor_mod(y, 6) != 2 && floor_mod(y, 6) != 5;
          const bool high = big_col == high_row;
          s = (high == (p == pattern::centre_high)) ? max : 0;
          break;
        }
      }
      img.v[y + 2][x + 2] = s;
    }
  return img;
}

struct reference_block {
  image img;
  int pred[16][ref_size][ref_size];  // [slot][y][x]
};

// Reference predictions of every slot over a 16 x 16 block, cached per image.
const reference_block& reference_for(int depth, pattern p) {
  static std::map<std::pair<int, int>, std::unique_ptr<reference_block>> cache;
  auto& entry = cache[{depth, static_cast<int>(p)}];
  if (!entry) {
    entry = std::make_unique<reference_block>();
    entry->img = make_image(p, (1 << depth) - 1, kernel_seed(static_cast<std::uint32_t>(depth * 16 + static_cast<int>(p))));
    const image& img = entry->img;
    const sample_at S = [&img](int x, int y) { return img.at(x, y); };
    for (int slot = 0; slot < 16; ++slot)
      for (int y = 0; y < ref_size; ++y)
        for (int x = 0; x < ref_size; ++x) entry->pred[slot][y][x] = ref_luma(S, x, y, slot & 3, slot >> 2, depth);
  }
  return *entry;
}

// The source area a slot may read: columns -2 .. w + 2 when dx != 0, rows likewise.
struct footprint {
  int x0, x1, y0, y1;
};
footprint luma_footprint(int slot, int w, int rows) {
  const bool fx = (slot & 3) != 0, fy = (slot >> 2) != 0;
  return {fx ? -2 : 0, fx ? w + 2 : w - 1, fy ? -2 : 0, fy ? rows + 2 : rows - 1};
}

class luma_interp : public ::testing::TestWithParam<luma_case> {};

// Runs one entry on one image and source layout into `dst`.
void run_case(const luma_case& c, luma_interp_fn fn, const image& img, int rows, bool wide, std::uint32_t seed,
              work_rows& dst) {
  const int bps = c.depth == 8 ? 1 : 2;
  const footprint f = luma_footprint(c.slot, c.width, rows == 0 ? 1 : rows);
  const int cols = f.x1 - f.x0 + 1, nrows = f.y1 - f.y0 + 1;
  // Wide planes put the block at an odd byte address (8 bits) or a 2-byte one.
  source_plane src(cols, nrows, -f.x0, -f.y0, bps, wide ? (cols * bps + 37) & ~1 : 0, wide ? 19 : 0,
                   wide ? (bps == 1 ? 3 : 6) : 0);
  if (wide) {
    rng r(seed);
    src.fill_outside(r);
  }
  src.fill([&](int x, int y) { return img.at(x, y); });
  fn(dst.block(), src.origin(), src.pitch(), rows);
  leave_mmx_state();
}

TEST_P(luma_interp, matches_standard_and_plain) {
  const luma_case& c = GetParam();
  const int bps = c.depth == 8 ? 1 : 2;
  const std::uint32_t seed = kernel_seed(static_cast<std::uint32_t>(c.slot * 131 + c.width * 7 + c.depth));
  SCOPED_TRACE("seed " + std::to_string(seed));
  rng r(seed);
  for (const int rows : {0, 1, 2, 3, 4, 5, 8, 16}) {
    for (const pattern p : all_patterns) {
      const reference_block& ref = reference_for(c.depth, p);
      for (const bool wide : {false, true}) {
        // The block at the right end of the row (overlong stores show), or one
        // sample left of it at an unaligned address.
        const int x_offset = work_rows::pitch - c.width * bps - (wide ? bps : 0);
        work_rows initial(x_offset), got(x_offset), want(x_offset);
        initial.randomize(r, (1 << c.depth) - 1);
        got.copy_from(initial);
        want.copy_from(initial);
        const std::uint32_t layout_seed = r.next();
        run_case(c, c.fn, ref.img, rows, wide, layout_seed, got);
        for (int y = 0; y < rows; ++y)
          for (int x = 0; x < c.width; ++x) {
            const int v = ref.pred[c.slot][y][x];
            want.set(x, y, bps, c.op == interp_op::avg ? (want.at(x, y, bps) + v + 1) >> 1 : v);
          }
        const std::string what = " rows " + std::to_string(rows) + " pattern " + std::to_string(static_cast<int>(p)) +
                                 (wide ? " wide" : " tight");
        ASSERT_TRUE(got.guards_intact()) << c.name << what;
        const std::string d = got.diff(want);
        ASSERT_TRUE(d.empty()) << c.name << what << " differs from the standard\n" << d;
        if (c.plain_fn != c.fn) {
          work_rows plain(x_offset);
          plain.copy_from(initial);
          run_case(c, c.plain_fn, ref.img, rows, wide, layout_seed, plain);
          const std::string dp = got.diff(plain);
          ASSERT_TRUE(dp.empty()) << c.name << what << " differs from plain\n" << dp;
        }
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(all, luma_interp, ::testing::ValuesIn(luma_slots()),
                         [](const ::testing::TestParamInfo<luma_case>& i) { return i.param.name; });

}  // namespace
}  // namespace vl::test
