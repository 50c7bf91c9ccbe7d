// Entropy decoding speed: bins per second of the CABAC engine against a
// straightforward bit-by-bit engine of the standard's form ("plain"), and
// blocks per second of the CAVLC residual reader.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "macroblock/entropy/cabac_engine.h"
#include "macroblock/entropy/cavlc_lookup.h"
#include "macroblock/entropy/cavlc_residual.h"
#include "macroblock/entropy/scan_tables.h"
#include "support/cabac_encoder.h"
#include "support/cavlc_writer.h"
#include "support/kernel_check.h"

namespace vl {
namespace {

// Measures entropy decoding on streams that are generated once from fixed seeds and decoded from
// the start in each iteration. For CABAC, the recorded context of each bin tells the decoder which
// call to make, so the bitwise engine and the library engine walk the same sequence over the same
// bytes and their rates compare directly. For CAVLC, blocks are written with one coeff_token table
// and must be read with that same table. Results are summed only to keep the decoding from being
// optimised away.
constexpr int bench_contexts = 32;

struct bin_stream {
  std::vector<test::cabac_enc_context> init;
  std::vector<std::uint8_t> ctx;  // context of each bin; bench_contexts marks a bypass bin
  std::vector<std::uint8_t> bins;
  std::vector<std::uint8_t> data;
};

// Decisions spread over 32 contexts with the probabilities their states model,
// and `bypass_percent` bypass bins, as in residual data.
bin_stream make_stream(int count, int bypass_percent) {
  bin_stream s;
  test::rng r(0xC0DEu + static_cast<std::uint32_t>(bypass_percent));
  for (int i = 0; i < bench_contexts; ++i) s.init.push_back({r.range(0, 40), r.range(0, 1)});
  // The encoder works on a copy, so init keeps the starting states that the decoders load.
  std::vector<test::cabac_enc_context> model = s.init;
  test::rbsp_writer w;
  test::cabac_encoder enc(w);
  for (int i = 0; i < count; ++i) {
    // With 0 percent the test fails for every draw and the stream holds decisions only; with 20,
    // the draws 0 to 19 become bypass bins.
    if (r.range(0, 99) < bypass_percent) {
      const int bin = r.range(0, 1);
      enc.bypass(bin);
      s.ctx.push_back(bench_contexts);
      s.bins.push_back(static_cast<std::uint8_t>(bin));
      continue;
    }
    const int c = r.range(0, bench_contexts - 1);
    const int bin = test::cabac_model_bin(r, model[c]);
    enc.decision(model[c], bin);
    s.ctx.push_back(static_cast<std::uint8_t>(c));
    s.bins.push_back(static_cast<std::uint8_t>(bin));
  }
  // The terminating bin flushes the encoder. It is not recorded in ctx, so the benchmarks stop
  // just before it.
  enc.terminate(1);
  w.align_zero();
  s.data = w.data();
  return s;
}

// Any nonzero percentage selects the 20 percent stream, so another mix needs a stream of its own
// here.
const bin_stream& stream(int bypass_percent) {
  static const bin_stream decisions = make_stream(1 << 20, 0);
  static const bin_stream mixed = make_stream(1 << 20, 20);
  return bypass_percent ? mixed : decisions;
}

// The standard's decoder as written in 9.3.3.2: nine-bit offset, one bit read
// per renormalisation step.
class bitwise_engine {
 public:
  // The nine offset bits are read in the body, after data_, bits_ and pos_ have their values.
  bitwise_engine(const std::uint8_t* data, std::size_t size) : data_(data), bits_(8 * size) {
    offset_ = read_bits(9);
  }
  int decision(int& p_state, int& val_mps) {
    // The range stays between 256 and 510 between calls, so bits 6 and 7 pick one of four columns:
    // 510 >> 6 is 7, and 7 & 3 gives column 3.
    const std::uint32_t rlps = range_lps_table[4 * p_state + ((range_ >> 6) & 3)];
    range_ -= rlps;
    int bin;
    if (offset_ >= range_) {
      bin = 1 - val_mps;
      offset_ -= range_;
      range_ = rlps;
      // The most probable value flips only in state 0, so this test has to come before p_state is
      // replaced.
      if (p_state == 0) val_mps = 1 - val_mps;
      // The next state sits above two low bits of the table entry, hence the shift.
      p_state = state_transition_table[4 * p_state + 2] >> 2;
    } else {
      bin = val_mps;
      p_state = state_transition_table[4 * p_state + 1] >> 2;
    }
    // Each doubling of the range takes in one bit, so a range of 100 goes through 200 to 400 and
    // reads two bits.
    while (range_ < 256) {
      range_ <<= 1;
      offset_ = offset_ << 1 | read_bits(1);
    }
    return bin;
  }
  // Doubling the offset stands in for halving the range, which therefore stays as it is and needs
  // no renormalisation.
  int bypass() {
    offset_ = offset_ << 1 | read_bits(1);
    if (offset_ >= range_) {
      offset_ -= range_;
      return 1;
    }
    return 0;
  }

 private:
  // Bits come most significant first: position 10 is byte 1 shifted right by 5. Past the end zeros
  // are returned, while the position still advances.
  std::uint32_t read_bits(int n) {
    std::uint32_t v = 0;
    for (int i = 0; i < n; ++i, ++pos_)
      v = v << 1 | (pos_ < bits_ ? (data_[pos_ >> 3] >> (7 - (pos_ & 7))) & 1 : 0);
    return v;
  }
  const std::uint8_t* data_;
  std::size_t bits_;
  std::size_t pos_ = 0;
  std::uint32_t range_ = 510;
  std::uint32_t offset_ = 0;
};

void bench_plain(benchmark::State& state, int bypass_percent) {
  const bin_stream& s = stream(bypass_percent);
  for (auto _ : state) {
    // Decisions change these states, so they are reloaded in each iteration; that small cost is
    // part of the measured time.
    std::vector<int> p(bench_contexts), v(bench_contexts);
    for (int i = 0; i < bench_contexts; ++i) {
      p[i] = s.init[i].p_state;
      v[i] = s.init[i].val_mps;
    }
    bitwise_engine e(s.data.data(), s.data.size());
    unsigned sum = 0;
    for (std::size_t i = 0; i < s.ctx.size(); ++i) {
      const int c = s.ctx[i];
      sum += c == bench_contexts ? e.bypass() : e.decision(p[c], v[c]);
    }
    benchmark::DoNotOptimize(sum);
  }
  state.counters["bins/s"] =
      benchmark::Counter(static_cast<double>(s.ctx.size()) * state.iterations(), benchmark::Counter::kIsRate);
}

void bench_engine(benchmark::State& state, int bypass_percent) {
  const bin_stream& s = stream(bypass_percent);
  for (auto _ : state) {
    std::uint8_t states[bench_contexts];
    // The library engine keeps state and most probable value together in one byte per context,
    // unlike the two arrays of the plain version.
    for (int i = 0; i < bench_contexts; ++i) states[i] = test::cabac_state_byte(s.init[i]);
    cabac_engine e;
    cabac_start_decoder(e, s.data.data(), s.data.data() + s.data.size());
    unsigned sum = 0;
    for (std::size_t i = 0; i < s.ctx.size(); ++i) {
      const int c = s.ctx[i];
      sum += c == bench_contexts ? cabac_decode_bypass(e) : cabac_decode_decision(e, states[c]);
    }
    benchmark::DoNotOptimize(sum);
  }
  state.counters["bins/s"] =
      benchmark::Counter(static_cast<double>(s.ctx.size()) * state.iterations(), benchmark::Counter::kIsRate);
}

// 4x4 luma blocks of typical content: a few low-frequency levels, trailing ones.
struct cavlc_stream {
  std::vector<std::uint8_t> data;
  int blocks = 0;
};

const cavlc_stream& cavlc_blocks() {
  static const cavlc_stream s = [] {
    cavlc_stream out;
    test::rng r(0xCA71Cu);
    test::rbsp_writer w;
    for (out.blocks = 0; out.blocks < 50000; ++out.blocks) {
      int levels[16] = {};
      const int total = r.range(1, 10);
      for (int i = 0; i < total; ++i) {
        // A total of 4 draws from positions 0 to 6; a total of 10 reaches 15, the last position of
        // the block.
        const int at = r.range(0, 3 * total / 2 < 16 ? 3 * total / 2 : 15);
        const int mag = r.chance(50) ? 1 : r.range(2, 40);
        levels[at] = r.chance(50) ? mag : -mag;
      }
      test::write_cavlc_block(w, coeff_token_tables[1], levels, 16, false);
    }
    w.trailing();
    out.data = w.data();
    // The zero bytes leave room for read-ahead past the last block, and they count in the size
    // given to the reader.
    out.data.resize(out.data.size() + 64, 0);
    return out;
  }();
  return s;
}

void bench_cavlc(benchmark::State& state) {
  const cavlc_stream& s = cavlc_blocks();
  alignas(16) std::int16_t coeffs[16];
  for (auto _ : state) {
    bit_reader br;
    bitreader_init(br, s.data.data(), s.data.size());
    int sum = 0;
    for (int b = 0; b < s.blocks; ++b) {
      // The token comes first in each block and is handed to the residual reader, which continues
      // from the same bit position.
      const int token = read_vlc(br, coeff_token_tables[1]);
      sum += cavlc_residual_8bit(br, token, cavlc_luma_4x4, 16, 0, scan4x4_transposed, nullptr, coeffs);
    }
    benchmark::DoNotOptimize(sum);
    benchmark::DoNotOptimize(coeffs);
  }
  state.counters["blocks/s"] =
      benchmark::Counter(static_cast<double>(s.blocks) * state.iterations(), benchmark::Counter::kIsRate);
}

BENCHMARK_CAPTURE(bench_plain, 0, 0)->Name("entropy/cabac_decision/plain")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(bench_engine, 0, 0)->Name("entropy/cabac_decision/engine")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(bench_plain, 20, 20)->Name("entropy/cabac_mixed/plain")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(bench_engine, 20, 20)->Name("entropy/cabac_mixed/engine")->Unit(benchmark::kMillisecond);
BENCHMARK(bench_cavlc)->Name("entropy/cavlc_residual_4x4/reader")->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vl
