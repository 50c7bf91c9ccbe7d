// Host threads that return hand-outs: each call put() queues is made by one
// of `threads` threads after a random wait below `max_wait_us` microseconds;
// finish() (and the destructor) makes the queued calls and joins them.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

namespace vl::test::softgpu {

using give_back = std::function<void()>;

class returning_threads {
 public:
  explicit returning_threads(int threads, unsigned max_wait_us = 500) {
    for (int t = 0; t < threads; ++t)
      workers_.emplace_back([this, t, max_wait_us] {
        std::mt19937 rng(static_cast<unsigned>(t));
        for (;;) {
          give_back g;
          {
            std::unique_lock<std::mutex> hold(m_);
            cv_.wait(hold, [&] { return done_ || !q_.empty(); });
            if (q_.empty()) return;
            g = std::move(q_.front());
            q_.pop_front();
          }
          std::this_thread::sleep_for(std::chrono::microseconds(rng() % max_wait_us));
          g();
        }
      });
  }
  void put(give_back g) {
    {
      std::lock_guard<std::mutex> hold(m_);
      q_.push_back(std::move(g));
    }
    cv_.notify_one();
  }
  void finish() {
    {
      std::lock_guard<std::mutex> hold(m_);
      done_ = true;
    }
    cv_.notify_all();
    for (std::thread& t : workers_) t.join();
    workers_.clear();
  }
  ~returning_threads() { finish(); }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  std::deque<give_back> q_;
  bool done_ = false;
  std::vector<std::thread> workers_;
};

}  // namespace vl::test::softgpu
