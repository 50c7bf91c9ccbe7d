// End to end: interlaced 4:2:0 streams decoded through the public API, each
// picture fetched in the decoder's own layout and then converted by
// CTRL_GET_PICTURE into a destination of every family with every output flag;
// every frame must be what the reference model gives from the decoder's own
// planes. The conformance streams are skipped when the corpus is absent.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "api/picture_access.h"
#include "api/video_stream.h"
#include "colour_model_420.h"
#include "support/annexb_stream.h"
#include "support/conformance_streams.h"
#include "support/stream_fixture.h"
#include "support/test_names.h"

namespace vl::test::colour {
namespace {

// The converter's call flags for a CTRL_GET_PICTURE output-flags value, as the
// stream documents them: 0x100 field interpolation (0x300 of the other
// field), 0x200 blending, 0x400 chroma filtering, 0x800 field swap; an
// interlaced picture (field or MBAFF) adds the interlaced flag.
std::uint32_t call_flags(std::uint32_t output, bool interlaced) {
  std::uint32_t f = interlaced ? CC_FLAG_INTERLACED : 0u;
  if (output & 0x100) return f | CC_DEINT_FIELD_INTERP | (output & 0x200 ? CC_FLAG_FIELD_SELECT : 0u);
  if (output & 0x200) return f | CC_DEINT_BLEND;
  if (output & 0x400) return f | CC_FLAG_CHROMA_FILTER;
  if (output & 0x800) return f | CC_FLAG_FIELD_SWAP;
  return f;
}

// The decoder's own planes (Y, Cr, Cb) as a model source.
source_picture source_of(const picture_descriptor& own) {
  source_picture s;
  s.fourcc = own.fourcc;
  s.width = own.width, s.height = own.height, s.kind = 0;
  s.depth = own.fourcc == FOURCC_YV12 ? 8 : depth_of(own.fourcc);
  const int bps = s.depth > 8 ? 2 : 1;
  auto sample = [&](int k, int r, int x) {
    const std::uint8_t* p = own.plane[k] + static_cast<std::ptrdiff_t>(r) * own.stride[k] + x * bps;
    return bps == 1 ? p[0] : p[0] | p[1] << 8;
  };
  for (int r = 0; r < s.height; ++r)
    for (int x = 0; x < s.width; ++x) s.y.push_back(sample(0, r, x));
  for (int r = 0; r < s.chroma_rows(); ++r)
    for (int x = 0; x < s.chroma_width(); ++x) s.u.push_back(sample(2, r, x)), s.v.push_back(sample(1, r, x));
  return s;
}

struct stream_conversion : test::stream_test, ::testing::WithParamInterface<const char*> {};

TEST_P(stream_conversion, frames_equal_the_model) {
  namespace fs = std::filesystem;
  const std::string name = GetParam();
  fs::path path = test::own_stream(name);
  if (!fs::exists(path)) {
    std::string why;
    path = test::conformance_stream(name, &why);
    if (path.empty()) GTEST_SKIP() << why;
  }
  start();
  int pictures = 0, interlaced = 0;
  const auto fetch = [&] {
    if (!(control(CTRL_GET_STATUS) & STREAM_STATUS_PICTURE)) return;
    picture_descriptor own{};
    ASSERT_EQ(control(CTRL_GET_PICTURE, 0, &own, sizeof own), 0);
    if (pictures >= (own.width > 1000 ? 1 : 3)) return;  // a few pictures are enough
    ++pictures;
    const bool field_coded = query_word(priv().current_picture, PQ_STRUCTURE) != 0;
    interlaced += field_coded;
    const source_picture src = source_of(own);
    for (const char* dst : {"YUY2", "UyVy", "AYUV", "VUYA", "BGRA", "ARGB", "BGR3", "R565", "R555", "YV12", "I420",
                            "YV16", "P010", "P216", "Y210", "v210"})
      for (std::uint32_t output : {0x000u, 0x100u, 0x300u, 0x200u, 0x400u, 0x800u}) {
        std::uint32_t field_select = 0;
        const int mode = detail::cc_mode_from_flags(call_flags(output, field_coded), &field_select);
        auto got = make_dest(fourcc_of(dst), own.width, own.height, false);
        auto want = make_dest(fourcc_of(dst), own.width, own.height, false);
        model_convert_420(src, {fourcc_of(dst), mode, field_select, false}, *want);
        const detail::cc_picture v = got->view(own.width, own.height);
        picture_descriptor frame{};
        frame.width = v.width, frame.height = v.height, frame.fourcc = v.fourcc;
        for (int k = 0; k < 3; ++k) frame.plane[k] = v.plane[k], frame.stride[k] = v.stride[k];
        ASSERT_EQ(control(CTRL_GET_PICTURE, static_cast<std::int32_t>(output), &frame, sizeof frame), 0);
        ASSERT_EQ(compare_dest(*want, *got), "")
            << name << " picture " << pictures << " to " << dst << " output flags " << output << " mode " << mode;
      }
  };
  test::push_all(s, test::read_file(path), fetch);
  for (int guard = 0; guard < 100 && s->push_bytes(s, nullptr, 0) == 1; ++guard) fetch();
  EXPECT_GT(pictures, 0);
  EXPECT_GT(interlaced, 0) << "the stream should hold interlaced pictures";
}

INSTANTIATE_TEST_SUITE_P(interlaced_streams, stream_conversion,
                         ::testing::Values("threads_mbaff.264", "HCAFF1_HHI.264", "PPH10I7_Panasonic_A.264"),
                         file_names{});

}  // namespace
}  // namespace vl::test::colour
