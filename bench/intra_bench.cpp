// Intra predictors: one call per iteration on a work buffer of random
// neighbours. Names "intra/<kernel>_<depth>bit/<form>"; the predictors exist
// in the plain form only, so there is no speed-up column to fill.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>

#include "kernels/recon/intra_pred.h"
#include "kernels/recon/work_buffers.h"

namespace {

struct bench_buffer {
  vl::macroblock_work_buffer wb{};

  explicit bench_buffer(int depth) {
    std::mt19937 gen(7);
    const int max = (1 << depth) - 1;
    for (std::size_t off = 0; off < sizeof(wb.bytes); off += depth > 8 ? 2 : 1) {
      const auto v = static_cast<std::uint16_t>(gen() % (max + 1));
      if (depth > 8)
        std::memcpy(&wb.bytes[off], &v, 2);
      else
        wb.bytes[off] = static_cast<std::uint8_t>(v);
    }
  }
  std::uint8_t* block(int region) { return wb.macroblock(region); }
};

constexpr const char* nxn_modes[12] = {"vertical",        "horizontal",     "dc",          "diag_down_left",
                                       "diag_down_right", "vertical_right", "horizontal_down", "vertical_left",
                                       "horizontal_up",   "dc_left",        "dc_top",      "dc_none"};
constexpr const char* dc_hv_plane_modes[7] = {"dc",      "horizontal", "vertical", "plane",
                                              "dc_left", "dc_top",     "dc_none"};

template <class Call>
void add(const std::string& kernel, int depth, Call call) {
  const std::string name = "intra/" + kernel + "_" + std::to_string(depth) + "bit/plain";
  benchmark::RegisterBenchmark(name.c_str(), [depth, call](benchmark::State& state) {
    bench_buffer buf(depth);
    for (auto _ : state) {
      call(buf);
      benchmark::ClobberMemory();
    }
  });
}

void register_depth(int depth) {
  const auto& t = *vl::intra_pred_table_for(depth, vl::kernel_tier::plain);
  for (int slot = 0; slot < 12; ++slot) {
    const auto f4 = t.pred4x4[slot];
    add(std::string("pred4x4_") + nxn_modes[slot], depth, [f4](bench_buffer& b) { f4(b.block(vl::work_y)); });
    const auto f8 = t.pred8x8[slot];
    add(std::string("pred8x8_") + nxn_modes[slot], depth, [f8](bench_buffer& b) { f8(b.block(vl::work_y), -1, -1); });
  }
  for (int slot = 0; slot < 7; ++slot) {
    const auto f16 = t.pred16x16[slot];
    add(std::string("pred16x16_") + dc_hv_plane_modes[slot], depth, [f16](bench_buffer& b) { f16(b.block(vl::work_y)); });
    for (int cf : {1, 2}) {
      const auto fc = (*vl::intra_chroma_pred_set_for(depth, cf, vl::kernel_tier::plain))[slot];
      add(std::string(cf == 1 ? "pred_chroma420_" : "pred_chroma422_") + dc_hv_plane_modes[slot], depth,
          [fc](bench_buffer& b) { fc(b.block(vl::work_cb), b.block(vl::work_cr)); });
    }
  }
}

[[maybe_unused]] const bool registered = [] {
  for (int depth : {8, 10}) register_depth(depth);
  return true;
}();

}  // namespace
