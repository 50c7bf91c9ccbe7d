/*
 * Checks the library's C entry points: the extension query picked by a selector number, and the
 * opening, feeding and closing of a stream under a counting allocator. The memory tests pass
 * counting_lookup to the open call and read the outcome from one shared counter, whose switches
 * make a chosen allocation fail or withhold malloc or free. The fixture resets that counter around
 * each test, and leaks are judged after close.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "support/counting_lookup.h"
#include "vl_hb_dec_avc.h"

namespace {

using vl::test::counter;
using vl::test::counting_lookup;

TEST(api_ext, selector_and_queries) {
  EXPECT_EQ(v264uz_Video_GetAPIExt(0), nullptr);
  EXPECT_EQ(v264uz_Video_GetAPIExt(2), nullptr);
  EXPECT_EQ(v264uz_Video_GetAPIExt(-1), nullptr);
  api_ext_query query = v264uz_Video_GetAPIExt(1);
  ASSERT_NE(query, nullptr);

  unsigned char buffer[32];
  std::memset(buffer, 0xCC, sizeof buffer);
  // The 0xCC fill shows how far an answer reaches: query 3 writes four bytes, so byte 4 keeps its
  // fill.
  EXPECT_EQ(query(3, buffer), 0);
  int32_t one = 0;
  std::memcpy(&one, buffer, 4);
  EXPECT_EQ(one, 1);
  EXPECT_EQ(buffer[4], 0xCC);

  std::memset(buffer, 0xCC, sizeof buffer);
  EXPECT_EQ(query(4, buffer), 0);
  EXPECT_EQ(std::memcmp(buffer, "8.8.0.37132", 11), 0);
  EXPECT_EQ(buffer[11], 0xCC);  // no terminating zero

  std::memset(buffer, 0xCC, sizeof buffer);
  EXPECT_EQ(query(5, buffer), 0);
  EXPECT_EQ(std::memcmp(buffer, "VLPLATFORM_IA32", 15), 0);
  EXPECT_EQ(buffer[15], 0xCC);

  for (int32_t q : {0, 1, 2, 6, 100, -3}) {
    std::memset(buffer, 0xCC, sizeof buffer);
    EXPECT_EQ(query(q, buffer), 1) << q;
    EXPECT_EQ(buffer[0], 0xCC) << q;
  }
  for (int32_t q : {3, 4, 5}) EXPECT_EQ(query(q, nullptr), 1);
}

class stream_memory : public ::testing::Test {
 protected:
  void SetUp() override { counter().reset(); }
  void TearDown() override { counter().reset(); }
};

TEST_F(stream_memory, open_and_close_with_counting_lookup_leave_nothing) {
  video_stream* s = open_v264uz_Video_stream_ex(counting_lookup, 0, 0);
  ASSERT_NE(s, nullptr);
  EXPECT_GE(counter().allocations.load(), 3);  // stream, core, converter
  EXPECT_EQ(s->control(s, 0, CTRL_RESET, nullptr, 0), 0);
  // An access unit delimiter and a filler data unit hold no picture, so the flush that follows
  // returns 0.
  const uint8_t bytes[] = {0, 0, 0, 1, 0x09, 0xF0, 0, 0, 1, 0x0C};
  EXPECT_EQ(s->push_bytes(s, bytes, sizeof bytes), static_cast<int32_t>(sizeof bytes));
  EXPECT_EQ(s->push_bytes(s, nullptr, 0), 0);
  s->stop(s);
  s->close(s);
  EXPECT_EQ(counter().live(), 0);
}

TEST_F(stream_memory, allocation_failure_at_each_step_of_open_answers_null_and_leaks_nothing) {
  long steps = 0;
  // Fails the first allocation, then the second, and so on until open succeeds because the failing
  // number lies past its last allocation. Three allocations would give three nulls, then success
  // at fail = 4 with steps left at 3.
  for (long fail = 1;; ++fail) {
    counter().reset();
    counter().fail_at = fail;
    video_stream* s = open_v264uz_Video_stream_ex(counting_lookup, 0, 0);
    if (s != nullptr) {
      s->close(s);
      EXPECT_EQ(counter().live(), 0);
      break;
    }
    EXPECT_EQ(counter().live(), 0) << "failing allocation " << fail;
    steps = fail;
    ASSERT_LT(fail, 100);
  }
  EXPECT_GE(steps, 3);  // stream, core and converter each fail open
}

TEST_F(stream_memory, host_pair_used_only_when_both_functions_are_answered) {
  counter().answer_free = false;
  video_stream* s = open_v264uz_Video_stream_ex(counting_lookup, 0, 0);
  ASSERT_NE(s, nullptr);
  s->close(s);
  EXPECT_EQ(counter().calls.load(), 0);  // the standard library's pair throughout

  counter().reset();
  counter().answer_malloc = false;
  s = open_v264uz_Video_stream_ex(counting_lookup, 0, 0);
  ASSERT_NE(s, nullptr);
  s->close(s);
  EXPECT_EQ(counter().calls.load(), 0);
  // A host free without the host malloc would be handed memory it never allocated, so releases
  // must stay 0 too.
  EXPECT_EQ(counter().releases.load(), 0);

  s = open_v264uz_Video_stream();
  ASSERT_NE(s, nullptr);
  s->close(s);
}

}  // namespace
