// The bridge's picture submission fed with reference runs of corpus streams:
// every pass reaches the soft decoder in order, the verifying decoder finds
// nothing, and every picture's surface equals the software decode.
#include <gtest/gtest.h>

#include "support/conformance_streams.h"
#include "support/softgpu/reference_run.h"
#include "support/softgpu/submission_driver.h"
#include "support/test_names.h"

namespace vl::test::softgpu {
namespace {

// One row of the stream table. The rows fill it by position, so the order of the fields is part of
// the table: a row that sets a buffer size must first spell out own_device, as in {..., false,
// 4096}. Fields left out keep the defaults given here.
struct submission_case {
  const char* stream;
  std::uint32_t vendor;
  pitch_mode pitch;
  bool own_device = false;
  std::uint32_t bitstream_bytes = 0;  // 0: the device's default; small ones chop slices
  // 0 keeps the default here too. At 10 bytes a record, 50 bytes hold five records and 100 bytes
  // hold ten.
  std::uint32_t slice_control_bytes = 0;
};

// The stream, the vendor, the pitch, the own device and the buffer sizes.
std::string submission_case_name(const ::testing::TestParamInfo<submission_case>& i) {
  const submission_case& c = i.param;
  // GoogleTest wants unique names within a suite, so each field adds to the name. The two
  // jm_1080p_allslice rows share vendor and pitch and differ only by
  // "_bitstream1048576_slice_control100". A vendor other than AMD's is named 10de.
  std::string n = stream_test_name(c.stream) + (c.vendor == hw::vendor_id_amd ? "_vendor1002" : "_vendor10de");
  // The last arm takes whatever is neither tight nor aligned64; a new pitch mode needs an arm of
  // its own or it is named as 2048.
  n += c.pitch == pitch_mode::tight ? "_tight" : c.pitch == pitch_mode::aligned64 ? "_aligned64" : "_pitch2048";
  if (c.own_device) n += "_own_device";
  if (c.bitstream_bytes) n += "_bitstream" + std::to_string(c.bitstream_bytes);
  if (c.slice_control_bytes) n += "_slice_control" + std::to_string(c.slice_control_bytes);
  return n;
}

class submission_stream : public ::testing::TestWithParam<submission_case> {};

TEST_P(submission_stream, every_surface_equals_the_software_decode) {
  const submission_case& c = GetParam();
  std::string why;
  const auto path = conformance_stream(c.stream, &why);
  // A stream that is not at hand skips the case and gives the reason, instead of failing it.
  if (path.empty()) GTEST_SKIP() << why;
  const reference_run ref = run_reference(read_file(path));
  ASSERT_TRUE(ref.ok);
  ASSERT_FALSE(ref.structures.empty());
  soft_world world;
  // The world is configured before run_submissions gets it, because the device is set up inside
  // that call.
  world.config.vendor_id = c.vendor;
  world.config.pitch = c.pitch;
  if (c.bitstream_bytes) world.config.bitstream_bytes = c.bitstream_bytes;
  if (c.slice_control_bytes) world.config.slice_control_bytes = c.slice_control_bytes;
  submission_options o;
  o.own_device = c.own_device;
  const submission_result r = run_submissions(ref, world, o);
  // Without a set-up the counts below would say nothing, so the test stops here.
  ASSERT_TRUE(r.set_up);
  for (const std::string& f : r.leftovers) ADD_FAILURE() << "left over: " << f;
  if (c.own_device) {
    // Exactly one device and one window show that the run really went over a device of its own and
    // made it once.
    EXPECT_EQ(world.own.devices.size(), 1u);
    EXPECT_EQ(world.own.windows.size(), 1u);
  }
  // Zero mismatches would also hold if nothing had been compared, so at least one comparison is
  // required first.
  EXPECT_GT(r.compared, 0);
  EXPECT_EQ(r.mismatches, 0) << "of " << r.compared << " pictures";
  // The limit of 12 only shortens the report: a single finding already fails the test.
  for (std::size_t i = 0; i < r.findings.size() && i < 12; ++i) ADD_FAILURE() << r.findings[i];
  EXPECT_EQ(world.live_count(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    corpus, submission_stream,
    ::testing::Values(submission_case{"CVFC1_Sony_C.jsv", 0x10de, pitch_mode::aligned64},
                      submission_case{"MR2_MW_A.264", 0x10de, pitch_mode::tight},
                      submission_case{"MR1_BT_A.h264", 0x10de, pitch_mode::aligned64},
                      submission_case{"freh4.264", 0x1002, pitch_mode::fixed2048},
                      submission_case{"HCAMFF1_HHI.264", 0x10de, pitch_mode::aligned64},
                      submission_case{"FRExt2_Panasonic.avc", 0x1002, pitch_mode::aligned64},
                      submission_case{"FRExt1_Panasonic.avc", 0x1002, pitch_mode::tight},
                      submission_case{"CI1_FT_B.264", 0x10de, pitch_mode::aligned64, true},
                      submission_case{"HCAFF1_HHI.264", 0x10de, pitch_mode::fixed2048, true},
                      submission_case{"jm_1080p_allslice.264", 0x10de, pitch_mode::aligned64},
                      // Slices chopped over buffers of 4 KiB, and slice-control buffers of 5 records.
                      submission_case{"CVPCMNL1_SVA_C.264", 0x10de, pitch_mode::tight, false, 4096},
                      submission_case{"CVFC1_Sony_C.jsv", 0x1002, pitch_mode::aligned64, false, 1024, 50},
                      submission_case{"jm_1080p_allslice.264", 0x10de, pitch_mode::aligned64, false, 1 << 20, 100}),
    submission_case_name);

}  // namespace
}  // namespace vl::test::softgpu
