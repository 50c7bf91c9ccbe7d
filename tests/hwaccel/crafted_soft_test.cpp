// Crafted streams for what the corpus lacks, through the bridge's picture
// submission into the soft device: the verifying decoder finds nothing and
// every surface equals the software decode.
#include <gtest/gtest.h>

#include "support/hw_crafted_streams.h"
#include "support/softgpu/reference_run.h"
#include "support/softgpu/submission_driver.h"

namespace vl::test::softgpu {
namespace {

class crafted_stream : public ::testing::TestWithParam<crafted_entry> {};

TEST_P(crafted_stream, decodes_through_the_device_bit_exactly) {
  const crafted_case c = GetParam().make();
  const reference_run ref = run_reference(c.bytes);
  ASSERT_TRUE(ref.ok);
  ASSERT_EQ(static_cast<int>(ref.outputs.size()), GetParam().outputs) << "the stream does not decode as meant";
  for (std::uint32_t vendor : {hw::vendor_id_nvidia, hw::vendor_id_amd}) {
    SCOPED_TRACE(vendor);
    soft_world world;
    world.config.vendor_id = vendor;
    const submission_result r = run_submissions(ref, world);
    ASSERT_TRUE(r.set_up);
    EXPECT_EQ(r.compared, GetParam().outputs);
    EXPECT_EQ(r.mismatches, 0);
    for (std::size_t i = 0; i < r.findings.size() && i < 12; ++i) ADD_FAILURE() << r.findings[i];
  }
}

INSTANTIATE_TEST_SUITE_P(streams, crafted_stream, ::testing::ValuesIn(crafted_streams()), crafted_entry_name);

// The crafted gap stream decodes as meant: the pictures after the frame_num
// gap copy the frame that list 0 names past the inferred frame (frame_num 2,
// output 2), not frame_num 1, which a list without the inferred frame names
// there (the table above then shows the device decoding them so only from a
// record that lists the inferred frame).
TEST(crafted_gap_stream, predicts_past_the_inferred_frame) {
  const reference_run ref = run_reference(frame_num_gap_positions().bytes);
  ASSERT_EQ(ref.outputs.size(), 5u);
  EXPECT_EQ(ref.outputs[3].planes, ref.outputs[2].planes);
  EXPECT_EQ(ref.outputs[4].planes, ref.outputs[2].planes);
  EXPECT_NE(ref.outputs[2].planes, ref.outputs[1].planes);
}

}  // namespace
}  // namespace vl::test::softgpu
