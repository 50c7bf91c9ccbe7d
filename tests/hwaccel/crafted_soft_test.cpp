// Crafted streams for what the corpus lacks, through the bridge's picture
// submission into the soft device: the verifying decoder finds nothing and
// every surface equals the software decode.
#include <gtest/gtest.h>

#include "support/hw_crafted_streams.h"
#include "support/softgpu/order_count_hook.h"
#include "support/softgpu/reference_run.h"
#include "support/softgpu/submission_driver.h"

namespace vl::test::softgpu {
namespace {

struct crafted_param {
  const char* name;
  crafted_case (*make)();
  int outputs;
};

class crafted_stream : public ::testing::TestWithParam<crafted_param> {};

TEST_P(crafted_stream, decodes_through_the_device_bit_exactly) {
  const crafted_case c = GetParam().make();
  const reference_run ref = run_reference(c.bytes);
  ASSERT_TRUE(ref.ok);
  ASSERT_EQ(static_cast<int>(ref.outputs.size()), GetParam().outputs) << "the stream does not decode as meant";
  if (ref.structures.front().sps.pic_order_cnt_type == 1 && !order_count_hook_available())
    GTEST_SKIP() << "pic_order_cnt_type 1 needs the core's order count hook";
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

INSTANTIATE_TEST_SUITE_P(
    streams, crafted_stream,
    ::testing::Values(crafted_param{"mmco5_in_b_picture", mmco5_in_b_picture, 6},
                      crafted_param{"second_field_marking", second_field_marking, 5},
                      crafted_param{"one_reference_field", one_reference_field, 4},
                      crafted_param{"bottom_first_frames", bottom_first_frames, 5},
                      crafted_param{"poc_type1_with_b", poc_type1_with_b, 5},
                      crafted_param{"frame_num_gaps", frame_num_gaps, 4},
                      crafted_param{"override_then_default", override_then_default, 4},
                      crafted_param{"slice_groups_0", [] { return slice_group_stream(0); }, 3},
                      crafted_param{"slice_groups_1", [] { return slice_group_stream(1); }, 3},
                      crafted_param{"slice_groups_2", [] { return slice_group_stream(2); }, 3},
                      crafted_param{"slice_groups_3", [] { return slice_group_stream(3); }, 3},
                      crafted_param{"slice_groups_4", [] { return slice_group_stream(4); }, 3},
                      crafted_param{"slice_groups_5", [] { return slice_group_stream(5); }, 3},
                      crafted_param{"slice_groups_6", [] { return slice_group_stream(6); }, 3}),
    [](const ::testing::TestParamInfo<crafted_param>& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace vl::test::softgpu
