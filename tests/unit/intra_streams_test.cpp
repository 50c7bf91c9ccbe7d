// Intra CAVLC conformance streams decoded through the internal slice path (the
// slice harness in place of picture management), picture by picture against
// the expected MD5 files.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "md5.h"
#include "support/conformance_streams.h"
#include "support/nal_units.h"
#include "support/slice_harness.h"

namespace vl::test {
namespace {

std::vector<std::string> expected_md5(const std::filesystem::path& file) {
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

// A conformance stream by file name, or (fixture true) one of the fixtures
// beside this file, made by intra_fixtures/make_fixtures.py.
struct stream_case {
  const char* name;
  std::uint32_t cpu;
  bool fixture = false;
};

std::filesystem::path fixture_dir() { return std::filesystem::path(__FILE__).parent_path() / "intra_fixtures"; }

class intra_stream : public ::testing::TestWithParam<stream_case> {};

TEST_P(intra_stream, decodes_bit_exactly) {
  std::filesystem::path stream, md5_file;
  if (GetParam().fixture) {
    stream = fixture_dir() / (std::string(GetParam().name) + ".264");
    md5_file = fixture_dir() / (std::string(GetParam().name) + ".md5");
  } else {
    const auto dir = conformance_dir();
    if (dir.empty()) GTEST_SKIP() << "conformance corpus not found";
    stream = dir / "streams" / GetParam().name;
    md5_file = dir / "expected" / (stream.stem().string() + ".md5");
  }
  if (!std::filesystem::exists(stream) || !std::filesystem::exists(md5_file)) GTEST_SKIP() << "stream missing";
  const std::vector<std::string> expected = expected_md5(md5_file);

  slice_harness h;
  h.set_cpu_features(GetParam().cpu);
  std::vector<std::string> got;
  int incomplete = 0;
  h.on_picture = [&](const harness_picture& p) {
    const std::vector<std::uint8_t> bytes = p.cropped();
    avcdec::md5 m;
    m.update(bytes.data(), bytes.size());
    got.push_back(m.hex_digest());
    incomplete += p.decoded_mbs() != p.width_mbs * p.height_mbs;
  };
  for (const auto& unit : reference_units(read_file(stream))) h.push_unit(unit);
  h.finish();
  EXPECT_EQ(incomplete, 0);
  ASSERT_EQ(got.size(), expected.size());
  for (std::size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], expected[i]) << "picture " << i;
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
                           return std::string(info.param.name) +
                                  (info.param.cpu & 0x2000 ? "_sse2" : info.param.cpu ? "_mmx" : "_plain");
                         });

INSTANTIATE_TEST_SUITE_P(streams, intra_stream,
                         ::testing::Values(stream_case{"NL1_Sony_D.jsv", 0}, stream_case{"SVA_NL1_B.264", 0},
                                           stream_case{"NLMQ1_JVC_C.264", 0}, stream_case{"CVPCMNL1_SVA_C.264", 0},
                                           stream_case{"NL1_Sony_D.jsv", 0x200}, stream_case{"NLMQ1_JVC_C.264", 0x2200}),
                         [](const auto& info) {
                           std::string n = info.param.name;
                           n = n.substr(0, n.find('.'));
                           return n + (info.param.cpu & 0x2000 ? "_sse2" : info.param.cpu ? "_mmx" : "_plain");
                         });

}  // namespace
}  // namespace vl::test
