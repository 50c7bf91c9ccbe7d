// The inter sub-tables of the dsp_function_table are complete, share the
// 16-bit full-sample copy between depths, and the per-slice choice picks the
// tier, depth and chroma format's kernels into the three inter_kernel_set
// records.
#include <gtest/gtest.h>

#include "kernels/dsp_function_table.h"
#include "kernels/interp/inter_kernel_set.h"

namespace vl {
namespace {

// Checks pointer identity only and calls no kernel: each test compares entries of the global
// function table with each other, with null, or with what choose_inter_kernels returns. The first
// two tests look at the table alone, and the later ones rely on its layout to name the entry a
// choice must point at. Because the choice holds addresses inside this table, expectations are
// written as &t.member for whole arrays and as plain values for single kernels.
const dsp_function_table& t = dsp_functions;

template <class Sub>
void expect_no_null(const Sub& sub, const char* what) {
  // Views the sub-table as a flat array of pointers, so new slots are covered without editing the
  // test. This holds only while Sub consists of nothing but function pointers of the size of
  // void*; an integer member would be read as part of a slot.
  const auto* p = reinterpret_cast<const void* const*>(&sub);
  // The slot printed on failure counts through the whole struct, across member arrays, and is not
  // an index into one of them.
  for (std::size_t i = 0; i < sizeof(Sub) / sizeof(void*); ++i) EXPECT_NE(p[i], nullptr) << what << " slot " << i;
}

TEST(inter_tables, every_slot_holds_a_kernel) {
  expect_no_null(t.inter_table_plain, "inter_table_plain");
  expect_no_null(t.inter_table_mmx, "inter_table_mmx");
  expect_no_null(t.inter_table_sse2, "inter_table_sse2");
  expect_no_null(t.inter_hbd_table_plain, "inter_hbd_table_plain");
  expect_no_null(t.inter_hbd_table_sse2, "inter_hbd_table_sse2");
  expect_no_null(t.chroma_interp_hbd_table_plain, "chroma_interp_hbd_table_plain");
  expect_no_null(t.chroma_interp_hbd_table_sse2, "chroma_interp_hbd_table_sse2");
  expect_no_null(t.wpred_hbd_table_plain, "wpred_hbd_table_plain");
  expect_no_null(t.wpred_hbd_table_sse2, "wpred_hbd_table_sse2");
}

TEST(inter_tables, sixteen_bit_copy_serves_both_depths_and_forms_differ) {
  for (const inter_hbd_slots* h : {&t.inter_hbd_table_plain, &t.inter_hbd_table_sse2})
    for (int g = 0; g < 3; ++g) {
      // Index 0 is the unfiltered copy, which does no arithmetic that could exceed the sample
      // range, so one kernel can serve both depths.
      EXPECT_EQ(h->luma_put_9bit[g][0], h->luma_put_10bit[g][0]);
      EXPECT_EQ(h->luma_avg_9bit[g][0], h->luma_avg_10bit[g][0]);
      EXPECT_NE(h->luma_put_9bit[g][1], h->luma_put_10bit[g][1]);  // filtered positions clip by depth
    }
  EXPECT_NE(t.inter_table_mmx.luma_avg[1][7], t.inter_table_plain.luma_avg[1][7]);
  EXPECT_NE(t.inter_table_sse2.luma_avg[1][7], t.inter_table_mmx.luma_avg[1][7]);
}

// The arguments are tier, luma depth, chroma depth and chroma format; each depth selects its
// component's kernels independently.
TEST(inter_kernel_choice, nine_bit_luma_with_eight_bit_chroma) {
  // SSE2: 9-bit SSE2 luma, 8-bit SSE2 chroma.
  inter_kernel_choice c = choose_inter_kernels(kernel_tier::sse2, 9, 8, 1);
  EXPECT_EQ(c.luma_put, &t.inter_hbd_table_sse2.luma_put_9bit);
  EXPECT_EQ(c.luma_avg, &t.inter_hbd_table_sse2.luma_avg_9bit);
  EXPECT_EQ(c.luma_bi, &t.wpred_hbd_table_sse2.bi_9bit);
  EXPECT_EQ(c.chroma_put, &t.inter_table_sse2.chroma_put_420);
  EXPECT_EQ(c.chroma_avg, &t.inter_table_sse2.chroma_avg_420);
  EXPECT_EQ(c.chroma_single, &t.inter_table_sse2.wpred_single);
  EXPECT_EQ(c.chroma_weights, chroma_weights_420.data());
  // MMX extensions only: plain 9-bit luma, MMX 8-bit chroma.
  c = choose_inter_kernels(kernel_tier::mmx, 9, 8, 1);
  // The fallback is per component: 9-bit luma drops to plain while 8-bit chroma stays on MMX.
  EXPECT_EQ(c.luma_put, &t.inter_hbd_table_plain.luma_put_9bit);
  EXPECT_EQ(c.luma_single, &t.wpred_hbd_table_plain.single_9bit);
  EXPECT_EQ(c.chroma_put, &t.inter_table_mmx.chroma_put_420);
  EXPECT_EQ(c.chroma_bi, &t.inter_table_mmx.wpred_bi);
}

TEST(inter_kernel_choice, sets_of_the_three_width_classes) {
  const inter_kernel_choice c = choose_inter_kernels(kernel_tier::sse2, 8, 8, 1);
  for (std::size_t k = 0; k < 3; ++k) {
    const inter_kernel_set& s = c.sets[k];
    // The luma members point at a row of kernels still to be indexed by sample position, whereas
    // the chroma and weighting members are the kernels themselves.
    EXPECT_EQ(s.put.luma, &t.inter_table_sse2.luma_put[k]);
    EXPECT_EQ(s.avg.luma, &t.inter_table_sse2.luma_avg[k]);
    EXPECT_EQ(s.put.chroma, t.inter_table_sse2.chroma_put_420[k]);
    EXPECT_EQ(s.avg.chroma, t.inter_table_sse2.chroma_avg_420[k]);
    EXPECT_EQ(s.put.plane444, &t.inter_table_sse2.luma_put[k]);
    EXPECT_EQ(s.luma_single, t.inter_table_sse2.wpred_single[k]);
    EXPECT_EQ(s.luma_bi, t.inter_table_sse2.wpred_bi[k]);
    // The chroma of luma widths 16, 8, 4 is weighted at widths 8, 4, 2.
    EXPECT_EQ(s.chroma_single, t.inter_table_sse2.wpred_single[k + 1]);
    // At k = 2 this reads index 3, so the weighting arrays need a fourth width beyond the three
    // luma ones.
    EXPECT_EQ(s.chroma_bi, t.inter_table_sse2.wpred_bi[k + 1]);
  }
}

TEST(inter_kernel_choice, four_two_two_and_four_four_four) {
  inter_kernel_choice c = choose_inter_kernels(kernel_tier::plain, 10, 10, 2);
  EXPECT_EQ(c.chroma_put, &t.chroma_interp_hbd_table_plain.put_422_10bit);
  EXPECT_EQ(c.chroma_avg, &t.chroma_interp_hbd_table_plain.avg_422_10bit);
  EXPECT_EQ(c.chroma_weights, chroma_weights_422.data());
  // Set 2 plus the one-step chroma advance gives index 3.
  EXPECT_EQ(c.sets[2].chroma_bi, t.wpred_hbd_table_plain.bi_10bit[3]);

  c = choose_inter_kernels(kernel_tier::sse2, 8, 10, 3);
  // In 4:4:4 the chroma planes use the luma interpolation kernels, but at the chroma depth: 10-bit
  // here although luma is 8-bit.
  EXPECT_EQ(c.plane444_put, &t.inter_hbd_table_sse2.luma_put_10bit);
  EXPECT_EQ(c.plane444_avg, &t.inter_hbd_table_sse2.luma_avg_10bit);
  // The skip is what gets added to the set index for chroma weighting; zero keeps full luma
  // widths.
  EXPECT_EQ(c.chroma_wpred_skip, 0);
  for (std::size_t k = 0; k < 3; ++k) {
    EXPECT_EQ(c.sets[k].put.plane444, &t.inter_hbd_table_sse2.luma_put_10bit[k]);
    EXPECT_EQ(c.sets[k].chroma_single, t.wpred_hbd_table_sse2.single_10bit[k]);  // luma widths, not advanced
  }
  EXPECT_EQ(c.chroma_weights, chroma_weights_422.data());

  // Monochrome gets the 4:2:0 choices (never called).
  c = choose_inter_kernels(kernel_tier::sse2, 8, 8, 0);
  EXPECT_EQ(c.chroma_put, &t.inter_table_sse2.chroma_put_420);
  // Only the kernels follow 4:2:0; the weights pointer is the 4:2:2 table, as for every format
  // tested here except 1.
  EXPECT_EQ(c.chroma_weights, chroma_weights_422.data());
}

TEST(inter_kernel_choice, depths_beyond_ten_get_no_kernels) {
  const inter_kernel_choice c = choose_inter_kernels(kernel_tier::sse2, 12, 8, 1);
  EXPECT_EQ(c.luma_put, nullptr);
  // The null must carry through to the per-width sets, not become an offset from a null table.
  EXPECT_EQ(c.sets[0].put.luma, nullptr);
  EXPECT_EQ(c.sets[0].luma_bi, nullptr);
}

}  // namespace
}  // namespace vl
