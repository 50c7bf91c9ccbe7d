// 1080p colour conversions from 4:2:2 sources at 8 and 10 bits ("YV16",
// "W210") to "YUY2", "BGRA", "I420", "YV16", "P210", "Y210" and "v210" in
// modes 0, 2, 3 and 6, plain and SSE2, one call and, for the destinations the
// converter splits, strips; each beside its floor (colour_bench.h).
#include "colour_bench.h"

namespace {

using namespace vl::bench_colour;

std::vector<bench_case> cases() {
  std::vector<bench_case> out;
  for (const char* src : {"YV16", "W210"}) {
    for (const char* dst : {"YUY2", "BGRA", "I420", "YV16", "P210", "Y210", "v210"})
      for (int mode : {0, 2, 3, 6}) out.push_back({src, dst, mode, false});
    for (const char* dst : {"BGRA", "v210"}) out.push_back({src, dst, 0, true});
  }
  return out;
}

const int registered = [] {
  register_cases(cases());
  return 0;
}();

}  // namespace
