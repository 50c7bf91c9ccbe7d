/*
 * Writes bit patterns into memory and checks that the reader returns the same values and ends at
 * the right bit. Most tests build a padded_unit from literal bytes or an rbsp_writer, open a
 * reader on it through reader_over, and compare both the decoded value and
 * bitreader_bits_consumed. Checking the position matters because a read that returns the right
 * value but advances wrongly would only corrupt the next field. Failures are expected as the
 * sentinels ue_invalid and se_invalid, and reads past the size as a negative count of bits left.
 */
#include "platform/bit_reader.h"

#include <gtest/gtest.h>

#include <random>
#include <variant>

#include "support/rbsp_writer.h"

namespace vl {
namespace {

using test::padded_unit;
using test::rbsp_writer;

// The length handed over is the unit's own, so reads past it land in the padding. Each caller
// holds the unit in a local declared before the reader, which keeps the bytes alive while they are
// read.
bit_reader reader_over(const padded_unit& u) {
  bit_reader br{};
  bitreader_init(br, u.data(), u.length);
  return br;
}

TEST(bit_reader, size_ends_at_the_stop_bit_byte) {
  struct sized_case {
    std::vector<std::uint8_t> bytes;
    std::int32_t size;
  };
  // Trailing zero bytes do not count: 12 80 00 00 gives two bytes, 16 bits. The size stays a whole
  // number of bytes, stop bit included, and is 0 when no bit is set at all.
  const sized_case cases[] = {
      {{0x80}, 8}, {{0x12, 0x80, 0x00, 0x00}, 16}, {{0x00, 0x00, 0x00}, 0}, {{}, 0}, {{0x01, 0x00}, 8},
  };
  for (const auto& c : cases) {
    const padded_unit u(c.bytes);
    const bit_reader br = reader_over(u);
    EXPECT_EQ(br.size, c.size);
    EXPECT_EQ(bitreader_bits_consumed(br), 0);
    EXPECT_EQ(bitreader_bits_left(br), c.size);
  }
}

TEST(bit_reader, bits_consumed_follows_reads_and_ignores_refills) {
  const padded_unit u({0xA5, 0x5A, 0xFF, 0x00, 0x81, 0x80});
  bit_reader br = reader_over(u);
  EXPECT_EQ(read_bits(br, 0), 0u);
  EXPECT_EQ(bitreader_bits_consumed(br), 0);
  EXPECT_EQ(read_bits(br, 8), 0xA5u);
  EXPECT_EQ(bitreader_bits_consumed(br), 8);
  // Crosses a byte boundary: 5A and the upper half of FF. The 20-bit read below starts at the
  // remaining F and takes 00 and 81, ending at bit 40 of 48.
  EXPECT_EQ(read_bits(br, 12), 0x5AFu);
  EXPECT_EQ(read_bits(br, 0), 0u);
  EXPECT_EQ(bitreader_bits_consumed(br), 20);
  EXPECT_EQ(read_bits_long(br, 20), 0xF0081u);
  EXPECT_EQ(bitreader_bits_left(br), 8);
}

TEST(bit_reader, exp_golomb_short_codes) {
  const padded_unit u(rbsp_writer().u(1, 1).u(3, 2).u(3, 3).trailing().data());
  bit_reader br = reader_over(u);
  EXPECT_EQ(read_ue(br), 0u);
  EXPECT_EQ(read_ue(br), 1u);
  EXPECT_EQ(read_ue(br), 2u);
  EXPECT_EQ(bitreader_bits_consumed(br), 7);
}

TEST(bit_reader, signed_exp_golomb) {
  // Code numbers alternate in sign, odd ones positive: 1, 2, 3, 4 stand for 1, -1, 2, -2.
  const padded_unit u(rbsp_writer().ue(1).ue(2).ue(3).ue(4).ue(0).trailing().data());
  bit_reader br = reader_over(u);
  EXPECT_EQ(read_se(br), 1);
  EXPECT_EQ(read_se(br), -1);
  EXPECT_EQ(read_se(br), 2);
  EXPECT_EQ(read_se(br), -2);
  EXPECT_EQ(read_se(br), 0);
}

// Length of the code for v: as many leading zeros as v + 1 has bits after its top one, then v + 1
// itself. For 2046, 2047 has 11 bits, so 10 zeros and 21 bits in all; 2047 needs 23. The 64-bit
// argument keeps v + 1 from wrapping at the top of the 32-bit range.
int code_length(std::uint64_t v) {
  int zeros = 0;
  while (((v + 1) >> (zeros + 1)) > 0) ++zeros;
  return 2 * zeros + 1;
}

// Every code length, including the slow path and the 32-bit extremes, at every
// fill level of the cache before the read.
TEST(bit_reader, long_codes_at_every_fill_level) {
  const std::uint64_t values[] = {0, 2046, 2047, 4094, 4095, 8190, (1u << 20) - 1, (1u << 20) + 12345,
                                  0x7FFFFFFE, 0x80000000u, 0xFFFFFFFDu, 0xFFFFFFFEu};
  for (std::uint64_t v : values) {
    for (int prefix = 0; prefix < 40; ++prefix) {
      rbsp_writer w;
      w.u(prefix, 0x5A5A5A5A5Aull & ((1ull << prefix) - 1));
      w.ue(v).ue(5).trailing();
      const padded_unit u(w.data());
      bit_reader br = reader_over(u);
      // The prefix is skipped in two reads when it exceeds 32 bits, the widest single read used
      // here.
      read_bits_long(br, prefix > 32 ? 32 : prefix);
      if (prefix > 32) read_bits(br, prefix - 32);
      const std::int32_t before = bitreader_bits_consumed(br);
      EXPECT_EQ(read_ue(br), v) << "prefix " << prefix;
      EXPECT_EQ(bitreader_bits_consumed(br) - before, code_length(v)) << "value " << v << " prefix " << prefix;
      // A known code right behind the tested one shows that the reader's contents, not just its
      // count, are in step.
      EXPECT_EQ(read_ue(br), 5u);
    }
  }
}

TEST(bit_reader, overlong_codes_fail_every_range_check) {
  for (int zeros : {32, 33, 40, 64, 200}) {
    // The prefix is itself a ue code, 1 bit long for 0, 5 for 3 and 9 for 15, so the zero run
    // starts at different bit offsets.
    for (int prefix : {0, 3, 15, 16, 17}) {
      rbsp_writer w;
      w.ue(static_cast<std::uint64_t>(prefix)).zeros(zeros).flag(true).u(16, 0xFFFF).trailing();
      const padded_unit u(w.data());
      bit_reader br = reader_over(u);
      EXPECT_EQ(read_ue(br), static_cast<std::uint32_t>(prefix));
      EXPECT_EQ(read_ue(br), ue_invalid) << zeros;
      // A second reader starts from the beginning, since the failed read has already moved the
      // first one.
      bit_reader br2 = reader_over(u);
      read_ue(br2);
      EXPECT_EQ(read_se(br2), se_invalid);
    }
  }
}

TEST(bit_reader, zero_run_into_the_pad_ends) {
  const padded_unit u({0x80, 0x00, 0x00, 0x00, 0x00, 0x00});
  bit_reader br = reader_over(u);
  read_bits(br, 1);
  EXPECT_EQ(read_ue(br), ue_invalid);
  EXPECT_LT(bitreader_bits_left(br), 0);
  EXPECT_EQ(bitreader_more_rbsp_data(br), 0);
}

TEST(bit_reader, more_rbsp_data) {
  struct more_case {
    std::vector<std::uint8_t> bytes;
    int skip;
    int more;
  };
  // The last set bit is the stop bit, and data remains only while the position is before it. In
  // 0x03 after 6 bits the first 1 is still data; in 0x40 after 1 bit only the stop bit is left. No
  // set bit, or a position past the end, means no more data.
  const more_case cases[] = {
      {{0x80}, 0, 0},        {{0x40}, 0, 1},        {{0x40}, 1, 0},        {{0xC0}, 0, 1},
      {{0xC0}, 1, 0},        {{0x12, 0x80}, 0, 1},  {{0x12, 0x80}, 8, 0},  {{0x12, 0x80, 0x00}, 8, 0},
      {{0x12, 0x34, 0x80}, 9, 1}, {{0x01}, 7, 0},   {{0x03}, 6, 1},        {{0x00, 0x00}, 0, 0},
      {{0x80}, 9, 0},
  };
  for (const auto& c : cases) {
    const padded_unit u(c.bytes);
    bit_reader br = reader_over(u);
    read_bits_long(br, c.skip);
    EXPECT_EQ(bitreader_more_rbsp_data(br) != 0, c.more != 0) << "skip " << c.skip;
  }
}

TEST(bit_reader, random_fields_round_trip) {
  std::mt19937 rng(0xB17);
  using field = std::variant<std::pair<int, std::uint32_t>, std::uint32_t, std::int32_t>;
  for (int round = 0; round < 50; ++round) {
    std::vector<field> fields;
    std::vector<std::size_t> ends;
    rbsp_writer w;
    for (int i = 0; i < 400; ++i) {
      switch (rng() % 3) {
        case 0: {
          const int n = static_cast<int>(rng() % 33);
          // A 32-bit value shifted by 32 is undefined, so width 0 is handled apart.
          const std::uint32_t v = n == 0 ? 0 : static_cast<std::uint32_t>(rng()) >> (32 - n);
          fields.emplace_back(std::pair{n, v});
          w.u(n, v);
          break;
        }
        case 1: {
          // The random shift spreads the values over short and long codes, which plain 32-bit
          // numbers would rarely do.
          std::uint32_t v = static_cast<std::uint32_t>(rng()) >> (rng() % 32);
          // The sentinel cannot be told from a failed read, so it is never written as a value.
          if (v == ue_invalid) --v;
          fields.emplace_back(v);
          w.ue(v);
          break;
        }
        default: {
          std::int32_t v = static_cast<std::int32_t>(rng()) >> (rng() % 32);
          // INT32_MIN would map to code number 2^32, whose code has 32 leading zeros and reads as
          // invalid.
          if (v == INT32_MIN) ++v;
          fields.emplace_back(v);
          w.se(v);
        }
      }
      // Remembers where each field ends, so that the first read to drift is caught at its own
      // index.
      ends.push_back(w.bit_count());
    }
    w.trailing();
    const padded_unit u(w.data());
    bit_reader br = reader_over(u);
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (auto* f = std::get_if<0>(&fields[i])) {
        ASSERT_EQ(read_bits_long(br, f->first), f->second);
      } else if (auto* e = std::get_if<1>(&fields[i])) {
        ASSERT_EQ(read_ue(br), *e);
      } else {
        ASSERT_EQ(read_se(br), std::get<2>(fields[i]));
      }
      ASSERT_EQ(static_cast<std::size_t>(bitreader_bits_consumed(br)), ends[i]);
    }
    EXPECT_EQ(bitreader_more_rbsp_data(br), 0);
  }
}

TEST(bit_reader, set_length_keeps_position) {
  const padded_unit u({0xAB, 0xCD, 0x80, 0x00, 0xFF, 0x80});
  bit_reader br{};
  bitreader_init(br, u.data(), 3);
  EXPECT_EQ(read_bits(br, 8), 0xABu);
  // Growing from 3 to 6 bytes changes the size to 48 bits, while the 8 bits already read stay
  // consumed.
  bitreader_set_length(br, 6);
  EXPECT_EQ(br.size, 48);
  EXPECT_EQ(bitreader_bits_consumed(br), 8);
  EXPECT_EQ(read_bits(br, 8), 0xCDu);
}

}  // namespace
}  // namespace vl
