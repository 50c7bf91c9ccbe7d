// The kernel checker over the intra catalogue: every distinct predictor
// against the clause 8.3 model, many random cases each (the shared 16-bit
// kernels at every depth of 9 to 12).
#include <gtest/gtest.h>

#include "kernels/intra_catalogue.h"

namespace vl::test {
namespace {

class intra_check : public testing::TestWithParam<const kernel_entry*> {};

TEST_P(intra_check, matches_model) {
  const std::string report = run_entry_check(*GetParam(), 600);
  EXPECT_TRUE(report.empty()) << report;
}

INSTANTIATE_TEST_SUITE_P(intra, intra_check, testing::ValuesIn(entry_pointers(intra_catalogue())),
                         [](const testing::TestParamInfo<const kernel_entry*>& i) { return entry_label(*i.param); });

// 45 distinct 8-bit predictors and 69 distinct 16-bit ones, each under one name.
TEST(intra_catalogue, names_each_pointer_once) {
  EXPECT_TRUE(intra_catalogue().conflicts().empty()) << intra_catalogue().conflicts().front();
  int eight = 0, sixteen = 0;
  for (const auto& e : intra_catalogue().entries()) (e.depth == 8 ? eight : sixteen)++;
  EXPECT_EQ(eight, 45);
  EXPECT_EQ(sixteen, 69);
}

}  // namespace
}  // namespace vl::test
