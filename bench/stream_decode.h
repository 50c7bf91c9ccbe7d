// Decoding a whole stream through the public API as a host does, for the
// whole-decoder benchmarks: reset, options, threading settings, configure,
// pushes of 64 KiB with a fetch of every picture in the library's own layout,
// the flush; and the benchmark body that does it once per iteration.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/cpu_features.h"
#include "vl_hb_dec_avc.h"

namespace vl::bench {

// Pushes the stream and drains it; answers the number of pictures fetched, or
// -1 when the library stops taking bytes. `threading` (the threading mode) and
// `workers` (the worker count) are set when not negative.
inline int decode_stream(video_stream* s, const std::vector<std::uint8_t>& data, std::int32_t threading,
                         std::int32_t workers = -1) {
  s->control(s, 0, CTRL_RESET, nullptr, 0);
  s->control(s, OPT_NO_DECODE_ORDER_OUTPUT, CTRL_SET_OPTIONS, nullptr, 0);
  if (threading >= 0) s->control(s, threading, CTRL_SET_THREADING_MODE, nullptr, 0);
  if (workers >= 0) s->control(s, workers, CTRL_SET_WORKER_COUNT, nullptr, 0);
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

// Decodes the stream once per iteration on a stream opened with the
// "CPUFeatures" text `setting` and sets the counter "fps" (pictures per second
// of wall-clock time); `pictures` (if given) receives the pictures of one
// decoding.
inline void bench_stream(benchmark::State& state, const std::vector<std::uint8_t>& data, const char* setting,
                         std::int32_t threading, std::int32_t workers = -1, int* pictures_out = nullptr) {
  // The setting is read at open and at every reset: it stays set while the
  // stream decodes.
  setenv(cpu_feature_setting_variable, setting, 1);
  video_stream* s = open_v264uz_Video_stream();
  if (s == nullptr) {
    unsetenv(cpu_feature_setting_variable);
    state.SkipWithError("the library could not open a stream");
    return;
  }
  std::int64_t pictures = 0;
  for (auto _ : state) {
    const int n = decode_stream(s, data, threading, workers);
    if (n < 0) {
      state.SkipWithError("the library stopped taking bytes");
      break;
    }
    pictures += n;
    if (pictures_out) *pictures_out = n;
  }
  s->close(s);
  unsetenv(cpu_feature_setting_variable);
  state.counters["fps"] = benchmark::Counter(static_cast<double>(pictures), benchmark::Counter::kIsRate);
}

}  // namespace vl::bench
