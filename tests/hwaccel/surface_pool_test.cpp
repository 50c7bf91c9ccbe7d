// Surface pools: round-robin hand-out, blocking takes, use counts and the
// CPU mapping of decoded surfaces.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "hwaccel/gpu_decoder.h"
#include "hwaccel/stub_device.h"

namespace vl {
namespace {

// A zeroed decoder that serves only as the pool's owner. It needs the two allocation functions
// because the pool's memory goes through its owner; the tests create the pool themselves, each
// with the count it needs.
struct pool_fixture : ::testing::Test {
  pool_fixture() {
    owner.alloc = std::malloc;
    owner.free = std::free;
  }
  // Runs whatever the test did, so destroying must also cope with a pool whose creation was
  // refused.
  ~pool_fixture() override { gpu_pool_destroy(&owner, &pool); }
  gpu_decoder owner{};
  gpu_surface_pool pool{};
};

using hw_surface_pool = pool_fixture;

// The search starts one past last_index, which is 0 in a new pool. So the first take gives 1, and
// slot 0 comes last.
TEST_F(hw_surface_pool, hands_out_round_robin_after_the_last_one) {
  ASSERT_TRUE(gpu_pool_create(&owner, &pool, 4));
  for (int expected : {1, 2, 3, 0}) {
    gpu_surface_slot* s = gpu_pool_take_free(&pool);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->index(s), expected);
    EXPECT_EQ(s->use_count, 1);
  }
}

TEST_F(hw_surface_pool, skips_busy_slots) {
  ASSERT_TRUE(gpu_pool_create(&owner, &pool, 4));
  gpu_surface_slot* s1 = gpu_pool_take_free(&pool);
  gpu_surface_slot* s2 = gpu_pool_take_free(&pool);
  // Both indexes in one check: 1 * 10 + 2 = 12.
  ASSERT_EQ(s1->index(s1) * 10 + s2->index(s2), 12);
  // Without this step the search would start at 3 and meet no busy slot. From 0 it has to pass 1
  // and 2 before it finds 3.
  pool.last_index = 0;  // surfaces 1 and 2 in use, last handed out 0
  EXPECT_EQ(gpu_surface_index(gpu_pool_take_free(&pool)), 3);
}

// With one slot the search has to come round to the slot it handed out last. The release in each
// round matters: without it the second take would block.
TEST_F(hw_surface_pool, a_pool_of_one_hands_out_index_0_whenever_it_is_free) {
  ASSERT_TRUE(gpu_pool_create(&owner, &pool, 1));
  for (int i = 0; i < 3; ++i) {
    gpu_surface_slot* s = gpu_pool_take_free(&pool);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->index(s), 0);
    EXPECT_EQ(s->release(s), 0);
  }
}

TEST_F(hw_surface_pool, a_fifth_take_blocks_until_another_thread_releases) {
  ASSERT_TRUE(gpu_pool_create(&owner, &pool, 4));
  gpu_surface_slot* taken[4];
  for (auto& s : taken) s = gpu_pool_take_free(&pool);
  // A further use of a busy surface does not touch the semaphore.
  EXPECT_EQ(taken[1]->acquire(taken[1]), 2);
  // The count only falls from 2 to 1, so the slot stays busy and no unit is returned; otherwise
  // the fifth take below would not have to wait.
  EXPECT_EQ(taken[1]->release(taken[1]), 1);

  // Atomic because the taker writes it while this thread reads it.
  std::atomic<gpu_surface_slot*> fifth{nullptr};
  std::thread taker([&] { fifth = gpu_pool_take_free(&pool); });
  // The pause cannot cause a false failure: if the taker has not even started after 50 ms, the
  // value is still null. A slow start can only hide a take that fails to wait.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(fifth.load(), nullptr) << "the take must wait";
  // The count reaches 0, which returns the unit and wakes the taker. This is the only free slot,
  // so the fifth take must get it.
  EXPECT_EQ(taken[2]->release(taken[2]), 0);
  taker.join();
  ASSERT_EQ(fifth.load(), taken[2]);
  EXPECT_EQ(fifth.load()->use_count, 1);
}

// Four threads share three slots, so takes have to wait at times. A round moves a slot's count
// from 1 to 2, back to 1 and to 0, and only the last step may return a unit.
TEST_F(hw_surface_pool, releases_and_takes_from_many_threads_keep_the_counts) {
  ASSERT_TRUE(gpu_pool_create(&owner, &pool, 3));
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 500; ++i) {
        gpu_surface_slot* s = gpu_pool_take_free(&pool);
        ASSERT_NE(s, nullptr);
        s->acquire(s);
        s->release(s);
        s->release(s);
      }
    });
  for (auto& t : threads) t.join();
  for (std::uint32_t i = 0; i < 3; ++i) EXPECT_EQ(pool.slots[i].use_count, 0);
  // Counting drains the semaphore, which is fine here as nothing takes from the pool afterwards.
  // The timeout of 0 polls instead of blocking.
  std::int32_t units = 0;
  while (semaphore_wait(&pool.semaphore, 0) == wait_signalled) ++units;
  EXPECT_EQ(units, 3) << "one semaphore unit per free slot";
}

// The semaphore's count, read by taking every unit and giving them back.
int semaphore_units(gpu_surface_pool& pool) {
  // The bound of 100 ends the loop even if the waits keep succeeding; the pools here have at most
  // four slots. The reading holds only while no other thread takes or releases.
  int n = 0;
  while (n < 100 && semaphore_wait(&pool.semaphore, 0) == wait_signalled) ++n;
  for (int i = 0; i < n; ++i) semaphore_release(&pool.semaphore, nullptr);
  return n;
}

// An acquire of a free surface (a host keeping a record's surface) takes that
// surface's unit: the takes skip it and the pool has one unit fewer, until
// the release gives it back.
TEST_F(hw_surface_pool, an_acquire_of_a_free_surface_takes_its_unit) {
  ASSERT_TRUE(gpu_pool_create(&owner, &pool, 4));
  // Addressed directly instead of through a take, so the slot is still free when it is acquired.
  gpu_surface_slot* kept = &pool.slots[2];
  EXPECT_EQ(kept->acquire(kept), 1);
  EXPECT_EQ(semaphore_units(pool), 3);
  // The usual order 1, 2, 3, 0 without the kept slot 2.
  for (int expected : {1, 3, 0}) {
    gpu_surface_slot* s = gpu_pool_take_free(&pool);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->index(s), expected);
  }
  // Reading the count shows that a take would block without blocking the test.
  EXPECT_EQ(semaphore_units(pool), 0) << "a further take would wait";
  EXPECT_EQ(kept->release(kept), 0);
  EXPECT_EQ(semaphore_units(pool), 1);
  // The last slot handed out was 0, so the search passes the busy slot 1 and finds 2.
  gpu_surface_slot* s = gpu_pool_take_free(&pool);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->index(s), 2);
  EXPECT_EQ(semaphore_units(pool), 0);
}

#ifdef NDEBUG
// Compiled only where NDEBUG is defined. The take leaves one unit and the first release brings it
// back to two; the second release must leave the use count at 0 instead of taking it below.
TEST_F(hw_surface_pool, a_release_of_a_free_surface_is_ignored) {
  ASSERT_TRUE(gpu_pool_create(&owner, &pool, 2));
  gpu_surface_slot* s = gpu_pool_take_free(&pool);
  EXPECT_EQ(s->release(s), 0);
  EXPECT_EQ(s->release(s), 0);
  std::int32_t previous = -1;
  EXPECT_EQ(semaphore_release(&pool.semaphore, &previous), 0) << "the semaphore is at its maximum, not beyond";
}
#endif

TEST_F(hw_surface_pool, creation_refuses_a_count_of_zero) {
  EXPECT_FALSE(gpu_pool_create(&owner, &pool, 0));
  // A take from a refused pool answers null at once and does not wait for a release that could not
  // come.
  EXPECT_EQ(gpu_pool_take_free(&pool), nullptr);
}

// Mapping: a decoder object around one surface of the pool.
struct map_fixture : pool_fixture {
  // The decoder pointer only has to be non-null and must not be called through, as it points at
  // the owner itself. The size is the upper limit for surfaces: 1920x1088 fits, a width of 4096
  // does not.
  map_fixture() {
    owner.decoder = reinterpret_cast<hw::IDirectXVideoDecoder*>(&owner);  // presence only
    owner.width = 2048;
    owner.height = 1088;
  }
  // Runs before the base destructor, so the pool is destroyed with the made-up decoder pointer
  // already cleared.
  ~map_fixture() override { owner.decoder = nullptr; }
  // Creates the pool first and then puts the surface into its only slot. The pool holds the
  // surface from here on; the tests do not release it. The check is an EXPECT because ASSERT
  // cannot be used in a function that returns a value.
  gpu_surface_slot* with_surface(test::stub_surface* s) {
    EXPECT_TRUE(gpu_pool_create(&owner, &pool, 1));
    pool.surfaces[0] = s;
    return gpu_pool_take_free(&pool);
  }
};

using hw_surface_map = map_fixture;

TEST_F(hw_surface_map, describes_nv12_while_locked_read_only) {
  auto* surface = new test::stub_surface(hw::D3DFMT_NV12, 1920, 1088, 2048);
  gpu_surface_slot* s = with_surface(surface);
  struct seen_t {
    picture_descriptor d;
    int locked;
  } seen{};
  // A lambda without captures converts to the reader's function pointer, so the target travels as
  // the context. The copied plane addresses are only compared later, not read through.
  const gpu_surface_reader reader{[](void* c, const picture_descriptor& d) {
                                    auto* s = static_cast<seen_t*>(c);
                                    s->d = d;
                                  },
                                  &seen};
  picture_descriptor out;
  // The filler makes untouched fields visible: plane[2] can be null below only if the mapping
  // cleared it.
  std::memset(&out, 0x5A, sizeof out);
  ASSERT_EQ(s->map_for_cpu(s, &out, &reader), 1);
  EXPECT_EQ(surface->lock_flags, hw::D3DLOCK_READONLY);
  EXPECT_EQ(surface->locked, 0) << "unlocked after the read";
  EXPECT_EQ(seen.d.fourcc, hw::D3DFMT_NV12);
  EXPECT_EQ(seen.d.plane[0], surface->bytes.data());
  // Chroma follows 1088 rows of 2048 bytes, padding included, and not rows of the visible 1920.
  EXPECT_EQ(seen.d.plane[1] - seen.d.plane[0], 2048 * 1088);
  EXPECT_EQ(seen.d.stride[0], 2048);
  EXPECT_EQ(seen.d.stride[1], 2048);
  EXPECT_EQ(out.width, 1920);
  EXPECT_EQ(out.height, 1088);
  EXPECT_EQ(out.plane[0], nullptr) << "no address outlives the lock";
  EXPECT_EQ(out.plane[2], nullptr) << "the description starts zeroed";
}

TEST_F(hw_surface_map, refuses_implausible_answers_and_leaves_other_formats_undescribed) {
  struct row {
    const char* name;
    hw::d3d_format format;
    std::uint32_t w, h;
    // 0 leaves the surface's own pitch, which equals its width in this table. 48 is refused as
    // less than the width of 64.
    std::int32_t reported_pitch;
    bool null_bits;
    hw::hresult lock;
    int answer;
    std::uint32_t fourcc;
  } rows[] = {
      {"nv12", hw::D3DFMT_NV12, 64, 32, 0, false, hw::S_OK, 1, hw::D3DFMT_NV12},
      {"not nv12", hw::D3DFMT_IMC3, 64, 32, 0, false, hw::S_OK, 1, 0},
      {"lock fails", hw::D3DFMT_NV12, 64, 32, 0, false, hw::E_FAIL, 0, 0},
      {"pitch below width", hw::D3DFMT_NV12, 64, 32, 48, false, hw::S_OK, 0, 0},
      {"negative pitch", hw::D3DFMT_NV12, 64, 32, -64, false, hw::S_OK, 0, 0},
      {"null bits", hw::D3DFMT_NV12, 64, 32, 0, true, hw::S_OK, 0, 0},
      {"wider than the decoder", hw::D3DFMT_NV12, 4096, 32, 0, false, hw::S_OK, 0, 0},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    // Gives up the previous row's pool before a new one is made; in the first round there is none
    // yet. The reset below lets creation start from zeros again.
    gpu_pool_destroy(&owner, &pool);
    pool = gpu_surface_pool{};
    auto* surface = new test::stub_surface(r.format, r.w, r.h, static_cast<std::int32_t>(r.w));
    surface->reported_pitch = r.reported_pitch;
    surface->null_bits = r.null_bits;
    surface->lock_answer = r.lock;
    gpu_surface_slot* s = with_surface(surface);
    picture_descriptor out{};
    // Without a reader the mapping still describes the surface. A format other than NV12 is
    // answered with 1 too, but its fourcc stays 0.
    EXPECT_EQ(s->map_for_cpu(s, &out, nullptr), r.answer);
    EXPECT_EQ(out.fourcc, r.fourcc);
    EXPECT_EQ(surface->locked, 0);
  }
}

TEST_F(hw_surface_map, answers_0_without_a_decoder) {
  gpu_surface_slot* s = with_surface(new test::stub_surface(hw::D3DFMT_NV12, 16, 16, 16));
  // Cleared after the slot was taken, so that the missing decoder is the only reason for the
  // answer 0.
  owner.decoder = nullptr;
  picture_descriptor out{};
  EXPECT_EQ(s->map_for_cpu(s, &out, nullptr), 0);
}

}  // namespace
}  // namespace vl
