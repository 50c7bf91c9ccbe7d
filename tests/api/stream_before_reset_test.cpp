// What a stream answers before its first CTRL_RESET, the only message that
// initialises the decoder: every message and the push, and which settings
// survive that reset.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "api/video_stream.h"
#include "support/stream_fixture.h"
#include "vl_hb_dec_avc.h"

namespace vl {
namespace {

using stream_fixture = test::stream_test;

// The pointer a message gets.
enum class arg {
  none,         // null
  answer,       // a zeroed buffer (record address, count or entries)
  blob_query,   // a state_blob_pair asking for the size
  export_words, // four export words, bit 0 of the third set
  host_bytes,   // four bytes of host data
  gpu_request,  // a gpu_setup_request without an interface
};

struct message_case {
  const char* name;
  std::uint32_t code;
  std::int32_t value;
  arg pointer;
  std::int32_t answer;
};

// Each message on a newly opened stream: the codes that act on the decoder
// answer as on a reset stream, the queries find nothing (-1) unless they
// answer without a picture or a sequence.
TEST(stream_before_reset, what_each_message_answers) {
  const message_case cases[] = {
      {"reset", CTRL_RESET, 0, arg::none, 0},
      {"configure", CTRL_CONFIGURE, 3, arg::none, 0},
      {"options", CTRL_SET_OPTIONS, OPT_NO_DECODE_ORDER_OUTPUT, arg::none, 0},
      {"status word", CTRL_GET_STATUS, 0, arg::none, 0},
      {"next picture's status", CTRL_GET_STATUS, 1, arg::none, -1},
      {"status and clear", CTRL_GET_STATUS_AND_CLEAR, 0, arg::none, 0},
      {"sequence information", CTRL_GET_SEQUENCE_INFO, 0, arg::answer, -1},
      {"sequence information EX", CTRL_GET_SEQUENCE_INFO_EX, 0, arg::answer, -1},
      {"stream state", CTRL_GET_STREAM_STATE, 0, arg::answer, -1},
      {"picture information", CTRL_GET_PICTURE_INFO, 0, arg::answer, -1},
      {"picture information EX", CTRL_GET_PICTURE_INFO_EX, 0, arg::answer, -1},
      {"picture", CTRL_GET_PICTURE, 0, arg::answer, -1},
      {"host data", CTRL_SET_HOST_DATA, 0, arg::host_bytes, 0},
      {"user data", CTRL_GET_USER_DATA, 0, arg::answer, -1},
      {"end of stream", CTRL_END_OF_STREAM, 0, arg::none, 0},
      {"threading mode", CTRL_SET_THREADING_MODE, 1, arg::none, 0},
      {"worker count", CTRL_SET_WORKER_COUNT, 4, arg::none, 0},
      {"deblocking", CTRL_SET_DEBLOCKING, 0, arg::none, 0},
      {"save state", CTRL_SAVE_STATE, 0, arg::blob_query, 0},
      {"restore state without a blob", CTRL_RESTORE_STATE, 0, arg::blob_query, -1},
      {"minimum picture buffers", CTRL_SET_MIN_PICTURE_BUFFERS, 5, arg::none, 0},
      {"motion vector mask", CTRL_SET_MOTION_VECTOR_MASK, 2, arg::none, 0},
      {"required picture buffers", CTRL_GET_REQUIRED_PICTURE_BUFFERS, 0, arg::answer, 0},
      {"reserved 17", CTRL_SET_RESERVED_17, 7, arg::none, 0},
      {"buffer layout", CTRL_SET_BUFFER_LAYOUT_OPTION, 1, arg::none, 0},
      {"reserved 20", CTRL_SET_RESERVED_20, 7, arg::none, 0},
      {"active SPS", CTRL_GET_ACTIVE_SPS, 0, arg::answer, -1},
      {"active PPS", CTRL_GET_ACTIVE_PPS, 0, arg::answer, -1},
      {"input options", CTRL_SET_INPUT_OPTIONS, 1, arg::none, 0},
      {"accelerator data", CTRL_GET_PICTURE_ACCEL_DATA, 0, arg::answer, -1},
      {"reference information", CTRL_GET_REFERENCE_INFO, 0, arg::answer, -1},
      {"export options", CTRL_SET_EXPORT_OPTIONS, 0, arg::export_words, 0},
      {"export options read", CTRL_GET_EXPORT_OPTIONS, 0, arg::answer, 0},
      {"macroblock information", CTRL_GET_MACROBLOCK_INFO, 0, arg::answer, -1},
      {"user data unregistered", CTRL_GET_USER_DATA_UNREGISTERED, 0, arg::answer, -1},
      {"parse-only reset", CTRL_RESET_PARSE_ONLY, 0, arg::none, 0},
      {"worker count (alternative)", CTRL_SET_WORKER_COUNT_ALT, 4, arg::none, 0},
      {"SEI list", CTRL_GET_SEI_LIST, 0, arg::answer, -1},
      {"threading mode (alternative)", CTRL_SET_THREADING_MODE_ALT, 2, arg::none, 0},
      {"threading mode (alternative) out of range", CTRL_SET_THREADING_MODE_ALT, 3, arg::none, -1},
      {"timing SEI", CTRL_GET_TIMING_SEI, 0, arg::answer, -1},
      {"soft reset", CTRL_SOFT_RESET, 0, arg::none, 0},
      {"hardware decoding", CTRL_SET_HW_ACCELERATION, GPU_MODE_DXVA2, arg::gpu_request, -1},
      {"hardware surface", CTRL_GET_HW_SURFACE, 0, arg::answer, -1},
  };
  for (const message_case& c : cases) {
    SCOPED_TRACE(c.name);
    video_stream* s = open_v264uz_Video_stream();
    ASSERT_NE(s, nullptr);
    alignas(16) std::uint8_t answer[4096] = {};
    state_blob_pair blob{nullptr, 0};
    std::uint32_t words[4] = {0, 0, EXPORT_MACROBLOCKS, 0};
    std::uint8_t bytes[4] = {1, 2, 3, 4};
    gpu_setup_request request{nullptr, 0};
    void* pointer = nullptr;
    std::uint32_t size = 0;
    switch (c.pointer) {
      case arg::none: break;
      case arg::answer: pointer = answer, size = sizeof answer; break;
      case arg::blob_query: pointer = &blob, size = sizeof blob; break;
      case arg::export_words: pointer = words, size = sizeof words; break;
      case arg::host_bytes: pointer = bytes, size = sizeof bytes; break;
      case arg::gpu_request: pointer = &request, size = sizeof request; break;
    }
    EXPECT_EQ(s->control(s, c.value, c.code, pointer, size), c.answer);
    s->close(s);
  }
}

// The push takes nothing before the reset; two queries answer 0 with what a
// decoder without a sequence holds.
TEST_F(stream_fixture, pushes_and_answers_without_a_sequence_before_the_reset) {
  const std::uint8_t units[] = {0, 0, 0, 1, 0x09, 0xF0, 0, 0, 1, 0x0C, 0xFF};
  EXPECT_EQ(s->push_bytes(s, units, sizeof units), 0);
  EXPECT_EQ(s->push_bytes(s, nullptr, 0), 0);

  std::int32_t buffers = 12345;
  EXPECT_EQ(control(CTRL_GET_REQUIRED_PICTURE_BUFFERS, 0, &buffers), 0);
  EXPECT_EQ(buffers, 12345) << "nothing written without a sequence parameter set";
  const std::uint32_t* words = nullptr;
  ASSERT_EQ(control(CTRL_GET_EXPORT_OPTIONS, 0, &words), 0);
  ASSERT_NE(words, nullptr);
  EXPECT_EQ(words[2], 0u);

  control(CTRL_SET_INPUT_OPTIONS, 1);
  const std::int32_t* entries = nullptr;
  ASSERT_EQ(control(CTRL_GET_REFERENCE_INFO, 0, &entries), 0);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(entries[6 * i], -1) << "entry " << i << " unused";
}

std::int32_t send(video_stream* s, std::uint32_t code, std::int32_t value = 0, void* pointer = nullptr,
                  std::uint32_t size = 0) {
  return s->control(s, value, code, pointer, size);
}

struct survival_case {
  const char* name;
  std::function<void(video_stream*)> before_reset;
  std::function<bool(const decoder_state&)> kept;  // the setting is in the decoder after the reset
  bool survives;
};

// The stream's settings survive the first reset, which pushes them; what
// the messages hand straight to the decoder (CTRL_CONFIGURE's skip mode and
// reconstruction, the buffer count, the motion vector mask, the export
// words, host data) the reset clears: a host sends those after it.
TEST(stream_before_reset, the_reset_keeps_the_settings_and_clears_the_decoder) {
  const survival_case cases[] = {
      {"options", [](video_stream* s) { send(s, CTRL_SET_OPTIONS, OPT_NO_DECODE_ORDER_OUTPUT | OPT_NO_OUTPUT_DELAY); },
       [](const decoder_state& d) { return d.settings.decode_order_output == 0 && d.settings.no_output_delay == 1; },
       true},
      {"threading and workers",
       [](video_stream* s) {
         send(s, CTRL_SET_THREADING_MODE, 1);
         send(s, CTRL_SET_WORKER_COUNT, 3);
       },
       [](const decoder_state& d) { return d.settings.threading_mode == THREADING_SLICES && d.settings.worker_count == 3; },
       true},
      {"deblocking", [](video_stream* s) { send(s, CTRL_SET_DEBLOCKING, 0); },
       [](const decoder_state& d) { return d.settings.deblock_mode == 2; }, true},
      {"buffer layout", [](video_stream* s) { send(s, CTRL_SET_BUFFER_LAYOUT_OPTION, 1); },
       [](const decoder_state& d) { return d.settings.buffer_layout_option == 1; }, true},
      {"input options", [](video_stream* s) { send(s, CTRL_SET_INPUT_OPTIONS, 1); },
       [](const decoder_state& d) { return d.settings.input_options == 1; }, true},
      {"configure", [](video_stream* s) { send(s, CTRL_CONFIGURE, 3); },
       [](const decoder_state& d) { return d.settings.skip_mode == 3 || d.settings.reconstruct == 1; }, false},
      {"minimum picture buffers", [](video_stream* s) { send(s, CTRL_SET_MIN_PICTURE_BUFFERS, 5); },
       [](const decoder_state& d) { return d.settings.min_picture_buffers == 5; }, false},
      {"motion vector mask", [](video_stream* s) { send(s, CTRL_SET_MOTION_VECTOR_MASK, 2); },
       [](const decoder_state& d) { return d.settings.motion_vector_mask == 2; }, false},
      {"export words",
       [](video_stream* s) {
         std::uint32_t words[4] = {0, 0, EXPORT_MACROBLOCKS, 0};
         send(s, CTRL_SET_EXPORT_OPTIONS, 0, words);
       },
       [](const decoder_state& d) { return d.settings.export_options[2] == EXPORT_MACROBLOCKS; }, false},
      {"host data",
       [](video_stream* s) {
         std::uint8_t bytes[4] = {1, 2, 3, 4};
         send(s, CTRL_SET_HOST_DATA, 0, bytes, sizeof bytes);
       },
       [](const decoder_state& d) { return d.nal.host_data[0].size == 4; }, false},
  };
  for (const survival_case& c : cases) {
    SCOPED_TRACE(c.name);
    video_stream* s = open_v264uz_Video_stream();
    ASSERT_NE(s, nullptr);
    c.before_reset(s);
    ASSERT_EQ(send(s, CTRL_RESET), 0);
    EXPECT_EQ(c.kept(stream_private_of(s)->core->state), c.survives);
    s->close(s);
  }
}

}  // namespace
}  // namespace vl
