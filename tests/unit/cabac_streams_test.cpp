// CABAC streams decoded through the internal slice path (the slice harness in
// place of picture management), picture by picture against their expected MD5
// files: the fixtures beside this file (cabac_fixtures/make_fixtures.py) and
// the CABAC conformance streams without the loop filter. P pictures predict
// from a small frame buffer of the harness (frame_dpb.h).
#include <gtest/gtest.h>

#include <string>

#include "support/frame_dpb.h"
#include "support/harness_streams.h"

namespace vl::test {
namespace {

struct stream_case {
  const char* name;  // a fixture (NAME.264 beside this file), or a conformance stream with its extension
  std::uint32_t cpu;
};

std::string case_name(const stream_case& c) {
  std::string n = c.name;
  n = n.substr(0, n.find('.'));
  return n + (c.cpu & 0x2000 ? "_sse2" : c.cpu ? "_mmx" : "_plain");
}

class cabac_stream : public ::testing::TestWithParam<stream_case> {};

TEST_P(cabac_stream, decodes_bit_exactly) {
  const std::string name = GetParam().name;
  std::filesystem::path stream, md5_file;
  if (name.find('.') == std::string::npos) {
    const auto dir = std::filesystem::path(__FILE__).parent_path() / "cabac_fixtures";
    stream = dir / (name + ".264");
    md5_file = dir / (name + ".md5");
  } else {
    const auto dir = conformance_dir();
    if (dir.empty()) GTEST_SKIP() << "conformance corpus not found";
    stream = dir / "streams" / name;
    md5_file = dir / "expected" / (stream.stem().string() + ".md5");
  }
  frame_dpb dpb;
  harness_hooks hooks;
  hooks.adjust_input = [&](slice_setup_input& in) { in.references = dpb.record_for(*in.header, *in.sps); };
  hooks.picture_done = [&](const harness_picture& p) { dpb.picture_done(p); };
  expect_stream_md5(stream, md5_file, GetParam().cpu, hooks);
}

INSTANTIATE_TEST_SUITE_P(fixtures, cabac_stream,
                         ::testing::Values(stream_case{"cabac_8x8_cqm", 0}, stream_case{"cabac_8x8_cqm", 0x2200},
                                           stream_case{"cabac_aq", 0}, stream_case{"cabac_mbaff", 0},
                                           stream_case{"cabac_mbaff", 0x2200}, stream_case{"cabac_mbaff_422", 0},
                                           stream_case{"cabac_420_10bit", 0}, stream_case{"cabac_420_10bit", 0x2200},
                                           stream_case{"cabac_422_10bit", 0}, stream_case{"cabac_444", 0},
                                           stream_case{"cabac_444", 0x2200}, stream_case{"cabac_400", 0},
                                           stream_case{"cabac_lossless_444", 0}, stream_case{"cabac_p", 0},
                                           stream_case{"cabac_p", 0x200}, stream_case{"cabac_p", 0x2200},
                                           stream_case{"cabac_p_mbaff", 0}, stream_case{"cabac_p_mbaff", 0x2200},
                                           stream_case{"cabac_p_10bit", 0}, stream_case{"cabac_p_10bit", 0x2200},
                                           stream_case{"cabac_p_422", 0}, stream_case{"cabac_p_444", 0},
                                           stream_case{"cabac_p_400", 0}, stream_case{"cavlc_p_mbaff", 0}),
                         [](const auto& info) { return case_name(info.param); });

INSTANTIATE_TEST_SUITE_P(streams, cabac_stream,
                         ::testing::Values(stream_case{"PPH10I3_Panasonic_A.264", 0},
                                           stream_case{"PPH10I3_Panasonic_A.264", 0x2200}),
                         [](const auto& info) { return case_name(info.param); });

}  // namespace
}  // namespace vl::test
