// Every conformance stream hands out exactly as many pictures as its expected
// file lists: in display order (options 0x10) each coded video sequence comes
// out in increasing order count, and in decoding order (options 0) every
// picture comes out in the order it was decoded.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <string>

#include "support/conformance_streams.h"
#include "support/stream_driver.h"

namespace vl {
namespace {

int expected_pictures(const std::filesystem::path& stream) {
  const auto file = stream.parent_path().parent_path() / "expected" / (stream.stem().string() + ".md5");
  std::ifstream in(file);
  if (!in) return -1;
  int n = 0;
  for (std::string line; std::getline(in, line);)
    if (!line.empty() && line[0] != '#') ++n;
  return n;
}

struct stream_case {
  std::filesystem::path path;
};

// Every corpus stream; without the corpus one case with no stream, which
// skips and says so.
std::vector<stream_case> cases() {
  std::vector<stream_case> out;
  for (const auto& p : test::conformance_streams()) out.push_back({p});
  if (out.empty()) out.push_back({});
  return out;
}

class output_order : public ::testing::TestWithParam<stream_case> {
 protected:
  void SetUp() override {
    if (GetParam().path.empty()) GTEST_SKIP() << test::corpus_skip_message();
    s = open_v264uz_Video_stream();
    ASSERT_NE(s, nullptr);
  }
  void TearDown() override {
    if (s) s->close(s);
  }
  video_stream* s = nullptr;
};

// Display order: within each segment between pictures that reset the order,
// counts rise; segments follow each other in decoding order.
void expect_display_order(const std::vector<test::output_picture>& out) {
  std::vector<test::output_picture> by_decode = out;
  std::sort(by_decode.begin(), by_decode.end(),
            [](const auto& a, const auto& b) { return a.decode_order < b.decode_order; });
  std::map<std::uint32_t, int> segment;
  int current = 0;
  for (const auto& p : by_decode) {
    if (p.resets_order) ++current;
    segment[p.decode_order] = current;
  }
  for (std::size_t i = 1; i < out.size(); ++i) {
    const int a = segment[out[i - 1].decode_order], b = segment[out[i].decode_order];
    ASSERT_LE(a, b) << "picture " << i << " comes from an earlier sequence";
    if (a == b) {
      ASSERT_LT(out[i - 1].output_poc, out[i].output_poc) << "picture " << i << " (decoded " << out[i].decode_order << ")";
    }
  }
}

TEST_P(output_order, display_order_count_and_order) {
  const int expected = expected_pictures(GetParam().path);
  if (expected < 0) GTEST_SKIP() << "no expected file";
  bool ok = false;
  const auto out = test::drive_stream(s, test::read_file(GetParam().path), {}, &ok);
  ASSERT_TRUE(ok);
  EXPECT_EQ(static_cast<int>(out.size()), expected);
  expect_display_order(out);
}

TEST_P(output_order, decoding_order_count_and_order) {
  const int expected = expected_pictures(GetParam().path);
  if (expected < 0) GTEST_SKIP() << "no expected file";
  test::drive_options o;
  o.options_word = 0;
  o.piece = 777;
  bool ok = false;
  const auto out = test::drive_stream(s, test::read_file(GetParam().path), o, &ok);
  ASSERT_TRUE(ok);
  EXPECT_EQ(static_cast<int>(out.size()), expected);
  for (std::size_t i = 1; i < out.size(); ++i) ASSERT_LT(out[i - 1].decode_order, out[i].decode_order) << i;
}

std::string case_name(const ::testing::TestParamInfo<stream_case>& info) {
  if (info.param.path.empty()) return "no_corpus";
  std::string n = info.param.path.filename().string();
  for (char& ch : n)
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  return n;
}

INSTANTIATE_TEST_SUITE_P(conformance, output_order, ::testing::ValuesIn(cases()), case_name);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(output_order);

}  // namespace
}  // namespace vl
