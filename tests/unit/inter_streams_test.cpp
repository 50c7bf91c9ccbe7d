// P-slice conformance streams decoded through the internal slice path: the
// slice harness with a small decoded picture buffer of frames (sliding-window
// marking, the initial P list of descending FrameNumWrap) in place of picture
// management, picture by picture against the expected MD5 files, on every
// kernel tier.
#include <gtest/gtest.h>

#include <string>

#include "support/frame_dpb.h"
#include "support/harness_streams.h"

namespace vl::test {
namespace {

struct stream_case {
  const char* name;
  std::uint32_t cpu;
};

class inter_stream : public ::testing::TestWithParam<stream_case> {};

TEST_P(inter_stream, decodes_bit_exactly) {
  const auto dir = conformance_dir();
  if (dir.empty()) GTEST_SKIP() << "conformance corpus not found";
  const std::filesystem::path stream = dir / "streams" / GetParam().name;
  frame_dpb dpb;
  harness_hooks hooks;
  hooks.adjust_input = [&](slice_setup_input& in) { in.references = dpb.record_for(*in.header, *in.sps); };
  hooks.picture_done = [&](const harness_picture& p) { dpb.picture_done(p); };
  expect_stream_md5(stream, dir / "expected" / (stream.stem().string() + ".md5"), GetParam().cpu, hooks);
}

INSTANTIATE_TEST_SUITE_P(streams, inter_stream,
                         ::testing::Values(stream_case{"NLMQ2_JVC_C.264", 0}, stream_case{"NLMQ2_JVC_C.264", 0x200},
                                           stream_case{"NLMQ2_JVC_C.264", 0x2200}, stream_case{"SVA_NL2_E.264", 0},
                                           stream_case{"SVA_NL2_E.264", 0x200}, stream_case{"SVA_NL2_E.264", 0x2200}),
                         [](const auto& info) {
                           std::string n = info.param.name;
                           return n.substr(0, n.find('.')) + (info.param.cpu & 0x2000 ? "_sse2" : info.param.cpu ? "_mmx" : "_plain");
                         });

}  // namespace
}  // namespace vl::test
