// The conversion front end: refusals, mode and variant choice, chroma plane
// order, the scratch capacity rules, and strip conversion against a call on
// the calling thread alone.
#include <gtest/gtest.h>

#include <utility>
#include <xmmintrin.h>

#include <cstdlib>
#include <string>
#include <tuple>
#include <vector>

#include "kernels/mmx_state.h"
#include "colour/cc_front_end.h"
#include "colour/colour_formats.h"
#include "colour_reference.h"

namespace vl::test::colour {
namespace {

using namespace vl::detail;

// Allocation functions whose failures and sizes a test controls.
struct alloc_log {
  int calls = 0;
  int fail_at = -1;  // the call (from 0) that fails, or -1
  std::vector<std::size_t> sizes;
};
alloc_log* g_alloc = nullptr;

void* counting_alloc(std::size_t n) {
  const int call = g_alloc->calls++;
  g_alloc->sizes.push_back(n);
  return call == g_alloc->fail_at ? nullptr : std::malloc(n);
}

struct core_holder {
  cc_converter_core core{};
  alloc_log log;
  explicit core_holder(std::uint32_t features, int threads = 1) {
    g_alloc = &log;
    core.cpu_features = features;
    core.thread_count = threads;
    core.alloc_fn = counting_alloc;
    core.free_fn = std::free;
  }
  ~core_holder() { cc_release(&core); }
  int convert(const dest_picture& d, const source_picture& s, std::uint32_t flags) {
    g_alloc = &log;
    const int r = cc_convert(&core, d.view(0, 0), view_of(s), flags);
    leave_mmx_state();
    return r;
  }
};

TEST(colour_front_end, fourcc_classes) {
  EXPECT_EQ(fourcc_to_format_index(0x32315659u), fmt_yv12);  // "YV12"
  struct c {
    const char* f;
    int index;
  };
  for (const c& k : {c{"I420", 0}, c{"I422", 1}, c{"YV16", 1}, c{"UyVy", 4}, c{"YUYV", 5}, c{"YuYv", 6},
                     c{"BGR4", 9}, c{"argb", 11}, c{"R24C", 22}, c{"v210", 21}, c{"W009", 23}, c{"W212", 30},
                     c{"NV12", -1}, c{"yuy2", -1}, c{"W409", -1}})
    EXPECT_EQ(fourcc_to_format_index(fourcc_of(k.f)), k.index) << k.f;
  EXPECT_EQ(format_bits_per_pixel[fmt_bgr3], 24);
  EXPECT_EQ(format_bits_per_component[fmt_r565], 6);
  EXPECT_EQ(format_bits_per_component[24], 10);
}

TEST(colour_front_end, modes_from_flags) {
  struct c {
    std::uint32_t flags;
    int mode;
    std::uint32_t field_select;
  };
  for (const c& k : {c{0, 0, 0}, c{0x100, 1, 0}, c{0x200, 4, 0}, c{0x300, 5, 0}, c{0x101, 2, 0}, c{0x401, 2, 1},
                     c{0x400, 0, 0}, c{0x402, 3, 0}, c{0x900, 6, 0}, c{0x800, 6, 0}, c{0xA00, 4, 0}, c{3, 0, 0},
                     c{0x1000, 0, 0}}) {
    std::uint32_t fs = 7;
    EXPECT_EQ(cc_mode_from_flags(k.flags, &fs), k.mode) << std::hex << k.flags;
    EXPECT_EQ(fs, k.field_select) << std::hex << k.flags;
  }
}

TEST(colour_front_end, refusals_leave_everything_untouched) {
  core_holder h(0x2221);
  auto src = make_source(fourcc_of("YV12"), 32, 16, false, 1);
  auto ok = make_dest(fourcc_of("YUY2"), 32, 16, false);
  EXPECT_EQ(h.convert(*ok, *src, 0), 1);
  const int allocations = h.log.calls;
  auto refused = [&](const char* dst, std::uint32_t flags, int width, int height, const char* src_fourcc) {
    auto s = make_source(fourcc_of("YV12"), 32, 16, false, 2);
    auto d = make_dest(fourcc_of(dst), 32, 16, false);
    auto before = make_dest(fourcc_of(dst), 32, 16, false);
    cc_picture sv = view_of(*s);
    sv.width = width, sv.height = height, sv.fourcc = fourcc_of(src_fourcc);
    EXPECT_EQ(cc_convert(&h.core, d->view(0, 0), sv, flags), 0) << dst << " " << width << "x" << height;
    EXPECT_EQ(compare_dest(*before, *d), "") << dst;
  };
  refused("YUY2", 0, 15, 16, "YV12");        // narrower than 16
  refused("YUY2", 0, -32, 16, "YV12");       // negative width
  refused("YUY2", 0, 32, -2, "YV12");        // negative height
  refused("W010", 0, 32, 16, "YV12");        // source-only format as destination
  refused("NV12", 0, 32, 16, "YV12");        // unknown destination
  refused("YUY2", 0, 32, 16, "YUY2");        // packed source has no source kind
  refused("YUY2", 0, 32, 16, "NV12");        // unknown source
  refused("YUY2", 0, 32, 16, "P010");        // a semi-planar source has no source kind
  refused("YV12", 0x1, 32, 16, "AYUV");      // nor has a packed 4:4:4 one
  refused("W212", 0x100, 32, 16, "YV12");    // source-only format, in any mode
  refused("BGRA", 0, 32, -1, "YV16");        // negative height
  EXPECT_EQ(h.log.calls, allocations);  // refusals allocate nothing
  // Every conversion is built: these were refused before their drivers.
  for (auto [src, dst, flags] : {std::tuple{"YV12", "R565", 0u}, {"YV12", "YUY2", 0x100u}, {"YV12", "YV12", 0x1u},
                                 {"YV12", "VUYA", 0x800u}, {"YV12", "v210", 0x2u}, {"YV16", "BGRA", 0u},
                                 {"W210", "YUY2", 0x800u}, {"I422", "I420", 0x2u}, {"W212", "P010", 0x1u}}) {
    auto s = make_source(fourcc_of(src), 32, 16, false, 3);
    auto d = make_dest(fourcc_of(dst), 32, 16, false);
    EXPECT_EQ(h.convert(*d, *s, flags), 1) << dst;
  }
}

TEST(colour_front_end, height_zero_converts_nothing) {
  core_holder h(0x2221);
  auto src = make_source(fourcc_of("YV12"), 32, 0, false, 3);
  auto d = make_dest(fourcc_of("BGRA"), 32, 4, false);
  auto before = make_dest(fourcc_of("BGRA"), 32, 4, false);
  EXPECT_EQ(h.convert(*d, *src, 0), 1);
  EXPECT_EQ(compare_dest(*before, *d), "");
}

TEST(colour_front_end, variant_rules) {
  auto src = make_source(fourcc_of("YV12"), 64, 16, false, 4);
  auto d = make_dest(fourcc_of("R32C"), 64, 16, false);
  cc_plan plan;
  auto variant = [&](const cc_picture& dv, const cc_picture& sv, std::uint32_t features) {
    EXPECT_TRUE(cc_plan_conversion(dv, sv, 0, features, &plan));
    return plan.variant;
  };
  cc_picture sv = view_of(*src);
  EXPECT_EQ(variant(d->view(0, 0), sv, 0x221), CC_VARIANT_PLAIN);  // never MMX for "R32C"
  EXPECT_EQ(variant(d->view(0, 0), sv, 0x2221), CC_VARIANT_SSE2);
  cc_picture dv = d->view(0, 0);
  dv.fourcc = fourcc_of("BGRA");
  EXPECT_EQ(variant(dv, sv, 0x221), CC_VARIANT_MMXEXT);
  EXPECT_EQ(variant(dv, sv, 0x21), CC_VARIANT_MMX);
  EXPECT_EQ(variant(dv, sv, 0x0), CC_VARIANT_PLAIN);
  dv.stride[0] += 16;  // a multiple of 16 but not of 32
  EXPECT_EQ(variant(dv, sv, 0x2221), CC_VARIANT_MMXEXT);
  dv.stride[0] -= 16;
  cc_picture odd = sv;
  odd.plane[2] += 8;  // a chroma plane on an 8-byte boundary
  EXPECT_EQ(variant(dv, odd, 0x2221), CC_VARIANT_MMXEXT);
  odd.plane[2] += 1;
  EXPECT_EQ(variant(dv, odd, 0x2221), CC_VARIANT_PLAIN);
  // "I422" is judged on all three planes like "YV16".
  auto s422 = make_source(fourcc_of("I422"), 64, 16, false, 5);
  cc_picture i422 = view_of(*s422);
  i422.plane[1] += 8;
  dv.fourcc = fourcc_of("YUY2");
  EXPECT_EQ(variant(dv, i422, 0x2221), CC_VARIANT_MMXEXT);
  // Packed destinations are judged on plane 0 alone.
  dv.plane[1] = reinterpret_cast<std::uint8_t*>(std::uintptr_t{3});
  EXPECT_EQ(variant(dv, view_of(*s422), 0x2221), CC_VARIANT_SSE2);
  // Width 16 is never SSE2.
  cc_picture narrow = sv;
  narrow.width = 16;
  dv.fourcc = fourcc_of("BGRA");
  EXPECT_EQ(variant(dv, narrow, 0x2221), CC_VARIANT_MMXEXT);
}

TEST(colour_front_end, chroma_plane_order) {
  // An "I420" source gives the same "YV12" picture as the same samples stored
  // as "YV12"; a "YV12" destination receives V in plane 1, "I420" U.
  for (const char* dst : {"YV12", "I420", "YUY2"}) {
    auto a = make_source(fourcc_of("YV12"), 32, 16, false, 6);
    auto b = make_source(fourcc_of("I420"), 32, 16, false, 6);
    auto da = make_dest(fourcc_of(dst), 32, 16, false), db = make_dest(fourcc_of(dst), 32, 16, false);
    core_holder h(0);
    ASSERT_EQ(h.convert(*da, *a, 0), 1);
    ASSERT_EQ(h.convert(*db, *b, 0), 1);
    EXPECT_EQ(compare_dest(*da, *db), "") << dst;
  }
  auto s = make_source(fourcc_of("YV12"), 32, 16, false, 7);
  auto d = make_dest(fourcc_of("YV12"), 32, 16, false);
  core_holder h(0);
  ASSERT_EQ(h.convert(*d, *s, 0), 1);
  EXPECT_EQ(std::memcmp(d->planes[1].row(3), s->planes[1].row(3), 16), 0);  // V stays in plane 1
  auto i = make_dest(fourcc_of("I420"), 32, 16, false);
  ASSERT_EQ(h.convert(*i, *s, 0), 1);
  EXPECT_EQ(std::memcmp(i->planes[1].row(3), s->planes[2].row(3), 16), 0);  // U goes to plane 1
}

TEST(colour_front_end, scratch_grows_in_bytes_and_recovers_from_failure) {
  core_holder h(0);
  auto small = make_source(fourcc_of("W010"), 32, 4, false, 8);
  auto d = make_dest(fourcc_of("YUY2"), 64, 4, false);
  ASSERT_EQ(h.convert(*d, *small, 0), 1);
  ASSERT_EQ(h.log.calls, 1);
  const std::size_t first = h.core.scratch_capacity;
  EXPECT_GE(first, 55u * static_cast<std::size_t>(std::abs(small->planes[0].stride)));
  ASSERT_EQ(h.convert(*d, *small, 0), 1);
  EXPECT_EQ(h.log.calls, 1);  // reused
  // Same width, larger stride: the buffer must grow.
  cc_picture wide_stride = view_of(*small);
  guarded_buffer big(static_cast<std::size_t>(4) * 4096);
  wide_stride.plane[0] = big.data();
  wide_stride.stride[0] = 4096;
  ASSERT_EQ(cc_convert(&h.core, d->view(0, 0), wide_stride, 0), 1);
  EXPECT_EQ(h.log.calls, 2);
  EXPECT_GE(h.core.scratch_capacity, 55u * 4096);
  // A failed allocation answers 0, writes nothing and leaves no capacity; the
  // next call allocates again.
  auto wider = make_source(fourcc_of("W010"), 64, 4, false, 9);
  wider->planes[0] = plane(4, 64 * 2 * 40, false);
  auto before = make_dest(fourcc_of("YUY2"), 64, 4, false), d2 = make_dest(fourcc_of("YUY2"), 64, 4, false);
  h.log.fail_at = h.log.calls;
  EXPECT_EQ(h.convert(*d2, *wider, 0), 0);
  EXPECT_EQ(compare_dest(*before, *d2), "");
  EXPECT_EQ(h.core.scratch, nullptr);
  EXPECT_EQ(h.core.scratch_capacity, 0u);
  EXPECT_EQ(h.convert(*d, *small, 0), 1);
  EXPECT_NE(h.core.scratch, nullptr);
}

TEST(colour_front_end, scratch_rows_hold_a_row_when_the_stride_is_small) {
  // Every source row at one address (stride 0): the scratch still holds a row.
  core_holder h(0);
  auto s = make_source(fourcc_of("W010"), 48, 6, false, 10);
  cc_picture sv = view_of(*s);
  for (auto& st : sv.stride) st = 0;
  auto d = make_dest(fourcc_of("BGRA"), 48, 6, false);
  EXPECT_EQ(cc_convert(&h.core, d->view(0, 0), sv, 0), 1);
  leave_mmx_state();
  EXPECT_GE(h.core.scratch_capacity, 55u * 48 * 2);
  EXPECT_TRUE(d->planes[0].buf->guards_intact());
}

TEST(colour_front_end, driver_table_shape) {
  for (int v = 0; v < 4; ++v)
    for (int m = 0; m < 7; ++m) EXPECT_NE(cc_driver_table[cc_driver_slot(v, 0, fmt_yv12_swapuv, m)], nullptr);  // held, never chosen
}

TEST(colour_front_end, strip_layouts) {
  struct c {
    int height, threads, count, rows, remainder;
  };
  for (const c& k : {c{516, 4, 4, 128, 4}, c{1080, 8, 8, 132, 24}, c{1088, 64, 64, 16, 64}, c{1080, 6, 6, 180, 0}}) {
    const cc_strip_layout l = cc_strip_layout_for(k.height, k.threads);
    EXPECT_EQ(l.count, k.count);
    EXPECT_EQ(l.rows, k.rows);
    EXPECT_EQ(l.remainder, k.remainder);
  }
  EXPECT_TRUE(cc_strip_split_applies(fmt_bgra, CC_MODE_PROGRESSIVE, 520, 516, 0, 2));
  EXPECT_FALSE(cc_strip_split_applies(fmt_bgra, CC_MODE_PROGRESSIVE, 520, 512, 0, 2));
  EXPECT_FALSE(cc_strip_split_applies(fmt_bgra, CC_MODE_PROGRESSIVE, 520, 514, 0, 2));
  EXPECT_FALSE(cc_strip_split_applies(fmt_bgra, CC_MODE_PROGRESSIVE, 512, 516, 0, 2));
  EXPECT_FALSE(cc_strip_split_applies(fmt_bgra, CC_MODE_INTERLACED, 520, 516, 0, 2));
  EXPECT_FALSE(cc_strip_split_applies(fmt_bgra, CC_MODE_PROGRESSIVE, 520, 516, CC_FLAG_NO_THREADS, 2));
  EXPECT_FALSE(cc_strip_split_applies(fmt_bgra, CC_MODE_PROGRESSIVE, 520, 516, 0, 1));
  EXPECT_FALSE(cc_strip_split_applies(fmt_yuy2, CC_MODE_PROGRESSIVE, 520, 516, 0, 8));
  EXPECT_FALSE(cc_strip_split_applies(fmt_yv12, CC_MODE_PROGRESSIVE, 520, 516, 0, 8));
  EXPECT_TRUE(cc_strip_split_applies(fmt_v210, CC_MODE_PROGRESSIVE, 520, 516, 0, 8));
  EXPECT_TRUE(cc_strip_split_applies(fmt_r24c, CC_MODE_PROGRESSIVE, 520, 516, 0, 8));
}

// Strips give the bytes of a single call, for every variant, both source
// kinds' 4:2:0 RGB destinations and both orientations.
TEST(colour_front_end, strips_equal_single_call) {
  struct c {
    const char* src;
    const char* dst;
    int w, h, threads;
  };
  for (const c& k : {c{"YV12", "BGRA", 640, 516, 4}, c{"W010", "ARGB", 544, 1080, 8}, c{"I420", "R32C", 576, 1088, 64},
                     c{"YV12", "argb", 608, 1080, 6}}) {
    for (bool bottom_up : {false, true}) {
      const auto src = make_source(fourcc_of(k.src), k.w, k.h, bottom_up, kernel_seed(k.w + k.h));
      for (std::uint32_t features : {0x1u, 0x21u, 0x221u, 0x2221u}) {
        const std::string where = std::string(k.src) + " to " + k.dst + " " + std::to_string(k.w) + "x" +
                                  std::to_string(k.h) + " features " + std::to_string(features);
        core_holder threaded(features, k.threads), single(features, k.threads);
        auto a = make_dest(fourcc_of(k.dst), k.w, k.h, bottom_up), b = make_dest(fourcc_of(k.dst), k.w, k.h, bottom_up);
        ASSERT_EQ(threaded.convert(*a, *src, 0), 1) << where;
        ASSERT_EQ(single.convert(*b, *src, CC_FLAG_NO_THREADS), 1) << where;
        ASSERT_EQ(compare_dest(*b, *a), "") << where;
        // One allocation for the main scratch plus one per worker.
        EXPECT_EQ(threaded.log.calls, 1 + cc_strip_layout_for(k.h, k.threads).count) << where;
        EXPECT_EQ(single.log.calls, 1) << where;
        // A second split conversion reuses threads and buffers.
        ASSERT_EQ(threaded.convert(*a, *src, 0), 1) << where;
        EXPECT_EQ(threaded.log.calls, 1 + cc_strip_layout_for(k.h, k.threads).count) << where;
        ASSERT_EQ(compare_dest(*b, *a), "") << where;
      }
    }
  }
}

TEST(colour_front_end, worker_scratch_failure_converts_on_the_calling_thread) {
  const auto src = make_source(fourcc_of("YV12"), 640, 520, false, 11);
  for (int fail_at : {1, 2, 4}) {
    core_holder h(0x2221, 4), ref(0x2221, 1);
    h.log.fail_at = fail_at;  // a worker's scratch allocation
    auto a = make_dest(fourcc_of("BGRA"), 640, 520, false), b = make_dest(fourcc_of("BGRA"), 640, 520, false);
    ASSERT_EQ(h.convert(*a, *src, 0), 1);
    ASSERT_EQ(ref.convert(*b, *src, 0), 1);
    ASSERT_EQ(compare_dest(*b, *a), "") << fail_at;
    // The workers made ready before the failure are ended cleanly by the release.
  }
}

// Semaphores or threads that cannot be made: the conversion runs on the
// calling thread, later conversions retry, and release ends what exists.
int g_creations_left = 0;
int failing_semaphore_create(os_handle* h, std::int32_t initial, std::int32_t maximum) {
  if (g_creations_left-- <= 0) {
    *h = nullptr;
    return 1;
  }
  return semaphore_create(h, initial, maximum);
}
int failing_thread_create(os_handle* h, thread_routine routine, void* parameter, std::uint32_t* id) {
  if (g_creations_left-- <= 0) {
    *h = nullptr;
    if (id) *id = 0;
    return 0;
  }
  return thread_create(h, routine, parameter, id);
}

TEST(colour_front_end, failed_worker_creation_converts_on_the_calling_thread) {
  const auto src = make_source(fourcc_of("YV12"), 640, 520, false, 14);
  auto want = make_dest(fourcc_of("ARGB"), 640, 520, false);
  reference_convert(*src, 0, false, *want);
  const cc_worker_services failing{failing_semaphore_create, failing_thread_create};
  for (int left : {0, 1, 2, 3, 4, 7}) {
    core_holder h(0x2221, 4);
    cc_set_worker_services(&failing);
    g_creations_left = left;  // each worker takes two semaphores and a thread
    auto got = make_dest(fourcc_of("ARGB"), 640, 520, false);
    EXPECT_EQ(h.convert(*got, *src, 0), 1) << left;
    EXPECT_EQ(compare_dest(*want, *got), "") << left;
    cc_set_worker_services(nullptr);
    auto again = make_dest(fourcc_of("ARGB"), 640, 520, false);
    EXPECT_EQ(h.convert(*again, *src, 0), 1) << left;  // now every worker is made
    EXPECT_EQ(compare_dest(*want, *again), "") << left;
  }
}

TEST(colour_front_end, release_without_workers_is_clean) {
  core_holder h(0x2221, 8);
  cc_release(&h.core);
  cc_release(&h.core);
  EXPECT_EQ(h.log.calls, 0);
}

}  // namespace
}  // namespace vl::test::colour
