// The strip workers at full size, for the ThreadSanitizer stage of
// scripts/test.sh as much as for the bytes: every destination that is split
// into strips, from 8- and 10-bit 4:2:0 and 4:2:2 sources, at 1920x1080 and at
// 1280x724, on 4 and 15 threads. On 4 threads 1080 rows make strips of 268 and
// leave 8 to the calling thread, on 15 strips of 72 and none; 724 rows leave 4
// on both. One converter per thread count serves every conversion, so its
// workers are reused with another driver each time and their scratch grows
// with the wider source. Each conversion gives the bytes of one call.
#include <gtest/gtest.h>

#include <string>

#include "colour_model.h"

namespace vl::test::colour {
namespace {

TEST(colour_strip_threads, every_split_destination_equals_one_call) {
  const char* const split[] = {"BGRA", "BGR4", "ARGB", "argb", "R32C", "BGR3", "R24C", "R565", "R555", "v210"};
  struct picture_size {
    int w, h;
  };
  const picture_size sizes[] = {{1280, 724}, {1920, 1080}};
  for (const char* src_fourcc : {"YV12", "W010", "YV16", "W210"}) {
    model_converter four(0x2221, 4), fifteen(0x2221, 15), single(0x2221, 1);
    for (const picture_size& sz : sizes) {
      const auto src = make_source(fourcc_of(src_fourcc), sz.w, sz.h, false, kernel_seed(sz.w + sz.h), 96);
      for (const char* dst : split) {
        const std::string where = std::string(src_fourcc) + " to " + dst + " " + std::to_string(sz.w) + "x" +
                                  std::to_string(sz.h);
        auto want = make_dest(fourcc_of(dst), sz.w, sz.h, false);
        ASSERT_EQ(single.convert(*want, *src, CC_FLAG_NO_THREADS), 1) << where;
        for (model_converter* threaded : {&four, &fifteen}) {
          auto got = make_dest(fourcc_of(dst), sz.w, sz.h, false);
          ASSERT_EQ(threaded->convert(*got, *src, 0), 1) << where;
          ASSERT_EQ(compare_dest(*want, *got), "") << where << " on " << threaded->core.thread_count << " threads";
        }
      }
    }
    // Every strip had a worker of its own, and none was made beyond them.
    for (model_converter* threaded : {&four, &fifteen}) {
      const int t = threaded->core.thread_count;
      EXPECT_NE(threaded->core.workers[t - 1].loop, nullptr) << src_fourcc;
      EXPECT_EQ(threaded->core.workers[t].loop, nullptr) << src_fourcc;
    }
    EXPECT_EQ(single.core.workers[0].loop, nullptr) << src_fourcc;
  }
}

}  // namespace
}  // namespace vl::test::colour
