// 1080p colour conversions from 4:2:0 sources: every destination family in
// modes 0 and 1, "YUY2" and "BGRA" in modes 2 to 5 as well, each in the plain
// and the SSE2 variant, one call on the calling thread
// ("colour/<src>_to_<dst>_mode<m>/<form>") and, where the converter splits the
// picture, in strips over the worker threads ("..._strips/<form>"), each
// beside its floor (colour_bench.h).
#include "colour_bench.h"

namespace {

using namespace vl::bench_colour;

std::vector<bench_case> cases() {
  std::vector<bench_case> out;
  for (const char* dst : {"YUY2", "UyVy", "AYUV", "BGRA", "R32C", "BGR3", "R565", "I420", "YV16", "P010", "P210",
                          "Y210", "v210"})
    for (int mode : {0, 1}) out.push_back({"YV12", dst, mode, false});
  for (const char* dst : {"YUY2", "BGRA"})
    for (int mode : {2, 3, 4, 5}) out.push_back({"YV12", dst, mode, false});
  for (const char* dst : {"BGRA", "R32C", "BGR3", "R565", "v210"}) out.push_back({"YV12", dst, 0, true});
  out.push_back({"W010", "BGRA", 0, false});
  out.push_back({"W010", "BGRA", 0, true});
  return out;
}

const int registered = [] {
  register_cases(cases());
  return 0;
}();

}  // namespace
