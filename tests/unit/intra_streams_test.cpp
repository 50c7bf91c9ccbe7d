// Intra CAVLC conformance streams decoded through the internal slice path (the
// slice harness in place of picture management), picture by picture against
// the expected MD5 files.
#include <gtest/gtest.h>

#include <string>

#include "support/harness_streams.h"

namespace vl::test {
namespace {

// A conformance stream by file name, or (fixture true) one of the fixtures
// beside this file, made by intra_fixtures/make_fixtures.py.
struct stream_case {
  // Fixtures are named without extension, since the test appends .264 and .md5; conformance
  // streams need their full file name.
  const char* name;
  // CPU feature bits passed to the decoder. The test names read 0x2000 as SSE2, another nonzero
  // value as MMX and 0 as plain code.
  std::uint32_t cpu;
  bool fixture = false;
};

// The path is the one the compiler was given for this source, so a relative one is resolved
// against the working directory of the test run.
std::filesystem::path fixture_dir() { return std::filesystem::path(__FILE__).parent_path() / "intra_fixtures"; }

// Both suites below share this fixture class and its test body; the fixture flag of each row
// decides where the files are found.
class intra_stream : public ::testing::TestWithParam<stream_case> {};

TEST_P(intra_stream, decodes_bit_exactly) {
  std::filesystem::path stream, md5_file;
  if (GetParam().fixture) {
    stream = fixture_dir() / (std::string(GetParam().name) + ".264");
    md5_file = fixture_dir() / (std::string(GetParam().name) + ".md5");
  } else {
    // Only this branch can skip. Fixture rows do not depend on the corpus and run without it.
    const auto dir = conformance_dir();
    if (dir.empty()) GTEST_SKIP() << "conformance corpus not found";
    stream = dir / "streams" / GetParam().name;
    // stem() drops the extension, so NL1_Sony_D.jsv is checked against NL1_Sony_D.md5.
    md5_file = dir / "expected" / (stream.stem().string() + ".md5");
  }
  // No hooks are passed, so no reference pictures are supplied to the slices.
  expect_stream_md5(stream, md5_file, GetParam().cpu);
}

INSTANTIATE_TEST_SUITE_P(fixtures, intra_stream,
                         ::testing::Values(stream_case{"intra_8x8_cqm", 0, true}, stream_case{"intra_8x8_cqm", 0x2200, true},
                                           stream_case{"intra_mbaff", 0, true}, stream_case{"intra_mbaff", 0x2200, true},
                                           stream_case{"intra_mbaff_422", 0, true},
                                           stream_case{"intra_422_10bit", 0, true},
                                           stream_case{"intra_422_10bit", 0x200, true},
                                           stream_case{"intra_422_10bit", 0x2200, true},
                                           stream_case{"intra_444", 0, true}, stream_case{"intra_444", 0x2200, true},
                                           stream_case{"intra_400", 0, true}, stream_case{"lossless_444", 0, true},
                                           stream_case{"lossless_422", 0, true},
                                           stream_case{"lossless_420_10bit", 0x2200, true}),
                         [](const auto& info) {
                           // The suffix keeps names unique when a fixture is listed with several
                           // CPU values: intra_422_10bit yields _plain, _mmx and _sse2.
                           return std::string(info.param.name) +
                                  (info.param.cpu & 0x2000 ? "_sse2" : info.param.cpu ? "_mmx" : "_plain");
                         });

INSTANTIATE_TEST_SUITE_P(streams, intra_stream,
                         ::testing::Values(stream_case{"NL1_Sony_D.jsv", 0}, stream_case{"SVA_NL1_B.264", 0},
                                           stream_case{"NLMQ1_JVC_C.264", 0}, stream_case{"CVPCMNL1_SVA_C.264", 0},
                                           stream_case{"NL1_Sony_D.jsv", 0x200}, stream_case{"NLMQ1_JVC_C.264", 0x2200}),
                         [](const auto& info) {
                           std::string n = info.param.name;
                           // GoogleTest names may hold only letters, digits and underscores, so
                           // the name is cut at the first dot: NL1_Sony_D.jsv with 0x200 becomes
                           // NL1_Sony_D_mmx.
                           n = n.substr(0, n.find('.'));
                           return n + (info.param.cpu & 0x2000 ? "_sse2" : info.param.cpu ? "_mmx" : "_plain");
                         });

}  // namespace
}  // namespace vl::test
