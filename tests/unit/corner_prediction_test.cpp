// Motion compensation from the bottom-right corner of the reference planes:
// the corner fixtures of tests/streams (make_corner_streams.py) predict every
// macroblock of the last row and column from at and past that corner (reads
// ending exactly at the planes' last sample in place, and vectors beyond it
// through the edge extension), with every partition shape, fractional position
// and weighting. Decoded through the public API on every kernel tier, each
// picture equals the independent decoder's; in the sanitizer build no read
// leaves the picture allocations (whose planes are followed by slack and other
// records: inter_corner_block_test.cpp makes the same reads from exactly sized
// planes).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "decoder/decoder_core.h"
#include "platform/cpu_features.h"
#include "support/conformance_streams.h"
#include "support/fixture_md5.h"
#include "support/stream_driver.h"
#include "support/test_names.h"

namespace vl::test {
namespace {

class corner_prediction : public ::testing::TestWithParam<const char*> {};

TEST_P(corner_prediction, every_tier_decodes_bit_exactly) {
  const auto dir = std::filesystem::path(__FILE__).parent_path().parent_path() / "streams";
  const std::string name = GetParam();
  const std::vector<std::string> want = expected_md5(dir / (name + ".md5"));
  ASSERT_EQ(want.size(), 7u);
  const struct {
    const char* setting;
    std::uint32_t features;  // of the kernel tier: none, MMX extensions, SSE2
  } tiers[] = {{"plain", 0},
               {"mmx mmxext", CPU_FEATURE_MMX_EXT},
               {"mmx mmxext sse sse2", CPU_FEATURE_MMX_EXT | CPU_FEATURE_SSE2}};
  for (const auto& tier : tiers) {
    for (const std::int32_t threading : {0, -1}) {  // on the host thread, and the stream's default
      // The setting is read at open and again at every reset: it stays set
      // while the stream decodes.
      setenv(cpu_feature_setting_variable, tier.setting, 1);
      video_stream* s = open_v264uz_Video_stream();
      ASSERT_NE(s, nullptr);
      std::vector<std::string> got;
      drive_options o;
      o.threading = threading;
      o.on_picture = [&](picture_object& p) { got.push_back(stored_md5(p)); };
      drive_stream(s, read_file(dir / (name + ".264")), o);
      EXPECT_EQ(stream_private_of(s)->core->state.settings.cpu_features & (CPU_FEATURE_MMX_EXT | CPU_FEATURE_SSE2),
                tier.features);
      s->close(s);
      unsetenv(cpu_feature_setting_variable);
      EXPECT_EQ(got, want) << name << " cpu " << tier.setting << " threading " << threading;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(fixtures, corner_prediction,
                         ::testing::Values("corner_420", "corner_422_10bit", "corner_444"), stream_names{});

}  // namespace
}  // namespace vl::test
