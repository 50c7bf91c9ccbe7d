// The corpus through the DXVA1 form: every stream the hardware path takes,
// decoded by a host that asks for DXVA1 over an accelerator of its own with
// 20 surfaces, in decode order (4 KiB pieces) and in display order (pieces of
// random sizes). Every hand-out names the accelerator surface that holds the
// reference picture, the fetch writes nothing, and the verifying decoder, the
// protocol checker and the lifetime auditor find nothing. One test per stream
// (label conformance), so that ctest runs them in parallel.
#include <gtest/gtest.h>

#include "support/softgpu/hw_corpus.h"
#include "support/test_names.h"

namespace vl::test::softgpu {
namespace {

class dxva1_corpus : public ::testing::TestWithParam<std::string> {};

TEST_P(dxva1_corpus, decodes_through_the_accelerator) {
  const std::vector<std::uint8_t> data = read_file(conformance_dir() / "streams" / GetParam());
  for (const std::uint32_t options_word : {0u, std::uint32_t{OPT_NO_DECODE_ORDER_OUTPUT}}) {
    SCOPED_TRACE(options_word ? "display order, random pieces" : "decode order, 4 KiB pieces");
    reference_options ro;
    ro.options_word = options_word;
    const reference_run ref = run_reference(data, ro);
    ASSERT_TRUE(ref.ok);
    soft_world world;
    host_options o;
    o.mode = GPU_MODE_DXVA1;
    o.options_word = options_word;
    o.piece = options_word ? 0 : 4096;
    o.seed = static_cast<std::uint32_t>(std::hash<std::string>{}(GetParam()));
    const host_result r = run_hardware_host(data, ref, world, o);
    EXPECT_EQ(r.set_up_answer, 0);
    EXPECT_TRUE(r.hardware_path);
    expect_clean(r, ref);
  }
}

INSTANTIATE_TEST_SUITE_P(corpus, dxva1_corpus, ::testing::ValuesIn(accepted_files()), stream_names{});
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(dxva1_corpus);

}  // namespace
}  // namespace vl::test::softgpu
