// Inter-prediction kernels: one call per iteration, reading the kernels from the
// dsp_function_table. Names "interp/<kernel>/<form>" (bench/main.cpp prints each
// form's speed-up over plain):
//   luma_{put|avg}{w}_x{dx}y{dy}_{depth}bit, chroma_{put|avg}{w}_{420|422}_{depth}bit_{copy|1d|2d},
//   wpred_{single|bi}{w}_{depth}bit.
#include <benchmark/benchmark.h>
#include <mmintrin.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>

#include "kernels/dsp_function_table.h"

namespace {

using namespace vl;

// Registers one benchmark for each chosen kernel, size and bit depth of the plain, MMX and SSE2
// tables. Registration happens during static initialisation: the three register functions walk the
// tables, skip null entries and pass add() a small callable that holds a kernel pointer and its
// fixed arguments. When a benchmark runs, it fills its own buffers with random samples before the
// timed loop and then repeats the one call on them. The buffers are not refilled between
// iterations, so kernels that also read the destination work on their own earlier output.
constexpr std::ptrdiff_t src_pitch = 192;  // bytes
constexpr int src_rows = 48;

struct bench_data {
  alignas(64) std::uint8_t src[src_pitch * src_rows];
  // Blocks are written from byte 64 on, which leaves 20 of the 21 rows of 64 bytes from there to
  // the end.
  alignas(64) std::uint8_t dst[64 * 21];
  alignas(64) std::uint8_t second[64 * 21];

  explicit bench_data(int depth) {
    std::mt19937 gen(11);
    const int max = (1 << depth) - 1;
    auto fill = [&](std::uint8_t* p, std::size_t n) {
      // Above 8 bits a sample takes two bytes, so the step is 2 and the value is masked to the
      // depth by the modulo: at 10 bits it lies between 0 and 1023.
      for (std::size_t i = 0; i < n; i += depth > 8 ? 2 : 1) {
        const auto v = static_cast<std::uint16_t>(gen() % (max + 1));
        if (depth > 8)
          std::memcpy(p + i, &v, 2);
        else
          p[i] = static_cast<std::uint8_t>(v);
      }
    };
    fill(src, sizeof src);
    fill(dst, sizeof dst);
    fill(second, sizeof second);
  }
  // Block origin 8 rows and 16 samples into the source.
  const std::uint8_t* origin(int depth) const { return src + 8 * src_pitch + 16 * (depth > 8 ? 2 : 1); }
};

template <class Call>
void add(const std::string& kernel, const char* form, int depth, Call call) {
  const std::string name = "interp/" + kernel + "/" + form;
  // Depth and call are captured by value because the benchmark runs long after the registering
  // function has returned.
  benchmark::RegisterBenchmark(name.c_str(), [depth, call](benchmark::State& state) {
    bench_data d(depth);
    for (auto _ : state) {
      call(d);
      benchmark::ClobberMemory();
    }
    // MMX kernels leave the x87 registers marked as in use, which would spoil later floating-point
    // code; clearing once after the loop keeps the cost out of the timing.
    _mm_empty();
  });
}

struct form_tables {
  const char* name;
  // A null pointer marks a table the form lacks: mmx has only this one, so its 10-bit passes are
  // skipped.
  const inter_slots* t8;
  const inter_hbd_slots* hbd;
  const chroma_interp_hbd_slots* chroma_hbd;
  const wpred_hbd_slots* wpred_hbd;
};

void register_luma(const form_tables& f) {
  constexpr int widths[] = {16, 8, 4};
  const int heights[] = {16, 8, 4};
  for (int depth : {8, 10}) {
    const luma_interp_triple* put = depth == 8 ? (f.t8 ? &f.t8->luma_put : nullptr)
                                               : (f.hbd ? &f.hbd->luma_put_10bit : nullptr);
    const luma_interp_triple* avg = depth == 8 ? (f.t8 ? &f.t8->luma_avg : nullptr)
                                               : (f.hbd ? &f.hbd->luma_avg_10bit : nullptr);
    // Checking put is enough, since put and avg come from the same table and are null together.
    if (!put) continue;
    for (int g = 0; g < 3; ++g)
      for (int slot = 0; slot < 16; ++slot) {
        // The low two bits of the slot are the horizontal position and the upper two the vertical
        // one, so slot 6 is named x2y1.
        const std::string pos = std::to_string(widths[g]) + "_x" + std::to_string(slot & 3) + "y" +
                                std::to_string(slot >> 2) + "_" + std::to_string(depth) + "bit";
        const int rows = heights[g];
        if (const luma_interp_fn fn = (*put)[g][slot])
          add("luma_put" + pos, f.name, depth,
              [fn, rows, depth](bench_data& d) { fn(d.dst + 64, d.origin(depth), src_pitch, rows); });
        // Averaging is measured at width 16 only, which keeps the number of benchmarks down.
        if (g != 0) continue;
        if (const luma_interp_fn fn = (*avg)[g][slot])
          add("luma_avg" + pos, f.name, depth,
              [fn, rows, depth](bench_data& d) { fn(d.dst + 64, d.origin(depth), src_pitch, rows); });
      }
  }
}

void register_chroma(const form_tables& f) {
  constexpr int widths[] = {8, 4, 2};
  for (int depth : {8, 10}) {
    for (const bool f420 : {true, false}) {
      const chroma_interp_set* put = nullptr;
      const chroma_interp_set* avg = nullptr;
      if (depth == 8 && f.t8) {
        put = f420 ? &f.t8->chroma_put_420 : &f.t8->chroma_put_422;
        avg = f420 ? &f.t8->chroma_avg_420 : &f.t8->chroma_avg_422;
      } else if (depth == 10 && f.chroma_hbd) {
        put = f420 ? &f.chroma_hbd->put_420_10bit : &f.chroma_hbd->put_422_10bit;
        avg = f420 ? &f.chroma_hbd->avg_420_10bit : &f.chroma_hbd->avg_422_10bit;
      }
      if (!put) continue;
      const chroma_weight_record* w = f420 ? chroma_weights_420.data() : chroma_weights_422.data();
      struct path {
        const char* name;
        int record;
      };
      // Records lie eight to a row of vertical positions: 3 is horizontal only, while 3 + 8 * 5 =
      // 43 and 3 + 8 * 1 = 11 add a vertical part.
      const path paths[] = {{"copy", 0}, {"1d", 3}, {"2d", f420 ? 3 + 8 * 5 : 3 + 8 * 1}};
      for (int i = 0; i < 3; ++i) {
        // Height shrinks with width: 8, 4, 2 rows for 4:2:0 and 16, 8, 4 for 4:2:2.
        const int rows = (f420 ? 8 : 16) >> i;
        for (const path& p : paths)
          for (const bool is_avg : {false, true}) {
            // The same kernel is registered for all three paths; only the weight record passed to
            // it differs.
            const chroma_interp_fn fn = (is_avg ? *avg : *put)[i];
            if (!fn || (is_avg && i != 0)) continue;
            const chroma_weight_record* rec = w + p.record;
            add(std::string("chroma_") + (is_avg ? "avg" : "put") + std::to_string(widths[i]) +
                    (f420 ? "_420_" : "_422_") + std::to_string(depth) + "bit_" + p.name,
                f.name, depth, [fn, rows, rec, depth](bench_data& d) {
                  const std::uint8_t* s = d.origin(depth);
                  // Both destination planes share the 64-byte rows, 32 bytes apart; the widest
                  // block, 8 samples of two bytes, takes 16 bytes and so cannot overlap the other
                  // plane.
                  fn(d.dst + 64, d.dst + 64 + 32, s, s + 24 * src_pitch, src_pitch, rows, rec);
                });
          }
      }
    }
  }
}

void register_wpred(const form_tables& f) {
  constexpr int widths[] = {16, 8, 4, 2};
  for (int depth : {8, 10}) {
    const wpred_single_set* single = depth == 8 ? (f.t8 ? &f.t8->wpred_single : nullptr)
                                                : (f.wpred_hbd ? &f.wpred_hbd->single_10bit : nullptr);
    const wpred_bi_set* bi = depth == 8 ? (f.t8 ? &f.t8->wpred_bi : nullptr)
                                        : (f.wpred_hbd ? &f.wpred_hbd->bi_10bit : nullptr);
    if (!single) continue;
    for (int i = 0; i < 4; ++i) {
      const int rows = i == 0 ? 16 : 8;
      const std::string suffix = std::to_string(widths[i]) + "_" + std::to_string(depth) + "bit";
      // The single form gets no source block: it works in place on dst, while the bi form below
      // also takes the second buffer.
      if (const wpred_single_fn fn = (*single)[i])
        add("wpred_single" + suffix, f.name, depth, [fn, rows](bench_data& d) { fn(d.dst + 64, 5, 37, -3, rows); });
      if (const wpred_bi_fn fn = (*bi)[i])
        add("wpred_bi" + suffix, f.name, depth,
            [fn, rows](bench_data& d) { fn(d.dst + 64, d.second + 64, 5, 40, 24, 2, rows); });
    }
  }
}

// The initialiser runs for its side effect, before main, and the value itself is not needed.
// Kernel pointers are copied at this moment, so table entries changed later would not be picked
// up.
[[maybe_unused]] const bool registered = [] {
  const dsp_function_table& t = dsp_functions;
  const form_tables forms[] = {
      {"plain", &t.inter_table_plain, &t.inter_hbd_table_plain, &t.chroma_interp_hbd_table_plain,
       &t.wpred_hbd_table_plain},
      {"mmx", &t.inter_table_mmx, nullptr, nullptr, nullptr},
      {"sse2", &t.inter_table_sse2, &t.inter_hbd_table_sse2, &t.chroma_interp_hbd_table_sse2,
       &t.wpred_hbd_table_sse2},
  };
  for (const form_tables& f : forms) {
    register_luma(f);
    register_chroma(f);
    register_wpred(f);
  }
  return true;
}();

}  // namespace
