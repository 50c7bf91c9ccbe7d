// Decoded conformance streams fetched through the public API: the decoder's
// own layout hashes as the expected file says, a "YV12" conversion of each
// picture hashes the same, and a "BGRA" conversion equals the converter's own
// conversion of the fetched picture. Skips when the corpus is absent.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "../tools/avcdec/md5.h"
#include "../tools/avcdec/picture_view.h"
#include "api/video_stream.h"
#include "colour/colour_converter.h"
#include "support/annexb_stream.h"
#include "support/conformance_streams.h"
#include "support/stream_fixture.h"
#include "support/test_names.h"

namespace vl {
namespace {

std::vector<std::string> expected_md5s(const std::filesystem::path& stream) {
  std::ifstream in(stream.parent_path().parent_path() / "expected" / (stream.stem().string() + ".md5"));
  std::vector<std::string> out;
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    out.push_back(line.substr(line.find(' ') + 1));
  }
  return out;
}

std::string md5_of(const avcdec::picture_view& v) {
  avcdec::md5 sum;
  for (int i = 0; i < v.plane_count(); ++i) {
    for (int y = 0; y < v.plane_height(i); ++y) sum.update(v.plane[i] + y * v.stride[i], v.row_bytes(i));
  }
  return sum.hex_digest();
}

struct converted_stream : test::stream_test, ::testing::WithParamInterface<const char*> {};

TEST_P(converted_stream, own_layout_and_conversions_agree) {
  const auto dir = test::conformance_dir();
  const auto path = dir / "streams" / GetParam();
  if (dir.empty() || !std::filesystem::exists(path)) GTEST_SKIP() << "no conformance corpus";
  const std::vector<std::string> want = expected_md5s(path);
  start();
  int n = 0;
  const auto fetch = [&] {
    if (!(control(CTRL_GET_STATUS) & STREAM_STATUS_PICTURE)) return;
    picture_descriptor own{};
    ASSERT_EQ(control(CTRL_GET_PICTURE, 0, &own, sizeof own), 0);
    avcdec::picture_view view;
    ASSERT_TRUE(avcdec::view_from_descriptor(own, view));
    ASSERT_LT(n, static_cast<int>(want.size()));
    EXPECT_EQ(md5_of(view), want[n]) << "picture " << n;

    avcdec::converted_frame yv12, bgra, direct;
    yv12.prepare(FOURCC_YV12, own.width, own.height);
    ASSERT_EQ(control(CTRL_GET_PICTURE, 0, &yv12.descriptor(), sizeof(picture_descriptor)), 0);
    EXPECT_EQ(md5_of(yv12.view()), want[n]) << "picture " << n << " as YV12";

    const std::uint32_t bgra_fourcc = VL_FOURCC('B', 'G', 'R', 'A');
    bgra.prepare(bgra_fourcc, own.width, own.height);
    direct.prepare(bgra_fourcc, own.width, own.height);
    ASSERT_EQ(control(CTRL_GET_PICTURE, 0, &bgra.descriptor(), sizeof(picture_descriptor)), 0);
    ASSERT_EQ(colour_converter_convert(priv().converter, &direct.descriptor(), &own, 0), 1);
    EXPECT_EQ(md5_of(bgra.view()), md5_of(direct.view())) << "picture " << n << " as BGRA";
    ++n;
  };
  const std::vector<std::uint8_t> data = test::read_file(path);
  test::push_all(s, data, fetch);
  for (int guard = 0; guard < 10000 && s->push_bytes(s, nullptr, 0) == 1; ++guard) fetch();
  EXPECT_EQ(n, static_cast<int>(want.size()));
}

INSTANTIATE_TEST_SUITE_P(intra_streams, converted_stream,
                         ::testing::Values("NL1_Sony_D.jsv", "SVA_NL1_B.264", "NLMQ1_JVC_C.264", "CVPCMNL1_SVA_C.264"),
                         test::stream_names{});

}  // namespace
}  // namespace vl
