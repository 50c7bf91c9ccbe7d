// Processed hand-outs through the stream: DXVA2 over a device manager with a
// processor, CTRL_GET_HW_SURFACE with value 1 or with bit 0, bit 1 or both of
// the options word, over the crafted streams (frames, field pairs, bottom
// field first and the like), and the field order of all nine display
// structures. Each hand-out is a render target holding the
// blit of the held picture's surface under the soft processor's rule; without
// a processor, or once the mode is no longer DXVA2, hand-outs are the decoded
// surfaces themselves.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "api/picture_access.h"
#include "api/video_stream.h"
#include "support/hw_crafted_streams.h"
#include "support/softgpu/hw_corpus.h"
#include "support/softgpu/returning_threads.h"
#include "support/softgpu/soft_processor.h"

namespace vl::test::softgpu {
namespace {

void offer_processor(soft_world& world, hw::d3d_format target) {
  processor_config& p = world.config.processor;
  p.offered = true;
  p.devices = {{target, {hw::DXVA2_VideoProcBobDevice}}};
  p.render_targets = {{hw::DXVA2_VideoProcBobDevice, {target}}};
}

// The two-IDR stream with its reference, and a world whose processor renders
// into NV12, for a host asking for processed hand-outs with value 1.
struct processed_fixture : ::testing::Test {
  void SetUp() override {
    ASSERT_TRUE(ref.ok);
    offer_processor(world, hw::D3DFMT_NV12);
    o.surface_value = 1;
  }
  const crafted_case stream = two_idrs_with_fields();
  const reference_run ref = run_reference(stream.bytes);
  soft_world world;
  host_options o;
};

using output_processing_stream = processed_fixture;
using output_processing_host_threads = processed_fixture;

TEST(output_processing_stream_runs, hand_out_processed_copies) {
  struct run {
    const char* what;
    hw::d3d_format target;  // 0: no processor offered
    std::int32_t value;
    std::uint32_t options_word;
    bool processed;
  } runs[] = {
      {"NV12, value 1", hw::D3DFMT_NV12, 1, OPT_NO_DECODE_ORDER_OUTPUT, true},
      {"YUY2, options bits 0-1", fourcc_yuy2, 0, OPT_NO_DECODE_ORDER_OUTPUT | OPT_HW_PROCESS, true},
      {"NV12, options bit 0", hw::D3DFMT_NV12, 0, OPT_NO_DECODE_ORDER_OUTPUT | 1, true},
      {"NV12, options bit 1", hw::D3DFMT_NV12, 0, OPT_NO_DECODE_ORDER_OUTPUT | 2, true},
      {"YUY2, value -1, decode order", fourcc_yuy2, -1, 0, true},
      {"NV12, value 0", hw::D3DFMT_NV12, 0, OPT_NO_DECODE_ORDER_OUTPUT, false},
      {"no processor, value 1", 0, 1, OPT_NO_DECODE_ORDER_OUTPUT, false},
  };
  over_crafted_streams(runs, [](const std::vector<std::uint8_t>& bytes, const run& r, const reference_run& ref) {
    soft_world world;
    if (r.target) offer_processor(world, r.target);
    host_options o;
    o.options_word = r.options_word;
    o.surface_value = r.value;
    const host_result result = run_hardware_host(bytes, ref, world, o);
    EXPECT_TRUE(result.hardware_path);
    EXPECT_EQ(result.processed, r.processed ? result.outputs : 0);
    expect_clean(result, ref);
  });
}

// Nine frames whose picture timing messages carry the display structures 0
// to 8 in output order (pic_struct in the VUI, no HRD).
std::vector<std::uint8_t> nine_display_structures() {
  pcm_skip_stream st;
  st.sps = crafted_detail::base_sps(true);
  st.sps.vui = [](rbsp_writer& w) {
    for (int i = 0; i < 7; ++i) w.u(1, 0);  // aspect ratio ... vcl_hrd_parameters_present_flag
    w.u(1, 1).u(1, 0);                      // pic_struct_present_flag, bitstream_restriction_flag
  };
  static const int clock_timestamps[9] = {1, 1, 1, 2, 2, 3, 3, 2, 3};
  for (int code = 0; code < 9; ++code) {
    const auto kind = code % 3 == 0 ? coded_picture::I_PCM : coded_picture::P_SKIP;
    const auto n = static_cast<std::uint64_t>(code);
    coded_picture c = crafted_detail::pic(kind, n, 2 * n, code);
    c.idr = code == 0;
    st.pictures.push_back(c);
    rbsp_writer sei;
    sei.u(8, 1).u(8, 1).u(4, static_cast<std::uint64_t>(code));  // picture timing, one byte
    for (int k = 0; k < clock_timestamps[code]; ++k) sei.u(1, 0);  // clock_timestamp_flag
    sei.trailing().trailing();  // payload alignment, then the message's
    st.units_before.push_back({static_cast<std::size_t>(code), 0, 6, sei.data()});
  }
  return st.bytes();
}

// The field-order byte of every display structure, pinned: 1 (the sample
// format 0x288C9504) for 1, 3, 5 and 8, 0 (0x288C9503) for 0, 2, 4, 6 and 7,
// as the blit of each processed hand-out shows it.
TEST(output_processing_stream_runs, each_display_structure_gives_its_field_order) {
  const std::vector<std::uint8_t> data = nine_display_structures();
  const reference_run ref = run_reference(data);
  ASSERT_TRUE(ref.ok);
  soft_world world;
  offer_processor(world, hw::D3DFMT_NV12);
  host_options o;
  o.surface_value = 1;
  video_stream* stream = nullptr;
  o.before_push = [&](video_stream* s, std::size_t) { stream = s; };
  std::vector<std::int32_t> structures;
  std::vector<std::uint32_t> formats;
  o.keep = [&](give_back g) {
    picture_object* held = stream_private_of(stream)->current_picture;
    structures.push_back(held ? query_word(held, PQ_DISPLAY_STRUCTURE, -1) : -1);
    const auto* p = static_cast<const SoftProcessor*>(stream_gpu_decoder(stream)->processor);
    formats.push_back(p->blits().empty() ? 0 : p->blits().back().sample.SampleFormat.value);
    g();
  };
  const host_result r = run_hardware_host(data, ref, world, o);
  ASSERT_TRUE(r.hardware_path);
  EXPECT_EQ(structures, (std::vector<std::int32_t>{0, 1, 2, 3, 4, 5, 6, 7, 8}));
  const std::uint32_t even = 0x288C9503, odd = 0x288C9504;
  EXPECT_EQ(formats, (std::vector<std::uint32_t>{even, odd, even, odd, even, odd, even, even, odd}));
  EXPECT_EQ(r.processed, 9);
  expect_clean(r, ref);
}

// Value 3 keeps the decoder but is not DXVA2: no hand-out after it is
// processed, and every one is still bit-exact.
TEST_F(output_processing_stream, a_mode_other_than_dxva2_never_processes) {
  o.piece = 64;
  std::int32_t answer = 0;
  o.before_push = [&](video_stream* s, std::size_t) {
    if (answer == 0 && stream_gpu_decoder(s)) answer = s->control(s, 3, CTRL_SET_HW_ACCELERATION, nullptr, 0);
  };
  const host_result result = run_hardware_host(stream.bytes, ref, world, o);
  EXPECT_EQ(answer, -1);
  EXPECT_TRUE(result.hardware_path);
  EXPECT_EQ(result.processed, 0);
  expect_clean(result, ref);
}

// The host keeps every processed hand-out until it holds all four render
// targets; only then, 10 ms later, does one of four other threads return the
// oldest, so that each hand-out after the fourth waits in slot 12 for it.
// Bit-exact, and under ThreadSanitizer without a report.
TEST_F(output_processing_host_threads, render_targets_come_back_while_the_stream_waits) {
  returning_threads returners(4, 1);
  std::mutex m;
  std::condition_variable cv;
  std::deque<give_back> kept;
  bool stopping = false;
  std::size_t most_kept = 0;
  int returned = 0;
  std::thread coordinator([&] {
    for (;;) {
      give_back g;
      {
        std::unique_lock<std::mutex> hold(m);
        cv.wait(hold, [&] { return stopping || kept.size() == 4; });
        if (stopping) return;
        g = std::move(kept.front());
        kept.pop_front();
        ++returned;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      returners.put(std::move(g));
    }
  });
  o.keep = [&](give_back g) {
    std::lock_guard<std::mutex> hold(m);
    kept.push_back(std::move(g));
    most_kept = std::max(most_kept, kept.size());
    cv.notify_all();
  };
  const auto stop_coordinator = [&] {
    if (!coordinator.joinable()) return;
    {
      std::lock_guard<std::mutex> hold(m);
      stopping = true;
    }
    cv.notify_all();
    coordinator.join();
  };
  o.before_stop = [&] {
    stop_coordinator();
    for (give_back& g : kept) g();
    kept.clear();
    returners.finish();
  };
  const host_result r = run_hardware_host(stream.bytes, ref, world, o);
  stop_coordinator();
  EXPECT_TRUE(r.hardware_path);
  EXPECT_EQ(r.processed, r.outputs);
  ASSERT_GT(r.outputs, 4);
  EXPECT_EQ(most_kept, 4u) << "the host came to hold every render target, and never more";
  EXPECT_GE(returned, r.outputs - 4) << "each hand-out after the fourth needed a render target back";
  expect_clean(r, ref);
}

}  // namespace
}  // namespace vl::test::softgpu
