// The corpus through the software device: every stream of the conformance
// corpus decoded by a host that asks for DXVA2 over its own device manager.
// Baseline, Main and High 4:2:0 8-bit streams are accepted and come out
// bit-exact as hardware surfaces and as "YV12" and "I420" frames, in decode and
// display order, pushed in 4 KiB pieces and in pieces of random sizes, with
// every cross-check of the verifying decoder clean; some also run on an
// adapter of vendor 0x1002, with a pitch of 2,048 and over a device of the
// library's own. The others are refused with -1 and decode on in software.
// One test per stream (label conformance), so that ctest runs them in parallel.
#include <gtest/gtest.h>

#include "hwaccel/gpu_stream_bridge.h"
#include "support/conformance_streams.h"
#include "support/softgpu/hw_corpus.h"
#include "support/softgpu/submission_driver.h"
#include "support/test_names.h"

namespace vl::test::softgpu {
namespace {

struct device_run {
  const char* what;
  std::uint32_t options_word;
  std::uint32_t piece;  // 0: random sizes
  std::uint32_t vendor = hw::vendor_id_nvidia;
  pitch_mode pitch = pitch_mode::aligned64;
  bool own_device = false;
};

constexpr device_run every_stream[] = {
    {"decode order, 4 KiB pieces", 0, 4096},
    {"decode order, random pieces", 0, 0},
    {"display order, 4 KiB pieces", OPT_NO_DECODE_ORDER_OUTPUT, 4096},
    {"display order, random pieces", OPT_NO_DECODE_ORDER_OUTPUT, 0},
};
constexpr device_run some_streams[] = {
    {"vendor 0x1002", OPT_NO_DECODE_ORDER_OUTPUT, 4096, hw::vendor_id_amd},
    {"pitch 2,048", OPT_NO_DECODE_ORDER_OUTPUT, 0, hw::vendor_id_nvidia, pitch_mode::fixed2048},
    {"own device", 0, 4096, hw::vendor_id_nvidia, pitch_mode::aligned64, true},
};

class device_corpus : public ::testing::TestWithParam<std::string> {};

TEST_P(device_corpus, decodes_through_the_device) {
  const std::string& name = GetParam();
  const std::vector<std::uint8_t> data = read_file(conformance_dir() / "streams" / name);
  reference_options display;
  display.options_word = OPT_NO_DECODE_ORDER_OUTPUT;
  reference_options decode;
  decode.options_word = 0;
  const reference_run by_display = run_reference(data, display);
  const reference_run by_decode = run_reference(data, decode);
  ASSERT_TRUE(by_display.ok && by_decode.ok);
  ASSERT_FALSE(by_display.structures.empty());
  const bool eligible = expected_accepted(name);
  EXPECT_EQ(gpu_sequence_eligible(by_display.structures.front().sps), eligible);
  if (!eligible) {
    soft_world world;
    const host_result r = run_hardware_host(data, by_display, world);
    EXPECT_EQ(r.set_up_answer, -1);
    EXPECT_FALSE(r.hardware_path);
    expect_clean(r, by_display);
    return;
  }
  const auto index = std::hash<std::string>{}(name);
  for (const device_run& run : every_stream) {
    SCOPED_TRACE(run.what);
    soft_world world;
    host_options o;
    o.options_word = run.options_word;
    o.piece = run.piece;
    o.seed = static_cast<std::uint32_t>(index);
    const reference_run& ref = run.options_word ? by_display : by_decode;
    const host_result r = run_hardware_host(data, ref, world, o);
    EXPECT_EQ(r.set_up_answer, 0);
    EXPECT_TRUE(r.hardware_path);
    expect_clean(r, ref);
  }
  // A third of the streams, chosen by name, on each of the other devices.
  const device_run& extra = some_streams[index % 3];
  SCOPED_TRACE(extra.what);
  soft_world world;
  world.config.vendor_id = extra.vendor;
  world.config.pitch = extra.pitch;
  host_options o;
  o.options_word = extra.options_word;
  o.piece = extra.piece;
  o.own_device = extra.own_device;
  const host_result r = run_hardware_host(data, extra.options_word ? by_display : by_decode, world, o);
  EXPECT_TRUE(r.hardware_path);
  if (extra.own_device) {
    EXPECT_EQ(world.own.devices.size(), 1u);
  }
  expect_clean(r, extra.options_word ? by_display : by_decode);
}

INSTANTIATE_TEST_SUITE_P(corpus, device_corpus, ::testing::ValuesIn(corpus_files()), stream_names{});
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(device_corpus);

// Every accepted corpus stream through the bridge's picture submission, fed
// from the reference run, on both vendors: the lower half of the path above,
// without the stream's own wiring.
class submission_corpus : public ::testing::TestWithParam<std::string> {};

TEST_P(submission_corpus, every_surface_equals_the_software_decode) {
  const reference_run ref = run_reference(read_file(conformance_dir() / "streams" / GetParam()));
  ASSERT_TRUE(ref.ok);
  ASSERT_FALSE(ref.structures.empty());
  for (std::uint32_t vendor : {hw::vendor_id_nvidia, hw::vendor_id_amd}) {
    SCOPED_TRACE(vendor);
    soft_world world;
    world.config.vendor_id = vendor;
    world.config.pitch = vendor == hw::vendor_id_amd ? pitch_mode::fixed2048 : pitch_mode::tight;
    const submission_result r = run_submissions(ref, world);
    ASSERT_TRUE(r.set_up);
    EXPECT_EQ(r.compared, static_cast<int>(ref.outputs.size()));
    EXPECT_EQ(r.mismatches, 0);
    for (std::size_t i = 0; i < r.findings.size() && i < 8; ++i) ADD_FAILURE() << r.findings[i];
    for (const std::string& f : r.leftovers) ADD_FAILURE() << "left over: " << f;
  }
}

INSTANTIATE_TEST_SUITE_P(corpus, submission_corpus, ::testing::ValuesIn(accepted_files()), stream_names{});
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(submission_corpus);

TEST(device_corpus_folder, is_present) {
  if (conformance_dir().empty()) GTEST_SKIP() << corpus_skip_message();
  EXPECT_FALSE(corpus_files().empty());
}

}  // namespace
}  // namespace vl::test::softgpu
