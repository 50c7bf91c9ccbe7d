// CABAC residual reading speed: 4x4 and 8x8 blocks per second of the block
// reader on blocks of typical content (a few low-frequency levels, mostly of
// magnitude 1 and 2), written by the test syntax writer; and macroblocks of
// 4x4 blocks with their coded_block_flags, one run call against a flag and a
// reader call per block.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "macroblock/entropy/cabac_engine.h"
#include "macroblock/entropy/cabac_residual.h"
#include "macroblock/entropy/cabac_syntax.h"
#include "macroblock/entropy/scan_tables.h"
#include "macroblock/neighbour_cache.h"
#include "support/cabac_syntax_writer.h"
#include "support/kernel_check.h"

namespace vl {
namespace {

// Encodes residual blocks once with a fixed-seed generator, then times how fast the CABAC reader
// decodes the same bytes in each iteration. A stream keeps its context states beside the data,
// because a decoder needs them copied in before its engine starts on the bytes. Encoding runs in
// function-local statics ahead of the timed loop. The macroblock benchmark also keeps a grid of
// coded flags, which writer and reader must update in the same order, since the context of each
// flag is derived from it.
struct residual_stream {
  std::uint8_t states[cabac_context_count];
  std::vector<std::uint8_t> data;
  int blocks = 0;
};

residual_stream make_blocks(int cat, int size, int count) {
  residual_stream s;
  cabac_init_contexts(s.states, 2, 0, 28);
  test::rng r(0xCABAu + static_cast<std::uint32_t>(cat));
  test::cabac_syntax_writer w(s.states);
  for (s.blocks = 0; s.blocks < count; ++s.blocks) {
    std::vector<int> levels(static_cast<std::size_t>(size), 0);
    const int total = r.range(1, size / 2);
    for (int i = 0; i < total; ++i) {
      // The bound keeps levels near the start of the block: a total of 4 draws from positions 0 to
      // 6, a total of 8 from 0 to 12. A repeated position overwrites the earlier level, so total
      // is only an upper limit for these draws.
      const int at = r.range(0, 3 * total / 2 < size ? 3 * total / 2 : size - 1);
      const int mag = r.chance(60) ? 1 : (r.chance(80) ? r.range(2, 4) : r.range(5, 40));
      levels[static_cast<std::size_t>(at)] = r.chance(50) ? mag : -mag;
    }
    if (levels[0] == 0) levels[0] = 1;
    w.residual_block(cat, size - 1, 0, levels);
  }
  s.data = w.finish();
  return s;
}

void bench_blocks(benchmark::State& state, int cat) {
  const int size = cat == 5 ? 64 : 16;
  static const residual_stream s4 = make_blocks(2, 16, 40000);
  static const residual_stream s8 = make_blocks(5, 64, 10000);
  const residual_stream& s = cat == 5 ? s8 : s4;
  const std::int32_t* scan = cat == 5 ? scan8x8_transposed : scan4x4_transposed;
  alignas(16) std::int16_t coeffs[64];
  for (auto _ : state) {
    cabac_decoder d;
    // Decoding adapts the contexts, so each pass must start again from the stored states;
    // leftovers of the previous pass would put the decoder out of step with the data.
    std::copy(std::begin(s.states), std::end(s.states), d.cabac_contexts);
    cabac_start_decoder(d.engine, s.data.data(), s.data.data() + s.data.size());
    int sum = 0;
    for (int b = 0; b < s.blocks; ++b) sum += cabac_residual_8bit(d, cat, size - 1, 0, 0, scan, nullptr, coeffs);
    benchmark::DoNotOptimize(sum);
    benchmark::DoNotOptimize(coeffs);
  }
  state.counters["blocks/s"] =
      benchmark::Counter(static_cast<double>(s.blocks) * state.iterations(), benchmark::Counter::kIsRate);
}

// Macroblocks of sixteen 4x4 blocks, each after its coded_block_flag (ctxIdxInc
// from the left and upper blocks' flags, the blocks around the macroblock
// coded), for the run reader against a flag and a reader call per block.
struct run_stream {
  std::uint8_t states[cabac_context_count];
  std::vector<std::uint8_t> data;
  int macroblocks = 0;
};

// The grid is 16 cells wide with one row kept above the macroblock, so the left neighbour is at
// cell - 1 and the upper one at cell - 16. A block at x 4, y 8 gets 16 * (2 + 1) + 1 = 49, with
// neighbours 48 and 33.
constexpr int block_cell(int b) { return 16 * (luma4x4_block_y(b) / 4 + 1) + luma4x4_block_x(b) / 4; }

// Sets the surroundings to coded first and then zeroes the sixteen blocks; the reverse order would
// leave the blocks marked as coded.
void clear_cells(std::int8_t* grid) {
  for (int i = 0; i < nc_cache_bytes; ++i) grid[i] = 1;
  for (int b = 0; b < 16; ++b) grid[block_cell(b)] = 0;
}

const run_stream& macroblock_runs() {
  static const run_stream s = [] {
    run_stream m;
    cabac_init_contexts(m.states, 0, 0, 28);
    test::rng r(0xCABBu);
    test::cabac_syntax_writer w(m.states);
    const int flag_ctx = cabac_block_context_table[2].coded_block_flag;
    std::int8_t grid[nc_cache_bytes];
    for (m.macroblocks = 0; m.macroblocks < 5000; ++m.macroblocks) {
      clear_cells(grid);
      for (int b = 0; b < 16; ++b) {
        const int cell = block_cell(b);
        const bool coded = r.chance(45);
        // The left flag adds 1 and the upper flag adds 2, so only the upper block coded gives
        // flag_ctx + 2 and both give flag_ctx + 3.
        w.flag(flag_ctx + (grid[cell - 1] != 0) + 2 * (grid[cell - 16] != 0), coded);
        if (!coded) continue;
        std::vector<int> levels(16, 0);
        const int total = r.range(1, 6);
        for (int i = 0; i < total; ++i) levels[static_cast<std::size_t>(r.range(0, 8))] = r.chance(70) ? 1 : -2;
        if (levels[0] == 0) levels[0] = 1;
        w.residual_block(2, 15, 0, levels);
        // Later blocks take their flag context from this cell, so it must be set before the next
        // flag is written. An uncoded block leaves it at 0.
        grid[cell] = 1;
      }
    }
    m.data = w.finish();
    return m;
  }();
  return s;
}

void bench_runs(benchmark::State& state, bool run) {
  const run_stream& s = macroblock_runs();
  alignas(16) std::int16_t coeffs[256];
  std::int8_t grid[nc_cache_bytes];
  std::uint8_t counts[16];
  for (auto _ : state) {
    cabac_decoder d;
    std::copy(std::begin(s.states), std::end(s.states), d.cabac_contexts);
    cabac_start_decoder(d.engine, s.data.data(), s.data.data() + s.data.size());
    int sum = 0;
    for (int m = 0; m < s.macroblocks; ++m) {
      // Without this reset the flags of the previous macroblock would select the contexts of this
      // one.
      clear_cells(grid);
      if (run) {
        // One call takes the place of the sixteen passes of the loop below, working on the same
        // grid and coefficient buffer.
        const cabac_block_run br{2, 0, 0, 0xFFFF, 0, scan4x4_transposed, nullptr, coeffs, grid};
        sum += cabac_residual_run_8bit(d, cabac_run_kind::luma_4x4, br, counts);
        continue;
      }
      const int flag_ctx = cabac_block_context_table[2].coded_block_flag;
      for (int b = 0; b < 16; ++b) {
        const int cell = block_cell(b);
        // Must mirror the context rule used when writing; a different context here would
        // desynchronise everything decoded after it.
        if (!cabac_decode_flag(d, flag_ctx + (grid[cell - 1] != 0) + 2 * (grid[cell - 16] != 0))) continue;
        sum += cabac_residual_8bit(d, 2, 15, 0, 0, scan4x4_transposed, nullptr, coeffs + 16 * b);
        grid[cell] = 1;
      }
    }
    benchmark::DoNotOptimize(sum);
    benchmark::DoNotOptimize(coeffs);
  }
  state.counters["mbs/s"] =
      benchmark::Counter(static_cast<double>(s.macroblocks) * state.iterations(), benchmark::Counter::kIsRate);
}

BENCHMARK_CAPTURE(bench_blocks, 4x4, 2)->Name("entropy/cabac_residual_4x4/reader")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(bench_blocks, 8x8, 5)->Name("entropy/cabac_residual_8x8/reader")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(bench_runs, plain, false)
    ->Name("entropy/cabac_residual_mb_4x4/plain")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(bench_runs, run, true)->Name("entropy/cabac_residual_mb_4x4/run")->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vl
