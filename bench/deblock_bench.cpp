// Deblocking edge filters, every slot of every form: "deblock/<kernel>/<form>". Each
// iteration filters one edge of samples with small differences, at the thresholds of
// QP 36 and bS 2 (bS 4 for the strong slots), so that most lines take the full filter.
// The edges come in turn from a pool of separate canvases, so that successive calls do
// not wait on each other's stores, as edges of different places do in a picture.
#include <benchmark/benchmark.h>

#include <vector>

#include "kernels/mmx_state.h"
#include "support/deblock_check.h"

namespace vl::test {
namespace {

void bench_edge(benchmark::State& state, deblock_kernel k) {
  const deblock_edge_shape shape = deblock_shape(k.plane, k.slot);
  const int index = 36, scale = 1 << (k.depth - 8);
  const int alpha = deblock_alpha_table[index] * scale, beta = deblock_beta_table[index] * scale;
  const int bs[4] = {shape.strong ? 4 : 2, shape.strong ? 4 : 2, shape.strong ? 4 : 2, shape.strong ? 4 : 2};
  const tc0_array tc0 = driver_tc0(bs, index, index, k.depth, k.slot >= deblock_mixed_normal);
  constexpr int pool = 16;
  std::vector<edge_canvas> canvases;
  std::vector<std::uint8_t*> q0;
  rng r(kernel_seed(5));
  for (int i = 0; i < pool; ++i) {
    canvases.emplace_back(shape, k.depth);
    canvases.back().fill(r, alpha / 2, beta / 2);
    q0.push_back(canvases.back().q0());
  }
  const std::ptrdiff_t pitch = canvases[0].pitch();
  const void* t = tc0.for_depth(k.depth);
  int i = 0;
  for (auto _ : state) {
    k.fn(q0[i], pitch, alpha, beta, t);
    i = (i + 1) % pool;
    benchmark::ClobberMemory();
  }
  if (k.form == kernel_tier::mmx) leave_mmx_state();
}

const bool registered = [] {
  for (const deblock_kernel& k : deblock_catalogue({kernel_tier::plain, kernel_tier::mmx, kernel_tier::sse2})) {
    const bool shared_horizontal = k.plane == deblock_plane::chroma422 && !deblock_shape(k.plane, k.slot).vertical;
    if (shared_horizontal) continue;  // the 4:2:0 members
    benchmark::RegisterBenchmark(("deblock/" + k.name + "/" + form_name(k.form)).c_str(), bench_edge, k);
  }
  return true;
}();

}  // namespace
}  // namespace vl::test
