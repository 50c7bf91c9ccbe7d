// The stream's hardware path through the public API over a scripted device
// manager: set-up, submission of every picture, surface hand-outs, the NV12
// fetch, resets and close; and the software path where no device is given.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "api/video_stream.h"
#include "decoder/test_interface.h"
#include "hwaccel/gpu_stream_bridge.h"
#include "hwaccel/platform/dxva_buffers.h"
#include "hwaccel/platform/test_interface.h"
#include "hwaccel/stub_device.h"
#include "vl_hb_dec_avc.h"

namespace vl {
namespace {

using test::call_log;

// The path is built from __FILE__, so the test needs the source tree where it was compiled: from
// tests/hwaccel it goes up to tests and then into streams. A file that cannot be opened yields an
// empty vector, not an error.
std::vector<std::uint8_t> read_stream(const std::string& name) {
  const auto dir = std::filesystem::path(__FILE__).parent_path().parent_path() / "streams";
  std::ifstream f(dir / name, std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(f), {});
}

// Tests share one order: push_headers() stops once the sequence header is known, the test asks for
// a decoder, sends CTRL_CONFIGURE, and decode_rest() carries on from the same position `at`.
struct hw_stream_fixture : ::testing::Test {
  hw_stream_fixture() {
    test_interface::install_sleep([](std::uint32_t) {});
    s = open_v264uz_Video_stream();
    s->control(s, 0, CTRL_RESET, nullptr, 0);
    s->control(s, 0, CTRL_RESET_PARSE_ONLY, nullptr, 0);
    bytes = read_stream("sample.264");
  }
  // The order matters. The stream is closed first, so that the only reference left is the test's
  // own, and the manager is inspected before its Release() because that may delete it. The surface
  // count is static and can still be read afterwards.
  ~hw_stream_fixture() override {
    if (s) s->close(s);
    EXPECT_EQ(manager->ref_count(), 1u) << "close releases the decoder's reference";
    EXPECT_EQ(manager->open_handles, 0);
    manager->Release();
    EXPECT_EQ(test::stub_surface::live, 0);
    test_interface::install_sleep(nullptr);
  }
  // Pushes until the sequence parameter set has been parsed.
  void push_headers() {
    // Pieces of at most 64 bytes make the loop stop soon after the header, before much picture
    // data has gone in. The position moves by what push_bytes() took, which may be less than was
    // offered.
    while (at < bytes.size()) {
      at += static_cast<std::size_t>(s->push_bytes(s, bytes.data() + at, static_cast<std::uint32_t>(std::min<std::size_t>(64, bytes.size() - at))));
      if (s->control(s, 0, CTRL_GET_STATUS, nullptr, 0) & STREAM_STATUS_HEADER) return;
    }
  }
  // Pushes the rest and drains; calls `on_output` for every output picture.
  template <class F>
  void decode_rest(F on_output) {
    // The status is read after each push, so the callback runs while the picture just announced is
    // the current one and can still be asked for.
    auto handle = [&] {
      const std::int32_t status = s->control(s, 0, CTRL_GET_STATUS, nullptr, 0);
      if (status & STREAM_STATUS_OUTPUT) on_output();
    };
    // Each turn offers everything left and advances by the part taken. Once the bytes are used up,
    // empty pushes drain the waiting pictures until one returns 0.
    while (at < bytes.size()) {
      at += static_cast<std::size_t>(s->push_bytes(s, bytes.data() + at, static_cast<std::uint32_t>(bytes.size() - at)));
      handle();
    }
    while (s->push_bytes(s, nullptr, 0)) handle();
  }
  video_stream* s = nullptr;
  std::vector<std::uint8_t> bytes;
  std::size_t at = 0;
  // The manager, its service and its decoders write through a pointer to this log, so it has to
  // outlive them; as a member it is destroyed only after the destructor body has released the
  // manager.
  call_log log;
  // Starts with the single reference that the test owns; a decoder set up on it adds one more.
  test::stub_manager* manager = new test::stub_manager(&log);
};

using hw_stream_path = hw_stream_fixture;

// Uses of a surface are counted: the callback gives back the host's use and expects at least one
// to remain.
TEST_F(hw_stream_path, every_picture_is_submitted_and_its_surface_handed_out) {
  ASSERT_FALSE(bytes.empty());
  push_headers();
  gpu_setup_request request{manager, 4};
  ASSERT_EQ(s->control(s, GPU_MODE_DXVA2, CTRL_SET_HW_ACCELERATION, &request, sizeof request), 0);
  // The set-up writes the number of surfaces really made back into the request, so it may exceed
  // the 4 asked for, and the index check below uses the updated value.
  EXPECT_GE(request.surface_count, 4u);
  s->control(s, 0, CTRL_CONFIGURE, nullptr, 0);
  int outputs = 0;
  decode_rest([&] {
    void* handle = nullptr;
    // A failing ASSERT inside the lambda leaves only the lambda, not the test. The picture is then
    // not counted, so the total of 10 fails as well.
    ASSERT_EQ(s->control(s, 0, CTRL_GET_HW_SURFACE, &handle, sizeof handle), 0);
    auto* slot = static_cast<::gpu_picture_slot*>(handle);
    EXPECT_GE(slot->surface_index, 0);
    EXPECT_LT(slot->surface_index, static_cast<std::int32_t>(request.surface_count));
    EXPECT_NE(slot->surface, nullptr);
    EXPECT_GE(slot->release(slot), 1) << "the stream keeps its own use while it holds the picture";
    ++outputs;
  });
  EXPECT_EQ(outputs, 10);
  const auto begins = std::count(log.begin(), log.end(), "BeginFrame");
  EXPECT_EQ(begins, 10);
  EXPECT_EQ(std::count(log.begin(), log.end(), "EndFrame"), begins);
}

TEST_F(hw_stream_path, the_fetch_converts_the_held_surface) {
  push_headers();
  gpu_setup_request request{manager, 0};
  ASSERT_EQ(s->control(s, GPU_MODE_DXVA2, CTRL_SET_HW_ACCELERATION, &request, sizeof request), 0);
  s->control(s, 0, CTRL_CONFIGURE, nullptr, 0);
  int fetched = 0;
  decode_rest([&] {
    // The frame is filled with a marker byte that the zeroed surfaces should not produce, so a
    // single marker left over means that part of the frame was not written.
    std::vector<std::uint8_t> frame(128 * 96 * 3 / 2, 0xAB);
    picture_descriptor d{};
    d.width = 128;
    d.height = 96;
    d.fourcc = VL_FOURCC('I', '4', '2', '0');
    d.plane[0] = frame.data();
    // The luma plane takes 128 * 96 = 12288 bytes and each chroma plane 64 * 48 = 3072, so the
    // second plane starts at 12288, the third at 15360, and the frame ends at 18432.
    d.plane[1] = frame.data() + 128 * 96;
    d.plane[2] = frame.data() + 128 * 96 * 5 / 4;
    d.stride[0] = 128;
    d.stride[1] = d.stride[2] = 64;
    EXPECT_EQ(s->control(s, 0, CTRL_GET_PICTURE, &d, sizeof d), 0);
    // The scripted surfaces hold 0xEE-free zero memory: the frame is written.
    fetched += std::count(frame.begin(), frame.end(), 0xAB) == 0;
    EXPECT_EQ(s->control(s, 1 << 16, CTRL_GET_PICTURE, &d, sizeof d), 0) << "the next output picture: nothing";
  });
  EXPECT_EQ(fetched, 10);
}

// Each refused request has to leave the stream usable: after four answers of -1 it still
// reconstructs all ten pictures itself, and the surface request fails without touching the handle.
TEST_F(hw_stream_path, without_a_device_the_stream_decodes_in_software) {
  push_headers();
  gpu_setup_request request{nullptr, 4};
  EXPECT_EQ(s->control(s, GPU_MODE_DXVA2, CTRL_SET_HW_ACCELERATION, &request, sizeof request), -1);
  EXPECT_EQ(s->control(s, GPU_MODE_DXVA1, CTRL_SET_HW_ACCELERATION, &request, sizeof request), -1);
  EXPECT_EQ(s->control(s, GPU_MODE_OFF, CTRL_SET_HW_ACCELERATION, &request, sizeof request), -1);
  EXPECT_EQ(s->control(s, 3, CTRL_SET_HW_ACCELERATION, &request, sizeof request), -1);
  s->control(s, 0, CTRL_CONFIGURE, nullptr, 0);
  int reconstructed = 0;
  decode_rest([&] {
    void* handle = nullptr;
    EXPECT_EQ(s->control(s, 0, CTRL_GET_HW_SURFACE, &handle, sizeof handle), -1);
    EXPECT_EQ(handle, nullptr);
    reconstructed += (s->control(s, 0, CTRL_GET_STATUS, nullptr, 0) & STREAM_STATUS_RECONSTRUCTED) != 0;
  });
  EXPECT_EQ(reconstructed, 10);
}

// Both refusals answer -1, so only the reference count tells them apart: 2 while the decoder holds
// the manager, 1 once it has let go.
TEST_F(hw_stream_path, value_0_turns_the_hardware_off_and_answers_minus_1) {
  push_headers();
  gpu_setup_request request{manager, 4};
  ASSERT_EQ(s->control(s, GPU_MODE_DXVA2, CTRL_SET_HW_ACCELERATION, &request, sizeof request), 0);
  EXPECT_EQ(manager->ref_count(), 2u);
  EXPECT_EQ(s->control(s, 3, CTRL_SET_HW_ACCELERATION, &request, sizeof request), -1);
  EXPECT_EQ(manager->ref_count(), 2u) << "other values leave the decoder";
  EXPECT_EQ(s->control(s, GPU_MODE_OFF, CTRL_SET_HW_ACCELERATION, &request, sizeof request), -1);
  EXPECT_EQ(manager->ref_count(), 1u);
}

TEST_F(hw_stream_path, a_reset_mid_stream_returns_every_surface) {
  push_headers();
  gpu_setup_request request{manager, 4};
  ASSERT_EQ(s->control(s, GPU_MODE_DXVA2, CTRL_SET_HW_ACCELERATION, &request, sizeof request), 0);
  s->control(s, 0, CTRL_CONFIGURE, nullptr, 0);
  for (int i = 0; i < 20 && at < bytes.size(); ++i)
    at += static_cast<std::size_t>(s->push_bytes(s, bytes.data() + at, 200));
  EXPECT_EQ(s->control(s, 0, CTRL_RESET, nullptr, 0), 0);
  void* handle = nullptr;
  // After the reset there is no current picture, so there is no surface to hand out.
  EXPECT_EQ(s->control(s, 0, CTRL_GET_HW_SURFACE, &handle, sizeof handle), -1);
  // The stream starts again from the first byte and decodes every picture.
  s->control(s, 0, CTRL_CONFIGURE, nullptr, 0);
  // Rewinding to 0 feeds the parameter sets again along with the pictures, so decode_rest() alone
  // covers the whole stream without push_headers().
  at = 0;
  int outputs = 0;
  decode_rest([&] { ++outputs; });
  EXPECT_EQ(outputs, 10);
}

TEST_F(hw_stream_path, display_order_hands_out_a_surface_for_every_picture) {
  // The output order is chosen before any header is parsed, and the set-up follows it.
  s->control(s, OPT_NO_DECODE_ORDER_OUTPUT, CTRL_SET_OPTIONS, nullptr, 0);
  s->control(s, 0, CTRL_RESET_PARSE_ONLY, nullptr, 0);
  push_headers();
  gpu_setup_request request{manager, 0};
  ASSERT_EQ(s->control(s, GPU_MODE_DXVA2, CTRL_SET_HW_ACCELERATION, &request, sizeof request), 0);
  s->control(s, 0, CTRL_CONFIGURE, nullptr, 0);
  int handed = 0, outputs = 0;
  decode_rest([&] {
    ++outputs;
    void* handle = nullptr;
    // A refused hand-out is skipped here and shows up at the end as fewer hand-outs than outputs.
    if (s->control(s, 0, CTRL_GET_HW_SURFACE, &handle, sizeof handle) != 0) return;
    ++handed;
    auto* slot = static_cast<::gpu_picture_slot*>(handle);
    slot->release(slot);
  });
  EXPECT_EQ(outputs, 10);
  EXPECT_EQ(handed, 10) << "pictures waiting for output keep their surfaces";
}

TEST_F(hw_stream_path, the_surface_count_covers_the_decoders_pictures_and_the_hosts_minimum) {
  s->control(s, 9, CTRL_SET_MIN_PICTURE_BUFFERS, nullptr, 0);
  push_headers();
  gpu_setup_request request{manager, 2};
  ASSERT_EQ(s->control(s, GPU_MODE_DXVA2, CTRL_SET_HW_ACCELERATION, &request, sizeof request), 0);
  // The minimum of 9 and the request's 2 are not added up: the answer is 9, not 11.
  EXPECT_EQ(request.surface_count, 9u);
  // The first set-up has succeeded by now; the second must be refused because of the new minimum
  // alone.
  s->control(s, 30, CTRL_SET_MIN_PICTURE_BUFFERS, nullptr, 0);
  EXPECT_EQ(s->control(s, GPU_MODE_DXVA2, CTRL_SET_HW_ACCELERATION, &request, sizeof request), -1)
      << "more pictures than the surface records hold";
}

// Frames send the two counts they were decoded with; the core's test hook
// replaces them as a structure opens.
TEST_F(hw_stream_path, frames_send_the_counts_they_were_decoded_with) {
  // Each run has its own stream, manager and log, so the override of one run cannot reach the
  // other.
  auto run = [&](bool shifted) {
    std::vector<std::pair<std::int32_t, std::int32_t>> counts;
    call_log local;
    auto* m = new test::stub_manager(&local);
    video_stream* t = open_v264uz_Video_stream();
    t->control(t, 0, CTRL_RESET, nullptr, 0);
    t->control(t, 0, CTRL_RESET_PARSE_ONLY, nullptr, 0);
    if (shifted) {
      // The two counts get different offsets, so a mix-up of top and bottom would show as well as
      // a lost override.
      test_interface::set_order_count_override(
          stream_private_of(t)->core,
          [](void*, const slice_header&, std::int32_t* top, std::int32_t* bottom) {
            *top += 1000;
            *bottom += 2000;
          },
          nullptr);
    }
    // push_headers() and decode_rest() work on the fixture's stream, so the new one takes its
    // place for the run. It is swapped back before the close, which leaves the fixture's own
    // stream for the destructor.
    std::swap(s, t);
    at = 0;
    push_headers();
    gpu_setup_request request{m, 4};
    EXPECT_EQ(s->control(s, GPU_MODE_DXVA2, CTRL_SET_HW_ACCELERATION, &request, sizeof request), 0);
    s->control(s, 0, CTRL_CONFIGURE, nullptr, 0);
    decode_rest([] {});
    // Only executes of two buffers that begin with the picture parameters are read; the two counts
    // lie there as 32-bit little-endian values, 4 bytes apart. This must come before the manager
    // is released, since its service keeps the decoder alive.
    for (const auto& e : m->service->decoder->executes)
      if (e.size() == 2 && e[0].type == hw::DXVA2_PictureParametersBufferType)
        counts.emplace_back(static_cast<std::int32_t>(hw::get_le32(e[0].bytes.data(), hw::pic_params_h264::CurrFieldOrderCnt)),
                            static_cast<std::int32_t>(hw::get_le32(e[0].bytes.data(), hw::pic_params_h264::CurrFieldOrderCnt + 4)));
    std::swap(s, t);
    t->close(t);
    m->Release();
    return counts;
  };
  const auto plain = run(false), shifted = run(true);
  ASSERT_EQ(plain.size(), 10u);
  ASSERT_EQ(shifted.size(), plain.size());
  for (std::size_t i = 0; i < plain.size(); ++i) {
    // For example, a picture sent with counts 4 and 5 in the plain run must carry 1004 and 2005 in
    // the shifted one.
    EXPECT_EQ(shifted[i].first, plain[i].first + 1000) << i;
    EXPECT_EQ(shifted[i].second, plain[i].second + 2000) << i;
  }
}

}  // namespace
}  // namespace vl
