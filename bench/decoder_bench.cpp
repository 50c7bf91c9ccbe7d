// Whole-decoder throughput on streams of the conformance corpus: each stream is
// decoded through the public API as a host does (open with the "CPUFeatures"
// setting of the tier, reset, options, threading mode, configure, pushes of
// 64 KiB, a fetch of every picture in the library's own layout, the flush,
// close), once per iteration. Names "decoder/<stream>_<threads>/<tier>" with
// threads "host" (no worker threads: the kernel tiers compared on one thread)
// or "default" (the library's threading mode), tier plain, mmx or sse2; the
// counter "fps" gives pictures per second of wall-clock time and bench/main.cpp
// each tier's speed-up over plain. Streams missing from the corpus are skipped.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "stream_decode.h"
#include "support/conformance_streams.h"
#include "vl_hb_dec_avc.h"

namespace {

struct tier {
  const char* name;
  const char* setting;  // the "CPUFeatures" text
};
constexpr tier tiers[] = {{"plain", "plain"}, {"mmx", "mmx mmxext"}, {"sse2", "mmx mmxext sse sse2"}};

void bench_decoder(benchmark::State& state, const std::vector<std::uint8_t>* data, const char* setting,
                   std::int32_t threading) {
  vl::bench::bench_stream(state, *data, setting, threading);
}

// 1080p streams (8-bit CAVLC with B pictures and weighted prediction; 8-bit
// Baseline in many slices; 10-bit intra CAVLC and CABAC) and a 720p CABAC
// stream with B pictures.
const char* const streams[] = {"VID_1920x1080_cavlc_temporal_direct.264", "jm_1080p_allslice.264",
                               "PPH10I4_Panasonic_A.264", "PPH10I5_Panasonic_A.264",
                               "VID_1280x720_cabac_temporal_direct.264"};

const bool registered = [] {
  const auto dir = vl::test::conformance_dir();
  if (dir.empty()) return false;
  static std::vector<std::vector<std::uint8_t>> data;
  data.reserve(std::size(streams));
  for (const char* name : streams) {
    const auto path = dir / "streams" / name;
    if (!std::filesystem::exists(path)) continue;
    data.push_back(vl::test::read_file(path));
    const std::string stem = path.stem().string();
    for (const auto& [threads, mode] : {std::pair{"host", 0}, std::pair{"default", -1}})
      for (const tier& t : tiers)
        benchmark::RegisterBenchmark(("decoder/" + stem + "_" + threads + "/" + t.name).c_str(), bench_decoder,
                                     &data.back(), t.setting, mode)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
  }
  return true;
}();

}  // namespace
