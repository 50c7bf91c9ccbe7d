// The reference run that the software device is measured against: pushed unit
// by unit, it must output what a host pushing 4 KiB pieces gets, and its
// structures must hold every slice unit of the stream in order.
#include <gtest/gtest.h>

#include "support/conformance_streams.h"
#include "support/softgpu/reference_run.h"
#include "support/stream_driver.h"
#include "support/test_names.h"

namespace vl::test::softgpu {
namespace {

class reference_run_stream : public ::testing::TestWithParam<const char*> {};

TEST_P(reference_run_stream, matches_a_host_pushing_pieces) {
  std::string why;
  const auto path = conformance_stream(GetParam(), &why);
  if (path.empty()) GTEST_SKIP() << why;
  const std::vector<std::uint8_t> data = read_file(path);
  for (std::uint32_t options : {0u, static_cast<std::uint32_t>(OPT_NO_DECODE_ORDER_OUTPUT)}) {
    SCOPED_TRACE(options ? "display order" : "decode order");
    reference_options ro;
    ro.options_word = options;
    const reference_run ref = run_reference(data, ro);
    ASSERT_TRUE(ref.ok);

    std::vector<std::uint64_t> host;  // digest of each output's cropped planes
    video_stream* s = open_v264uz_Video_stream();
    drive_options o;
    o.options_word = options;
    o.threading = 0;
    o.on_picture = [&](picture_object&) {
      picture_descriptor d{};
      ASSERT_EQ(s->control(s, 0, CTRL_GET_PICTURE, &d, sizeof d), 0);
      host.push_back(own_layout_digest(d));
    };
    drive_stream(s, data, o);
    s->close(s);
    ASSERT_EQ(ref.outputs.size(), host.size());
    for (std::size_t i = 0; i < host.size(); ++i) EXPECT_EQ(ref.outputs[i].planes, host[i]) << "output " << i;
    ASSERT_FALSE(ref.outputs.empty());
    EXPECT_GT(ref.outputs[0].frame_bytes, 0u);

    std::vector<std::vector<std::uint8_t>> slices;
    for (const auto& u : annexb_units(data))
      if ((u[0] & 0x1F) == 1 || (u[0] & 0x1F) == 5) slices.push_back(u);
    std::vector<std::vector<std::uint8_t>> recorded;
    for (const auto& st : ref.structures) recorded.insert(recorded.end(), st.slices.begin(), st.slices.end());
    ASSERT_EQ(recorded.size(), slices.size());
    for (std::size_t i = 0; i < slices.size(); ++i) ASSERT_TRUE(recorded[i] == slices[i]) << "slice unit " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(corpus, reference_run_stream,
                         ::testing::Values("CVFC1_Sony_C.jsv", "CVPCMNL1_SVA_C.264", "MR2_MW_A.264", "freh4.264",
                                           "HCAMFF1_HHI.264", "Adobe_PDF_sample_a_1024x768_50Frms.264"),
                         stream_names{});

}  // namespace
}  // namespace vl::test::softgpu
