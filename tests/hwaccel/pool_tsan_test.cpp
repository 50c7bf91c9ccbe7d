// The decoder surface pool under threads: one thread takes surfaces as the
// stream does, host threads add and drop uses and return them in any order.
// Every take gets a free surface, no use is lost, and at the end every
// surface is free and the semaphore counts them all. Run under
// ThreadSanitizer, it must give no report.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "hwaccel/gpu_decoder.h"
#include "support/softgpu/lifetime_auditor.h"
#include "support/softgpu/soft_device.h"

namespace vl::test::softgpu {
namespace {

struct hand_over {
  std::mutex m;
  std::condition_variable cv;
  std::deque<gpu_surface_slot*> q;
  bool done = false;
  void put(gpu_surface_slot* s) {
    {
      std::lock_guard<std::mutex> hold(m);
      q.push_back(s);
    }
    cv.notify_one();
  }
  gpu_surface_slot* get() {
    std::unique_lock<std::mutex> hold(m);
    cv.wait(hold, [&] { return done || !q.empty(); });
    if (q.empty()) return nullptr;
    gpu_surface_slot* s = q.front();
    q.pop_front();
    return s;
  }
  void finish() {
    {
      std::lock_guard<std::mutex> hold(m);
      done = true;
    }
    cv.notify_all();
  }
};

TEST(pool_threads, takes_and_returns_from_many_threads) {
  soft_world world;
  auto* manager = new SoftDeviceManager(world, 0);
  const hw::guid profile = hw::DXVA2_ModeH264_E;
  gpu_decoder* d = gpu_decoder_create_dxva2(nullptr, manager, &profile, 64, 64, 4);
  ASSERT_NE(d, nullptr);
  constexpr int takes = 4000;
  constexpr int hosts = 4;
  hand_over queues[hosts];
  std::atomic<int> in_use_twice{0};
  std::vector<std::atomic<int>> holders(4);
  std::vector<std::thread> threads;
  for (int h = 0; h < hosts; ++h)
    threads.emplace_back([&, h] {
      std::mt19937 rng(static_cast<unsigned>(h));
      while (gpu_surface_slot* s = queues[h].get()) {
        const int extra = static_cast<int>(rng() % 3);
        for (int i = 0; i < extra; ++i) s->acquire(s);
        if (rng() % 2) std::this_thread::yield();
        for (int i = 0; i < extra; ++i) s->release(s);
        holders[static_cast<std::size_t>(s->index(s))].fetch_sub(1);
        s->release(s);
      }
    });
  std::mt19937 rng(7);
  for (int i = 0; i < takes; ++i) {
    gpu_surface_slot* s = d->get_free_surface(d);
    ASSERT_NE(s, nullptr);
    if (holders[static_cast<std::size_t>(s->index(s))].fetch_add(1) != 0) in_use_twice.fetch_add(1);
    queues[rng() % hosts].put(s);
  }
  for (hand_over& q : queues) q.finish();
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(in_use_twice.load(), 0) << "a surface in use was handed out again";
  for (const std::string& f : lifetime_auditor::pools_at_stop(*d)) ADD_FAILURE() << f;
  d->destroy(d);
  manager->Release();
  EXPECT_EQ(world.live_count(), 0);
}

}  // namespace
}  // namespace vl::test::softgpu
