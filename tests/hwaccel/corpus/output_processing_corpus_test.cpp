// Processed hand-outs over corpus streams of frames, field pictures, MBAFF
// frames and cropping: DXVA2 over a device manager whose processor renders
// into "NV12" (CTRL_GET_HW_SURFACE with value 1) and into "YUY2" (value 0 with
// bits 0-1 of the options word). Every hand-out is a render target holding
// the blit of the held picture's surface, whose content is the reference
// picture under the soft processor's rule. One test per stream (label
// conformance).
#include <gtest/gtest.h>

#include "support/softgpu/hw_corpus.h"
#include "support/softgpu/soft_processor.h"
#include "support/test_names.h"

namespace vl::test::softgpu {
namespace {

// Frames; field pictures; MBAFF; a cropped 300 x 168 picture.
const std::vector<std::string> processed_streams = {"BA_MW_D.264", "HCAFF1_HHI.264", "HCAMFF1_HHI.264",
                                                    "CVFC1_Sony_C.jsv"};

std::vector<std::string> present_streams() {
  std::vector<std::string> out;
  for (const std::string& f : accepted_files())
    if (std::find(processed_streams.begin(), processed_streams.end(), f) != processed_streams.end()) out.push_back(f);
  return out;
}

class output_processing_corpus : public ::testing::TestWithParam<std::string> {};

TEST_P(output_processing_corpus, hands_out_processed_copies) {
  const std::vector<std::uint8_t> data = read_file(conformance_dir() / "streams" / GetParam());
  const reference_run ref = run_reference(data);
  ASSERT_TRUE(ref.ok);
  ASSERT_FALSE(ref.outputs.empty());
  struct run {
    const char* what;
    hw::d3d_format target;
    std::int32_t value;
    std::uint32_t options_word;
  } runs[] = {{"NV12, value 1", hw::D3DFMT_NV12, 1, OPT_NO_DECODE_ORDER_OUTPUT},
              {"YUY2, options bits 0-1", fourcc_yuy2, 0, OPT_NO_DECODE_ORDER_OUTPUT | OPT_HW_PROCESS}};
  for (const run& r : runs) {
    SCOPED_TRACE(r.what);
    soft_world world;
    processor_config& p = world.config.processor;
    p.offered = true;
    p.devices = {{r.target, {hw::DXVA2_VideoProcBobDevice}}};
    p.render_targets = {{hw::DXVA2_VideoProcBobDevice, {r.target}}};
    host_options o;
    o.options_word = r.options_word;
    o.surface_value = r.value;
    const host_result result = run_hardware_host(data, ref, world, o);
    EXPECT_TRUE(result.hardware_path);
    EXPECT_EQ(result.processed, result.outputs) << "every hand-out is a render target";
    expect_clean(result, ref);
  }
}

INSTANTIATE_TEST_SUITE_P(corpus, output_processing_corpus, ::testing::ValuesIn(present_streams()), stream_names{});
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(output_processing_corpus);

}  // namespace
}  // namespace vl::test::softgpu
