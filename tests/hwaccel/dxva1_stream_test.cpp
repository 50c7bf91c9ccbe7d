// The DXVA1 form through the stream: CTRL_SET_HW_ACCELERATION with value 1
// over a host's SoftAccelerator (the surface count as the host names it, at
// most 20 and never written back; refusals that leave the stream decoding in
// software; the adapter vendor), and whole streams decoded through it, whose
// hand-outs name the accelerator's surfaces by index, are never processed and
// cannot be fetched.
#include <gtest/gtest.h>

#include <algorithm>

#include "api/video_stream.h"
#include "hwaccel/gpu_stream_bridge.h"
#include "hwaccel/platform/test_interface.h"
#include "support/hw_crafted_streams.h"
#include "support/softgpu/hw_corpus.h"
#include "support/softgpu/lifetime_auditor.h"
#include "support/softgpu/returning_threads.h"
#include "support/softgpu/soft_accelerator.h"

namespace vl::test::softgpu {
namespace {

// A stream in parse-only mode that has seen the sequence header of the
// two-IDR stream (64 x 64 coded, whose level gives a DPB of 16 frames, so that
// the decoder keeps up to 17 pictures), and an accelerator.
struct dxva1_stream_fixture : ::testing::Test {
  dxva1_stream_fixture() {
    bytes = two_idrs_with_fields().bytes;
    s = open_v264uz_Video_stream();
    s->control(s, 0, CTRL_RESET, nullptr, 0);
    s->control(s, 0, CTRL_CONFIGURE, nullptr, 0);
    s->control(s, 0, CTRL_RESET_PARSE_ONLY, nullptr, 0);
    while (at < bytes.size()) {
      const std::int32_t used = s->push_bytes(s, bytes.data() + at, static_cast<std::uint32_t>(bytes.size() - at));
      at += static_cast<std::size_t>(used > 0 ? used : 0);
      if (s->control(s, 0, CTRL_GET_STATUS, nullptr, 0) & STREAM_STATUS_HEADER) break;
      if (used <= 0) break;
    }
  }
  ~dxva1_stream_fixture() override {
    s->close(s);
    if (accelerator) {
      EXPECT_EQ(accelerator->ref_count(), 1u) << "close releases the decoder's reference";
      accelerator->Release();
    }
    for (const std::string& f : auditor.after_close()) ADD_FAILURE() << "left over: " << f;
    for (const std::string& f : world.findings()) ADD_FAILURE() << "protocol: " << f;
  }
  std::int32_t set_up(std::uint32_t requested, std::uint32_t surfaces) {
    accelerator = new SoftAccelerator(world, 64, 64, surfaces);
    request = gpu_setup_request{static_cast<hw::IAMVideoAccelerator*>(accelerator), requested};
    return s->control(s, GPU_MODE_DXVA1, CTRL_SET_HW_ACCELERATION, &request, sizeof request);
  }
  stream_private& p() const { return *stream_private_of(s); }

  soft_world world;
  const lifetime_auditor auditor{world};
  std::vector<std::uint8_t> bytes;
  std::size_t at = 0;  // bytes pushed
  video_stream* s = nullptr;
  SoftAccelerator* accelerator = nullptr;
  gpu_setup_request request{};
};

using dxva1_stream = dxva1_stream_fixture;

// The count the host names, bounded by the stream's 20 records, never written
// back; 0, or fewer than the sequence keeps, refuses the set-up.
TEST_F(dxva1_stream, uses_the_requested_surface_count) {
  struct row {
    std::uint32_t requested, surfaces;
    std::int32_t answer;
    std::uint32_t in_use;
  } rows[] = {{17, 17, 0, 17}, {30, 30, 0, 20}, {0, 4, -1, 0}, {16, 16, -1, 0}};
  for (const row& r : rows) {
    SCOPED_TRACE(r.requested);
    ASSERT_EQ(set_up(r.requested, r.surfaces), r.answer);
    EXPECT_EQ(request.surface_count, r.requested) << "nothing is written back";
    EXPECT_EQ(p().hw_mode, GPU_MODE_DXVA1);
    if (r.answer == 0) {
      ASSERT_NE(p().hw.decoder, nullptr);
      EXPECT_EQ(p().hw.decoder->accelerator, accelerator);
      EXPECT_EQ(p().hw.decoder->decoder, nullptr);
      EXPECT_EQ(p().hw.surface_count, r.in_use);
      EXPECT_EQ(p().hw.decoder->decoder_pool.count, r.in_use);
      EXPECT_EQ(p().hw.pending_count, 0);
    } else {
      EXPECT_EQ(p().hw.decoder, nullptr);
      EXPECT_EQ(accelerator->ref_count(), 1u) << "a refused set-up adds no reference";
    }
    EXPECT_EQ(s->control(s, GPU_MODE_OFF, CTRL_SET_HW_ACCELERATION, nullptr, 0), -1);
    EXPECT_EQ(p().hw.decoder, nullptr);
    EXPECT_EQ(accelerator->ref_count(), 1u);
    accelerator->Release();
    accelerator = nullptr;
  }
}

TEST_F(dxva1_stream, without_an_accelerator_the_stream_stays_in_software) {
  gpu_setup_request none{nullptr, 8};
  EXPECT_EQ(s->control(s, GPU_MODE_DXVA1, CTRL_SET_HW_ACCELERATION, &none, sizeof none), -1);
  EXPECT_EQ(p().hw.decoder, nullptr);
  EXPECT_EQ(s->control(s, GPU_MODE_DXVA1, CTRL_SET_HW_ACCELERATION, nullptr, 0), -1);
  EXPECT_EQ(world.live_count(), 0);
}

// Adapter 0's vendor through a Direct3D object of the decoder's own, and
// 0x10de when "d3d9.dll" is missing.
TEST_F(dxva1_stream, the_adapter_vendor_comes_from_direct3d_or_is_0x10de) {
  world.config.vendor_id = hw::vendor_id_amd;
  ASSERT_EQ(set_up(17, 17), 0);
  EXPECT_EQ(p().hw.adapter_vendor_id, hw::vendor_id_amd);
  test_interface::unregister_module("d3d9.dll");
  accelerator->Release();
  ASSERT_EQ(set_up(17, 17), 0) << "a second set-up replaces the first";
  EXPECT_EQ(p().hw.adapter_vendor_id, hw::vendor_id_nvidia);
}

// The hand-out in DXVA1 mode is the held record itself with one use more,
// whatever the value and the options word ask for; the fetch writes nothing.
TEST_F(dxva1_stream, hands_out_the_held_record_unprocessed) {
  ASSERT_EQ(set_up(17, 17), 0);
  s->control(s, static_cast<std::int32_t>(OPT_HW_PROCESS), CTRL_SET_OPTIONS, nullptr, 0);
  s->control(s, 0, CTRL_CONFIGURE, nullptr, 0);
  const auto output_ready = [&] { return (s->control(s, 0, CTRL_GET_STATUS, nullptr, 0) & STREAM_STATUS_OUTPUT) != 0; };
  while (!output_ready() && at < bytes.size()) {
    const auto piece = static_cast<std::uint32_t>(std::min<std::size_t>(64, bytes.size() - at));
    const std::int32_t used = s->push_bytes(s, bytes.data() + at, piece);
    ASSERT_GT(used, 0);
    at += static_cast<std::size_t>(used);
  }
  ASSERT_TRUE(output_ready());
  gpu_picture_record* held = p().hw.held_output_slot;
  ASSERT_NE(held, nullptr);
  ASSERT_NE(held->held, nullptr);
  const std::int32_t uses = held->held->use_count;
  for (std::int32_t value : {0, 1}) {
    SCOPED_TRACE(value);
    void* word = nullptr;
    ASSERT_EQ(s->control(s, value, CTRL_GET_HW_SURFACE, &word, sizeof word), 0);
    EXPECT_EQ(word, &held->host);
    EXPECT_EQ(held->host.surface, nullptr);
    EXPECT_EQ(held->host.surface_index, static_cast<std::int32_t>(held->held->index_in_pool));
    EXPECT_EQ(held->held->use_count, uses + 1);
    EXPECT_EQ(held->host.release(&held->host), uses);
  }
  std::vector<std::uint8_t> frame(64 * 64 * 3 / 2, 0x5A);
  picture_descriptor d{};
  d.width = d.height = 64;
  d.fourcc = VL_FOURCC('I', '4', '2', '0');
  d.plane[0] = frame.data();
  d.plane[1] = frame.data() + 64 * 64;
  d.plane[2] = d.plane[1] + 32 * 32;
  d.stride[0] = 64;
  d.stride[1] = d.stride[2] = 32;
  EXPECT_EQ(s->control(s, 0, CTRL_GET_PICTURE, &d, sizeof d), 0);
  EXPECT_TRUE(std::all_of(frame.begin(), frame.end(), [](std::uint8_t b) { return b == 0x5A; })) << "nothing written";
}

// Whole streams through the accelerator, bit-exact in decode and display
// order: each hand-out is the held record itself with the accelerator's
// surface index and no Direct3D surface, also when the host asks for
// processing (a value or the options word's bits 0-1: never in DXVA1 mode),
// and the fetch answers 0 without writing the host's frame.
TEST(dxva1_stream_runs, decode_bit_exact_through_the_accelerator) {
  struct run {
    const char* what;
    std::uint32_t options_word;
    std::int32_t surface_value;
    std::uint32_t piece;
  } runs[] = {
      {"decode order", 0, 0, 4096},
      {"display order, random pieces", OPT_NO_DECODE_ORDER_OUTPUT, 0, 0},
      {"value 1", OPT_NO_DECODE_ORDER_OUTPUT, 1, 4096},
      {"options bits 0-1", OPT_NO_DECODE_ORDER_OUTPUT | OPT_HW_PROCESS, 0, 4096},
  };
  over_crafted_streams(runs, [](const std::vector<std::uint8_t>& bytes, const run& r, const reference_run& ref) {
    soft_world world;
    host_options o;
    o.mode = GPU_MODE_DXVA1;
    o.options_word = r.options_word;
    o.surface_value = r.surface_value;
    o.piece = r.piece;
    const host_result result = run_hardware_host(bytes, ref, world, o);
    EXPECT_EQ(result.set_up_answer, 0);
    EXPECT_TRUE(result.hardware_path);
    EXPECT_EQ(result.processed, 0);
    expect_clean(result, ref);
  });
}

// A DXVA1 host that returns its surfaces from three other threads while the
// stream goes on: bit-exact, and under ThreadSanitizer without a report.
TEST(dxva1_host_threads, surfaces_come_back_from_other_threads) {
  const crafted_case stream = two_idrs_with_fields();
  for (std::uint32_t order : {0u, std::uint32_t{OPT_NO_DECODE_ORDER_OUTPUT}}) {
    SCOPED_TRACE(order ? "display order" : "decode order");
    const reference_run ref = reference_for(stream.bytes, order);
    ASSERT_TRUE(ref.ok);
    soft_world world;
    returning_threads returners(3);
    host_options o;
    o.mode = GPU_MODE_DXVA1;
    o.options_word = order;
    o.piece = 0;
    o.keep = [&](give_back g) { returners.put(std::move(g)); };
    o.before_stop = [&] { returners.finish(); };
    const host_result r = run_hardware_host(stream.bytes, ref, world, o);
    EXPECT_TRUE(r.hardware_path);
    expect_clean(r, ref);
  }
}

}  // namespace
}  // namespace vl::test::softgpu
