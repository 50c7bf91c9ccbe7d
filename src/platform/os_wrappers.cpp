/*
 * Provides semaphores, events, threads, sleeping and recursive locks over POSIX threads and the
 * C++ library. A handle holds a pointer to a heap object that opens with a kind tag; each call
 * checks the tag before using the object, so a null handle or one of another kind is turned away.
 * Semaphores and events keep their state in one counter and share a wait path. Creating fills the
 * handle and closing frees the object and clears the handle, so no other thread may still be using
 * the object when it is closed.
 */
#include "platform/os_wrappers.h"

#include <time.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>

namespace vl {
namespace {

enum class object_kind : std::uint32_t { semaphore = 0x53454D41, event = 0x45564E54, thread = 0x54485244 };

// Semaphores and events share one shape so that one wait and one close serve both.
struct sync_object {
  // Must stay the first member here and in thread_object: the tag is read through either type
  // before the real kind is known.
  object_kind kind;
  std::mutex mutex;
  std::condition_variable changed;
  // Semaphore: current count; event: 1 when signalled. Changed only under the
  // mutex; a manual-reset event's wait reads it without the mutex first.
  std::atomic<std::int32_t> count;
  std::int32_t maximum;  // semaphore only
  bool manual_reset;     // event only
};

struct thread_object {
  object_kind kind;
  pthread_t thread;
  // Set once a join has succeeded; it stops a second join and tells thread_close whether to
  // detach.
  bool joined;
};

// Owned by the new thread, which frees it once it has read it, so that the
// handle can be closed at any time.
struct thread_start {
  thread_routine routine;
  void* parameter;
};

// Starts at 1 because thread_create reports 0 when no thread was made.
std::atomic<std::uint32_t> next_thread_id{1};

sync_object* as_sync(os_handle* handle) {
  if (handle == nullptr || *handle == nullptr) return nullptr;
  auto* object = static_cast<sync_object*>(*handle);
  return object->kind == object_kind::semaphore || object->kind == object_kind::event ? object : nullptr;
}

sync_object* as_kind(os_handle* handle, object_kind kind) {
  sync_object* object = as_sync(handle);
  return object && object->kind == kind ? object : nullptr;
}

// Takes one unit (semaphores, automatic events) or sees the state (manual events).
bool try_take(sync_object& o) {
  // Relaxed order is enough because wait_object holds the mutex around this call.
  const std::int32_t count = o.count.load(std::memory_order_relaxed);
  if (count <= 0) return false;
  if (o.kind == object_kind::semaphore || !o.manual_reset) o.count.store(count - 1, std::memory_order_relaxed);
  return true;
}

int wait_object(os_handle* handle, std::int32_t timeout_ms) {
  sync_object* o = as_sync(handle);
  // A null or wrong handle answers like an expired wait, so the caller cannot tell the two apart.
  if (o == nullptr) return wait_timeout;
  // A manual-reset event seen signalled answers at once: nothing is taken, and
  // the acquire pairs with the release of event_set.
  if (o->kind == object_kind::event && o->manual_reset && o->count.load(std::memory_order_acquire) > 0)
    return wait_signalled;
  std::unique_lock<std::mutex> hold(o->mutex);
  const auto signalled = [o] { return o->count.load(std::memory_order_relaxed) > 0; };
  // A negative timeout waits without limit and 0 only polls. The predicate is tested again after
  // each wake-up, so a spurious one does not end the wait.
  if (timeout_ms < 0) {
    o->changed.wait(hold, signalled);
  } else if (!o->changed.wait_for(hold, std::chrono::milliseconds(timeout_ms), signalled)) {
    return wait_timeout;
  }
  // The mutex has been held since the predicate was true, so the unit seen there is still
  // available to take.
  return try_take(*o) ? wait_signalled : wait_timeout;
}

void* thread_entry(void* arg) {
  auto* start = static_cast<thread_start*>(arg);
  const thread_start copy = *start;
  delete start;
  copy.routine(copy.parameter);
  return nullptr;
}

thread_object* as_thread(os_handle* handle) {
  if (handle == nullptr || *handle == nullptr) return nullptr;
  auto* t = static_cast<thread_object*>(*handle);
  return t->kind == object_kind::thread ? t : nullptr;
}

}  // namespace

// Answers 0 on success and 1 on failure, whereas release and close answer 1 on success. After a
// failure the handle is null, unless the handle pointer itself was null.
int semaphore_create(os_handle* handle, std::int32_t initial_count, std::int32_t maximum_count) {
  if (handle == nullptr) return 1;
  *handle = nullptr;
  if (maximum_count < 1 || initial_count < 0 || initial_count > maximum_count) return 1;
  auto* o = new (std::nothrow) sync_object{};
  if (o == nullptr) return 1;
  o->kind = object_kind::semaphore;
  o->count.store(initial_count, std::memory_order_relaxed);
  o->maximum = maximum_count;
  *handle = o;
  return 0;
}

int semaphore_wait(os_handle* handle, std::int32_t timeout_ms) { return wait_object(handle, timeout_ms); }

int semaphore_release(os_handle* handle, std::int32_t* previous) {
  sync_object* o = as_kind(handle, object_kind::semaphore);
  if (o == nullptr) return 0;
  {
    std::lock_guard<std::mutex> hold(o->mutex);
    const std::int32_t count = o->count.load(std::memory_order_relaxed);
    // A full semaphore is left unchanged, and `previous` is not written.
    if (count >= o->maximum) return 0;
    if (previous) *previous = count;
    o->count.store(count + 1, std::memory_order_relaxed);
  }
  // Notifying after the mutex is released spares the woken thread from blocking on it at once. One
  // unit can satisfy only one waiter.
  o->changed.notify_one();
  return 1;
}

// Closes events as well, since as_sync accepts both kinds.
int semaphore_close(os_handle* handle) {
  sync_object* o = as_sync(handle);
  if (o == nullptr) return 0;
  o->kind = object_kind{0};
  delete o;
  *handle = nullptr;
  return 1;
}

int event_create(os_handle* handle, int manual_reset, int initially_signalled) {
  if (handle == nullptr) return 1;
  *handle = nullptr;
  auto* o = new (std::nothrow) sync_object{};
  if (o == nullptr) return 1;
  o->kind = object_kind::event;
  o->count.store(initially_signalled ? 1 : 0, std::memory_order_relaxed);
  o->manual_reset = manual_reset != 0;
  *handle = o;
  return 0;
}

int event_reset(os_handle* handle) {
  sync_object* o = as_kind(handle, object_kind::event);
  if (o == nullptr) return 0;
  std::lock_guard<std::mutex> hold(o->mutex);
  o->count.store(0, std::memory_order_relaxed);
  return 1;
}

int event_set(os_handle* handle) {
  sync_object* o = as_kind(handle, object_kind::event);
  if (o == nullptr) return 0;
  {
    std::lock_guard<std::mutex> hold(o->mutex);
    // Stored under the mutex so that a waiter cannot miss the change between testing the count and
    // going to sleep. Setting an event twice still leaves 1, so signals do not add up.
    o->count.store(1, std::memory_order_release);
  }
  // A manual-reset event stays signalled for every waiter, while an automatic one is used up by
  // the first to take it, so waking one is enough.
  if (o->manual_reset) {
    o->changed.notify_all();
  } else {
    o->changed.notify_one();
  }
  return 1;
}

int event_wait(os_handle* handle, std::int32_t timeout_ms) { return wait_object(handle, timeout_ms); }

// Answers 0 in every case; the caller recognises a failure by the null handle or the zero thread
// id.
int thread_create(os_handle* handle, thread_routine routine, void* parameter, std::uint32_t* thread_id) {
  if (thread_id) *thread_id = 0;
  if (handle == nullptr) return 0;
  *handle = nullptr;
  if (routine == nullptr) return 0;
  auto* t = new (std::nothrow) thread_object{};
  auto* start = new (std::nothrow) thread_start{routine, parameter};
  // The tests run in order, so no thread starts unless both allocations succeeded. If starting
  // fails, thread_entry never runs and the start record is freed here; otherwise it belongs to the
  // new thread.
  if (t == nullptr || start == nullptr || pthread_create(&t->thread, nullptr, thread_entry, start) != 0) {
    delete t;
    delete start;
    return 0;
  }
  t->kind = object_kind::thread;
  *handle = t;
  if (thread_id) *thread_id = next_thread_id.fetch_add(1);
  return 0;
}

// Answers 0 even when the wait expires; the thread then stays unjoined and can be waited for
// again.
int thread_join(os_handle* handle, std::int32_t timeout_ms) {
  thread_object* t = as_thread(handle);
  if (t == nullptr || t->joined) return 0;
  if (timeout_ms < 0) {
    t->joined = pthread_join(t->thread, nullptr) == 0;
    return 0;
  }
  timespec deadline{};
  // The timed join takes an absolute time on the real-time clock, not a duration.
  clock_gettime(CLOCK_REALTIME, &deadline);
  deadline.tv_sec += timeout_ms / 1000;
  deadline.tv_nsec += static_cast<long>(timeout_ms % 1000) * 1000000L;
  // Nanoseconds must stay below one second: 1500 ms after 10.7 s first gives 11 s and
  // 1,200,000,000 ns, which becomes 12 s and 200,000,000 ns.
  if (deadline.tv_nsec >= 1000000000L) {
    deadline.tv_sec += 1;
    deadline.tv_nsec -= 1000000000L;
  }
  t->joined = pthread_timedjoin_np(t->thread, nullptr, &deadline) == 0;
  return 0;
}

int thread_close(os_handle* handle) {
  thread_object* t = as_thread(handle);
  if (t == nullptr) return 0;
  // A thread that was never joined is detached, so that it may run on and its resources are
  // released when it ends.
  if (!t->joined) pthread_detach(t->thread);
  t->kind = object_kind{0};
  delete t;
  *handle = nullptr;
  return 0;
}

void sleep_ms(std::int32_t ms) {
  if (ms <= 0) return;
  timespec d{ms / 1000, static_cast<long>(ms % 1000) * 1000000L};
  // An interrupted nanosleep writes the time left back into `d`, so the loop sleeps only for the
  // remainder.
  while (nanosleep(&d, &d) != 0) {
  }
}

int mutex_init(critical_section* lock) {
  pthread_mutexattr_t attr;
  pthread_mutexattr_init(&attr);
  // The owning thread may lock again without deadlock, but must unlock as many times as it locked.
  pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
  pthread_mutex_init(&lock->mutex, &attr);
  pthread_mutexattr_destroy(&attr);
  return 0;
}

void mutex_destroy(critical_section* lock) { pthread_mutex_destroy(&lock->mutex); }
void mutex_lock(critical_section* lock) { pthread_mutex_lock(&lock->mutex); }
void mutex_unlock(critical_section* lock) { pthread_mutex_unlock(&lock->mutex); }

}  // namespace vl
