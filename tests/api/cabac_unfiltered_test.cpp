// CABAC conformance streams decoded through the public API with deblocking
// switched off (CTRL_SET_DEBLOCKING 0): every picture, fetched in the
// decoder's own layout, hashes as an independent decoder's output without the
// loop filter (tests/unit/cabac_fixtures/make_unfiltered.py). This checks the
// parsing and reconstruction of frames, fields, MBAFF frames, B pictures,
// I_PCM, 4:0:0 and 10 bits apart from the filter. Skips when the corpus is
// absent.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "../tools/avcdec/md5.h"
#include "../tools/avcdec/picture_view.h"
#include "support/annexb_stream.h"
#include "support/conformance_streams.h"
#include "support/stream_fixture.h"

namespace vl {
namespace {

std::vector<std::string> unfiltered_md5s(const std::string& stream) {
  const auto dir =
      std::filesystem::path(__FILE__).parent_path().parent_path() / "unit" / "cabac_fixtures" / "unfiltered";
  std::ifstream in(dir / (std::filesystem::path(stream).stem().string() + ".md5"));
  std::vector<std::string> out;
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    out.push_back(line.substr(line.find(' ') + 1));
  }
  return out;
}

struct cabac_unfiltered : test::stream_test, ::testing::WithParamInterface<const char*> {};

TEST_P(cabac_unfiltered, equals_the_output_without_loop_filter) {
  std::string why;
  const auto path = test::conformance_stream(GetParam(), &why);
  if (path.empty()) GTEST_SKIP() << why;
  const std::vector<std::string> want = unfiltered_md5s(GetParam());
  ASSERT_FALSE(want.empty());
  ASSERT_EQ(control(CTRL_RESET), 0);
  control(CTRL_SET_OPTIONS, OPT_NO_DECODE_ORDER_OUTPUT);
  control(CTRL_SET_DEBLOCKING, 0);
  ASSERT_EQ(control(CTRL_CONFIGURE), 0);
  int n = 0;
  const auto fetch = [&] {
    if (!(control(CTRL_GET_STATUS) & STREAM_STATUS_PICTURE)) return;
    picture_descriptor own{};
    ASSERT_EQ(control(CTRL_GET_PICTURE, 0, &own, sizeof own), 0);
    avcdec::picture_view v;
    ASSERT_TRUE(avcdec::view_from_descriptor(own, v));
    avcdec::md5 sum;
    for (int i = 0; i < v.plane_count(); ++i)
      for (int y = 0; y < v.plane_height(i); ++y) sum.update(v.plane[i] + y * v.stride[i], v.row_bytes(i));
    ASSERT_LT(n, static_cast<int>(want.size()));
    EXPECT_EQ(sum.hex_digest(), want[static_cast<std::size_t>(n)]) << "picture " << n;
    ++n;
  };
  test::push_all(s, test::read_file(path), fetch);
  for (int guard = 0; guard < 10000 && s->push_bytes(s, nullptr, 0) == 1; ++guard) fetch();
  EXPECT_EQ(n, static_cast<int>(want.size()));
}

INSTANTIATE_TEST_SUITE_P(streams, cabac_unfiltered,
                         ::testing::Values("test_qcif_cabac.264", "test_cif_I_CABAC_slice.264", "QCIF_2P_I_allIPCM.264",
                                           "PPH10I2_Panasonic_A.264", "PPH10I7_Panasonic_A.264",
                                           "Cisco_Men_whisper_640x320_CABAC_Bframe_9.264", "FREXT01_JVC_D.264",
                                           "FRExt4_Panasonic.avc", "HCAFF1_HHI.264", "HCAMFF1_HHI.264",
                                           "HPCAMOLQ_BRCM_B.264", "freh4.264", "Freh2_B.264"),
                         [](const auto& info) {
                           std::string n = info.param;
                           return n.substr(0, n.find('.'));
                         });

}  // namespace
}  // namespace vl
