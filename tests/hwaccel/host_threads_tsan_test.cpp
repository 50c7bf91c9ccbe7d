// A host that returns its surfaces from other threads while the stream goes
// on, with CTRL_GET_HW_SURFACE value 1 so that the hand-outs of held surfaces
// race with the stream's drops; and a host that holds every surface, which
// makes the stream wait until one comes back (a stream of our own with more
// pictures than the pool has surfaces). Both decode bit-exactly and, under
// ThreadSanitizer, give no report.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <mutex>
#include <thread>

#include "support/conformance_streams.h"
#include "support/hw_crafted_streams.h"
#include "support/softgpu/hardware_host.h"
#include "support/softgpu/returning_threads.h"

namespace vl::test::softgpu {
namespace {

void expect_clean(const host_result& r, const reference_run& ref) {
  EXPECT_EQ(r.outputs, static_cast<int>(ref.outputs.size()));
  EXPECT_TRUE(r.bad_outputs.empty());
  for (std::size_t i = 0; i < r.findings.size() && i < 8; ++i) ADD_FAILURE() << r.findings[i];
  for (const std::string& f : r.device_findings) ADD_FAILURE() << "protocol: " << f;
  for (const std::string& f : r.leftovers) ADD_FAILURE() << "left over: " << f;
}

std::vector<std::uint8_t> threads_stream() {
  const auto dir = conformance_dir();
  if (!dir.empty() && std::filesystem::exists(dir / "streams" / "CVFC1_Sony_C.jsv"))
    return read_file(dir / "streams" / "CVFC1_Sony_C.jsv");
  return two_idrs_with_fields().bytes;
}

TEST(host_threads, surfaces_come_back_from_other_threads) {
  const std::vector<std::uint8_t> data = threads_stream();
  const reference_run ref = run_reference(data);
  for (std::uint32_t order : {0u, static_cast<std::uint32_t>(OPT_NO_DECODE_ORDER_OUTPUT)}) {
    SCOPED_TRACE(order ? "display order" : "decode order");
    const reference_run& r0 = order ? ref : run_reference(data, reference_options{0, {}});
    soft_world world;
    returning_threads returners(3);
    host_options o;
    o.options_word = order;
    o.surface_value = 1;
    o.piece = 0;
    o.keep = [&](give_back g) { returners.put(std::move(g)); };
    o.before_stop = [&] { returners.finish(); };
    const host_result r = run_hardware_host(data, r0, world, o);
    EXPECT_TRUE(r.hardware_path);
    expect_clean(r, r0);
  }
}

TEST(host_threads, the_stream_waits_while_the_host_holds_every_surface) {
  // 24 pictures for a pool of 20 surfaces.
  const std::vector<std::uint8_t> data = read_file(own_stream("threads_b_pyramid.264"));
  ASSERT_FALSE(data.empty());
  const reference_run ref = run_reference(data);
  soft_world world;
  std::mutex m;
  std::deque<give_back> kept;
  std::atomic<std::size_t> pushes{0};
  std::atomic<bool> stop{false};
  std::atomic<int> rescues{0};
  // Returns one surface whenever a push has not come back for 100 ms.
  std::thread watchdog([&] {
    std::size_t seen = 0;
    auto since = std::chrono::steady_clock::now();
    while (!stop) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      const std::size_t now = pushes;
      if (now != seen) {
        seen = now;
        since = std::chrono::steady_clock::now();
        continue;
      }
      if (std::chrono::steady_clock::now() - since < std::chrono::milliseconds(100)) continue;
      give_back g;
      {
        std::lock_guard<std::mutex> hold(m);
        if (kept.empty()) continue;
        g = std::move(kept.front());
        kept.pop_front();
      }
      ++rescues;
      g();
      since = std::chrono::steady_clock::now();
    }
  });
  host_options o;
  o.keep = [&](give_back g) {
    std::lock_guard<std::mutex> hold(m);
    kept.push_back(std::move(g));
  };
  o.before_push = [&](video_stream*, std::size_t) { ++pushes; };
  o.before_stop = [&] {
    stop = true;
    watchdog.join();
    for (give_back& g : kept) g();
    kept.clear();
  };
  const host_result r = run_hardware_host(data, ref, world, o);
  if (watchdog.joinable()) {
    stop = true;
    watchdog.join();
  }
  EXPECT_TRUE(r.hardware_path);
  EXPECT_GT(rescues.load(), 0) << "the stream never waited for a surface";
  expect_clean(r, ref);
}

}  // namespace
}  // namespace vl::test::softgpu
