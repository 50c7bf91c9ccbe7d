#include "macroblock/cabac_residual.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "macroblock/cabac_syntax.h"
#include "macroblock/scan_tables.h"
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
