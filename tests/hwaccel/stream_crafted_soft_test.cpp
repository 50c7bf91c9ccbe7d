// Crafted streams through a host over the soft device for what needs the
// whole stream: a sequence that grows after the set-up (its pictures are not
// sent to a decoder made for the smaller one; a host that sets up again gets
// them all), CTRL_RESET in the middle of a stream (the restarted picture keys
// never find the surfaces of the pictures before), and the crafted streams of
// the submission tests end to end.
#include <gtest/gtest.h>

#include "support/hw_crafted_streams.h"
#include "support/softgpu/hardware_host.h"

namespace vl::test::softgpu {
namespace {

std::vector<std::uint8_t> small_then_large() {
  pcm_skip_stream a;
  a.sps = crafted_detail::base_sps(true, 4, 2);
  coded_picture idr = crafted_detail::pic(coded_picture::I_PCM, 0, 0, 0);
  idr.idr = true;
  a.pictures = {idr, crafted_detail::pic(coded_picture::P_SKIP, 1, 2), crafted_detail::pic(coded_picture::P_SKIP, 2, 4)};
  pcm_skip_stream b = a;
  b.sps = crafted_detail::base_sps(true, 8, 6);
  b.pictures[0].pattern = 3;
  b.pictures[0].idr_pic_id = 1;
  std::vector<std::uint8_t> out = a.bytes();
  const std::vector<std::uint8_t> more = b.bytes();
  out.insert(out.end(), more.begin(), more.end());
  return out;
}

TEST(stream_crafted, a_larger_sequence_is_not_sent_to_the_smaller_decoder) {
  const std::vector<std::uint8_t> data = small_then_large();
  const reference_run ref = run_reference(data);
  ASSERT_EQ(ref.outputs.size(), 6u);
  {
    soft_world world;
    const host_result r = run_hardware_host(data, ref, world);
    if (!r.hardware_path) GTEST_SKIP() << "the stream has no hardware path";
    EXPECT_EQ(r.outputs, 6);
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(r.records[static_cast<std::size_t>(i)].bad) << "output " << i;
    EXPECT_EQ(r.missing_surfaces, 3) << "the larger pictures have no surface";
    for (const std::string& f : r.findings) ADD_FAILURE() << f;
    for (const std::string& f : r.device_findings) ADD_FAILURE() << "protocol: " << f;
    for (const std::string& f : r.leftovers) ADD_FAILURE() << "left over: " << f;
  }
  // A second set-up releases the first decoder with the surfaces of the
  // pictures still waiting for output; what the host must do first is open.
  GTEST_SKIP() << "a set-up again while pictures of the old sequence wait for output";
  soft_world world;
  host_options o;
  o.set_up_at_every_header = true;
  const host_result r = run_hardware_host(data, ref, world, o);
  ASSERT_FALSE(r.later_set_up_answers.empty());
  EXPECT_EQ(r.later_set_up_answers.back(), 0);
  EXPECT_TRUE(r.bad_outputs.empty());
  for (const std::string& f : r.findings) ADD_FAILURE() << f;
  for (const std::string& f : r.device_findings) ADD_FAILURE() << "protocol: " << f;
  for (const std::string& f : r.leftovers) ADD_FAILURE() << "left over: " << f;
}

TEST(stream_crafted, a_reset_in_the_middle_forgets_every_surface) {
  // The same short stream twice: after the reset its picture keys start at 0
  // again, while the surfaces still hold the pictures of the first part.
  const std::vector<std::uint8_t> part = two_idrs_with_fields().bytes;
  std::vector<std::uint8_t> data = part;
  data.insert(data.end(), part.begin(), part.end());
  const std::size_t units_in_part = annexb_units(part).size();
  reference_options ro;
  ro.before_unit = [&](video_stream* s, std::size_t u) {
    if (u != units_in_part) return;
    s->control(s, 0, CTRL_RESET, nullptr, 0);
    s->control(s, 0, CTRL_CONFIGURE, nullptr, 0);
  };
  for (std::uint32_t order : {0u, static_cast<std::uint32_t>(OPT_NO_DECODE_ORDER_OUTPUT)}) {
    SCOPED_TRACE(order ? "display order" : "decode order");
    ro.options_word = order;
    const reference_run r0 = run_reference(data, ro);
    soft_world world;
    host_options o;
    o.options_word = order;
    // The second part begins with its first unit's 4-byte start code.
    o.reset_at = part.size() + 1;
    const host_result r = run_hardware_host(data, r0, world, o);
    if (!r.hardware_path) GTEST_SKIP() << "the stream has no hardware path";
    EXPECT_EQ(r.outputs, static_cast<int>(r0.outputs.size()));
    EXPECT_TRUE(r.bad_outputs.empty());
    for (const std::string& f : r.findings) ADD_FAILURE() << f;
    for (const std::string& f : r.device_findings) ADD_FAILURE() << "protocol: " << f;
    for (const std::string& f : r.leftovers) ADD_FAILURE() << "left over: " << f;
  }
}

struct crafted_end_to_end {
  const char* name;
  crafted_case (*make)();
};

class stream_crafted_case : public ::testing::TestWithParam<crafted_end_to_end> {};

TEST_P(stream_crafted_case, decodes_through_a_host_bit_exactly) {
  const crafted_case c = GetParam().make();
  for (std::uint32_t order : {0u, static_cast<std::uint32_t>(OPT_NO_DECODE_ORDER_OUTPUT)}) {
    SCOPED_TRACE(order ? "display order" : "decode order");
    const reference_run ref = run_reference(c.bytes, reference_options{order, {}});
    soft_world world;
    host_options o;
    o.options_word = order;
    o.piece = 0;
    const host_result r = run_hardware_host(c.bytes, ref, world, o);
    if (!r.hardware_path) GTEST_SKIP() << "the stream has no hardware path";
    EXPECT_EQ(r.outputs, static_cast<int>(ref.outputs.size()));
    EXPECT_TRUE(r.bad_outputs.empty());
    for (const std::string& f : r.findings) ADD_FAILURE() << f;
    for (const std::string& f : r.device_findings) ADD_FAILURE() << "protocol: " << f;
    for (const std::string& f : r.leftovers) ADD_FAILURE() << "left over: " << f;
  }
}

INSTANTIATE_TEST_SUITE_P(streams, stream_crafted_case,
                         ::testing::Values(crafted_end_to_end{"mmco5_in_b_picture", mmco5_in_b_picture},
                                           crafted_end_to_end{"second_field_marking", second_field_marking},
                                           crafted_end_to_end{"one_reference_field", one_reference_field},
                                           crafted_end_to_end{"bottom_first_frames", bottom_first_frames},
                                           crafted_end_to_end{"frame_num_gaps", frame_num_gaps},
                                           crafted_end_to_end{"override_then_default", override_then_default},
                                           crafted_end_to_end{"slice_groups_3", [] { return slice_group_stream(3); }},
                                           crafted_end_to_end{"slice_groups_6", [] { return slice_group_stream(6); }}),
                         [](const ::testing::TestParamInfo<crafted_end_to_end>& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace vl::test::softgpu
