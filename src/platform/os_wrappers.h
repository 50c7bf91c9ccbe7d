// Operating-system wrappers: semaphores, events, waits, threads and recursive
// locks, each over a handle word (or lock record) that the caller owns.
//
// Contracts (the callers rely on the exact answers):
// - create operations write the handle (null on failure) into the caller's word;
//   close operations write null back;
// - waits answer `wait_signalled` (0) when the object was signalled and
//   `wait_timeout` (258) otherwise, failures included; a negative time-out waits
//   without limit, 0 only polls; time-outs are in milliseconds;
// - one close (`semaphore_close`) serves semaphores and events;
// - events cost no file descriptor; a wait on a signalled manual-reset event
//   takes no lock.
//
// Threading: the wrappers keep no state of their own. A handle word is created
// and closed by one thread while no other uses it; a thread is joined (time-out
// -1) before its handle is closed; `mutex_lock` and `mutex_unlock` pair up on one
// thread and may nest.
#pragma once

#include <pthread.h>

#include <cstdint>

namespace vl {

inline constexpr int wait_signalled = 0;
inline constexpr int wait_timeout = 258;

// A handle word: a semaphore, an event or a thread, or null.
using os_handle = void*;

// Start routine of `thread_create`; its answer is not read.
using thread_routine = std::uint32_t (*)(void* parameter);

// Answers 0 when created, 1 on failure (initial count above the maximum, a
// maximum below 1, or no memory).
int semaphore_create(os_handle* handle, std::int32_t initial_count, std::int32_t maximum_count);
int semaphore_wait(os_handle* handle, std::int32_t timeout_ms);
// Raises the count by one and writes the count before it to `previous` when it
// is not null. Answers non-zero on success, 0 when the count is already at its
// maximum (nothing changes) or the handle is not a semaphore.
int semaphore_release(os_handle* handle, std::int32_t* previous);
// Closes a semaphore or an event. Answers non-zero on success, 0 for a null or
// foreign handle.
int semaphore_close(os_handle* handle);

// Answers 0 when created, 1 on failure. A manual-reset event stays signalled
// until reset; an automatic one lets exactly one wait through per set.
int event_create(os_handle* handle, int manual_reset, int initially_signalled);
int event_reset(os_handle* handle);
int event_set(os_handle* handle);
int event_wait(os_handle* handle, std::int32_t timeout_ms);

// Starts `routine(parameter)` at once with the default stack size. Always
// answers 0; the handle word is null when the thread could not be started.
// `thread_id`, when not null, receives a process-unique non-zero id (0 on failure).
int thread_create(os_handle* handle, thread_routine routine, void* parameter, std::uint32_t* thread_id);
// Waits for the thread to end (negative time-out: without limit). Always 0.
int thread_join(os_handle* handle, std::int32_t timeout_ms);
// Releases the handle (a thread still running is detached). Always 0.
int thread_close(os_handle* handle);

// Sleeps the calling thread.
void sleep_ms(std::int32_t ms);

// A recursive lock owned by one thread at a time.
struct critical_section {
  pthread_mutex_t mutex;
};

int mutex_init(critical_section* lock);  // always 0
void mutex_destroy(critical_section* lock);
void mutex_lock(critical_section* lock);
void mutex_unlock(critical_section* lock);

// Scoped form for internal callers.
class lock_guard {
 public:
  explicit lock_guard(critical_section& lock) : lock_(lock) { mutex_lock(&lock_); }
  ~lock_guard() { mutex_unlock(&lock_); }
  lock_guard(const lock_guard&) = delete;
  lock_guard& operator=(const lock_guard&) = delete;

 private:
  critical_section& lock_;
};

}  // namespace vl
