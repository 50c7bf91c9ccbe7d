/*
 * Drives a real stream and its decoder core through the public slots, then checks both the answers
 * and the private settings behind them. A stream opens with a core that is not initialised:
 * settings can be sent to it, but bytes are consumed only between a reset and a stop. Control
 * messages store a setting in the stream and pass a mapped or clamped value on to the core, and
 * the tables and checks pin down that mapping. The last tests call the slots with the private part
 * removed, and sweep a range of codes through the opened, reset and stopped states.
 */
#include <gtest/gtest.h>

#include "api/video_stream.h"
#include "support/stream_fixture.h"
#include "vl_hb_dec_avc.h"

namespace vl {
namespace {

using stream_fixture = test::stream_test;

// Two units, each behind a start code. No start code follows the second one, so after a push it
// still counts as being received.
constexpr uint8_t some_units[] = {0, 0, 0, 1, 0x09, 0xF0, 0, 0, 1, 0x0C, 0xFF, 0xFF};

TEST_F(stream_fixture, reserved_slots_answer_zero_and_defaults_hold) {
  EXPECT_EQ(s->reserved_slot0(s), 0);
  EXPECT_EQ(s->reserved_slot1(s), 0);
  EXPECT_EQ(s->reserved_slot2(s), 0);
  EXPECT_EQ(s->reserved_slot4(s), 0);
  EXPECT_EQ(s->reserved_slot6(s), 0);
  // -1 means that no threading mode has been chosen; the settings table below shows what the core
  // makes of it.
  EXPECT_EQ(priv().threading_setting, -1);
  EXPECT_EQ(priv().deblocking_setting, 1);
  EXPECT_EQ(priv().hw.decoder, nullptr);
  EXPECT_NE(priv().converter, nullptr);
  EXPECT_EQ(priv().converter->convert(priv().converter, nullptr, nullptr, 0), 0);
}

// Follows one stream from opened to reset to stopped. Before the reset a push takes 0 bytes and
// the NAL buffer is still unallocated. Host data is answered with 0 but not stored, so that answer
// alone does not prove the data was kept.
TEST_F(stream_fixture, nothing_is_consumed_before_reset_or_after_stop) {
  EXPECT_FALSE(decoder_initialised(core()));
  EXPECT_EQ(s->push_bytes(s, some_units, sizeof some_units), 0);
  EXPECT_EQ(s->push_bytes(s, nullptr, 0), 0);
  EXPECT_EQ(core().nal.buffers[0].base, nullptr);
  const uint8_t data[4] = {1, 2, 3, 4};
  EXPECT_EQ(s->control(s, 0, CTRL_SET_HOST_DATA, const_cast<uint8_t*>(data), 4), 0);
  EXPECT_EQ(core().nal.host_data[0].size, 0u);

  ASSERT_EQ(s->control(s, 0, CTRL_RESET, nullptr, 0), 0);
  EXPECT_TRUE(decoder_initialised(core()));
  EXPECT_EQ(s->push_bytes(s, some_units, sizeof some_units), static_cast<int32_t>(sizeof some_units));
  EXPECT_EQ(s->control(s, 0, CTRL_SET_HOST_DATA, const_cast<uint8_t*>(data), 4), 0);
  EXPECT_EQ(core().nal.host_data[1].size, 4u);  // the last unit is still being received: pending area

  s->stop(s);
  EXPECT_FALSE(decoder_initialised(core()));
  EXPECT_EQ(s->push_bytes(s, some_units, sizeof some_units), 0);
  s->stop(s);  // twice is harmless
}

// The first four values are sent as messages, and the last five are what the core's settings must
// then hold.
struct settings_case {
  const char* name;
  int32_t threading, workers, deblocking;
  uint32_t options;
  int32_t mode, worker_count, deblock_mode, decode_order, no_delay;
};

TEST_F(stream_fixture, settings_push_table) {
  // Deblocking is remapped: 0 becomes 2, 2 becomes 1, and both 1 and 5 become 0. Threading -1 and
  // 2 select pictures, 1 selects slices and 7 selects none, while a single worker forces none. The
  // worker count is capped at 16 as an unsigned number, so -3 counts as 4294967293 and ends at 16
  // too.
  const settings_case cases[] = {
      {"defaults with 3 workers", -1, 3, 1, 0, THREADING_PICTURES, 3, 0, 1, 0},
      {"slices", 1, 4, 0, OPT_NO_DECODE_ORDER_OUTPUT, THREADING_SLICES, 4, 2, 0, 0},
      {"one worker falls back to none", 2, 1, 2, OPT_NO_OUTPUT_DELAY, THREADING_NONE, 1, 1, 1, 1},
      {"other threading value", 7, 2, 5, 0, THREADING_NONE, 2, 0, 1, 0},
      {"many workers are clamped", 2, 100, 1, 0, THREADING_PICTURES, 16, 0, 1, 0},
      {"negative count is a large unsigned one", 2, -3, 1, 0, THREADING_PICTURES, 16, 0, 1, 0},
  };
  for (const settings_case& c : cases) {
    // All four messages are sent for every row, so no setting is left over from the row before. No
    // reset is needed for the core to receive them.
    s->control(s, c.options, CTRL_SET_OPTIONS, nullptr, 0);
    s->control(s, c.workers, CTRL_SET_WORKER_COUNT, nullptr, 0);
    s->control(s, c.deblocking, CTRL_SET_DEBLOCKING, nullptr, 0);
    s->control(s, c.threading, CTRL_SET_THREADING_MODE, nullptr, 0);
    EXPECT_EQ(core().settings.threading_mode, c.mode) << c.name;
    EXPECT_EQ(static_cast<int32_t>(core().settings.worker_count), c.worker_count) << c.name;
    EXPECT_EQ(core().settings.deblock_mode, c.deblock_mode) << c.name;
    EXPECT_EQ(core().settings.decode_order_output, c.decode_order) << c.name;
    EXPECT_EQ(core().settings.no_output_delay, c.no_delay) << c.name;
  }
}

TEST_F(stream_fixture, control_codes_without_a_picture) {
  ASSERT_EQ(s->control(s, 0, CTRL_RESET, nullptr, 0), 0);
  EXPECT_EQ(s->control(s, 3, CTRL_CONFIGURE, nullptr, 0), 0);
  EXPECT_EQ(core().settings.skip_mode, 3);
  EXPECT_EQ(core().settings.reconstruct, 1);
  // The value is the skip mode. 3 is accepted, while 9 is out of range and falls back to 0 without
  // an error answer.
  EXPECT_EQ(s->control(s, 9, CTRL_CONFIGURE, nullptr, 0), 0);
  EXPECT_EQ(core().settings.skip_mode, 0);

  // A marker value planted directly. Reading it twice shows that the plain query leaves the word
  // alone, while the clearing one returns it once and then 0.
  priv().status_word = 0x900;
  EXPECT_EQ(s->control(s, 0, CTRL_GET_STATUS, nullptr, 0), 0x900);
  EXPECT_EQ(s->control(s, 0, CTRL_GET_STATUS_AND_CLEAR, nullptr, 0), 0x900);
  EXPECT_EQ(s->control(s, 0, CTRL_GET_STATUS_AND_CLEAR, nullptr, 0), 0);
  EXPECT_EQ(s->control(s, 1, CTRL_GET_STATUS, nullptr, 0), -1);  // no picture ever output

  // Mask 3 is stored as 0 although the answer is 0 as well, so the caller can't tell from the
  // answer that the value was not taken over.
  EXPECT_EQ(s->control(s, 3, CTRL_SET_MOTION_VECTOR_MASK, nullptr, 0), 0);
  EXPECT_EQ(core().settings.motion_vector_mask, 0u);
  EXPECT_EQ(s->control(s, 2, CTRL_SET_MOTION_VECTOR_MASK, nullptr, 0), 0);
  EXPECT_EQ(core().settings.motion_vector_mask, 2u);
  EXPECT_EQ(s->control(s, 1000, CTRL_SET_MIN_PICTURE_BUFFERS, nullptr, 0), 0);
  EXPECT_EQ(core().settings.min_picture_buffers, 64u);

  // 5 is planted to show that a refused value changes nothing. The alternative code uses its own
  // numbering: its 1 is stored as 2, the setting for picture threading.
  priv().threading_setting = 5;
  EXPECT_EQ(s->control(s, 3, CTRL_SET_THREADING_MODE_ALT, nullptr, 0), -1);
  EXPECT_EQ(priv().threading_setting, 5);
  EXPECT_EQ(s->control(s, 1, CTRL_SET_THREADING_MODE_ALT, nullptr, 0), 0);
  EXPECT_EQ(priv().threading_setting, 2);

  uint8_t big[1000] = {7};
  // Host data is cut to 256 bytes. The length 0xFFFFFFFF must be treated as unsigned, since as a
  // signed -1 it would slip under the limit. A null pointer leaves the earlier data in place. No
  // bytes have been pushed since the reset, so the data lands in area 0, not in the pending one.
  EXPECT_EQ(s->control(s, 0, CTRL_SET_HOST_DATA, big, 1000), 0);
  EXPECT_EQ(core().nal.host_data[0].size, 256u);
  EXPECT_EQ(s->control(s, 0, CTRL_SET_HOST_DATA, big, 0xFFFFFFFFu), 0);
  EXPECT_EQ(core().nal.host_data[0].size, 256u);
  EXPECT_EQ(s->control(s, 0, CTRL_SET_HOST_DATA, nullptr, 10), 0);
  EXPECT_EQ(core().nal.host_data[0].size, 256u);

  EXPECT_EQ(s->control(s, 2, CTRL_SET_HW_ACCELERATION, nullptr, 0), -1);
  EXPECT_EQ(s->control(s, 0, CTRL_SET_HW_ACCELERATION, nullptr, 0), -1);
  EXPECT_EQ(s->control(s, 0, CTRL_GET_HW_SURFACE, nullptr, 0), -1);
  picture_descriptor frame{};
  EXPECT_EQ(s->control(s, 0, CTRL_GET_PICTURE, &frame, sizeof frame), -1);
  for (uint32_t code : {0u, 0x1000Bu, 0x101B4u, 0x10201u, 0x7FFFFFFFu}) {
    EXPECT_EQ(s->control(s, 0, code, nullptr, 0), -1) << code;
  }
  EXPECT_EQ(s->control(s, 0, CTRL_END_OF_STREAM, nullptr, 0), 0);
}

TEST(stream_closed, slots_answer_as_for_a_closed_stream) {
  video_stream* s = open_v264uz_Video_stream();
  ASSERT_NE(s, nullptr);
  // The copy shares the slots but not the ownership: the original keeps the private part and is
  // closed at the end. Stop and close on the copy must therefore release nothing.
  video_stream copy = *s;  // the slots of a stream whose private part is gone
  copy.private_part = nullptr;
  EXPECT_EQ(copy.push_bytes(&copy, some_units, sizeof some_units), 0);
  EXPECT_EQ(copy.push_bytes(&copy, nullptr, 0), 0);
  EXPECT_EQ(copy.control(&copy, 0, CTRL_RESET, nullptr, 0), -1);
  copy.stop(&copy);
  copy.close(&copy);
  s->close(s);
}

}  // namespace
}  // namespace vl

namespace vl {
namespace {

// Every message code, with null and zero arguments, before the reset, after it
// and after a stop: nothing crashes, leaks or answers outside 0, -1 or a status word.
TEST(stream_misuse, every_code_in_every_state) {
  video_stream* s = open_v264uz_Video_stream();
  ASSERT_NE(s, nullptr);
  auto sweep = [s](const char* state) {
    // The range is walked without gaps, so numbers between the defined codes are tried as well.
    // The value is 0 and the pointer null for all of them.
    for (uint32_t code = 0x10000; code <= 0x10210; ++code) {
      const int32_t r = s->control(s, 0, code, nullptr, 0);
      // The two status queries answer with a status word, which may be any number, so they are
      // called but not compared.
      if (code != CTRL_GET_STATUS && code != CTRL_GET_STATUS_AND_CLEAR) {
        EXPECT_TRUE(r == 0 || r == -1) << state << " code " << std::hex << code;
      }
    }
    for (uint32_t code : {0x200000u, 0x200001u, 0x200002u, 0x200003u}) {
      EXPECT_EQ(s->control(s, 1, code, nullptr, 0), -1) << state << " code " << std::hex << code;
    }
    EXPECT_EQ(s->push_bytes(s, nullptr, 0), 0) << state;
  };
  // The order matters: each sweep runs on the state left by the one before, and the stop comes
  // last so that the final sweep and the close meet a stopped core.
  sweep("opened");
  ASSERT_EQ(s->control(s, 0, CTRL_RESET, nullptr, 0), 0);
  sweep("reset");
  s->stop(s);
  sweep("stopped");
  s->close(s);
}

}  // namespace
}  // namespace vl
