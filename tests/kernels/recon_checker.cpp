// The kernel checker over the reconstruction catalogue: every distinct kernel
// pointer against its plain form (or the plain form against the model of the
// standard's equations), many random cases per kernel.
#include <gtest/gtest.h>

#include <set>

#include "kernels/dsp_function_table.h"
#include "kernels/recon_catalogue.h"

namespace vl::test {
namespace {

class recon_check : public testing::TestWithParam<const kernel_entry*> {};

TEST_P(recon_check, matches_reference) {
  const std::string report = run_entry_check(*GetParam(), 2000);
  EXPECT_TRUE(report.empty()) << report;
}

INSTANTIATE_TEST_SUITE_P(recon, recon_check, testing::ValuesIn(entry_pointers(recon_catalogue())),
                         [](const testing::TestParamInfo<const kernel_entry*>& i) { return entry_label(*i.param); });

TEST(recon_catalogue, names_each_pointer_once) {
  EXPECT_TRUE(recon_catalogue().conflicts().empty()) << recon_catalogue().conflicts().front();
}

}  // namespace
}  // namespace vl::test
