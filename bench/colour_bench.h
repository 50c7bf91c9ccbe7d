// What the colour benches share: 1080p test pictures of every FOURCC, the
// floor loop (a read of the source bytes plus a non-temporal write of the
// destination bytes on the same thread count), and the benchmark body that
// converts one case over and over and reports the bytes moved per second and
// "vs_floor", its time over the floor measured right after it in the same
// run. The pictures (about 3 to 8 MB in, up to 8 MB out) are converted over and
// over, so the source is warm in the last-level cache and the destination is
// not.
#pragma once

#include <benchmark/benchmark.h>
#include <emmintrin.h>
#include <xmmintrin.h>

#include <atomic>
#include <barrier>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "kernels/mmx_state.h"
#include "colour/cc_front_end.h"
#include "colour/colour_formats.h"
#include "platform/cpu_features.h"

namespace vl::bench_colour {

using namespace vl::detail;

constexpr int bench_width = 1920, bench_height = 1080;

// A plane of 64-byte aligned rows with a stride rounded to 64 bytes.
struct bench_plane {
  std::vector<std::uint8_t> storage;
  std::uint8_t* data = nullptr;
  std::int32_t stride = 0;
  std::size_t bytes = 0;  // rows x row bytes, what a conversion moves
  bench_plane(int rows, int row_bytes) {
    stride = (row_bytes + 63) & ~63;
    bytes = static_cast<std::size_t>(rows) * row_bytes;
    storage.assign(static_cast<std::size_t>(stride) * rows + 64, 0);
    auto base = reinterpret_cast<std::uintptr_t>(storage.data());
    data = storage.data() + ((64 - base % 64) % 64);
    for (std::size_t i = 0; i < static_cast<std::size_t>(stride) * rows; ++i)
      data[i] = static_cast<std::uint8_t>(i * 2654435761u >> 13);
  }
};

struct plane_shape {
  int rows = 0, row_bytes = 0;
};

struct bench_picture {
  std::unique_ptr<bench_plane> planes[3];
  cc_picture view{};
  std::size_t bytes = 0;
  bench_picture(std::uint32_t fourcc, const plane_shape (&shape)[3]) {
    view = {bench_width, bench_height, fourcc, {}, {}};
    for (int k = 0; k < 3; ++k) {
      if (shape[k].rows == 0) continue;
      planes[k] = std::make_unique<bench_plane>(shape[k].rows, shape[k].row_bytes);
      view.plane[k] = planes[k]->data, view.stride[k] = planes[k]->stride;
      bytes += planes[k]->bytes;
    }
  }
};

inline std::uint32_t fourcc_of(const char* f) {
  return static_cast<std::uint32_t>(static_cast<std::uint8_t>(f[0])) | static_cast<std::uint32_t>(static_cast<std::uint8_t>(f[1])) << 8 |
         static_cast<std::uint32_t>(static_cast<std::uint8_t>(f[2])) << 16 | static_cast<std::uint32_t>(static_cast<std::uint8_t>(f[3])) << 24;
}

// The planes of a 1080p picture of a FOURCC.
inline void shape_of(const char* f, plane_shape (&s)[3]) {
  const std::string n = f;
  const int w = bench_width, h = bench_height;
  if (n == "YV12" || n == "I420") s[0] = {h, w}, s[1] = s[2] = {h / 2, w / 2};
  else if (n == "W010") s[0] = {h, 2 * w}, s[1] = s[2] = {h / 2, w};
  else if (n == "YV16" || n == "I422") s[0] = {h, w}, s[1] = s[2] = {h, w / 2};
  else if (n == "W210") s[0] = {h, 2 * w}, s[1] = s[2] = {h, w};
  else if (n == "P010") s[0] = {h, 2 * w}, s[1] = {h / 2, 2 * w};
  else if (n == "P210") s[0] = {h, 2 * w}, s[1] = {h, 2 * w};
  else if (n == "v210") s[0] = {h, 16 * ((w + 5) / 6)};
  else s[0] = {h, w * format_bits_per_pixel[fourcc_to_format_index(fourcc_of(f))] / 8};
}

// The floor: read `in` bytes and write `out` bytes with non-temporal stores,
// split over `threads` persistent threads (the caller takes the first part).
class floor_loop {
 public:
  floor_loop(std::size_t in, std::size_t out, int threads)
      : src_((in + 63) / 64 + 1), dst_((out + 63) / 64 + 1), in_(in / 64), out_(out / 64), threads_(threads),
        start_(threads), done_(threads) {
    for (int t = 1; t < threads_; ++t)
      pool_.emplace_back([this, t] {
        for (;;) {
          start_.arrive_and_wait();
          if (stop_.load()) return;
          part(t);
          done_.arrive_and_wait();
        }
      });
  }
  ~floor_loop() {
    stop_ = true;
    if (threads_ > 1) start_.arrive_and_wait();
    for (auto& t : pool_) t.join();
  }
  void run() {
    if (threads_ > 1) start_.arrive_and_wait();
    part(0);
    if (threads_ > 1) done_.arrive_and_wait();
  }

 private:
  struct alignas(64) line {
    __m128i v[4];
  };
  void part(int t) {
    const std::size_t i0 = in_ * t / threads_, i1 = in_ * (t + 1) / threads_;
    const std::size_t o0 = out_ * t / threads_, o1 = out_ * (t + 1) / threads_;
    __m128i acc = _mm_setzero_si128();
    for (std::size_t i = i0; i < i1; ++i)
      for (const __m128i& x : src_[i].v) acc = _mm_xor_si128(acc, _mm_load_si128(&x));
    for (std::size_t o = o0; o < o1; ++o)
      for (__m128i& x : dst_[o].v) _mm_stream_si128(&x, acc);
    _mm_sfence();
  }
  std::vector<line> src_, dst_;
  std::size_t in_, out_;
  int threads_;
  std::barrier<> start_, done_;
  std::atomic<bool> stop_{false};
  std::vector<std::thread> pool_;
};

struct bench_case {
  const char* src;
  const char* dst;
  int mode;
  bool strips;
};

inline std::uint32_t flags_for(int mode) {
  switch (mode) {
    case CC_MODE_INTERLACED: return vl::CC_FLAG_INTERLACED;
    case CC_MODE_FIELD_INTERP: return vl::CC_DEINT_FIELD_INTERP;
    case CC_MODE_BLEND: return vl::CC_DEINT_BLEND;
    case CC_MODE_CHROMA_FILTER: return vl::CC_FLAG_CHROMA_FILTER;
    case CC_MODE_CHROMA_FILTER_INTERLACED: return vl::CC_FLAG_CHROMA_FILTER | vl::CC_FLAG_INTERLACED;
    case CC_MODE_FIELD_SWAP: return vl::CC_FLAG_FIELD_SWAP;
    default: return 0;
  }
}

inline void run(benchmark::State& state, bench_case c, std::uint32_t features) {
  plane_shape ss[3], ds[3];
  shape_of(c.src, ss);
  shape_of(c.dst, ds);
  bench_picture src(fourcc_of(c.src), ss), dst(fourcc_of(c.dst), ds);
  cc_converter_core core{};
  core.cpu_features = features;
  core.thread_count = c.strips ? vl::count_processors(1) : 1;
  if (core.thread_count > cc_max_workers) core.thread_count = cc_max_workers;
  core.alloc_fn = std::malloc;
  core.free_fn = std::free;
  const std::uint32_t flags = flags_for(c.mode) | (c.strips ? 0u : static_cast<std::uint32_t>(vl::CC_FLAG_NO_THREADS));
  cc_plan plan;
  if (!cc_plan_conversion(dst.view, src.view, flags, features, &plan) ||
      (c.strips && !cc_strip_split_applies(plan.dst_index, plan.mode, bench_width, bench_height, flags, core.thread_count)) ||
      !cc_convert(&core, dst.view, src.view, flags)) {
    state.SkipWithError("conversion refused or not split");
    cc_release(&core);
    return;
  }
  const auto c0 = std::chrono::steady_clock::now();
  for (auto _ : state) {
    static_cast<void>(cc_convert(&core, dst.view, src.view, flags));
    benchmark::ClobberMemory();
  }
  const std::chrono::duration<double> converting = std::chrono::steady_clock::now() - c0;
  leave_mmx_state();
  // The floor for the same bytes, measured now on the same machine.
  floor_loop floor(src.bytes, dst.bytes, core.thread_count);
  floor.run();
  int reps = 0;
  const auto t0 = std::chrono::steady_clock::now();
  std::chrono::duration<double> spent{};
  while (spent.count() < 0.2 || reps < 10) {
    floor.run();
    ++reps;
    spent = std::chrono::steady_clock::now() - t0;
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * (src.bytes + dst.bytes)));
  const double floor_ms = 1e3 * spent.count() / reps;
  state.counters["floor_ms"] = floor_ms;
  if (state.iterations()) state.counters["vs_floor"] = 1e3 * converting.count() / state.iterations() / floor_ms;
  state.counters["threads"] = core.thread_count;
  cc_release(&core);
}

// Registers every case in the plain and the SSE2 variant as
// "colour/<src>_to_<dst>_mode<m>[_strips]/<form>".
inline void register_cases(const std::vector<bench_case>& cases) {
  for (const bench_case& c : cases)
    for (int v : {0, 3}) {
      const std::string name = std::string("colour/") + c.src + "_to_" + c.dst + "_mode" + std::to_string(c.mode) +
                               (c.strips ? "_strips/" : "/") + (v == 0 ? "plain" : "sse2");
      benchmark::RegisterBenchmark(name.c_str(), run, c, v == 0 ? 0x1u : 0x2221u)
          ->Unit(benchmark::kMillisecond)
          ->UseRealTime();
    }
}

}  // namespace vl::bench_colour
