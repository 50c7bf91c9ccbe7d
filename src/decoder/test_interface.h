// The decoder core's test interface: switches with which tests reach states
// the product never enters. They take effect only in the library the tests
// link, in which the files that consult them are compiled with
// VL_TEST_INTERFACE (src/CMakeLists.txt); the product never includes this
// header, and its decoding path carries none of them.
//
// Threading: each switch is set under the core's lock; it holds until it is
// set again or the core is stopped.
#pragma once

#if !defined(VL_TEST_INTERFACE)
#error "decoder/test_interface.h serves only the library built for the tests (VL_TEST_INTERFACE)"
#endif

#include <cstdint>

#include "decoder/decoder_core.h"
#include "platform/os_wrappers.h"

namespace vl::test_interface {

// Replaces the order counts of every frame or field as it opens: `replace`
// (null: none) is called after the counts are derived, with the slice header
// and the two counts (TopFieldOrderCnt, BottomFieldOrderCnt) the structure is
// decoded with. A verifying decoder takes the counts an accelerator was sent.
inline void set_order_count_override(decoder_core* core,
                                     void (*replace)(void* context, const slice_header& header, std::int32_t* top,
                                                     std::int32_t* bottom),
                                     void* context) {
  lock_guard hold(core->lock);
  core->state.settings.test.replace_order_counts = replace;
  core->state.settings.test.context = context;
}

// Every slice recorded from now on is deblocked by the pass over its finished
// picture instead of inside the macroblock loop.
inline void set_all_slices_deferred(decoder_core* core, bool on) {
  lock_guard hold(core->lock);
  core->state.settings.test.all_slices_deferred = on ? 1 : 0;
}

// The thread and semaphore creation the workers use; a test replaces them
// to make creation fail, and puts the saved calls back.
struct worker_os_calls {
  int (*semaphore_create)(os_handle* handle, std::int32_t initial_count, std::int32_t maximum_count);
  int (*thread_create)(os_handle* handle, thread_routine routine, void* parameter, std::uint32_t* thread_id);
};
worker_os_calls& worker_os();

}  // namespace vl::test_interface
