#include "macroblock/entropy/cavlc_residual.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "macroblock/entropy/cavlc_lookup.h"
#include "macroblock/entropy/scan_tables.h"
#include "support/cavlc_writer.h"
#include "support/kernel_check.h"
#include "support/rbsp_writer.h"

namespace vl {
namespace {

using test::rbsp_writer;

constexpr std::uint32_t marker = 0xC3A5;  // written after each block
constexpr std::int32_t sentinel = 0x5A5A;

struct block_form {
  const char* name;
  int kind;
  int max_coeff;
  const std::int32_t* scan;  // max_coeff coefficient indices
  int area;                  // coefficients the block's buffer spans
};

const block_form forms[] = {
    {"luma 4x4", cavlc_luma_4x4, 16, scan4x4_transposed, 16},
    {"luma 4x4 field raster", cavlc_luma_4x4, 16, scan4x4_raster + scan4x4_field, 16},
    {"luma AC", cavlc_luma_ac, 15, scan4x4_transposed + 1, 16},
    {"chroma AC field", cavlc_chroma_ac, 15, scan4x4_transposed + scan4x4_field + 1, 16},
    {"luma DC", cavlc_luma_dc, 16, luma_dc_positions, 256},
    {"chroma DC 4:2:0", cavlc_chroma_dc, 4, chroma_dc_positions_420, 64},
    {"chroma DC 4:2:2", cavlc_chroma_dc, 8, chroma_dc_positions_422, 128},
    {"8x8 part 2", cavlc_8x8_part, 16, scan8x8_cavlc_transposed + 32, 64},
};

const vlc_descriptor& token_table_for(const block_form& f, int nc_class) {
  if (f.kind == cavlc_chroma_dc)
    return coeff_token_tables[f.max_coeff == 4 ? coeff_token_chroma_dc_420 : coeff_token_chroma_dc_422];
  return coeff_token_tables[nc_class];
}

// Random levels in scan order: some blocks empty or full, magnitudes from
// trailing ones to the escape codes' range (`max_level`).
std::vector<int> random_levels(test::rng& r, int max_coeff, int max_level) {
  std::vector<int> levels(max_coeff, 0);
  const int shape = r.range(0, 9);
  const int total = shape == 0 ? max_coeff : shape == 1 ? 1 : r.range(0, max_coeff);
  for (int placed = 0; placed < total;) {
    const int i = r.range(0, max_coeff - 1);
    if (levels[i] != 0) continue;
    const int pick = r.range(0, 99);
    const int mag = pick < 40 ? 1 : pick < 80 ? r.range(2, 20) : pick < 95 ? r.range(21, 1000) : r.range(1001, max_level);
    levels[i] = r.chance(50) ? -mag : mag;
    ++placed;
  }
  return levels;
}

struct decoded {
  int token;
  int result;
  std::uint32_t after;  // the 16 bits that follow the block
};

// Reads coeff_token and the block from `w`'s bits, then the marker.
template <typename Coeff>
decoded read_back(const rbsp_writer& w, const vlc_descriptor& tokens, const block_form& f, int qp_div6,
                  const std::int32_t* level_scale, std::vector<Coeff>& out) {
  const test::padded_unit unit(w.data());
  bit_reader br;
  bitreader_init(br, unit.data(), unit.length);
  decoded d;
  d.token = read_vlc(br, tokens);
  auto fn = sizeof(Coeff) == 2 ? cavlc_residual_8bit : cavlc_residual_hbd;
  d.result = fn(br, d.token, f.kind, f.max_coeff, qp_div6, f.scan, level_scale, out.data());
  d.after = read_bits(br, 16);
  return d;
}

template <typename Coeff>
void round_trip(int max_level, bool dequantise) {
  test::rng r(test::kernel_seed(sizeof(Coeff) * 10 + dequantise));
  std::vector<std::int32_t> scale(256);
  for (int iter = 0; iter < 4000; ++iter) {
    const block_form& f = forms[iter % (sizeof forms / sizeof forms[0])];
    const std::vector<int> levels = random_levels(r, f.max_coeff, max_level);
    const vlc_descriptor& tokens = token_table_for(f, r.range(0, 3));
    for (auto& s : scale) s = r.range(16, 255 * 58);
    const int qp_div6 = dequantise ? r.range(0, 8) : 0;
    const bool with_scale = dequantise && f.kind != cavlc_luma_dc && f.kind != cavlc_chroma_dc;

    rbsp_writer w;
    const int token = test::write_cavlc_block(w, tokens, levels.data(), f.max_coeff, f.kind == cavlc_chroma_dc);
    w.u(16, marker).trailing();
    std::vector<Coeff> out(f.area, static_cast<Coeff>(sentinel));
    const decoded d = read_back(w, tokens, f, qp_div6, with_scale ? scale.data() : nullptr, out);

    std::vector<Coeff> want(f.area, static_cast<Coeff>(sentinel));
    int total = 0;
    for (int i = 0; i < f.max_coeff; ++i) {
      if (levels[i] == 0) continue;
      ++total;
      const int pos = f.scan[i];
      std::int64_t v = levels[i];
      if (with_scale) {
        const int round = f.kind == cavlc_8x8_part ? 32 : 8, shift = f.kind == cavlc_8x8_part ? 6 : 4;
        v = (static_cast<std::int64_t>(scale[pos]) * (std::int64_t{1} << qp_div6) * levels[i] + round) >> shift;
      }
      want[pos] = static_cast<Coeff>(v);
    }
    ASSERT_EQ(d.token, token) << f.name << " iteration " << iter;
    ASSERT_EQ(d.result, total) << f.name << " iteration " << iter;
    ASSERT_EQ(d.after, marker) << f.name << " iteration " << iter << ": block length";
    ASSERT_EQ(out, want) << f.name << " iteration " << iter;
  }
}

TEST(cavlc_residual, round_trips_raw_levels8bit) { round_trip<std::int16_t>(32767, false); }
TEST(cavlc_residual, round_trips_raw_levels_hbd) { round_trip<std::int32_t>(1 << 20, false); }
TEST(cavlc_residual, round_trips_dequantised8bit) { round_trip<std::int16_t>(2000, true); }
TEST(cavlc_residual, round_trips_dequantised_hbd) { round_trip<std::int32_t>(1 << 20, true); }

// Blocks written by hand, bit for bit, with the value and position they give.
struct crafted_case {
  const char* name;
  int kind;
  int max_coeff;
  int token;
  // bits after coeff_token, as (length, value) pieces; length 0 ends the list
  int pieces[8][2];
  int result;   // TotalCoeff or cavlc_syntax_error
  int index;    // scan index of the first (highest-frequency) level
  int level;    // its value
};

const crafted_case crafted[] = {
    // TotalCoeff 1, a trailing one of +1, total_zeros 15 (000000001): scan index 15.
    {"trailing one at the last position", cavlc_luma_4x4, 16, 1 | 1 << 5, {{1, 0}, {9, 1}}, 1, 15, 1},
    {"trailing one -1 at the last position", cavlc_luma_4x4, 16, 1 | 1 << 5, {{1, 1}, {9, 1}}, 1, 15, -1},
    // suffixLength 0, level_prefix 15: levelCode 30 + 12-bit suffix (5), + 2 -> 37 -> -19.
    {"level_prefix 15", cavlc_luma_4x4, 16, 1, {{16, 1}, {12, 5}, {1, 1}}, 1, 0, -19},
    // level_prefix 16: levelCode 4126 + 13-bit suffix (6), + 2 -> 4134 -> 2068.
    {"level_prefix 16", cavlc_luma_4x4, 16, 1, {{17, 1}, {13, 6}, {1, 1}}, 1, 0, 2068},
    // level_prefix 14 with suffixLength 0 reads a 4-bit suffix: 14 + 3 + 2 = 19 -> -10.
    {"level_prefix 14", cavlc_luma_4x4, 16, 1, {{15, 1}, {4, 3}, {1, 1}}, 1, 0, -10},
    // 4:2:2 chroma DC, TotalCoeff 7 (three trailing ones, four levels of +1:
    // "1", then "10" at suffixLength 1), total_zeros 1 from the 1-bit table
    // ("1"), then one run_before of 0 ("1") at zerosLeft 1 ... the first level
    // lands at index 7.
    {"chroma DC 4:2:2 TotalCoeff 7", cavlc_chroma_dc, 8, 7 | 3 << 5,
     {{3, 0}, {1, 1}, {6, 0b101010}, {1, 1}, {1, 0}}, 7, 7, 1},
    // AC block (maxNumCoeff 15) with TotalCoeff 16.
    {"AC block with 16 coefficients", cavlc_luma_ac, 15, 16, {}, cavlc_syntax_error, 0, 0},
    // AC block, TotalCoeff 1 and total_zeros 15: index 15 lies outside the 15-entry scan.
    {"AC block past its scan", cavlc_luma_ac, 15, 1 | 1 << 5, {{1, 0}, {9, 1}}, cavlc_syntax_error, 0, 0},
    // 25 zero bits where a level_prefix is read.
    {"overlong level_prefix", cavlc_luma_4x4, 16, 1, {{25, 0}, {1, 1}}, cavlc_syntax_error, 0, 0},
    // TotalCoeff 2 (two trailing ones), total_zeros 7 (0011), then a run_before
    // of 14 (00000000001) with zerosLeft 7.
    {"run_before above zerosLeft", cavlc_luma_4x4, 16, 2 | 2 << 5, {{2, 0}, {4, 0b0011}, {11, 1}},
     cavlc_syntax_error, 0, 0},
};

TEST(cavlc_residual, crafted_blocks) {
  for (const crafted_case& c : crafted) {
    rbsp_writer w;
    for (const auto& p : c.pieces)
      if (p[0]) w.u(p[0], static_cast<std::uint64_t>(p[1]));
    w.u(16, marker).trailing();
    const test::padded_unit unit(w.data());
    bit_reader br;
    bitreader_init(br, unit.data(), unit.length);
    std::vector<std::int32_t> out(128, sentinel);
    const std::int32_t* scan = c.kind == cavlc_chroma_dc ? chroma_dc_positions_422
                               : c.kind == cavlc_luma_ac ? scan4x4_transposed + 1
                                                         : scan4x4_transposed;
    const int result = cavlc_residual_hbd(br, c.token, c.kind, c.max_coeff, 0, scan, nullptr, out.data());
    ASSERT_EQ(result, c.result) << c.name;
    if (result < 0) {
      for (int i = 16; i < 128; ++i) EXPECT_EQ(out[i], sentinel) << c.name << ": written outside the block";
      continue;
    }
    EXPECT_EQ(out[scan[c.index]], c.level) << c.name;
    EXPECT_EQ(read_bits(br, 16), marker) << c.name;
  }
}

// The rounding of the dequantisation: 8x8 parts (32, 6) against 4x4 kinds (8, 4).
TEST(cavlc_residual, dequantisation_rounding) {
  for (int kind : {cavlc_luma_4x4, cavlc_chroma_ac, cavlc_8x8_part}) {
    rbsp_writer w;
    // TotalCoeff 1, trailing one +1, total_zeros 0.
    w.u(1, 0).u(1, 1).u(16, marker).trailing();
    const test::padded_unit unit(w.data());
    bit_reader br;
    bitreader_init(br, unit.data(), unit.length);
    std::vector<std::int32_t> scale(64, 24);
    std::vector<std::int16_t> out(64, 0);
    ASSERT_EQ(cavlc_residual_8bit(br, 1 | 1 << 5, kind, 16, 1, scan4x4_transposed, scale.data(), out.data()), 1);
    // (24 << 1) * 1 = 48: (48 + 8) >> 4 = 3, (48 + 32) >> 6 = 1.
    EXPECT_EQ(out[0], kind == cavlc_8x8_part ? 1 : 3) << kind;
  }
}

}  // namespace
}  // namespace vl
