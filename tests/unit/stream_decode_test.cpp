// Intra streams through the public API with the 8-bit output option: the
// stored pictures keep every sample at full depth, so that they equal the
// independent decoder's output (the reduction to 8 bits happens at hand-out).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "md5.h"
#include "support/conformance_streams.h"
#include "support/stream_driver.h"

namespace vl::test {
namespace {

std::vector<std::string> fixture_md5(const std::filesystem::path& file) {
  std::vector<std::string> out;
  std::ifstream f(file);
  std::string line;
  while (std::getline(f, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream s(line);
    int index;
    std::string md5;
    s >> index >> md5;
    out.push_back(md5);
  }
  return out;
}

// MD5 of the stored planes, Y, Cb, Cr, uncropped (the fixtures have no crop).
std::string stored_md5(const picture_object& p) {
  const seq_parameter_set& sps = p.sps;
  const int w = 16 * p.width_mbs, h = 16 * p.height_mbs;
  const int cf = sps.chroma_format_idc;
  const int lb = sps.bit_depth_luma_minus8 ? 2 : 1, cb = sps.bit_depth_chroma_minus8 ? 2 : 1;
  avcdec::md5 m;
  for (int y = 0; y < h; ++y) m.update(p.plane[0] + y * p.pitch[0], static_cast<std::size_t>(w * lb));
  if (cf != 0) {
    const int cw = cf == 3 ? w : w / 2, ch = cf == 1 ? h / 2 : h;
    for (int c = 1; c < 3; ++c)
      for (int y = 0; y < ch; ++y) m.update(p.plane[c] + y * p.pitch[c], static_cast<std::size_t>(cw * cb));
  }
  return m.hex_digest();
}

TEST(StreamDecode, EightBitOutputKeepsFullDepthPictures) {
  const auto dir = std::filesystem::path(__FILE__).parent_path() / "intra_fixtures";
  for (const char* name : {"lossless_420_10bit", "intra_422_10bit"}) {
    const std::vector<std::string> want = fixture_md5(dir / (std::string(name) + ".md5"));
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
