// The stream's push loop and output poll, driven by a scripted decoder core:
// the core's slots are replaced so that the test decides when NAL units are
// ready and which events the core reports.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <deque>

#include "api/video_stream.h"
#include "slice/slice_record.h"
#include "vl_hb_dec_avc.h"

namespace vl {
namespace {

// What the fake slots do and what they have counted. SetUp replaces it with a fresh one, so no
// test sees the counts or queued statuses of the one before.
struct scripted_core {
  std::uint32_t unit_every = 0;  // a NAL unit is ready after this many bytes (0: never)
  std::uint32_t take_at_most = UINT32_MAX;
  std::uint32_t since_unit = 0;
  std::deque<std::uint32_t> statuses;  // status after each decoded unit, in order
  int pictures_ready = 0;              // pictures DEC_PARAM_OUTPUT_PICTURE hands out
  int decoded = 0;
  int ends = 0;
  // The status word the core would report next. It is set by a decoded unit or an end call and
  // cleared when fake_status reads it.
  std::uint32_t pending = 0;
  int (*real_get)(decoder_core*, std::int32_t, void*, std::int32_t) = nullptr;
};

// Global because the slots are plain function pointers that receive the core and no test context.
scripted_core script;

// The picture the scripted core hands out: a frame whose first slice is a P
// slice, reconstructed, not suspect, without SEI messages.
picture_object* scripted_picture() {
  // Static storage keeps the picture, its slice and the slice list valid for as long as the stream
  // may hold the pointer.
  static picture_object p{};
  static slice_record first{};
  static slice_record* slices[1] = {&first};
  first.header.slice_type = SLICE_P;
  p.structure[STRUCTURE_FRAME].slices = slices;
  p.structure[STRUCTURE_FRAME].slice_capacity = 1;
  p.structure[STRUCTURE_FRAME].slice_count = 1;
  return &p;
}
picture_object* const fake_picture = scripted_picture();

// Takes bytes up to the next unit boundary and returns 1 when it is reached. With a unit every 10
// bytes and 100 offered, it takes 10 and reports a unit, so the stream has to call again for the
// rest.
int fake_push(decoder_core*, const std::uint8_t*, std::uint32_t length, std::uint32_t* consumed) {
  std::uint32_t n = std::min(length, script.take_at_most);
  if (script.unit_every != 0) n = std::min(n, script.unit_every - script.since_unit);
  *consumed = n;
  if (script.unit_every == 0) return 0;
  // The count carries over between calls, so a unit may be completed by several short pushes.
  script.since_unit += n;
  if (script.since_unit < script.unit_every) return 0;
  script.since_unit = 0;
  return 1;
}

// Makes the next scripted status pending. Once the queue is empty, further units raise nothing
// new.
int fake_decode(decoder_core*) {
  ++script.decoded;
  if (!script.statuses.empty()) {
    script.pending = script.statuses.front();
    script.statuses.pop_front();
  }
  return 1;
}

// Announces one picture per call while some remain, which is why a flush has to be repeated.
void fake_end(decoder_core*, int) {
  ++script.ends;
  if (script.pictures_ready > 0) script.pending = CORE_STATUS_OUTPUT_READY;
}

std::uint32_t fake_status(decoder_core*) {
  const std::uint32_t s = script.pending;
  script.pending = 0;
  return s;
}

int fake_get(decoder_core* core, std::int32_t id, void* answer, std::int32_t extra) {
  // Other parameters still go to the real core, so the stream's remaining queries keep working.
  if (id != DEC_PARAM_OUTPUT_PICTURE) return script.real_get(core, id, answer, extra);
  if (script.pictures_ready == 0) return 0;
  --script.pictures_ready;
  *static_cast<picture_object**>(answer) = fake_picture;
  return 1;
}

constexpr std::int32_t output_event = STREAM_STATUS_EVENT | STREAM_STATUS_HEADER | STREAM_STATUS_PICTURE |
                                      STREAM_STATUS_OUTPUT | STREAM_STATUS_PICTURE_INFO |
                                      STREAM_STATUS_RECONSTRUCTED;

struct scripted_stream : ::testing::Test {
  video_stream* s = nullptr;
  decoder_core saved{};
  std::uint8_t bytes[256] = {};

  void SetUp() override {
    script = scripted_core{};
    s = open_v264uz_Video_stream();
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(s->control(s, 0, CTRL_RESET, nullptr, 0), 0);
    ASSERT_EQ(s->control(s, 0, CTRL_CONFIGURE, nullptr, 0), 0);
    decoder_core* core = stream_private_of(s)->core;
    // Copied after the reset and the configuration, and before any slot is replaced, so that it
    // holds the real functions.
    saved = *core;
    script.real_get = core->get_param;
    core->push_bytes = fake_push;
    core->decode_nal_unit = fake_decode;
    core->end_of_stream = fake_end;
    core->status_and_clear = fake_status;
    core->get_param = fake_get;
  }
  // Puts back the five slots one by one, because copying the whole saved core would also rewind
  // the state changed since. It must come before close, which then runs on the real functions.
  void TearDown() override {
    decoder_core* core = stream_private_of(s)->core;
    core->push_bytes = saved.push_bytes;
    core->decode_nal_unit = saved.decode_nal_unit;
    core->end_of_stream = saved.end_of_stream;
    core->status_and_clear = saved.status_and_clear;
    core->get_param = saved.get_param;
    s->close(s);
  }
  std::int32_t status() { return s->control(s, 0, CTRL_GET_STATUS, nullptr, 0); }
};

TEST_F(scripted_stream, bytes_without_a_complete_unit_are_all_taken) {
  EXPECT_EQ(s->push_bytes(s, bytes, 100), 100);
  EXPECT_EQ(status(), 0);
  EXPECT_EQ(script.decoded, 0);
}

// The first unit ends at byte 10 with status 0, so the loop goes on. The second ends at byte 20
// with a picture ready, so the push returns 20. The other 80 bytes make 8 more units, 10 in all.
TEST_F(scripted_stream, push_stops_at_the_unit_that_raises_an_event_and_goes_on_after) {
  script.unit_every = 10;
  script.statuses = {0, CORE_STATUS_OUTPUT_READY};
  script.pictures_ready = 1;
  EXPECT_EQ(s->push_bytes(s, bytes, 100), 20);
  EXPECT_EQ(status(), output_event);  // a P picture, reconstructed, not suspect, no SEI
  EXPECT_EQ(stream_private_of(s)->current_picture, fake_picture);
  EXPECT_EQ(s->push_bytes(s, bytes + 20, 80), 80);  // the picture is released, the rest taken
  EXPECT_EQ(stream_private_of(s)->current_picture, nullptr);
  EXPECT_EQ(script.decoded, 10);
  EXPECT_EQ(status(), 0);
}

// The event is polled before any byte is taken, so the caller has to offer the same bytes again.
TEST_F(scripted_stream, event_pending_at_entry_consumes_nothing) {
  script.pending = CORE_STATUS_OUTPUT_READY;
  script.pictures_ready = 1;
  EXPECT_EQ(s->push_bytes(s, bytes, 50), 0);
  EXPECT_EQ(status(), output_event);
  EXPECT_EQ(s->push_bytes(s, bytes, 50), 50);
}

// Without a stop on zero progress the push loop would spin forever on the same bytes.
TEST_F(scripted_stream, a_core_that_takes_nothing_ends_the_push) {
  script.take_at_most = 0;
  EXPECT_EQ(s->push_bytes(s, bytes, 50), 0);
  EXPECT_EQ(status(), 0);
}

// Each empty push calls the core's end slot once. The third finds no picture, releases the
// previous one and answers 0, which makes it the end signal for a caller's loop.
TEST_F(scripted_stream, flush_hands_out_one_picture_per_call) {
  script.pictures_ready = 2;
  EXPECT_EQ(s->push_bytes(s, nullptr, 0), 1);
  EXPECT_EQ(status(), output_event);
  EXPECT_EQ(s->push_bytes(s, nullptr, 0), 1);
  EXPECT_EQ(s->push_bytes(s, nullptr, 0), 0);
  EXPECT_EQ(script.ends, 3);
  EXPECT_EQ(status(), 0);
}

// 20 bytes make 4 units, and the first two report parameter set and SEI changes. SetUp has
// configured reconstruction, so the push must not stop for them.
TEST_F(scripted_stream, change_flags_alone_raise_no_event_when_reconstructing) {
  script.unit_every = 5;
  script.statuses = {CORE_STATUS_SPS | CORE_STATUS_PPS, CORE_STATUS_SEI};
  EXPECT_EQ(s->push_bytes(s, bytes, 20), 20);
  EXPECT_EQ(status(), 0);
}

// Going from 3 to 2 shows that the picture was fetched from the core, and the null current picture
// shows that it was dropped rather than handed out.
TEST_F(scripted_stream, end_of_stream_message_drops_the_remaining_pictures) {
  script.pictures_ready = 3;
  EXPECT_EQ(s->control(s, 0, CTRL_END_OF_STREAM, nullptr, 0), 0);
  EXPECT_EQ(script.pictures_ready, 2);  // the scripted core reports one picture per end call
  EXPECT_EQ(stream_private_of(s)->current_picture, nullptr);
  EXPECT_EQ(status(), 0);
}

}  // namespace
}  // namespace vl
