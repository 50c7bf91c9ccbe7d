// 9- and 10-bit streams handed out at 8 bits (CTRL_SET_BUFFER_LAYOUT_OPTION
// non-zero) are decoded exactly as without the option, in-loop and deferred
// filtering included; only the hand-out changes. Each stream is decoded twice
// through the public API on the same kernel tier and in the same threading
// mode: normally, every picture fetched in the decoder's own layout and its MD5
// checked against the stream's expected file; and with the option, every
// picture fetched in its 8-bit layout ("Y800", "YV12", "YV16"), which must
// equal plane by plane the normal picture reduced sample by sample,
// x -> min(255, (x + 2^(d-9)) >> (d-8)). The corpus streams skip when the
// corpus is absent; the fixtures of tests/streams always run.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "../tools/avcdec/md5.h"
#include "../tools/avcdec/picture_view.h"
#include "api/video_stream.h"
#include "decoder/decoder_core.h"
#include "platform/cpu_features.h"
#include "support/annexb_stream.h"
#include "support/conformance_streams.h"
#include "support/fixture_md5.h"
#include "support/test_names.h"
#include "vl_hb_dec_avc.h"

namespace vl::test {
namespace {

struct deep_stream {
  const char* name;  // file name
  bool fixture;      // in tests/streams, else in the conformance corpus
};

// Every 9- and 10-bit stream of the corpus and of tests/streams.
constexpr deep_stream deep_streams[] = {
    {"corner_422_10bit.264", true},     {"mono_10bit.264", true},
    {"PPH10I1_Panasonic_A.264", false}, {"PPH10I2_Panasonic_A.264", false},
    {"PPH10I3_Panasonic_A.264", false}, {"PPH10I4_Panasonic_A.264", false},
    {"PPH10I5_Panasonic_A.264", false}, {"PPH10I7_Panasonic_A.264", false},
};

struct kernel_tier_case {
  const char* name;
  const char* setting;     // the processor-feature setting that selects the tier
  std::uint32_t features;  // what the decoder then has of the MMX extensions and SSE2
};
constexpr kernel_tier_case tiers[] = {{"plain", "plain", 0},
                                      {"mmx", "mmx mmxext", CPU_FEATURE_MMX_EXT},
                                      {"sse2", "mmx mmxext sse sse2", CPU_FEATURE_MMX_EXT | CPU_FEATURE_SSE2}};

struct threading_case {
  const char* name;
  std::int32_t mode;  // CTRL_SET_THREADING_MODE: 0 none, 1 slice workers, 2 picture workers
};
constexpr threading_case threadings[] = {{"none", 0}, {"slices", 1}, {"pictures", 2}};

// What the first line of an expected file says: "# size WxH chroma 400|420|422|444 depth LUMA CHROMA".
struct stream_format {
  int chroma_format_idc = -1;
  int luma_depth = 0, chroma_depth = 0;
};

stream_format read_format(const std::filesystem::path& md5_file) {
  std::ifstream f(md5_file);
  std::string line, word, size, chroma;
  stream_format out;
  if (!std::getline(f, line)) return out;
  std::istringstream s(line);
  s >> word >> word >> size >> word >> chroma >> word >> out.luma_depth >> out.chroma_depth;
  out.chroma_format_idc = chroma == "400" ? 0 : chroma == "420" ? 1 : chroma == "422" ? 2 : chroma == "444" ? 3 : -1;
  return out;
}

// One handed-out picture: its FOURCC and its planes Y, Cb, Cr (Y alone for
// 4:0:0), rows without padding, samples as the layout holds them.
struct handed_picture {
  std::uint32_t fourcc = 0;
  int width = 0, height = 0, bytes_per_sample = 0;
  int plane_width[3] = {};
  std::vector<std::vector<std::uint8_t>> planes;
};

struct decode_setup {
  const kernel_tier_case& tier;
  std::int32_t threading;
  std::int32_t layout_option;
  int chroma_format_idc;
};

// Decodes `data` through the public API as a host does, fetching every
// picture in the decoder's own layout. `ok` is false when the stream did not
// open on the tier asked for or a fetch failed.
std::vector<handed_picture> decode(const std::vector<std::uint8_t>& data, const decode_setup& d, bool& ok) {
  std::vector<handed_picture> out;
  ok = true;
  // The setting is read at open and at every reset: it stays set while the stream decodes.
  setenv(cpu_feature_setting_variable, d.tier.setting, 1);
  video_stream* s = open_v264uz_Video_stream();
  if (s == nullptr) {
    unsetenv(cpu_feature_setting_variable);
    ok = false;
    return out;
  }
  const auto control = [s](std::uint32_t code, std::int32_t value = 0, void* pointer = nullptr,
                           std::uint32_t size = 0) { return s->control(s, value, code, pointer, size); };
  control(CTRL_RESET);
  control(CTRL_SET_OPTIONS, OPT_NO_DECODE_ORDER_OUTPUT);
  control(CTRL_SET_THREADING_MODE, d.threading);
  control(CTRL_SET_WORKER_COUNT, 4);
  control(CTRL_SET_BUFFER_LAYOUT_OPTION, d.layout_option);
  control(CTRL_CONFIGURE);
  const std::uint32_t features = stream_private_of(s)->core->state.settings.cpu_features;
  if ((features & (CPU_FEATURE_MMX_EXT | CPU_FEATURE_SSE2)) != d.tier.features) ok = false;
  const auto fetch = [&] {
    if (!(control(CTRL_GET_STATUS) & STREAM_STATUS_PICTURE)) return;
    picture_descriptor own{};
    avcdec::picture_view v;
    if (control(CTRL_GET_PICTURE, 0, &own, sizeof own) != 0 ||
        !avcdec::view_from_descriptor(own, v, d.chroma_format_idc)) {
      ok = false;
      return;
    }
    handed_picture p;
    p.fourcc = own.fourcc;
    p.width = v.width;
    p.height = v.height;
    p.bytes_per_sample = v.bytes_per_sample;
    for (int i = 0; i < v.plane_count(); ++i) {
      p.plane_width[i] = v.plane_width(i);
      std::vector<std::uint8_t> plane;
      for (int y = 0; y < v.plane_height(i); ++y) {
        const std::uint8_t* row = v.plane[i] + y * v.stride[i];
        plane.insert(plane.end(), row, row + v.row_bytes(i));
      }
      p.planes.push_back(std::move(plane));
    }
    out.push_back(std::move(p));
  };
  push_all(s, data, fetch);
  for (int guard = 0; guard < 10000 && s->push_bytes(s, nullptr, 0) == 1; ++guard) fetch();
  s->close(s);
  unsetenv(cpu_feature_setting_variable);
  return out;
}

std::string md5_of(const handed_picture& p) {
  avcdec::md5 m;
  for (const auto& plane : p.planes) m.update(plane.data(), plane.size());
  return m.hex_digest();
}

// A deep plane (16-bit little-endian samples of `depth` bits) reduced to 8 bits.
std::vector<std::uint8_t> reduced(const std::vector<std::uint8_t>& plane, int depth) {
  std::vector<std::uint8_t> out(plane.size() / 2);
  const unsigned rounding = 1u << (depth - 9), shift = static_cast<unsigned>(depth - 8);
  for (std::size_t i = 0; i < out.size(); ++i) {
    const unsigned x = plane[2 * i] | static_cast<unsigned>(plane[2 * i + 1]) << 8;
    out[i] = static_cast<std::uint8_t>(std::min(255u, (x + rounding) >> shift));
  }
  return out;
}

std::uint32_t eight_bit_fourcc(int chroma_format_idc) {
  static constexpr std::uint32_t fourccs[4] = {FOURCC_Y800, FOURCC_YV12, FOURCC_YV16, FOURCC_YV24};
  return fourccs[chroma_format_idc];
}

// Failure messages name the case.
void PrintTo(const deep_stream& s, std::ostream* os) { *os << s.name; }
void PrintTo(const kernel_tier_case& t, std::ostream* os) { *os << t.name; }
void PrintTo(const threading_case& t, std::ostream* os) { *os << t.name; }

using handout_param = std::tuple<deep_stream, kernel_tier_case, threading_case>;

class eight_bit_handout : public ::testing::TestWithParam<handout_param> {};

TEST_P(eight_bit_handout, equals_the_reduced_normal_decode) {
  const auto& [stream, tier, threading] = GetParam();
  std::filesystem::path path, md5_file;
  if (stream.fixture) {
    const auto dir = std::filesystem::path(__FILE__).parent_path().parent_path() / "streams";
    path = dir / stream.name;
    md5_file = dir / (path.stem().string() + ".md5");
  } else {
    std::string why;
    path = conformance_stream(stream.name, &why);
    if (path.empty()) GTEST_SKIP() << why;
    md5_file = conformance_dir() / "expected" / (path.stem().string() + ".md5");
  }
  const std::vector<std::string> want = expected_md5(md5_file);
  const stream_format format = read_format(md5_file);
  ASSERT_FALSE(want.empty());
  ASSERT_GE(format.chroma_format_idc, 0);
  ASSERT_GT(format.luma_depth, 8);
  ASSERT_EQ(format.chroma_depth, format.luma_depth);  // the "W" layouts give the chroma the luma depth
  const std::vector<std::uint8_t> data = read_file(path);

  bool ok = false;
  const auto normal = decode(data, {tier, threading.mode, 0, format.chroma_format_idc}, ok);
  ASSERT_TRUE(ok);
  ASSERT_EQ(normal.size(), want.size());
  for (std::size_t n = 0; n < normal.size(); ++n) {
    ASSERT_EQ(normal[n].bytes_per_sample, 2) << "picture " << n;
    ASSERT_EQ(md5_of(normal[n]), want[n]) << "the normal decode, picture " << n;
  }

  const auto narrow = decode(data, {tier, threading.mode, 1, format.chroma_format_idc}, ok);
  ASSERT_TRUE(ok);
  ASSERT_EQ(narrow.size(), normal.size());
  for (std::size_t n = 0; n < narrow.size(); ++n) {
    const handed_picture& got = narrow[n];
    const handed_picture& full = normal[n];
    ASSERT_EQ(got.fourcc, eight_bit_fourcc(format.chroma_format_idc)) << "picture " << n;
    ASSERT_EQ(got.bytes_per_sample, 1) << "picture " << n;
    ASSERT_EQ(got.width, full.width) << "picture " << n;
    ASSERT_EQ(got.height, full.height) << "picture " << n;
    ASSERT_EQ(got.planes.size(), full.planes.size()) << "picture " << n;
    for (std::size_t i = 0; i < got.planes.size(); ++i) {
      const std::vector<std::uint8_t> expect = reduced(full.planes[i], format.luma_depth);
      ASSERT_EQ(got.planes[i].size(), expect.size()) << "picture " << n << " plane " << i;
      std::size_t differ = 0, first = expect.size();
      for (std::size_t k = 0; k < expect.size(); ++k)
        if (got.planes[i][k] != expect[k]) {
          if (differ++ == 0) first = k;
        }
      const int w = std::max(1, got.plane_width[i]);
      EXPECT_EQ(differ, 0u) << "picture " << n << " plane " << i << ": " << differ << " of " << expect.size()
                            << " samples differ, the first at x " << first % w << " y " << first / w;
    }
  }
}

std::string case_name(const ::testing::TestParamInfo<handout_param>& info) {
  const auto& [stream, tier, threading] = info.param;
  return stream_test_name(stream.name) + "_" + tier.name + "_" + threading.name;
}

INSTANTIATE_TEST_SUITE_P(streams, eight_bit_handout,
                         ::testing::Combine(::testing::ValuesIn(deep_streams), ::testing::ValuesIn(tiers),
                                            ::testing::ValuesIn(threadings)),
                         case_name);

}  // namespace
}  // namespace vl::test
