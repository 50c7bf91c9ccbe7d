// Worker-thread throughput on a 1080p High-profile stream with B pictures
// (VID_1920x1080_cavlc_temporal_direct of the corpus) and a 720p CABAC stream
// with B pictures: the stream decoded through the public API on the sse2 tier
// without workers ("threads/<stream>/plain"), with picture workers and with
// slice workers ("pictures_N", "slices_N", N = 1, 2, 4, 8, 16), and, when the
// system's ffmpeg is installed, `ffmpeg -threads N` decoding the same file to
// the null muxer in the same run ("ffmpeg_N", process start included; none
// when ffmpeg is missing). The counter "fps" gives pictures per second of
// wall-clock time and bench/main.cpp each run's speed-up over the decoding
// without workers. The library maps one worker to no workers.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "stream_decode.h"
#include "support/conformance_streams.h"
#include "vl_hb_dec_avc.h"

namespace {

struct stream_case {
  std::vector<std::uint8_t> data;
  std::string path;
  int pictures = 0;
};

void bench_library(benchmark::State& state, stream_case* c, std::int32_t threading, std::int32_t workers) {
  vl::bench::bench_stream(state, c->data, "mmx mmxext sse sse2", threading, workers, &c->pictures);
}

constexpr const char* ffmpeg_path = "/usr/bin/ffmpeg";

void bench_ffmpeg(benchmark::State& state, stream_case* c, int threads) {
  const std::string command = std::string(ffmpeg_path) + " -nostdin -v error -threads " + std::to_string(threads) +
                              " -i '" + c->path + "' -f null - >/dev/null 2>&1";
  std::int64_t pictures = 0;
  for (auto _ : state) {
    if (std::system(command.c_str()) != 0) {
      state.SkipWithError("ffmpeg failed");
      break;
    }
    pictures += c->pictures;
  }
  state.counters["fps"] = benchmark::Counter(static_cast<double>(pictures), benchmark::Counter::kIsRate);
}

const char* const streams[] = {"VID_1920x1080_cavlc_temporal_direct.264", "VID_1280x720_cabac_temporal_direct.264"};
constexpr int worker_counts[] = {1, 2, 4, 8, 16};

const bool registered = [] {
  const auto dir = vl::test::conformance_dir();
  if (dir.empty()) return false;
  static std::vector<stream_case> cases(std::size(streams));
  const bool ffmpeg = access(ffmpeg_path, X_OK) == 0;
  for (std::size_t i = 0; i < std::size(streams); ++i) {
    const auto path = dir / "streams" / streams[i];
    if (!std::filesystem::exists(path)) continue;
    stream_case& c = cases[i];
    c.data = vl::test::read_file(path);
    c.path = path.string();
    const std::string family = "threads/" + path.stem().string() + "/";
    const auto add = [&](const std::string& form, auto&&... args) {
      benchmark::RegisterBenchmark((family + form).c_str(), args...)->Unit(benchmark::kMillisecond)->UseRealTime();
    };
    // The library's runs come first: they count the pictures ffmpeg's runs use.
    add("plain", bench_library, &c, 0, 1);
    for (const char* mode : {"pictures", "slices"})
      for (int n : worker_counts)
        add(std::string(mode) + "_" + std::to_string(n), bench_library, &c, mode[0] == 'p' ? 2 : 1, n);
    if (ffmpeg)
      for (int n : worker_counts) add("ffmpeg_" + std::to_string(n), bench_ffmpeg, &c, n);
  }
  return true;
}();

}  // namespace
