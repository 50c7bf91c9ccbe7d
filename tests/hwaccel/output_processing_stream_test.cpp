// Processed hand-outs through the stream: DXVA2 over a device manager with a
// processor, CTRL_GET_HW_SURFACE with value 1 or with bits 0-1 of the options
// word, over the crafted streams (frames, field pairs, bottom field first
// and the like). Each hand-out is a render target holding the
// blit of the held picture's surface under the soft processor's rule; without
// a processor, or once the mode is no longer DXVA2, hand-outs are the decoded
// surfaces themselves.
#include <gtest/gtest.h>

#include "support/hw_crafted_streams.h"
#include "support/softgpu/hw_corpus.h"
#include "support/softgpu/soft_processor.h"

namespace vl::test::softgpu {
namespace {

void offer_processor(soft_world& world, hw::d3d_format target) {
  processor_config& p = world.config.processor;
  p.offered = true;
  p.devices = {{target, {hw::DXVA2_VideoProcBobDevice}}};
  p.render_targets = {{hw::DXVA2_VideoProcBobDevice, {target}}};
}

TEST(output_processing_stream, hands_out_processed_copies) {
  struct run {
    const char* what;
    hw::d3d_format target;  // 0: no processor offered
    std::int32_t value;
    std::uint32_t options_word;
    bool processed;
  } runs[] = {
      {"NV12, value 1", hw::D3DFMT_NV12, 1, OPT_NO_DECODE_ORDER_OUTPUT, true},
      {"YUY2, options bits 0-1", fourcc_yuy2, 0, OPT_NO_DECODE_ORDER_OUTPUT | OPT_HW_PROCESS, true},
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

// Value 3 keeps the decoder but is not DXVA2: no hand-out after it is
// processed, and every one is still bit-exact.
TEST(output_processing_stream, a_mode_other_than_dxva2_never_processes) {
  const crafted_case stream = two_idrs_with_fields();
  const reference_run ref = run_reference(stream.bytes);
  ASSERT_TRUE(ref.ok);
  soft_world world;
  offer_processor(world, hw::D3DFMT_NV12);
  host_options o;
  o.surface_value = 1;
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

}  // namespace
}  // namespace vl::test::softgpu
