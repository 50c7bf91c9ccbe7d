// B-slice fixtures through the public API: spatial and temporal direct
// prediction with CAVLC and CABAC, implicit weights, B pictures as references
// and MBAFF frames, without the loop filter, against an independent decoder's
// pictures (b_fixtures/make_fixtures.py), with every kernel tier.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/cpu_features.h"
#include "support/conformance_streams.h"
#include "support/fixture_md5.h"
#include "support/stream_driver.h"

namespace vl::test {
namespace {

class BStreams : public ::testing::TestWithParam<const char*> {};

TEST_P(BStreams, DecodeBitExactly) {
  const auto dir = std::filesystem::path(__FILE__).parent_path() / "b_fixtures";
  const std::string name = GetParam();
  const std::vector<std::string> want = expected_md5(dir / (name + ".md5"));
  ASSERT_FALSE(want.empty());
  for (const char* cpu : {"plain", "mmx mmxext", "mmx mmxext sse sse2"}) {
    setenv(cpu_feature_setting_variable, cpu, 1);
    video_stream* s = open_v264uz_Video_stream();
    unsetenv(cpu_feature_setting_variable);
    ASSERT_NE(s, nullptr);
    std::vector<std::string> got;
    std::uint32_t flags = 0;
    drive_options o;
    o.on_picture = [&](picture_object& p) {
      got.push_back(stored_md5(p));
      for (const picture_structure& st : p.structure)
        if (structure_decoded(st)) flags |= static_cast<std::uint32_t>(st.marking);
    };
    drive_stream(s, read_file(dir / (name + ".264")), o);
    s->close(s);
    EXPECT_EQ(got, want) << name << " " << cpu;
    EXPECT_EQ(flags & STRUCT_FLAG_SUSPECT, 0u) << name << " " << cpu;
  }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, BStreams,
                         ::testing::Values("b_spatial_cavlc", "b_temporal_cavlc", "b_spatial_cabac", "b_temporal_cabac",
                                           "b_implicit_cabac", "b_implicit_cavlc", "b_mbaff_temporal",
                                           "b_mbaff_spatial"));

}  // namespace
}  // namespace vl::test
