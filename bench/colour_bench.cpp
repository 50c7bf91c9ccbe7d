// 1080p colour conversions per destination and variant: one call on the
// calling thread ("colour/<src>_to_<dst>/<form>") and, for the RGB
// destinations, split into strips over the worker threads
// ("colour/<src>_to_<dst>_strips/<form>").
#include <benchmark/benchmark.h>
#include <xmmintrin.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "colour/cc_front_end.h"
#include "colour/colour_formats.h"
#include "platform/cpu_features.h"

namespace {

using namespace vl::detail;

constexpr int bench_width = 1920, bench_height = 1080;

// A plane of 64-byte aligned rows with a stride rounded to 64 bytes.
struct bench_plane {
  std::vector<std::uint8_t> storage;
  std::uint8_t* data;
  std::int32_t stride;
  bench_plane(int rows, int row_bytes) {
    stride = (row_bytes + 63) & ~63;
    storage.assign(static_cast<std::size_t>(stride) * rows + 64, 0);
    auto base = reinterpret_cast<std::uintptr_t>(storage.data());
    data = storage.data() + ((64 - base % 64) % 64);
    for (std::size_t i = 0; i < static_cast<std::size_t>(stride) * rows; ++i)
      data[i] = static_cast<std::uint8_t>(i * 2654435761u >> 13);
  }
};

struct bench_picture {
  std::unique_ptr<bench_plane> planes[3];
  cc_picture view{};
  bench_picture(const char (&fourcc)[5], int chroma_rows, int luma_bytes, int chroma_bytes) {
    planes[0] = std::make_unique<bench_plane>(bench_height, luma_bytes);
    planes[1] = std::make_unique<bench_plane>(chroma_rows, chroma_bytes);
    planes[2] = std::make_unique<bench_plane>(chroma_rows, chroma_bytes);
    view = {bench_width, bench_height, make_fourcc(fourcc), {}, {}};
    for (int k = 0; k < 3; ++k) view.plane[k] = planes[k]->data, view.stride[k] = planes[k]->stride;
  }
};

struct bench_case {
  const char* src;
  const char* dst;
  bool strips;
};

void run(benchmark::State& state, bench_case c, std::uint32_t features) {
  const int src_index = fourcc_to_format_index(make_fourcc(*reinterpret_cast<const char(*)[5]>(c.src)));
  const int bps = format_bits_per_component[src_index] > 8 ? 2 : 1;
  const bool is422 = cc_source_kind_of(src_index) == CC_SOURCE_422;
  const char(&sf)[5] = *reinterpret_cast<const char(*)[5]>(c.src);
  const char(&df)[5] = *reinterpret_cast<const char(*)[5]>(c.dst);
  bench_picture src(sf, is422 ? bench_height : bench_height / 2, bench_width * bps, bench_width / 2 * bps);
  const int dst_index = fourcc_to_format_index(make_fourcc(df));
  const bool planar = dst_index == fmt_yv12;
  const int dst_bytes = planar ? bench_width : bench_width * format_bits_per_pixel[dst_index] / 8;
  bench_picture dst(df, planar ? bench_height / 2 : 1, dst_bytes, planar ? bench_width / 2 : 16);
  cc_converter_core core{};
  core.cpu_features = features;
  core.thread_count = c.strips ? vl::count_processors(1) : 1;
  if (core.thread_count > cc_max_workers) core.thread_count = cc_max_workers;
  core.alloc_fn = std::malloc;
  core.free_fn = std::free;
  const std::uint32_t flags = c.strips ? 0u : static_cast<std::uint32_t>(vl::CC_FLAG_NO_THREADS);
  if (!cc_convert(&core, dst.view, src.view, flags)) {
    state.SkipWithError("conversion refused");
    cc_release(&core);
    return;
  }
  for (auto _ : state) {
    cc_convert(&core, dst.view, src.view, flags);
    benchmark::ClobberMemory();
  }
  _mm_empty();
  state.SetItemsProcessed(state.iterations() * bench_width * bench_height);
  cc_release(&core);
}

const bench_case cases[] = {
    {"YV12", "YUY2", false}, {"YV12", "UYVY", false}, {"YV12", "YuYv", false}, {"YV12", "BGRA", false},
    {"YV12", "ARGB", false}, {"YV12", "R32C", false}, {"YV12", "I420", false}, {"W010", "BGRA", false},
    {"YV16", "YUY2", false}, {"YV16", "AYUV", false}, {"W210", "UyVy", false}, {"YV12", "BGRA", true},
    {"YV12", "ARGB", true},  {"YV12", "R32C", true},  {"W010", "BGRA", true},
};

const int registered = [] {
  const char* forms[4] = {"plain", "mmx", "mmxext", "sse2"};
  const std::uint32_t features[4] = {0x1, 0x21, 0x221, 0x2221};
  for (const bench_case& c : cases) {
    const bool video = std::string(c.dst) == "R32C";
    for (int v = 0; v < 4; ++v) {
      if (video && (v == 1 || v == 2)) continue;  // never chosen for "R32C"
      const std::string name = std::string("colour/") + c.src + "_to_" + c.dst + (c.strips ? "_strips/" : "/") + forms[v];
      benchmark::RegisterBenchmark(name.c_str(), run, c, features[v])->Unit(benchmark::kMillisecond)->UseRealTime();
    }
  }
  return 0;
}();

}  // namespace
