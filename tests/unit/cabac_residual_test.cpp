#include "macroblock/entropy/cabac_residual.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "macroblock/entropy/cabac_syntax.h"
#include "macroblock/entropy/scan_tables.h"
#include "macroblock/neighbour_cache.h"
#include "support/cabac_syntax_check.h"
#include "support/kernel_check.h"

namespace vl {
namespace {

using test::cabac_fixture_states;
using test::cabac_reader;
using test::cabac_syntax_writer;

// A block shape: ctxBlockCat and maxNumCoeff - 1.
struct block_shape {
  int cat;
  int last_index;
};

constexpr block_shape shapes[] = {
    {0, 15}, {1, 14}, {2, 15}, {3, 3},   {3, 7},   {4, 14},  {5, 63},  {6, 15},
    {7, 14}, {8, 15}, {9, 63}, {10, 15}, {11, 14}, {12, 15}, {13, 63},
};

// A scan of n entries that is a permutation other than the identity
// (coefficient index 7 x scan index + 3 mod n), so that placement is seen to
// follow the scan.
std::vector<std::int32_t> shifted_scan(int n) {
  std::vector<std::int32_t> s;
  for (int i = 0; i < n; ++i) s.push_back((i * 7 + 3) % n);
  return s;
}

int random_level(test::rng& r, int big_percent) {
  int m = 1;
  if (r.chance(40)) m = r.range(2, 14);
  if (r.chance(big_percent)) m = r.range(15, r.chance(50) ? 200 : (1 << 20));
  return r.chance(50) ? -m : m;
}

std::vector<int> random_levels(test::rng& r, int n) {
  std::vector<int> v(static_cast<std::size_t>(n), 0);
  const int density = r.range(5, 100);
  for (int i = 0; i < n; ++i)
    if (r.chance(density)) v[static_cast<std::size_t>(i)] = random_level(r, 10);
  if (r.chance(30)) std::fill(v.begin(), v.end(), 0);
  if (std::all_of(v.begin(), v.end(), [](int x) { return x == 0; })) v[static_cast<std::size_t>(r.range(0, n - 1))] = 1;
  return v;
}

// Random blocks of every shape, frame and field, one after the other with a
// coded_block_flag-like decision between them: raw levels come back at their
// scan positions, untouched positions keep their sentinel, and the contexts end
// where the writer's do.
template <typename Coeff>
void round_trip_blocks(cabac_residual_fn read, std::uint32_t salt) {
  for (int slice_type : {0, 2}) {
    const std::uint32_t seed = test::kernel_seed(salt + static_cast<std::uint32_t>(slice_type));
    test::rng r(seed);
    const cabac_fixture_states init(slice_type, 1, r.range(0, 51));
    struct block {
      block_shape shape;
      int field;
      std::vector<int> levels;
    };
    std::vector<block> blocks;
    for (int i = 0; i < 600; ++i) {
      const block_shape s = shapes[r.range(0, 14)];
      blocks.push_back({s, r.range(0, 1), random_levels(r, s.last_index + 1)});
    }
    cabac_syntax_writer w(init.states);
    for (const block& b : blocks) {
      w.residual_block(b.shape.cat, b.shape.last_index, b.field, b.levels);
      w.flag(ctx_transform_size_8x8_flag, 1);
    }
    cabac_reader rd(init.states, w.finish());
    for (std::size_t i = 0; i < blocks.size(); ++i) {
      const block& b = blocks[i];
      const int n = b.shape.last_index + 1;
      const std::vector<std::int32_t> scan = shifted_scan(n);
      std::vector<Coeff> out(64, Coeff{0x5A5});
      const int count = read(rd.dec, b.shape.cat, b.shape.last_index, b.field, 0, scan.data(), nullptr, out.data());
      int nonzero = 0;
      for (int k = 0; k < n; ++k) {
        const int level = b.levels[static_cast<std::size_t>(k)];
        nonzero += level != 0;
        const Coeff expected = level != 0 ? static_cast<Coeff>(level) : Coeff{0x5A5};
        ASSERT_EQ(out[static_cast<std::size_t>(scan[static_cast<std::size_t>(k)])], expected)
            << "block " << i << " cat " << b.shape.cat << " scan index " << k << " seed " << seed;
      }
      ASSERT_EQ(count, nonzero) << "block " << i;
      ASSERT_EQ(cabac_decode_flag(rd.dec, ctx_transform_size_8x8_flag), 1) << "block " << i;
    }
    EXPECT_TRUE(rd.ends_cleanly());
    EXPECT_TRUE(test::same_contexts(rd.dec, w));
  }
}

TEST(cabac_residual, round_trips_every_block_category16_bit) { round_trip_blocks<std::int16_t>(cabac_residual_8bit, 100); }
TEST(cabac_residual, round_trips_every_block_category32_bit) { round_trip_blocks<std::int32_t>(cabac_residual_hbd, 200); }

// A run kind as the neighbour grid sees it: ctxBlockCat, levels per block,
// blocks, the grid offset of the plane or component, the cells of block k
// (column x, row y, w x h cells), whether flags come from the cells.
struct run_case {
  cabac_run_kind kind;
  int cat, last_index, block_count, grid_offset;
  int w, h;
  bool flags_from_cells;
};

constexpr run_case run_cases[] = {
    {cabac_run_kind::luma_4x4, 2, 15, 16, 0, 1, 1, true},
    {cabac_run_kind::luma_4x4, 8, 15, 16, 8, 1, 1, true},
    {cabac_run_kind::luma_ac, 1, 14, 16, 0, 1, 1, true},
    {cabac_run_kind::luma_ac, 11, 14, 16, 152, 1, 1, true},
    {cabac_run_kind::luma_8x8, 5, 63, 4, 0, 2, 2, false},
    {cabac_run_kind::luma_8x8_flagged, 9, 63, 4, 8, 2, 2, true},
    {cabac_run_kind::chroma_dc_420, 3, 3, 2, 0, 0, 0, false},
    {cabac_run_kind::chroma_dc_422, 3, 7, 2, 0, 0, 0, false},
    {cabac_run_kind::chroma_ac_420, 4, 14, 4, 152, 2, 2, true},
    {cabac_run_kind::chroma_ac_422, 4, 14, 8, 8, 2, 1, true},
};

// The first cell of block k of a run, relative to the grid offset: 4x4 blocks
// in the standard's block order, 8x8 blocks and chroma blocks in raster order.
int run_cell(const run_case& c, int k) {
  if (c.w == 1) return 16 * (luma4x4_block_y(k) / 4 + 1) + luma4x4_block_x(k) / 4;
  const int per_row = 2;
  return 16 * (c.h * (k / per_row) + 1) + 2 * (k % per_row);
}

// Runs of every kind on random blocks, flags and neighbour cells: each block's
// flag is written with the context its left and upper cells (or, for chroma
// DC, the caller) give; the run answers the coded blocks and their counts,
// places the levels, marks the coded blocks' cells and nothing else, and ends
// where the writer does.
template <typename Coeff>
void round_trip_runs(int (*run)(cabac_decoder&, cabac_run_kind, const cabac_block_run&, std::uint8_t*),
                     std::uint32_t salt) {
  const std::uint32_t seed = test::kernel_seed(salt);
  test::rng r(seed);
  for (int round = 0; round < 60; ++round) {
    for (const run_case& c : run_cases) {
      const cabac_fixture_states init(round & 1 ? 0 : 2, 1, r.range(0, 51));
      const int field = r.range(0, 1);
      std::int8_t grid[nc_cache_bytes];
      for (std::int8_t& g : grid) g = static_cast<std::int8_t>(r.chance(50));
      for (int k = 0; k < c.block_count && c.w; ++k)
        for (int y = 0; y < c.h; ++y)
          for (int x = 0; x < c.w; ++x) grid[c.grid_offset + run_cell(c, k) + 16 * y + x] = 0;
      std::int8_t expected_grid[nc_cache_bytes];
      std::copy(std::begin(grid), std::end(grid), expected_grid);
      const std::uint32_t blocks = static_cast<std::uint32_t>(r.range(0, (1 << c.block_count) - 1));
      const std::uint32_t incs = static_cast<std::uint32_t>(r.range(0, 15));
      const std::uint32_t neighbours = static_cast<std::uint32_t>(r.range(0, 7));
      const int cbf_ctx = cabac_block_context_table[c.cat].coded_block_flag;
      const int n = c.last_index + 1;

      cabac_syntax_writer w(init.states);
      std::vector<std::vector<int>> levels(static_cast<std::size_t>(c.block_count));
      std::uint32_t coded = 0;
      for (int k = 0; k < c.block_count; ++k) {
        if (!((blocks >> k) & 1)) continue;
        const bool has = r.chance(70);
        if (c.kind != cabac_run_kind::luma_8x8) {
          int inc = static_cast<int>(incs >> (2 * k)) & 3;
          if (c.flags_from_cells) {
            const int cell = c.grid_offset + run_cell(c, k);
            bool left = expected_grid[cell - 1] != 0, above = expected_grid[cell - 16] != 0;
            if (c.kind == cabac_run_kind::luma_8x8_flagged) {
              left = left && ((k & 1) || ((neighbours >> (k >> 1)) & 1));
              above = above && ((k & 2) || ((neighbours >> 2) & 1));
            }
            inc = left + 2 * above;
          }
          w.flag(cbf_ctx + inc, has);
          if (!has) continue;
        }
        levels[static_cast<std::size_t>(k)] = random_levels(r, n);
        w.residual_block(c.cat, c.last_index, field, levels[static_cast<std::size_t>(k)]);
        coded |= 1u << k;
        for (int y = 0; y < c.h; ++y)
          for (int x = 0; x < c.w; ++x) expected_grid[c.grid_offset + run_cell(c, k) + 16 * y + x] = 1;
      }
      w.flag(ctx_transform_size_8x8_flag, 1);

      cabac_reader rd(init.states, w.finish());
      const std::vector<std::int32_t> scan = shifted_scan(n);
      std::vector<Coeff> out(2 * coeff_area_bytes / sizeof(Coeff), Coeff{0x5A5});
      std::uint8_t counts[16];
      const cabac_block_run br{c.cat,       field,      0, blocks, c.kind == cabac_run_kind::luma_8x8_flagged ? neighbours : incs,
                               scan.data(), nullptr, out.data(), grid + c.grid_offset};
      ASSERT_EQ(run(rd.dec, c.kind, br, counts), static_cast<int>(coded)) << "kind " << static_cast<int>(c.kind) << " seed " << seed;
      const int stride = c.w == 0 ? coeff_area_bytes / static_cast<int>(sizeof(Coeff)) : (n > 16 ? 64 : 16);
      for (int k = 0; k < c.block_count; ++k) {
        if (!((blocks >> k) & 1)) continue;
        const std::vector<int>& lv = levels[static_cast<std::size_t>(k)];
        int nonzero = 0;
        for (int i = 0; i < n; ++i) {
          const int level = lv.empty() ? 0 : lv[static_cast<std::size_t>(i)];
          nonzero += level != 0;
          ASSERT_EQ(out[static_cast<std::size_t>(stride * k + scan[static_cast<std::size_t>(i)])],
                    level != 0 ? static_cast<Coeff>(level) : Coeff{0x5A5})
              << "kind " << static_cast<int>(c.kind) << " block " << k << " seed " << seed;
        }
        ASSERT_EQ(counts[k], nonzero) << "kind " << static_cast<int>(c.kind) << " block " << k;
      }
      ASSERT_TRUE(std::equal(std::begin(grid), std::end(grid), std::begin(expected_grid)))
          << "kind " << static_cast<int>(c.kind) << " seed " << seed;
      ASSERT_EQ(cabac_decode_flag(rd.dec, ctx_transform_size_8x8_flag), 1);
      EXPECT_TRUE(rd.ends_cleanly());
      EXPECT_TRUE(test::same_contexts(rd.dec, w));
    }
  }
}

TEST(cabac_residual, runs_read_flags_from_the_neighbour_cells16_bit) {
  round_trip_runs<std::int16_t>(cabac_residual_run_8bit, 300);
}
TEST(cabac_residual, runs_read_flags_from_the_neighbour_cells32_bit) {
  round_trip_runs<std::int32_t>(cabac_residual_run_hbd, 400);
}

// An 8x8 block whose 64 levels all have magnitude 1: the 64th level's first bin
// still uses increment 4 (a counter of levels equal to 1 must not be taken for
// "a level above 1 was seen"), and decoding stays in step after it.
TEST(cabac_residual, eight_by_eight_block_of_sixty_four_ones) {
  test::rng r(test::kernel_seed(31));
  for (int cat : {5, 9, 13}) {
    for (int field : {0, 1}) {
      const cabac_fixture_states init(2, 0, 30);
      std::vector<int> ones(64);
      for (int& v : ones) v = r.chance(50) ? 1 : -1;
      std::vector<int> tail(64, 0);
      tail[0] = 3;
      cabac_syntax_writer w(init.states);
      w.residual_block(cat, 63, field, ones);
      w.residual_block(cat, 63, field, tail);
      cabac_reader rd(init.states, w.finish());
      std::vector<std::int16_t> out(64, 0);
      ASSERT_EQ(cabac_residual_8bit(rd.dec, cat, 63, field, 0, scan8x8_transposed, nullptr, out.data()), 64);
      for (int k = 0; k < 64; ++k) ASSERT_EQ(out[static_cast<std::size_t>(scan8x8_transposed[k])], ones[k]) << k;
      std::fill(out.begin(), out.end(), 0);
      ASSERT_EQ(cabac_residual_8bit(rd.dec, cat, 63, field, 0, scan8x8_transposed, nullptr, out.data()), 1);
      EXPECT_EQ(out[0], 3);
      EXPECT_TRUE(rd.ends_cleanly());
      EXPECT_TRUE(test::same_contexts(rd.dec, w));
    }
  }
}

// Dequantisation: ((LevelScale << qP/6) * level + r) >> s in 64 bits for any
// level (no overflow at the largest ones), stored in 16 or 32 bits.
TEST(cabac_residual, dequantises_without_overflow) {
  const cabac_fixture_states init(0, 2, 40);
  const int big[] = {(1 << 22) - 1, -(1 << 22), 2047, -1, 1, 70000};
  for (int cat : {2, 5}) {
    const int n = cat == 5 ? 64 : 16;
    std::vector<int> levels(static_cast<std::size_t>(n), 0);
    for (int i = 0; i < 6; ++i) levels[static_cast<std::size_t>(i * 3)] = big[i];
    std::vector<std::int32_t> scale(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) scale[static_cast<std::size_t>(i)] = 1000 + 97 * i;
    for (int qp_div6 : {0, 3, 8, 14}) {
      cabac_syntax_writer w(init.states);
      w.residual_block(cat, n - 1, 0, levels);
      w.residual_block(cat, n - 1, 0, levels);
      cabac_reader rd(init.states, w.finish());
      const std::int32_t* scan = cat == 5 ? scan8x8_raster : scan4x4_raster;
      std::vector<std::int32_t> wide(64, 0);
      std::vector<std::int16_t> narrow(64, 0);
      ASSERT_EQ(cabac_residual_hbd(rd.dec, cat, n - 1, 0, qp_div6, scan, scale.data(), wide.data()), 6);
      ASSERT_EQ(cabac_residual_8bit(rd.dec, cat, n - 1, 0, qp_div6, scan, scale.data(), narrow.data()), 6);
      const int rounding = cat == 5 ? 32 : 8;
      const int shift = cat == 5 ? 6 : 4;
      for (int k = 0; k < n; ++k) {
        const int pos = scan[k];
        const std::int64_t expected = ((static_cast<std::int64_t>(scale[static_cast<std::size_t>(pos)]) << qp_div6) *
                                           levels[static_cast<std::size_t>(k)] +
                                       (levels[static_cast<std::size_t>(k)] ? rounding : 0)) >>
                                      shift;
        EXPECT_EQ(wide[static_cast<std::size_t>(pos)], static_cast<std::int32_t>(expected)) << k;
        EXPECT_EQ(narrow[static_cast<std::size_t>(pos)], static_cast<std::int16_t>(expected)) << k;
      }
    }
  }
}

// The standard's examples: coefficients only at scan indices 0 and 15 (flags
// for 0 to 14, none for 15); a chroma DC block's later level bins stop at
// increment 8; magnitude 15 is 14 one-bins and suffix bit 0.
TEST(cabac_residual, decodes_the_significance_map_edges) {
  const cabac_fixture_states init(2, 0, 26);
  std::vector<int> edge(16, 0);
  edge[0] = -2;
  edge[15] = 15;
  std::vector<int> dc(8, 0);
  for (int i = 0; i < 8; ++i) dc[static_cast<std::size_t>(i)] = 7 - i;
  cabac_syntax_writer w(init.states);
  w.residual_block(2, 15, 0, edge);
  w.residual_block(3, 7, 1, dc);
  cabac_reader rd(init.states, w.finish());
  std::vector<std::int16_t> out(16, 0);
  ASSERT_EQ(cabac_residual_8bit(rd.dec, 2, 15, 0, 0, scan4x4_transposed, nullptr, out.data()), 2);
  EXPECT_EQ(out[0], -2);
  EXPECT_EQ(out[15], 15);
  std::vector<std::int16_t> chroma(128, 0);
  ASSERT_EQ(cabac_residual_8bit(rd.dec, 3, 7, 1, 0, chroma_dc_positions_422, nullptr, chroma.data()), 7);
  for (int i = 0; i < 7; ++i) EXPECT_EQ(chroma[static_cast<std::size_t>(chroma_dc_positions_422[i])], 7 - i) << i;
  EXPECT_TRUE(rd.ends_cleanly());
  EXPECT_TRUE(test::same_contexts(rd.dec, w));
}

// An Exp-Golomb escape longer than any coefficient needs is an error, also
// when the data has run out (an endless run of one-bins past the end cannot
// occur: zeros are fed, but a crafted run within the data can).
TEST(cabac_residual, rejects_an_overlong_escape) {
  const cabac_fixture_states init(2, 0, 26);
  const cabac_block_contexts& bc = cabac_block_context_table[2];
  for (int ones : {cabac_level_prefix_limit, cabac_level_prefix_limit + 1, 400}) {
    cabac_syntax_writer w(init.states);
    w.decision(bc.sig[0], 1);
    w.decision(bc.last[0], 1);
    w.decision(bc.abs_level + 1, 1);
    for (int i = 1; i < 14; ++i) w.decision(bc.abs_level + 5, 1);
    for (int i = 0; i < ones; ++i) w.bypass(1);
    w.bypass(0);
    for (int i = 0; i < ones; ++i) w.bypass(0);
    w.bypass(0);
    cabac_reader rd(init.states, w.finish());
    std::vector<std::int32_t> out(16, 0);
    const int count = cabac_residual_hbd(rd.dec, 2, 15, 0, 0, scan4x4_transposed, nullptr, out.data());
    if (ones <= cabac_level_prefix_limit) {
      EXPECT_EQ(count, 1);
      EXPECT_EQ(out[0], 15 + (1 << ones) - 1);
    } else {
      EXPECT_EQ(count, cabac_residual_error) << ones;
    }
  }
}

}  // namespace
}  // namespace vl
