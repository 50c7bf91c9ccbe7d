// Intra predictors: every distinct kernel of the intra catalogue, one call per
// iteration on the catalogue's own random work buffer. Names
// "intra/<kernel>/<form>"; the predictors exist in the plain form only.
#include <benchmark/benchmark.h>

#include "kernels/intra_catalogue.h"

namespace {

[[maybe_unused]] const bool registered = [] {
  for (const vl::test::kernel_entry& e : vl::test::intra_catalogue().entries()) {
    benchmark::RegisterBenchmark(e.name().c_str(), [&e](benchmark::State& state) {
      const auto call = e.bench();
      for (auto _ : state) {
        call();
        benchmark::ClobberMemory();
      }
    });
  }
  return true;
}();

}  // namespace
