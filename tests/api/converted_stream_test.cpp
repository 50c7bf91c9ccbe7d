// Decoded streams fetched through the public API: the decoder's own layout
// hashes as the expected file says, a "YV12" conversion of each picture hashes
// the same, and a "BGRA" conversion equals the converter's own conversion of
// the fetched picture (conformance streams; skips when the corpus is absent).
// And a stream of our own decoded by picture workers whose pictures are
// converted as they come out into the destinations that the converter splits
// into strips on its own threads.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "../tools/avcdec/md5.h"
#include "../tools/avcdec/picture_view.h"
#include "api/video_stream.h"
#include "colour/colour_converter.h"
#include "support/annexb_stream.h"
#include "support/conformance_streams.h"
#include "support/stream_driver.h"
#include "support/stream_fixture.h"
#include "support/test_names.h"

namespace vl {
namespace {

// The pictures' MD5s of an expected file ("INDEX MD5" lines after comments).
std::vector<std::string> expected_md5s(const std::filesystem::path& md5_file) {
  std::ifstream in(md5_file);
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
  std::string why;
  const auto path = test::conformance_stream(GetParam(), &why);
  if (path.empty()) GTEST_SKIP() << why;
  const std::vector<std::string> want =
      expected_md5s(path.parent_path().parent_path() / "expected" / (path.stem().string() + ".md5"));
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

// The strip workers read each picture while the picture workers decode the
// next ones (the ThreadSanitizer stage of scripts/test.sh runs this test): 4
// and 15 picture workers with as many strip threads, every picture of the
// 1280x720 stream fetched in the decoder's own layout and converted into two
// of the ten destinations that are split, in turn, each conversion equal to
// one call on the host thread.
TEST(threaded_conversion, pictures_are_converted_in_strips_while_the_workers_decode) {
  const std::uint32_t split[] = {VL_FOURCC('B', 'G', 'R', 'A'), VL_FOURCC('B', 'G', 'R', '4'),
                                 VL_FOURCC('A', 'R', 'G', 'B'), VL_FOURCC('a', 'r', 'g', 'b'),
                                 VL_FOURCC('R', '3', '2', 'C'), VL_FOURCC('B', 'G', 'R', '3'),
                                 VL_FOURCC('R', '2', '4', 'C'), VL_FOURCC('R', '5', '6', '5'),
                                 VL_FOURCC('R', '5', '5', '5'), VL_FOURCC('v', '2', '1', '0')};
  const auto path = test::own_stream("threads_720p.264");
  const std::vector<std::string> want = expected_md5s(std::filesystem::path(path).replace_extension(".md5"));
  ASSERT_EQ(want.size(), 8u);
  const std::vector<std::uint8_t> data = test::read_file(path);
  for (int threads : {4, 15}) {
    SCOPED_TRACE(std::to_string(threads) + " threads");
    video_stream* s = open_v264uz_Video_stream();
    ASSERT_NE(s, nullptr);
    colour_converter* cc = stream_private_of(s)->converter;
    cc->state->thread_count = threads;  // whatever the machine has
    s->control(s, threads, CTRL_SET_WORKER_COUNT, nullptr, 0);
    int n = 0;
    test::drive_options o;
    o.threading = 2;  // picture workers
    o.on_picture = [&](picture_object&) {
      picture_descriptor own{};
      ASSERT_EQ(s->control(s, 0, CTRL_GET_PICTURE, &own, sizeof own), 0);
      avcdec::picture_view view;
      ASSERT_TRUE(avcdec::view_from_descriptor(own, view));
      ASSERT_LT(n, static_cast<int>(want.size()));
      EXPECT_EQ(md5_of(view), want[n]) << "picture " << n;
      for (int k = 0; k < 2; ++k) {
        const std::uint32_t fourcc = split[(2 * n + k) % std::size(split)];
        avcdec::converted_frame got, one_call;
        got.prepare(fourcc, own.width, own.height);
        one_call.prepare(fourcc, own.width, own.height);
        ASSERT_EQ(s->control(s, 0, CTRL_GET_PICTURE, &got.descriptor(), sizeof(picture_descriptor)), 0);
        ASSERT_EQ(colour_converter_convert(cc, &one_call.descriptor(), &own, CC_FLAG_NO_THREADS), 1);
        EXPECT_EQ(md5_of(got.view()), md5_of(one_call.view()))
            << "picture " << n << " to " << std::string(reinterpret_cast<const char*>(&fourcc), 4);
      }
      ++n;
    };
    test::drive_stream(s, data, o);
    EXPECT_EQ(n, static_cast<int>(want.size()));
    // Every strip thread ran, and no more were made.
    EXPECT_NE(cc->state->workers[threads - 1].loop, nullptr);
    EXPECT_EQ(cc->state->workers[threads].loop, nullptr);
    s->close(s);
  }
}

}  // namespace
}  // namespace vl
