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

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "platform/cpu_features.h"
#include "support/conformance_streams.h"
#include "vl_hb_dec_avc.h"

namespace {

// Pushes the stream and drains it; answers the number of pictures fetched, or -1
// when the library stops taking bytes.
int decode_stream(video_stream* s, const std::vector<std::uint8_t>& data, std::int32_t threading) {
  s->control(s, 0, CTRL_RESET, nullptr, 0);
  s->control(s, OPT_NO_DECODE_ORDER_OUTPUT, CTRL_SET_OPTIONS, nullptr, 0);
  if (threading >= 0) s->control(s, threading, CTRL_SET_THREADING_MODE, nullptr, 0);
  s->control(s, 0, CTRL_CONFIGURE, nullptr, 0);
  int pictures = 0;
  const auto fetch = [&] {
    const std::int32_t status = s->control(s, 0, CTRL_GET_STATUS, nullptr, 0);
    if (status == -1 || !(status & STREAM_STATUS_PICTURE)) return false;
    picture_descriptor own{};
    if (s->control(s, 0, CTRL_GET_PICTURE, &own, sizeof own) == 0) ++pictures;
    return true;
  };
  constexpr std::size_t piece = 65536;
  std::size_t pos = 0;
  for (int idle = 0; pos < data.size();) {
    const std::size_t n = std::min(piece, data.size() - pos);
    const std::int32_t used = s->push_bytes(s, data.data() + pos, static_cast<std::uint32_t>(n));
    if (used < 0) return -1;
    pos += static_cast<std::size_t>(used);
    idle = fetch() || used > 0 ? 0 : idle + 1;
    if (idle > 1000) return -1;
  }
  for (int guard = 0; guard < 100000 && s->push_bytes(s, nullptr, 0) == 1; ++guard) fetch();
  return pictures;
}

struct tier {
  const char* name;
  const char* setting;  // the "CPUFeatures" text
};
constexpr tier tiers[] = {{"plain", "plain"}, {"mmx", "mmx mmxext"}, {"sse2", "mmx mmxext sse sse2"}};

void bench_decoder(benchmark::State& state, const std::vector<std::uint8_t>* data, const char* setting,
                   std::int32_t threading) {
  // The setting is read at open and at every reset: it stays set while the
  // stream decodes.
  setenv(vl::cpu_feature_setting_variable, setting, 1);
  video_stream* s = open_v264uz_Video_stream();
  if (s == nullptr) {
    unsetenv(vl::cpu_feature_setting_variable);
    state.SkipWithError("the library could not open a stream");
    return;
  }
  std::int64_t pictures = 0;
  for (auto _ : state) {
    const int n = decode_stream(s, *data, threading);
    if (n < 0) {
      state.SkipWithError("the library stopped taking bytes");
      break;
    }
    pictures += n;
  }
  s->close(s);
  unsetenv(vl::cpu_feature_setting_variable);
  state.counters["fps"] = benchmark::Counter(static_cast<double>(pictures), benchmark::Counter::kIsRate);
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
