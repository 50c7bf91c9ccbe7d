// Deblocking in the macroblock loop against the deferred pass, through the
// public API: the Baseline and Main CAVLC conformance streams without B
// slices, fields or MBAFF give the same pictures with every slice left to the
// pass over the finished picture; P-picture fixtures decode bit-exactly both
// ways; and streams whose slices are reordered inside each picture (arbitrary
// slice order) give the pictures of the stream in order.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "api/video_stream.h"
#include "decoder/test_interface.h"
#include "support/conformance_streams.h"
#include "support/fixture_md5.h"
#include "support/nal_units.h"
#include "support/slice_units.h"
#include "support/stream_driver.h"
#include "support/test_names.h"

namespace vl::test {
namespace {

// Stored planes of every output picture.
std::vector<std::string> decode(const std::vector<std::uint8_t>& data, bool all_deferred) {
  std::vector<std::string> out;
  video_stream* s = open_v264uz_Video_stream();
  if (!s) return out;
  drive_options o;
  o.on_configured = [&](video_stream* v) {
    test_interface::set_all_slices_deferred(stream_private_of(v)->core, all_deferred);
  };
  o.on_picture = [&](picture_object& p) { out.push_back(stored_md5(p)); };
  drive_stream(s, data, o);
  s->close(s);
  return out;
}

// The bytes of a corpus stream; empty, with `why`, when it is not there.
std::vector<std::uint8_t> stream_bytes(const char* name, std::string& why) {
  const auto path = conformance_stream(name, &why);
  return path.empty() ? std::vector<std::uint8_t>{} : read_file(path);
}

class deferred_deblock : public ::testing::TestWithParam<const char*> {};

TEST_P(deferred_deblock, gives_the_pictures_of_the_loop) {
  std::string why;
  const std::vector<std::uint8_t> data = stream_bytes(GetParam(), why);
  if (data.empty()) GTEST_SKIP() << why;
  const std::vector<std::string> in_loop = decode(data, false);
  ASSERT_FALSE(in_loop.empty());
  EXPECT_EQ(decode(data, true), in_loop);
}

INSTANTIATE_TEST_SUITE_P(streams, deferred_deblock,
    ::testing::Values("BA1_Sony_D.jsv", "BA1_FT_C.264", "BA_MW_D.264", "BANM_MW_D.264", "BAMQ1_JVC_C.264",
                      "BAMQ2_JVC_C.264", "BASQP1_Sony_C.jsv", "CI1_FT_B.264", "CVFC1_Sony_C.jsv",
                      "CVPCMNL1_SVA_C.264", "LS_SVA_D.264", "MIDR_MW_D.264", "MR1_BT_A.h264", "MR1_MW_A.264",
                      "MR2_MW_A.264", "NL1_Sony_D.jsv", "NLMQ1_JVC_C.264", "NLMQ2_JVC_C.264", "SVA_BA1_B.264",
                      "SVA_BA2_D.264", "SVA_Base_B.264", "SVA_FM1_E.264", "SVA_NL1_B.264", "SVA_NL2_E.264",
                      "SarVui.264", "Static.264", "test8b43.264", "test_vd_1d.264", "test_vd_rc.264",
                      "PPH10I1_Panasonic_A.264", "PPH10I4_Panasonic_A.264"),
    file_names{});

// x264 fixtures with P pictures (deblock_fixtures/make_fixtures.py): every
// partition shape and three references, in frames, MBAFF frames (mixed
// frame/field edges with motion), 4:2:2 at 8 and 10 bits and 4:4:4, against
// an independent decoder's pictures, with the filter in the loop and deferred.
class deblock_p_fixture : public ::testing::TestWithParam<const char*> {};

TEST_P(deblock_p_fixture, decodes_bit_exactly_in_the_loop_and_deferred) {
  const auto dir = std::filesystem::path(__FILE__).parent_path() / "deblock_fixtures";
  const std::vector<std::uint8_t> data = read_file(dir / (std::string(GetParam()) + ".264"));
  ASSERT_FALSE(data.empty());
  const std::vector<std::string> want = expected_md5(dir / (std::string(GetParam()) + ".md5"));
  EXPECT_EQ(decode(data, false), want);
  EXPECT_EQ(decode(data, true), want);
}

INSTANTIATE_TEST_SUITE_P(fixtures, deblock_p_fixture,
                         ::testing::Values("deblock_p_420", "deblock_p_mbaff", "deblock_p_mbaff_422",
                                           "deblock_p_422_10bit", "deblock_p_444"),
                         stream_names{});

// The slices of each picture in reverse order (a slice with first_mb_in_slice
// 0 starts a picture in the original stream); other units stay in place.
std::vector<std::uint8_t> reverse_slices(const std::vector<std::uint8_t>& data, int* reordered) {
  std::vector<std::uint8_t> out;
  std::vector<std::vector<std::uint8_t>> picture;
  const auto flush = [&]() {
    *reordered += picture.size() > 1;
    for (auto it = picture.rbegin(); it != picture.rend(); ++it) out.insert(out.end(), it->begin(), it->end());
    picture.clear();
  };
  for (const auto& u : stored_units(data)) {
    const bool slice = is_slice_unit(u);
    if (!slice || first_mb_in_slice(u) == 0) flush();
    if (slice)
      picture.push_back(u);
    else
      out.insert(out.end(), u.begin(), u.end());
  }
  flush();
  return out;
}

class slice_order : public ::testing::TestWithParam<const char*> {};

TEST_P(slice_order, reordered_slices_give_the_same_pictures) {
  std::string why;
  const std::vector<std::uint8_t> data = stream_bytes(GetParam(), why);
  if (data.empty()) GTEST_SKIP() << why;
  int reordered = 0;
  const std::vector<std::uint8_t> shuffled = reverse_slices(data, &reordered);
  ASSERT_GT(reordered, 0);
  const std::vector<std::string> in_order = decode(data, false);
  ASSERT_FALSE(in_order.empty());
  EXPECT_EQ(decode(shuffled, false), in_order);
}

INSTANTIATE_TEST_SUITE_P(streams, slice_order, ::testing::Values("BA1_FT_C.264", "CI1_FT_B.264", "SVA_Base_B.264"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           return stream_test_name(info.param);
                         });

}  // namespace
}  // namespace vl::test
