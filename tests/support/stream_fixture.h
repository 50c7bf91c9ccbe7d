// A test with one open video stream, closed at the end, and shorthands for its
// private part and its control slot.
#pragma once

#include <gtest/gtest.h>

#include "api/video_stream.h"
#include "vl_hb_dec_avc.h"

namespace vl::test {

struct stream_test : ::testing::Test {
  video_stream* s = nullptr;
  void SetUp() override {
    s = open_v264uz_Video_stream();
    ASSERT_NE(s, nullptr);
  }
  void TearDown() override {
    if (s) s->close(s);
  }
  stream_private& priv() { return *stream_private_of(s); }
  decoder_state& core() { return priv().core->state; }
  std::int32_t control(std::uint32_t code, std::int32_t value = 0, void* pointer = nullptr, std::uint32_t size = 0) {
    return s->control(s, value, code, pointer, size);
  }
  // Reset, options, buffer layout and input options, configure: a host ready to push.
  void start(std::uint32_t options = OPT_NO_DECODE_ORDER_OUTPUT, std::int32_t layout_option = 0,
             std::uint32_t input_options = 0) {
    ASSERT_EQ(control(CTRL_RESET), 0);
    control(CTRL_SET_OPTIONS, static_cast<std::int32_t>(options));
    control(CTRL_SET_BUFFER_LAYOUT_OPTION, layout_option);
    control(CTRL_SET_INPUT_OPTIONS, static_cast<std::int32_t>(input_options));
    ASSERT_EQ(control(CTRL_CONFIGURE), 0);
  }
};

}  // namespace vl::test
