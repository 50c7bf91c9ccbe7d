// The edge-filter sets of the dsp_function_table and the threshold tables. (Every
// filter against the standard's filtering of random edges: the deblocking catalogue
// and its checker.)
#include <gtest/gtest.h>

#include "support/deblock_check.h"

namespace vl::test {
namespace {

// Every slot of every set is filled; the 4:2:0 and 4:2:2 sets of one form and depth
// share their horizontal members; the plain bS 4 members of 9 and 10 bits are one.
TEST(deblock_tables, sets_are_complete_and_share_their_common_members) {
  for (kernel_tier form : {kernel_tier::plain, kernel_tier::mmx, kernel_tier::sse2})
    for (int depth = 8; depth <= 10; ++depth) {
      const deblock_edge_fn* c420 = deblock_set(form, depth, deblock_plane::chroma420);
      const deblock_edge_fn* c422 = deblock_set(form, depth, deblock_plane::chroma422);
      const deblock_edge_fn* luma = deblock_set(form, depth, deblock_plane::luma);
      if (form == kernel_tier::mmx && depth > 8) {
        EXPECT_EQ(c420, nullptr);
        continue;
      }
      for (int slot = 0; slot < deblock_edge_slot_count; ++slot)
        EXPECT_TRUE(c420[slot] && c422[slot] && luma[slot]) << form_name(form) << " " << depth << " " << slot;
      EXPECT_EQ(c420[deblock_horizontal_normal], c422[deblock_horizontal_normal]);
      EXPECT_EQ(c420[deblock_horizontal_strong], c422[deblock_horizontal_strong]);
      EXPECT_NE(c420[deblock_vertical_normal], c422[deblock_vertical_normal]);
    }
  for (deblock_plane plane : {deblock_plane::luma, deblock_plane::chroma420, deblock_plane::chroma422})
    for (int slot = 0; slot < deblock_edge_slot_count; ++slot) {
      const deblock_edge_fn a = deblock_set(kernel_tier::plain, 9, plane)[slot];
      const deblock_edge_fn b = deblock_set(kernel_tier::plain, 10, plane)[slot];
      EXPECT_EQ(a == b, deblock_shape(plane, slot).strong) << plane_name(plane) << " " << slot_name(slot);
      EXPECT_NE(deblock_set(kernel_tier::sse2, 9, plane)[slot], deblock_set(kernel_tier::sse2, 10, plane)[slot]);
    }
}

// Values the decoder relies on: Table 8-16 and 8-17 at a few indices, scaled by depth.
TEST(deblock_thresholds, tables_hold_the_standard_values) {
  EXPECT_EQ(deblock_alpha_table[15], 0);
  EXPECT_EQ(deblock_alpha_table[16], 4);
  EXPECT_EQ(deblock_beta_table[16], 2);
  EXPECT_EQ(deblock_alpha_table[30], 25);  // QP average 30: 25 at 8 bits, 100 at 10 bits
  EXPECT_EQ(deblock_alpha_table[51], 255);
  EXPECT_EQ(deblock_beta_table[51], 18);
  EXPECT_EQ(deblock_tc0_table[17][2], 1);
  EXPECT_EQ(deblock_tc0_table[51][0], 13);
  EXPECT_EQ(deblock_tc0_table[51][1], 17);
  EXPECT_EQ(deblock_tc0_table[51][2], 25);
  for (const auto& row : deblock_tc0_table) EXPECT_EQ(row[3], 0);
  for (int i = 1; i < 52; ++i) {
    EXPECT_GE(deblock_alpha_table[i], deblock_alpha_table[i - 1]);
    EXPECT_GE(deblock_beta_table[i], deblock_beta_table[i - 1]);
  }
}

}  // namespace
}  // namespace vl::test
