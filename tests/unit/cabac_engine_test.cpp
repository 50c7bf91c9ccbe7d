#include "macroblock/entropy/cabac_engine.h"

#include <gtest/gtest.h>

#include <vector>

#include "support/cabac_encoder.h"
#include "support/kernel_check.h"

namespace vl {
namespace {

using test::cabac_enc_context;
using test::cabac_encoder;
using test::rbsp_writer;

enum op_kind { op_decision, op_bypass, op_terminate };

struct bin_op {
  op_kind kind;
  int ctx;
  int bin;
};

// Random bins for a set of contexts: decisions follow roughly the probability
// that the context's state models (so both symbols occur, long MPS runs too),
// with bypass bins and terminate bins of 0 mixed in.
struct bin_script {
  std::vector<cabac_enc_context> init;
  std::vector<bin_op> ops;
};

bin_script random_script(test::rng& r, int count, int contexts) {
  bin_script s;
  for (int i = 0; i < contexts; ++i) {
    const int p = r.chance(20) ? (r.chance(50) ? 0 : 62) : r.range(0, 62);
    s.init.push_back({p, r.range(0, 1)});
  }
  std::vector<cabac_enc_context> model = s.init;
  for (int i = 0; i < count; ++i) {
    const int pick = r.range(0, 99);
    if (pick < 8) {
      s.ops.push_back({op_bypass, 0, r.range(0, 1)});
    } else if (pick < 9) {
      s.ops.push_back({op_terminate, 0, 0});
    } else {
      const int ctx = r.range(0, contexts - 1);
      cabac_enc_context& c = model[ctx];
      const int bin = test::cabac_model_bin(r, c);
      test::cabac_enc_advance(c, bin);
      s.ops.push_back({op_decision, ctx, bin});
    }
  }
  return s;
}

void encode(cabac_encoder& enc, std::vector<cabac_enc_context>& ctx, const std::vector<bin_op>& ops) {
  for (const bin_op& o : ops) {
    if (o.kind == op_decision)
      enc.decision(ctx[o.ctx], o.bin);
    else if (o.kind == op_bypass)
      enc.bypass(o.bin);
    else
      enc.terminate(o.bin);
  }
}

// Decodes `ops` and answers the index of the first wrong bin, or -1.
int decode(cabac_engine& e, std::vector<std::uint8_t>& states, const std::vector<bin_op>& ops) {
  for (std::size_t i = 0; i < ops.size(); ++i) {
    const bin_op& o = ops[i];
    int bin;
    if (o.kind == op_decision)
      bin = cabac_decode_decision(e, states[o.ctx]);
    else if (o.kind == op_bypass)
      bin = cabac_decode_bypass(e);
    else
      bin = cabac_decode_terminate(e);
    if (bin != o.bin) return static_cast<int>(i);
  }
  return -1;
}

std::vector<std::uint8_t> initial_states(const bin_script& s) {
  std::vector<std::uint8_t> states;
  for (const auto& c : s.init) states.push_back(test::cabac_state_byte(c));
  return states;
}

// Encodes a script followed by end_of_slice_flag = 1 and the byte alignment.
std::vector<std::uint8_t> encode_slice(const bin_script& s) {
  rbsp_writer w;
  cabac_encoder enc(w);
  std::vector<cabac_enc_context> ctx = s.init;
  encode(enc, ctx, s.ops);
  enc.terminate(1);
  w.align_zero();
  return w.data();
}

TEST(cabac_engine, round_trips_random_bin_sequences) {
  const int lengths[] = {1, 7, 100, 5000, 200000};
  for (int li = 0; li < 5; ++li) {
    for (int contexts : {1, 4, 60}) {
      const std::uint32_t seed = test::kernel_seed(static_cast<std::uint32_t>(li * 100 + contexts));
      test::rng r(seed);
      const bin_script s = random_script(r, lengths[li], contexts);
      const std::vector<std::uint8_t> data = encode_slice(s);
      std::vector<std::uint8_t> states = initial_states(s);
      cabac_engine e;
      cabac_start_decoder(e, data.data(), data.data() + data.size());
      ASSERT_EQ(decode(e, states, s.ops), -1) << "seed " << seed << " length " << lengths[li];
      ASSERT_EQ(cabac_decode_terminate(e), 1) << "seed " << seed;
      // The slice ends at its stop bit: inside the last byte, and the aligned
      // position is the end of the data.
      EXPECT_LE(cabac_bits_past_end(e), 0);
      EXPECT_GT(cabac_bits_past_end(e), -8);
      EXPECT_EQ(cabac_aligned_position(e), data.data() + data.size());
      // The context states (bin bit aside) follow the encoder's.
      std::vector<cabac_enc_context> model = s.init;
      rbsp_writer scratch;
      cabac_encoder enc(scratch);
      encode(enc, model, s.ops);
      for (int c = 0; c < contexts; ++c) EXPECT_EQ(states[c] & ~1, test::cabac_state_byte(model[c])) << c;
    }
  }
}

// Extreme states: runs of most probable symbols at pStateIdx 62 (many bins per
// renormalisation) and least probable ones there (the largest shift, 6).
TEST(cabac_engine, round_trips_extreme_states) {
  test::rng r(test::kernel_seed(7));
  bin_script s;
  s.init = {{62, 0}, {62, 1}, {0, 0}};
  // Contexts 0 and 1 take an LPS now and then only at pStateIdx 62 and climb
  // back with MPS runs; context 2 stays near 0 with random bins.
  std::vector<cabac_enc_context> model = s.init;
  for (int i = 0; i < 30000; ++i) {
    const int ctx = r.range(0, 2);
    cabac_enc_context& c = model[ctx];
    int bin = r.range(0, 1);
    if (ctx < 2) bin = c.p_state == 62 && r.chance(3) ? 1 - c.val_mps : c.val_mps;
    test::cabac_enc_advance(c, bin);
    s.ops.push_back({op_decision, ctx, bin});
  }
  const std::vector<std::uint8_t> data = encode_slice(s);
  std::vector<std::uint8_t> states = initial_states(s);
  cabac_engine e;
  cabac_start_decoder(e, data.data(), data.data() + data.size());
  ASSERT_EQ(decode(e, states, s.ops), -1);
  EXPECT_EQ(cabac_decode_terminate(e), 1);
  EXPECT_EQ(cabac_aligned_position(e), data.data() + data.size());
}

// I_PCM: a terminate bin of 1, alignment, raw samples, then a restart of both
// coders at the byte after the samples.
TEST(cabac_engine, restarts_after_pcm_samples) {
  test::rng r(test::kernel_seed(11));
  const bin_script a = random_script(r, 3000, 10);
  const bin_script b = random_script(r, 3000, 10);
  const std::vector<std::uint8_t> pcm = {0x00, 0xFF, 0x12, 0x00, 0x00, 0x80};
  rbsp_writer w;
  cabac_encoder enc(w);
  std::vector<cabac_enc_context> ctx = a.init;
  encode(enc, ctx, a.ops);
  enc.terminate(1);
  w.align_zero();
  const std::size_t pcm_at = w.data().size();
  w.bytes(pcm);
  enc.start();
  encode(enc, ctx, b.ops);
  enc.terminate(1);
  w.align_zero();
  const std::vector<std::uint8_t> data = w.data();

  std::vector<std::uint8_t> states = initial_states(a);
  cabac_engine e;
  const std::uint8_t* end = data.data() + data.size();
  cabac_start_decoder(e, data.data(), end);
  ASSERT_EQ(decode(e, states, a.ops), -1);
  const cabac_engine before = e;
  ASSERT_EQ(cabac_decode_terminate(e), 1);
  EXPECT_EQ(e.cabac_range, before.cabac_range) << "no renormalisation after a terminate bin of 1";
  EXPECT_EQ(e.cabac_offset, before.cabac_offset);
  EXPECT_EQ(e.cabac_bits, before.cabac_bits);
  const std::uint8_t* at = cabac_aligned_position(e);
  ASSERT_EQ(at, data.data() + pcm_at);
  EXPECT_TRUE(std::equal(pcm.begin(), pcm.end(), at));
  cabac_start_decoder(e, at + pcm.size(), end);
  EXPECT_EQ(e.cabac_range, 510u);
  ASSERT_EQ(decode(e, states, b.ops), -1);
  EXPECT_EQ(cabac_decode_terminate(e), 1);
  EXPECT_EQ(cabac_aligned_position(e), end);
}

// Past the end of the slice data the engine reads zero bytes, never the bytes
// that follow (here 0xFF, and beyond them the end of the allocation).
TEST(cabac_engine, feeds_zeros_past_the_end) {
  test::rng r(test::kernel_seed(13));
  for (int len : {0, 1, 2, 5, 9, 40, 400}) {
    bin_script s = random_script(r, len, 6);
    std::vector<std::uint8_t> data = encode_slice(s);
    const std::size_t n = data.size();
    bin_script tail = random_script(r, 60, 6);
    std::vector<std::uint8_t> with_ff = data;
    with_ff.resize(n + 64, 0xFF);
    std::vector<std::uint8_t> with_zeros = data;
    with_zeros.resize(n + 64, 0x00);
    std::vector<std::uint8_t> exact(data.begin(), data.end());  // the allocation ends at the data

    auto run = [&](const std::uint8_t* first, const std::uint8_t* end, std::vector<int>& bins) {
      std::vector<std::uint8_t> states = initial_states(s);
      cabac_engine e;
      cabac_start_decoder(e, first, end);
      EXPECT_EQ(decode(e, states, s.ops), -1);
      EXPECT_EQ(cabac_decode_terminate(e), 1);
      for (const bin_op& o : tail.ops) {
        if (o.kind == op_decision)
          bins.push_back(cabac_decode_decision(e, states[o.ctx % 6]));
        else if (o.kind == op_bypass)
          bins.push_back(cabac_decode_bypass(e));
        else
          bins.push_back(cabac_decode_terminate(e));
      }
      return e;
    };
    std::vector<int> bins_ff, bins_zeros, bins_exact;
    const cabac_engine e_ff = run(with_ff.data(), with_ff.data() + n, bins_ff);
    const cabac_engine e_zeros = run(with_zeros.data(), with_zeros.data() + n + 64, bins_zeros);
    const cabac_engine e_exact = run(exact.data(), exact.data() + n, bins_exact);
    EXPECT_EQ(bins_ff, bins_zeros) << "length " << len;
    EXPECT_EQ(bins_exact, bins_zeros);
    EXPECT_EQ(cabac_bits_past_end(e_ff), cabac_bits_past_end(e_zeros) + 512);
    EXPECT_EQ(cabac_bits_past_end(e_exact), cabac_bits_past_end(e_ff));
    EXPECT_GT(cabac_bits_past_end(e_ff), 0);
  }
}

// With only zero bits in the window every decision is the most probable symbol
// and every bypass bin 0; the position keeps counting past the end.
TEST(cabac_engine, zero_window_gives_most_probable_symbols) {
  const std::vector<std::uint8_t> zeros(3, 0);
  for (const std::uint8_t* end : {zeros.data(), zeros.data() + zeros.size()}) {
    cabac_engine e;
    cabac_start_decoder(e, zeros.data(), end);
    std::uint8_t states[4] = {0 << 2 | 2, 62 << 2, 30 << 2 | 2, 5 << 2};
    std::int64_t last = cabac_bits_past_end(e);
    for (int i = 0; i < 5000; ++i) {
      std::uint8_t& s = states[i % 4];
      const int mps = (s >> 1) & 1;
      ASSERT_EQ(cabac_decode_decision(e, s), mps) << i;
      ASSERT_EQ(cabac_decode_bypass(e), 0) << i;
      ASSERT_EQ(cabac_decode_terminate(e), 0) << i;
      ASSERT_GE(cabac_bits_past_end(e), last);
      last = cabac_bits_past_end(e);
    }
    EXPECT_GT(last, 5000);
    EXPECT_EQ(cabac_aligned_position(e), nullptr);
  }
}

TEST(cabac_engine, state_transitions_and_range_table) {
  // Spot values of Tables 9-44 and 9-45.
  EXPECT_EQ(range_lps_table[0], 128);
  EXPECT_EQ(range_lps_table[3], 240);
  EXPECT_EQ(range_lps_table[4 * 62 + 0], 6);
  EXPECT_EQ(range_lps_table[4 * 63 + 3], 2);
  // The decision's forms of the same: rLPS by state byte and range quarter,
  // with the shift that renormalises it.
  for (int q = 0; q < 4; ++q)
    for (int b = 0; b < 256; ++b) {
      const int rlps = range_lps_table[4 * (b >> 2) + q];
      ASSERT_EQ(cabac_tables.range_lps_by_state[256 * q + b], rlps);
      const int n = rlps << cabac_tables.lps_shift_by_state[256 * q + b];
      ASSERT_TRUE(n >= 256 && n < 512) << b;
    }
  // LPS at pStateIdx 0 flips valMPS; elsewhere it keeps it.
  for (int v = 0; v < 2; ++v) {
    const int s = v << 1;
    const int next = state_transition_table[(s & ~1) - 1 + 1];
    EXPECT_EQ(next >> 2, 0);
    EXPECT_EQ((next >> 1) & 1, 1 - v);
    EXPECT_EQ(next & 1, 1 - v) << "the bin is the LPS";
  }
  for (int p = 1; p < 63; ++p) {
    for (int v = 0; v < 2; ++v) {
      const int s = p << 2 | v << 1;
      const int lps = state_transition_table[s - 1 + 1];
      const int mps = state_transition_table[s + 1];
      EXPECT_EQ((lps >> 1) & 1, v);
      EXPECT_EQ(lps & 1, 1 - v);
      EXPECT_LT(lps >> 2, p);
      EXPECT_EQ(mps >> 2, p < 62 ? p + 1 : 62);
      EXPECT_EQ(mps & 3, 3 * v);
    }
  }
}

// The decision's and bypass's comparisons by conditional moves answer as the
// masked forms do, for offsets on both sides of the scaled range and equal.
TEST(cabac_engine, machine_comparisons_match_the_masked_forms) {
  test::rng r(0xCABAC);
  for (int i = 0; i < 20000; ++i) {
    const int bits = r.range(0, 47);
    const std::uint64_t range = static_cast<std::uint64_t>(r.range(256, 510));
    const std::uint64_t rlps = static_cast<std::uint64_t>(r.range(2, 240));
    const std::uint64_t scaled = (range - rlps) << bits;
    const std::uint64_t high = static_cast<std::uint64_t>(r.next()) << 32 | r.next();
    const int side = r.range(0, 2);
    const std::uint64_t offset =
        side == 0 ? scaled : side == 1 ? high % scaled : scaled + high % ((range << bits) - scaled);
    const std::uint64_t shift = static_cast<std::uint64_t>(r.range(0, 1)), lps_shift = r.range(1, 7);
    std::uint64_t o1 = offset, r1 = range - rlps, s1 = shift, o2 = offset, r2 = range - rlps, s2 = shift;
    ASSERT_EQ(detail::cabac_compare(o1, r1, s1, scaled, rlps, lps_shift),
              detail::cabac_compare_masked(o2, r2, s2, scaled, rlps, lps_shift));
    ASSERT_EQ(o1, o2);
    ASSERT_EQ(r1, r2);
    ASSERT_EQ(s1, s2);
    std::uint64_t b1 = offset, b2 = offset;
    ASSERT_EQ(detail::cabac_compare(b1, scaled), detail::cabac_compare_masked(b2, scaled));
    ASSERT_EQ(b1, b2);
  }
}

}  // namespace
}  // namespace vl
