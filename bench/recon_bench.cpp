// Reconstruction kernels over the checker's catalogue: "recon/<kernel>/<form>"
// for every distinct kernel pointer. Each iteration calls the kernel once on
// the same prepared inputs (the kernels are defined on their own outputs and
// their cost does not depend on the values).
#include <benchmark/benchmark.h>

#include <functional>

#include "kernels/mmx_state.h"
#include "kernels/recon_catalogue.h"

namespace vl::test {
namespace {

void bench_kernel(benchmark::State& state, const kernel_entry* e) {
  const std::function<void()> call = e->bench();
  for (auto _ : state) {
    call();
    benchmark::ClobberMemory();
  }
  if (e->form == "mmx") leave_mmx_state();
}

const bool registered = [] {
  for (const kernel_entry& e : recon_catalogue().entries())
    benchmark::RegisterBenchmark(e.name().c_str(), bench_kernel, &e);
  return true;
}();

}  // namespace
}  // namespace vl::test
