// Every kernel family's catalogue as benchmarks, "<family>/<kernel>/<form>" for
// every distinct kernel pointer, so that the names are the checker's (bench/main.cpp
// prints each form's speed-up over plain). Each iteration calls the kernel once on
// prepared inputs, going round a few separate scenes where the harness binds its
// calls (as successive blocks of a picture do), else on one scene brought back to
// its inputs before each call where the kernel consumes them. MMX kernels are
// followed by the stream's leave_mmx_state once the timing ends.
#include <benchmark/benchmark.h>

#include <functional>

#include "kernels/deblock_catalogue.h"
#include "kernels/interp_catalogue.h"
#include "kernels/intra_catalogue.h"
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

void register_catalogue(const kernel_catalogue& c) {
  for (const kernel_entry& e : c.entries()) benchmark::RegisterBenchmark(e.name().c_str(), bench_kernel, &e);
}

[[maybe_unused]] const bool registered = [] {
  register_catalogue(recon_catalogue());
  register_catalogue(intra_catalogue());
  register_catalogue(interp_catalogue());
  register_catalogue(deblock_catalogue());
  return true;
}();

}  // namespace
}  // namespace vl::test
