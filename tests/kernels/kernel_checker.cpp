// The kernel checker over every family's catalogue: each distinct kernel
// pointer against its plain form, or a plain form against the family's model
// of the standard's equations, many random cases per kernel, with the memory of
// every call and the floating-point state after it compared
// (support/kernel_catalogue.h).
#include <gtest/gtest.h>

#include <string>

#include "kernels/deblock_catalogue.h"
#include "kernels/interp_catalogue.h"
#include "kernels/intra_catalogue.h"
#include "kernels/recon_catalogue.h"

namespace vl::test {
namespace {

// Cases per kernel. The models of the intra and interpolation families evaluate
// every sample from the equations: fewer cases for the forms checked against
// them than for the forms checked against plain.
int cases_for(const kernel_entry& e) {
  if (e.family == "intra") return 600;
  if (e.family == "interp") return e.form == "plain" ? 150 : 1500;
  if (e.family == "deblock") return 1000;
  return 2000;
}

class kernel_check : public testing::TestWithParam<const kernel_entry*> {};

TEST_P(kernel_check, matches_reference) {
  const std::string report = run_entry_check(*GetParam(), cases_for(*GetParam()));
  EXPECT_TRUE(report.empty()) << report;
}

std::string label(const testing::TestParamInfo<const kernel_entry*>& i) { return entry_label(*i.param); }

INSTANTIATE_TEST_SUITE_P(recon, kernel_check, testing::ValuesIn(entry_pointers(recon_catalogue())), label);
INSTANTIATE_TEST_SUITE_P(intra, kernel_check, testing::ValuesIn(entry_pointers(intra_catalogue())), label);
INSTANTIATE_TEST_SUITE_P(interp, kernel_check, testing::ValuesIn(entry_pointers(interp_catalogue())), label);
INSTANTIATE_TEST_SUITE_P(deblock, kernel_check, testing::ValuesIn(entry_pointers(deblock_catalogue())), label);

// A pointer that two slots hold is one kernel under one name.
TEST(kernel_catalogue, names_each_pointer_once) {
  for (const kernel_catalogue* c : {&recon_catalogue(), &intra_catalogue(), &interp_catalogue(), &deblock_catalogue()})
    EXPECT_TRUE(c->conflicts().empty()) << c->conflicts().front();
}

// 45 distinct 8-bit intra predictors and 69 distinct 16-bit ones.
TEST(kernel_catalogue, intra_has_every_distinct_predictor) {
  int eight = 0, sixteen = 0;
  for (const auto& e : intra_catalogue().entries()) (e.depth == 8 ? eight : sixteen)++;
  EXPECT_EQ(eight, 45);
  EXPECT_EQ(sixteen, 69);
}

}  // namespace
}  // namespace vl::test
