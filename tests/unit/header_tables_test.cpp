#include "syntax/header_tables.h"

#include <gtest/gtest.h>

namespace vl {
namespace {

// Spot values of the standard's tables, and the orderings the readers rely on.
TEST(header_tables, known_entries) {
  EXPECT_EQ(sample_aspect_ratios[0][0], 0);
  EXPECT_EQ(sample_aspect_ratios[2][0], 12);
  EXPECT_EQ(sample_aspect_ratios[2][1], 11);
  EXPECT_EQ(sample_aspect_ratios[16][0], 2);
  EXPECT_EQ(default_scaling_4x4[0][0], 6);
  EXPECT_EQ(default_scaling_4x4[1][15], 34);
  EXPECT_EQ(default_scaling_8x8[0][63], 42);
  EXPECT_EQ(default_scaling_8x8[1][0], 9);
  const level_limit* l52 = nullptr;
  for (const auto& l : level_limits)
    if (l.level_idc == 52) l52 = &l;
  ASSERT_NE(l52, nullptr);
  EXPECT_EQ(l52->max_dpb_mbs, 184320);
  for (int i = 1; i < 16; ++i) EXPECT_LE(default_scaling_4x4[0][i - 1], default_scaling_4x4[0][i]);
}

}  // namespace
}  // namespace vl
