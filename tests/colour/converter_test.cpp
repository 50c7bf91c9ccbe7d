// The converter object: open and close through the host's memory functions,
// conversion through the object's first word with public picture
// descriptors, strips on real worker threads.
#include <gtest/gtest.h>
#include <xmmintrin.h>

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "kernels/mmx_state.h"
#include "colour/colour_converter.h"
#include "colour_reference.h"

namespace vl::test::colour {
namespace {

// Blocks handed out by host_malloc and not yet given back. A test sets it to 0 first and expects 0
// again after the close.
std::atomic<int> g_live{0};
// Negative lets every allocation through and 0 refuses every one. A positive count lets that many
// through first: from 2, two calls succeed, the counter reaches 0 and the third gets null.
std::atomic<int> g_fail_after{-1};

void* host_malloc(std::size_t n) {
  // A refused call returns before g_live is raised, so it needs no matching free.
  if (g_fail_after.load() == 0) return nullptr;
  if (g_fail_after.load() > 0) --g_fail_after;
  ++g_live;
  return std::malloc(n);
}
void host_free(void* p) {
  // Freeing null is a no-op for std::free, so it must not lower the count either.
  if (p) --g_live;
  std::free(p);
}
void* lookup(const char* name) {
  if (std::strcmp(name, "malloc") == 0) return reinterpret_cast<void*>(host_malloc);
  if (std::strcmp(name, "free") == 0) return reinterpret_cast<void*>(host_free);
  return nullptr;
}

// Copies the plane pointers, not the pixels, so the picture must outlive the descriptor.
picture_descriptor descriptor_of(const detail::cc_picture& p) {
  picture_descriptor d{};
  d.width = p.width, d.height = p.height, d.fourcc = p.fourcc;
  for (int k = 0; k < 3; ++k) d.plane[k] = p.plane[k], d.stride[k] = p.stride[k];
  return d;
}

TEST(colour_converter, converts_through_the_object_and_releases_everything) {
  g_live = 0;
  colour_converter* cc = colour_converter_open(lookup);
  ASSERT_NE(cc, nullptr);
  EXPECT_EQ(cc->convert, colour_converter_convert);
  EXPECT_EQ(cc->state, &cc->own_state);
  EXPECT_GE(cc->state->thread_count, 1);
  EXPECT_LE(cc->state->thread_count, 64);
  // Set only after the checks on the count that open chose, which would otherwise test this value.
  cc->state->thread_count = 8;  // strips on any machine
  for (const char* dst : {"BGRA", "YUY2", "I420"}) {
    const auto src = make_source(fourcc_of("YV12"), 544, 520, true, 12);
    auto got = make_dest(fourcc_of(dst), 544, 520, false), want = make_dest(fourcc_of(dst), 544, 520, false);
    reference_convert(*src, 0, false, *want);
    const picture_descriptor s = descriptor_of(view_of(*src));
    const picture_descriptor d = descriptor_of(got->view(7, 9));  // the destination's size is not read
    ASSERT_EQ(cc->convert(cc, &d, &s, 0), 1) << dst;
    leave_mmx_state();
    EXPECT_EQ(compare_dest(*want, *got), "") << dst;
  }
  // Missing descriptors must be answered with 0, and the object must still close properly
  // afterwards.
  EXPECT_EQ(cc->convert(cc, nullptr, nullptr, 0), 0);
  colour_converter_close(cc);
  EXPECT_EQ(g_live.load(), 0);
  colour_converter_close(nullptr);
}

TEST(colour_converter, open_failure_answers_null) {
  g_live = 0;
  g_fail_after = 0;
  EXPECT_EQ(colour_converter_open(lookup), nullptr);
  // The counter is global, so it is put back before another test allocates.
  g_fail_after = -1;
  EXPECT_EQ(g_live.load(), 0);
}

TEST(colour_converter, scratch_failure_answers_zero_then_recovers) {
  g_live = 0;
  colour_converter* cc = colour_converter_open(lookup);
  ASSERT_NE(cc, nullptr);
  const auto src = make_source(fourcc_of("W210"), 64, 8, false, 13);
  auto got = make_dest(fourcc_of("UYVY"), 64, 8, false), untouched = make_dest(fourcc_of("UYVY"), 64, 8, false);
  const picture_descriptor s = descriptor_of(view_of(*src)), d = descriptor_of(got->view(0, 0));
  // Armed only after the open has succeeded, so the refusal falls on memory the conversion itself
  // asks for.
  g_fail_after = 0;
  EXPECT_EQ(colour_converter_convert(cc, &d, &s, 0), 0);
  g_fail_after = -1;
  // The failed call must not have written a byte: the destination still equals a second one made
  // the same way.
  EXPECT_EQ(compare_dest(*untouched, *got), "");
  EXPECT_EQ(colour_converter_convert(cc, &d, &s, 0), 1);
  leave_mmx_state();
  colour_converter_close(cc);
  EXPECT_EQ(g_live.load(), 0);
}

}  // namespace
}  // namespace vl::test::colour
