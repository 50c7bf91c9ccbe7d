// Intra streams through the public API with the 8-bit output option: the
// stored pictures keep every sample at full depth, so that they equal the
// independent decoder's output (the reduction to 8 bits happens at hand-out).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "support/conformance_streams.h"
#include "support/fixture_md5.h"
#include "support/stream_driver.h"

namespace vl::test {
namespace {

TEST(stream_decode, eight_bit_output_keeps_full_depth_pictures) {
  const auto dir = std::filesystem::path(__FILE__).parent_path() / "intra_fixtures";
  for (const char* name : {"lossless_420_10bit", "intra_422_10bit"}) {
    const std::vector<std::string> want = expected_md5(dir / (std::string(name) + ".md5"));
    video_stream* s = open_v264uz_Video_stream();
    ASSERT_NE(s, nullptr);
    std::vector<std::string> got;
    drive_options o;
    o.on_picture = [&](picture_object& p) {
      EXPECT_EQ(p.luma_8bit_output, 1);
      got.push_back(stored_md5(p));
    };
    s->control(s, 0, CTRL_RESET, nullptr, 0);
    s->control(s, 1, CTRL_SET_BUFFER_LAYOUT_OPTION, nullptr, 0);
    drive_stream(s, read_file(dir / (std::string(name) + ".264")), o);
    s->close(s);
    EXPECT_EQ(got, want) << name;
  }
}

}  // namespace
}  // namespace vl::test
