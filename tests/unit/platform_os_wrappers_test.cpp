/*
 * Checks the wrappers for semaphores, events, threads and critical sections, first by polling from
 * one thread and then with real threads. Return values do not follow one rule: creating a
 * semaphore or event gives 0 on success, while releasing, setting, resetting and closing one give
 * non-zero. Calls take the handle's address, and closing sets the handle to null. Where threads
 * meet, short sleeps make the interesting order likely, but the passing results do not depend on
 * them.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "platform/os_wrappers.h"

namespace vl {
namespace {

struct semaphore_case {
  const char* name;
  std::int32_t initial, maximum;
  std::int32_t timeout;
  int expected_wait;
  // Release reports the count from before it adds one, which is the count the wait left. With 2 at
  // the start, one wait leaves 1.
  std::int32_t count_after;  // read back through release's previous count
};

TEST(os_wrappers, semaphore_wait_and_release_table) {
  const semaphore_case cases[] = {
      {"poll empty", 0, 4, 0, wait_timeout, 0},
      {"poll one", 1, 4, 0, wait_signalled, 0},
      {"short time-out on empty", 0, 4, 5, wait_timeout, 0},
      {"infinite on two", 2, 4, -1, wait_signalled, 1},
      {"negative other than -1 waits like -1", 3, 4, -5, wait_signalled, 2},
  };
  for (const semaphore_case& c : cases) {
    os_handle sem = nullptr;
    ASSERT_EQ(semaphore_create(&sem, c.initial, c.maximum), 0) << c.name;
    ASSERT_NE(sem, nullptr);
    EXPECT_EQ(semaphore_wait(&sem, c.timeout), c.expected_wait) << c.name;
    std::int32_t previous = -7;
    EXPECT_NE(semaphore_release(&sem, &previous), 0) << c.name;
    EXPECT_EQ(previous, c.count_after) << c.name;
    EXPECT_NE(semaphore_close(&sem), 0);
    EXPECT_EQ(sem, nullptr);
  }
}

TEST(os_wrappers, semaphore_maximum_and_bad_arguments) {
  os_handle sem = nullptr;
  ASSERT_EQ(semaphore_create(&sem, 1, 2), 0);
  std::int32_t previous = -1;
  EXPECT_NE(semaphore_release(&sem, &previous), 0);
  EXPECT_EQ(previous, 1);
  previous = -1;
  EXPECT_EQ(semaphore_release(&sem, &previous), 0);  // already at the maximum
  // A refused release leaves the caller's variable alone, so the preset -1 survives.
  EXPECT_EQ(previous, -1);
  EXPECT_EQ(semaphore_wait(&sem, 0), wait_signalled);
  EXPECT_EQ(semaphore_wait(&sem, 0), wait_signalled);
  // Two waits succeed and the third does not, so the refused release did not raise the count above
  // 2.
  EXPECT_EQ(semaphore_wait(&sem, 0), wait_timeout);
  EXPECT_NE(semaphore_release(&sem, nullptr), 0);  // no address for the previous count
  EXPECT_NE(semaphore_close(&sem), 0);

  // Pointing the handle at itself gives it a non-null start value, so the null checked below must
  // have been written by the failing call.
  os_handle bad = &bad;
  EXPECT_EQ(semaphore_create(&bad, 3, 2), 1);
  EXPECT_EQ(bad, nullptr);
  // A maximum of 0 is refused, like a start count above the maximum.
  EXPECT_EQ(semaphore_create(&bad, 0, 0), 1);
  EXPECT_EQ(semaphore_wait(&bad, 0), wait_timeout);  // a null handle is never signalled
  EXPECT_EQ(semaphore_release(&bad, nullptr), 0);
  EXPECT_EQ(semaphore_close(&bad), 0);
}

struct event_case {
  const char* name;
  int manual, initial;
  int first_wait, second_wait;  // two polls in a row
};

TEST(os_wrappers, event_table) {
  const event_case cases[] = {
      {"manual set stays set", 1, 1, wait_signalled, wait_signalled},
      {"automatic set lets one through", 0, 1, wait_signalled, wait_timeout},
      {"manual unset", 1, 0, wait_timeout, wait_timeout},
      {"automatic unset", 0, 0, wait_timeout, wait_timeout},
  };
  for (const event_case& c : cases) {
    os_handle ev = nullptr;
    ASSERT_EQ(event_create(&ev, c.manual, c.initial), 0);
    EXPECT_EQ(event_wait(&ev, 0), c.first_wait) << c.name;
    EXPECT_EQ(event_wait(&ev, 0), c.second_wait) << c.name;
    EXPECT_NE(event_set(&ev), 0);
    // The event was just set, so even an endless wait returns at once. For an automatic event this
    // wait also uses up the signal, while a manual one stays set until the reset below.
    EXPECT_EQ(event_wait(&ev, -1), wait_signalled) << c.name;
    EXPECT_EQ(event_wait(&ev, 0), c.manual ? wait_signalled : wait_timeout) << c.name;
    EXPECT_NE(event_reset(&ev), 0);
    EXPECT_EQ(event_wait(&ev, 0), wait_timeout) << c.name;
    EXPECT_NE(semaphore_close(&ev), 0);  // one close for both kinds
    EXPECT_EQ(ev, nullptr);
  }
}

TEST(os_wrappers, event_release_and_semaphore_calls_do_not_mix) {
  os_handle ev = nullptr, sem = nullptr;
  ASSERT_EQ(event_create(&ev, 1, 0), 0);
  ASSERT_EQ(semaphore_create(&sem, 0, 1), 0);
  EXPECT_EQ(semaphore_release(&ev, nullptr), 0);
  EXPECT_EQ(event_set(&sem), 0);
  // The event call on the semaphore must not have raised its count, so the poll still finds it
  // empty.
  EXPECT_EQ(semaphore_wait(&sem, 0), wait_timeout);
  semaphore_close(&ev);
  semaphore_close(&sem);
}

TEST(os_wrappers, manual_event_wakes_every_waiter_automatic_one) {
  for (int manual = 0; manual <= 1; ++manual) {
    os_handle ev = nullptr;
    ASSERT_EQ(event_create(&ev, manual, 0), 0);
    std::atomic<int> woke{0};
    std::thread waiters[3];
    for (auto& t : waiters) {
      t = std::thread([&] {
        // The time-out lets the two waiters that an automatic event does not wake end by
        // themselves; with an endless wait the joins below would hang.
        if (event_wait(&ev, 2000) == wait_signalled) ++woke;
      });
    }
    // Gives the waiters time to block. A late one changes nothing: a manual event stays set, and
    // an automatic one stays set until a single waiter takes it.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    event_set(&ev);
    for (auto& t : waiters) t.join();
    EXPECT_EQ(woke.load(), manual ? 3 : 1);
    semaphore_close(&ev);
  }
}

// A waiter that finds a manual event already set, without taking its lock,
// sees what the setter wrote before the set (ThreadSanitizer reports the race
// otherwise). The waiter looks only after the setter is likely done.
TEST(os_wrappers, a_set_manual_event_publishes_what_was_written_before_it) {
  os_handle ev = nullptr;
  ASSERT_EQ(event_create(&ev, 1, 0), 0);
  std::vector<int> rows(64, 0);
  std::thread setter([&] {
    for (int& r : rows) r = 7;
    event_set(&ev);
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  while (event_wait(&ev, 0) != wait_signalled) std::this_thread::yield();
  // The rows are plain integers read before the join, so the event alone orders these reads after
  // the writes. Joining first would provide that order itself and hide a missing one in the event.
  int sum = 0;
  for (const int r : rows) sum += r;
  EXPECT_EQ(sum, 7 * 64);
  setter.join();
  semaphore_close(&ev);
}

// Thread body that expects an array of two open semaphores: it blocks on the first and reports
// through the second. The array and both handles must outlive the thread.
std::uint32_t hand_shake(void* p) {
  auto* sems = static_cast<os_handle*>(p);
  semaphore_wait(&sems[0], -1);  // start
  semaphore_release(&sems[1], nullptr);  // done
  return 0;
}

TEST(os_wrappers, thread_hand_shake_and_join) {
  os_handle sems[2] = {};
  ASSERT_EQ(semaphore_create(&sems[0], 0, 1), 0);
  ASSERT_EQ(semaphore_create(&sems[1], 0, 1), 0);
  os_handle thread = nullptr;
  std::uint32_t id = 0;
  EXPECT_EQ(thread_create(&thread, hand_shake, sems, &id), 0);
  ASSERT_NE(thread, nullptr);
  EXPECT_NE(id, 0u);
  // A time-out here shows that the thread really waits for its start signal and has not run
  // through.
  EXPECT_EQ(semaphore_wait(&sems[1], 20), wait_timeout);
  semaphore_release(&sems[0], nullptr);
  EXPECT_EQ(semaphore_wait(&sems[1], -1), wait_signalled);
  EXPECT_EQ(thread_join(&thread, -1), 0);
  EXPECT_EQ(thread_close(&thread), 0);
  EXPECT_EQ(thread, nullptr);
  semaphore_close(&sems[0]);
  semaphore_close(&sems[1]);
}

TEST(os_wrappers, thread_join_with_time_out_and_failed_create) {
  os_handle sems[2] = {};
  ASSERT_EQ(semaphore_create(&sems[0], 0, 1), 0);
  ASSERT_EQ(semaphore_create(&sems[1], 0, 1), 0);
  os_handle thread = nullptr;
  thread_create(&thread, hand_shake, sems, nullptr);
  ASSERT_NE(thread, nullptr);
  // The join returns 0 on a time-out as well, so its result does not say whether the thread has
  // ended. Only the endless join below makes it right to close the semaphores.
  EXPECT_EQ(thread_join(&thread, 10), 0);  // still waiting for its start
  semaphore_release(&sems[0], nullptr);
  EXPECT_EQ(thread_join(&thread, -1), 0);
  // After the join the thread's release has already happened, so a poll without waiting is enough.
  EXPECT_EQ(semaphore_wait(&sems[1], 0), wait_signalled);
  thread_close(&thread);
  semaphore_close(&sems[0]);
  semaphore_close(&sems[1]);

  std::uint32_t id = 9;
  os_handle none = &none;
  // Without a function no thread is made, yet the call still returns 0. A caller has to look at
  // the handle, which becomes null, or at the id, which becomes 0.
  EXPECT_EQ(thread_create(&none, nullptr, nullptr, &id), 0);
  EXPECT_EQ(none, nullptr);
  EXPECT_EQ(id, 0u);
}

TEST(os_wrappers, critical_section_is_recursive_and_excludes) {
  critical_section lock;
  EXPECT_EQ(mutex_init(&lock), 0);
  mutex_lock(&lock);
  // The same thread may lock again without blocking, but each lock needs its own unlock before
  // another thread gets in.
  mutex_lock(&lock);
  std::atomic<bool> entered{false};
  std::thread other([&] {
    mutex_lock(&lock);
    entered = true;
    mutex_unlock(&lock);
  });
  // Gives the other thread time to reach its lock, so that entering too early would be noticed.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  mutex_unlock(&lock);
  EXPECT_FALSE(entered.load());  // still held once
  mutex_unlock(&lock);
  // Only after the join is it certain that the other thread has entered and left the section, so
  // the flag is checked and the lock destroyed after it.
  other.join();
  EXPECT_TRUE(entered.load());
  mutex_destroy(&lock);
}

}  // namespace
}  // namespace vl
