// Streams with the loop filter on, decoded through the internal slice path
// (the slice harness), picture by picture against their expected MD5 files:
// the intra conformance streams, and the x264 fixtures beside this file
// (deblock_fixtures/make_fixtures.py) for MBAFF, 4:2:2, 4:4:4, 4:0:0, 10-bit
// samples, QP offsets and filter offsets. Each is decoded with the filter in
// the macroblock loop and again with every slice left to the deferred pass.
#include <gtest/gtest.h>

#include <string>

#include "md5.h"
#include "support/conformance_streams.h"
#include "support/fixture_md5.h"
#include "support/nal_units.h"
#include "support/slice_harness.h"

namespace vl::test {
namespace {

struct stream_case {
  const char* name;
  std::uint32_t cpu;
  bool fixture;
  bool deferred;
};

std::string case_name(const ::testing::TestParamInfo<stream_case>& info) {
  std::string n = info.param.name;
  for (char& c : n)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  const std::uint32_t cpu = info.param.cpu;
  n += cpu & 0x2000 ? "_sse2" : cpu & 0x200 ? "_mmx" : "_plain";
  return n + (info.param.deferred ? "_deferred" : "_in_loop");
}

class deblock_stream : public ::testing::TestWithParam<stream_case> {};

TEST_P(deblock_stream, decodes_bit_exactly) {
  const stream_case& c = GetParam();
  std::filesystem::path stream, md5_file;
  if (c.fixture) {
    const auto dir = std::filesystem::path(__FILE__).parent_path() / "deblock_fixtures";
    stream = dir / (std::string(c.name) + ".264");
    md5_file = dir / (std::string(c.name) + ".md5");
  } else {
    const auto dir = conformance_dir();
    if (dir.empty()) GTEST_SKIP() << "conformance corpus not found";
    stream = dir / "streams" / c.name;
    md5_file = dir / "expected" / (stream.stem().string() + ".md5");
  }
  if (!std::filesystem::exists(stream) || !std::filesystem::exists(md5_file)) GTEST_SKIP() << "stream missing";
  const std::vector<std::string> expected = expected_md5(md5_file);

  slice_harness h;
  h.set_cpu_features(c.cpu);
  h.deferred_deblocking = c.deferred;
  std::vector<std::string> got;
  h.on_picture = [&](const harness_picture& p) {
    const std::vector<std::uint8_t> bytes = p.cropped();
    avcdec::md5 m;
    m.update(bytes.data(), bytes.size());
    got.push_back(m.hex_digest());
    EXPECT_EQ(p.decoded_mbs(), p.width_mbs * p.height_mbs) << "picture " << got.size() - 1;
  };
  for (const auto& unit : reference_units(read_file(stream))) h.push_unit(unit);
  h.finish();
  ASSERT_EQ(got.size(), expected.size());
  for (std::size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], expected[i]) << "picture " << i;
}

std::vector<stream_case> cases() {
  std::vector<stream_case> out;
  const char* const fixtures[] = {"deblock_420",       "deblock_8x8", "deblock_mbaff", "deblock_mbaff_422",
                                  "deblock_422_10bit", "deblock_444", "deblock_400"};
  const char* const streams[] = {"BA1_Sony_D.jsv", "SVA_BA1_B.264", "BAMQ1_JVC_C.264", "BASQP1_Sony_C.jsv"};
  for (const bool deferred : {false, true}) {
    for (const std::uint32_t cpu : {0u, 0x200u, 0x2200u}) {
      for (const char* f : fixtures) out.push_back({f, cpu, true, deferred});
      for (const char* s : streams) out.push_back({s, cpu, false, deferred});
    }
  }
  return out;
}

INSTANTIATE_TEST_SUITE_P(intra, deblock_stream, ::testing::ValuesIn(cases()), case_name);

}  // namespace
}  // namespace vl::test
