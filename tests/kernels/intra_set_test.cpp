// The fixed intra predictor sets and the set-up's lookup: which kernel each
// bit depth, chroma format and tier gets.
#include <gtest/gtest.h>

#include <cstdint>
#include <set>

#include "kernels/recon/intra_pred.h"

namespace {

using vl::intra_chroma_pred_set_for;
using vl::intra_pred_table_for;
using vl::kernel_tier;
constexpr kernel_tier plain = kernel_tier::plain;

static_assert(intra_pred_table_for(8, plain) == &vl::intra_pred_table_plain<8>);
static_assert(intra_pred_table_for(12, kernel_tier::sse2) == &vl::intra_pred_table_plain<12>);
static_assert(intra_chroma_pred_set_for(10, 2, kernel_tier::mmx) == &vl::intra_chroma422_pred_set_plain<10>);

// Feature masks of every tier: none, plain MMX alone (not enough for the MMX
// forms), MMX extensions, SSE2 alone, everything.
constexpr std::uint32_t tier_masks[] = {0x0, 0x7, 0x27, 0x227, 0x2007, 0x2627, 0xffffffffu};

TEST(intra_sets, every_tier_installs_the_plain_predictors) {
  for (int depth = 8; depth <= 12; ++depth) {
    for (std::uint32_t mask : tier_masks) {
      const kernel_tier tier = vl::kernel_tier_for(mask);
      EXPECT_EQ(intra_pred_table_for(depth, tier), intra_pred_table_for(depth, plain)) << depth << " " << mask;
      for (int cf = 0; cf <= 2; ++cf)
        EXPECT_EQ(intra_chroma_pred_set_for(depth, cf, tier), intra_chroma_pred_set_for(depth, cf, plain));
    }
  }
}

TEST(intra_sets, chroma_format_picks_the_set) {
  for (int depth = 8; depth <= 12; ++depth) {
    const auto* s420 = intra_chroma_pred_set_for(depth, 1, plain);
    const auto* s422 = intra_chroma_pred_set_for(depth, 2, plain);
    ASSERT_NE(s420, nullptr);
    ASSERT_NE(s422, nullptr);
    EXPECT_NE(s420, s422);
    // Monochrome takes the 4:2:0 pointers (no chroma kernel is called); 4:4:4
    // predicts its chroma planes with the luma-shaped table instead.
    EXPECT_EQ(intra_chroma_pred_set_for(depth, 0, plain), s420);
    EXPECT_EQ(intra_chroma_pred_set_for(depth, 3, plain), nullptr);
    for (int slot = 0; slot < 7; ++slot) EXPECT_NE((*s420)[slot], (*s422)[slot]) << slot;
  }
}

TEST(intra_sets, out_of_range_keys_answer_null) {
  for (int depth : {-1, 0, 7, 13, 16, 1 << 30}) {
    EXPECT_EQ(intra_pred_table_for(depth, plain), nullptr) << depth;
    EXPECT_EQ(intra_chroma_pred_set_for(depth, 1, plain), nullptr) << depth;
  }
  for (int cf : {-1, 4, 255}) EXPECT_EQ(intra_chroma_pred_set_for(8, cf, plain), nullptr) << cf;
}

// Every slot holds a kernel; the 16-bit kernels are shared by 9 to 12 bits
// except DC with no neighbour and plane, which exist once per depth: 45
// distinct 8-bit predictors and 69 distinct 16-bit ones.
TEST(intra_sets, shared_and_depth_specific_members) {
  auto collect = [](int depth, std::set<const void*>& out) {
    const auto& t = *intra_pred_table_for(depth, plain);
    for (auto f : t.pred4x4) out.insert(reinterpret_cast<const void*>(f));
    for (auto f : t.pred8x8) out.insert(reinterpret_cast<const void*>(f));
    for (auto f : t.pred16x16) out.insert(reinterpret_cast<const void*>(f));
    for (int cf : {1, 2})
      for (auto f : *intra_chroma_pred_set_for(depth, cf, plain)) out.insert(reinterpret_cast<const void*>(f));
  };
  std::set<const void*> eight, sixteen;
  collect(8, eight);
  for (int depth = 9; depth <= 12; ++depth) collect(depth, sixteen);
  EXPECT_FALSE(eight.count(nullptr));
  EXPECT_FALSE(sixteen.count(nullptr));
  EXPECT_EQ(eight.size(), 45u);
  EXPECT_EQ(sixteen.size(), 69u);

  const auto& t9 = *intra_pred_table_for(9, plain);
  for (int depth = 10; depth <= 12; ++depth) {
    const auto& t = *intra_pred_table_for(depth, plain);
    for (int slot = 0; slot < 12; ++slot) {
      EXPECT_EQ(t.pred4x4[slot] == t9.pred4x4[slot], slot != 11) << depth << " 4x4 " << slot;
      EXPECT_EQ(t.pred8x8[slot] == t9.pred8x8[slot], slot != 11) << depth << " 8x8 " << slot;
    }
    for (int slot = 0; slot < 7; ++slot) {
      const bool shared = slot != 3 && slot != 6;
      EXPECT_EQ(t.pred16x16[slot] == t9.pred16x16[slot], shared) << depth << " 16x16 " << slot;
      for (int cf : {1, 2})
        EXPECT_EQ((*intra_chroma_pred_set_for(depth, cf, plain))[slot] == (*intra_chroma_pred_set_for(9, cf, plain))[slot],
                  shared)
            << depth << " chroma " << cf << " " << slot;
    }
  }
}

}  // namespace
