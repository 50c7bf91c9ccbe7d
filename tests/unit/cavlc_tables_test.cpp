#include "macroblock/entropy/cavlc_tables.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "macroblock/entropy/cavlc_lookup.h"
#include "macroblock/entropy/scan_tables.h"
#include "support/h264_table_data.h"
#include "support/rbsp_writer.h"

namespace vl {
namespace {

struct code_word {
  std::string bits;
  int value;
};

struct code_set {
  std::string name;
  const vlc_descriptor* table;
  std::vector<code_word> codes;
};

// The code sets of the data files with the packed table each one belongs to.
std::vector<code_set> load_code_sets() {
  std::vector<code_set> sets;
  auto add = [&](const std::string& name, const vlc_descriptor* d) -> std::vector<code_word>& {
    for (auto& s : sets)
      if (s.table == d) return s.codes;
    sets.push_back({name, d, {}});
    return sets.back().codes;
  };
  if (auto rows = test::read_h264_table("cavlc_coeff_token.txt")) {
    const int classes[] = {0, 2, 4, 8, -1, -2};
    for (const auto& r : *rows) {
      const int cls = std::stoi(r[0]);
      const int k = static_cast<int>(std::find(classes, classes + 6, cls) - classes);
      add("coeff_token " + r[0], &coeff_token_tables[k]).push_back({r[4], std::stoi(r[2]) | std::stoi(r[1]) << 5});
    }
  }
  if (auto rows = test::read_h264_table("cavlc_total_zeros.txt")) {
    for (const auto& r : *rows) {
      const int block = std::stoi(r[0]), tc = std::stoi(r[1]);
      const vlc_descriptor* d = block == 16 ? &total_zeros_tables_4x4[tc]
                                : block == 4 ? &total_zeros_tables_420[tc]
                                             : &total_zeros_tables_422[tc];
      add("total_zeros " + r[0] + "/" + r[1], d).push_back({r[4], std::stoi(r[2])});
    }
  }
  if (auto rows = test::read_h264_table("cavlc_run_before.txt")) {
    for (const auto& r : *rows)
      add("run_before " + r[0], &run_before_tables[std::stoi(r[0])]).push_back({r[3], std::stoi(r[1])});
  }
  return sets;
}

// Reads one code with the packed table from `bits` (then ones, so that a
// lookup that stops early or reads on is seen); answers value and bits consumed.
std::pair<int, int> lookup(const vlc_descriptor& d, const std::string& bits) {
  std::uint8_t unit[64];
  std::fill(unit, unit + 64, 0xFF);
  for (std::size_t i = 0; i < bits.size(); ++i)
    if (bits[i] == '0') unit[i / 8] &= static_cast<std::uint8_t>(~(0x80 >> (i % 8)));
  bit_reader br;
  bitreader_init(br, unit, sizeof unit);
  const int value = read_vlc(br, d);
  return {value, bitreader_bits_consumed(br)};
}

// The data's code sets are prefix-free, and the packed tables decode every code
// of them back, and, for every bit pattern as long as the longest code, exactly
// the code it starts with (or nothing, value 0).
TEST(cavlc_tables, decode_every_code_and_only_those) {
  const std::vector<code_set> sets = load_code_sets();
  if (sets.empty()) GTEST_SKIP() << "H.264 table data not found";
  EXPECT_EQ(sets.size(), 6u + 15u + 3u + 7u + 7u);
  for (const code_set& s : sets) {
    std::vector<std::string> words;
    std::size_t longest = 0;
    for (const auto& c : s.codes) {
      words.push_back(c.bits);
      longest = std::max(longest, c.bits.size());
    }
    std::sort(words.begin(), words.end());
    for (std::size_t i = 1; i < words.size(); ++i)
      EXPECT_NE(words[i].compare(0, words[i - 1].size(), words[i - 1]), 0) << s.name << ": not prefix-free";
    for (const auto& c : s.codes) {
      const auto [value, consumed] = lookup(*s.table, c.bits);
      EXPECT_EQ(value, c.value) << s.name << " code " << c.bits;
      EXPECT_EQ(consumed, static_cast<int>(c.bits.size())) << s.name << " code " << c.bits;
    }
    for (std::uint32_t n = 0; n < (1u << longest); ++n) {
      std::string bits;
      for (int b = static_cast<int>(longest) - 1; b >= 0; --b) bits += (n >> b) & 1 ? '1' : '0';
      const code_word* match = nullptr;
      for (const auto& c : s.codes)
        if (bits.compare(0, c.bits.size(), c.bits) == 0) match = &c;
      const int value = lookup(*s.table, bits).first;
      ASSERT_EQ(value, match ? match->value : 0) << s.name << " pattern " << bits;
    }
  }
}

TEST(cavlc_lookup, nc_from_neighbour_counts) {
  struct nc_case {
    int left, above, nc;
  };
  const nc_case cases[] = {{64, 64, 0}, {64, 5, 5}, {16, 64, 16}, {3, 4, 4}, {0, 0, 0}, {16, 16, 16}, {1, 0, 1}};
  for (const auto& c : cases) EXPECT_EQ(cavlc_nc(c.left, c.above), c.nc) << c.left << " " << c.above;
  EXPECT_EQ(&coeff_token_table(1), &coeff_token_tables[0]);
  EXPECT_EQ(&coeff_token_table(2), &coeff_token_tables[1]);
  EXPECT_EQ(&coeff_token_table(7), &coeff_token_tables[2]);
  EXPECT_EQ(&coeff_token_table(16), &coeff_token_tables[3]);
  EXPECT_EQ(&coeff_token_table(32), &coeff_token_tables[3]);
}

// level_prefix up to 24 zero bits is read; 25 or more is an error that
// consumes nothing.
TEST(cavlc_lookup, level_prefix_window) {
  for (int zeros : {0, 1, 15, 16, 23, 24, 25, 31, 40}) {
    for (int lead : {0, 3, 11, 16}) {
      test::rbsp_writer w;
      w.u(lead, 0x5555);
      w.u(zeros, 0).u(1, 1).u(8, 0xA5);
      const test::padded_unit unit(w.data());
      bit_reader br;
      bitreader_init(br, unit.data(), unit.length);
      read_bits(br, lead);
      const int prefix = read_level_prefix(br);
      if (zeros <= 24) {
        EXPECT_EQ(prefix, zeros);
        EXPECT_EQ(bitreader_bits_consumed(br), lead + zeros + 1);
        EXPECT_EQ(read_bits(br, 8), 0xA5u);
      } else {
        EXPECT_EQ(prefix, -1);
        EXPECT_EQ(bitreader_bits_consumed(br), lead);
      }
    }
  }
}

// The scans are permutations, the two layouts are transposes of each other and
// the CAVLC 8x8 form interleaves the 8x8 scan.
TEST(scan_tables, layouts_agree) {
  for (int half = 0; half < 2; ++half) {
    std::vector<int> seen4(16), seen8(64);
    for (int i = 0; i < 16; ++i) {
      const int t = scan4x4_transposed[16 * half + i], r = scan4x4_raster[16 * half + i];
      EXPECT_EQ(t, 4 * (r % 4) + r / 4);
      ++seen4[t];
    }
    for (int i = 0; i < 64; ++i) {
      const int t = scan8x8_transposed[64 * half + i], r = scan8x8_raster[64 * half + i];
      EXPECT_EQ(t, 8 * (r % 8) + r / 8);
      EXPECT_EQ(scan8x8_cavlc_transposed[64 * half + 16 * (i % 4) + i / 4], t);
      EXPECT_EQ(scan8x8_cavlc_raster[64 * half + 16 * (i % 4) + i / 4], r);
      ++seen8[t];
    }
    EXPECT_EQ(std::count(seen4.begin(), seen4.end(), 1), 16);
    EXPECT_EQ(std::count(seen8.begin(), seen8.end(), 1), 64);
  }
  // Spot values: frame zig-zag, field scan, and the 8x8 field scan's start.
  EXPECT_EQ(scan4x4_raster[5], 2);
  EXPECT_EQ(scan4x4_raster[16 + 2], 1);
  EXPECT_EQ(scan8x8_raster[64 + 3], 1);
  // The DC positions of the two layouts are transposes in block position.
  for (int i = 0; i < 32; ++i) {
    const int t = luma_dc_positions[i] / 16, b = luma_dc_positions_bypass[i] / 16;
    const int tx = 2 * ((t / 4) % 2) + t % 2, ty = 2 * (t / 8) + (t / 2) % 2;
    const int bx = 2 * ((b / 4) % 2) + b % 2, by = 2 * (b / 8) + (b / 2) % 2;
    EXPECT_EQ(tx, by);
    EXPECT_EQ(ty, bx);
  }
  const int chroma422[8] = {0, 32, 16, 64, 96, 48, 80, 112};
  for (int k = 0; k < 8; ++k) EXPECT_EQ(chroma_dc_positions_422_bypass[k], chroma422[k]);
}

}  // namespace
}  // namespace vl
