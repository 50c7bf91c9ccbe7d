// Shape of the dsp_function_table: the by-depth arrays select the slots the
// per-slice set-up expects, and the tier rule picks the forms it should.
#include <gtest/gtest.h>

#include "kernels/dsp_function_table.h"
#include "kernels/recon/work_buffers.h"

namespace vl {
namespace {

// Pins the layout of the function table by turning addresses into entry numbers and comparing them
// with fixed positions. The by-depth arrays hold pointers into the same record, so inserting or
// moving a slot shifts the numbers and fails here even if the code still compiles. Further tests
// cover the choice of tier from a CPU feature mask and the offsets and alignment of the work
// buffers that the kernels write to.
const dsp_function_table& t = dsp_functions;

// Entry index of an address inside the record.
std::ptrdiff_t entry_of(const void* p) {
  // Dividing the byte distance by the pointer size gives the index, which works because the record
  // is treated as a run of pointer-sized entries.
  return (static_cast<const char*>(p) - reinterpret_cast<const char*>(&t)) / static_cast<std::ptrdiff_t>(sizeof(void*));
}

TEST(dsp_function_table, recon_by_depth_arrays_point_at_their_slots) {
  // First entries of the three reconstruction tables; a slot added ahead of one of them moves its
  // base.
  const std::ptrdiff_t plain = 12, mmx = 103, sse2 = 175;
  for (int k = 0; k < 4; ++k) {
    // Depths 9 to 12 are k = 0 to 3, with seven residual entries each. The 4:2:0 set begins three
    // entries into its group, so at 10 bits the plain group is at 12 + 44 and its chroma set at 12
    // + 47. The pair stores take two entries per depth.
    EXPECT_EQ(entry_of(t.residual_add_group_by_depth_plain[k]), plain + 37 + 7 * k);
    EXPECT_EQ(entry_of(t.chroma420_add_set_by_depth_plain[k]), plain + 40 + 7 * k);
    EXPECT_EQ(entry_of(t.chroma_to_8bit_pair_by_depth_plain[k]), plain + 67 + 2 * k);
    EXPECT_EQ(entry_of(t.residual_add_group_by_depth_mmx[k]), mmx + 18 + 7 * k);
    EXPECT_EQ(entry_of(t.chroma420_add_set_by_depth_mmx[k]), mmx + 21 + 7 * k);
    EXPECT_EQ(entry_of(t.chroma_to_8bit_pair_by_depth_mmx[k]), mmx + 48 + 2 * k);
    EXPECT_EQ(entry_of(t.residual_add_group_by_depth_sse2[k]), sse2 + 18 + 7 * k);
    EXPECT_EQ(entry_of(t.chroma420_add_set_by_depth_sse2[k]), sse2 + 21 + 7 * k);
    EXPECT_EQ(entry_of(t.chroma_to_8bit_pair_by_depth_sse2[k]), sse2 + 48 + 2 * k);
  }
  // A 9-bit stream reads entry 0, a 10-bit stream entry 1.
  EXPECT_EQ(dsp_by_depth(t.residual_add_group_by_depth_plain, 9), t.residual_add_group_by_depth_plain[0]);
  EXPECT_EQ(dsp_by_depth(t.residual_add_group_by_depth_plain, 10), t.residual_add_group_by_depth_plain[1]);
}

TEST(dsp_function_table, inter_and_deblock_by_depth_arrays_point_at_their_slots) {
  const std::ptrdiff_t hbd_plain = 363, chroma_plain = 562, wpred_plain = 591;
  // For one depth the put kernels fill 48 entries and the avg kernels the next 48, so put starts
  // at 3, avg at 51 and the next depth at 99.
  EXPECT_EQ(entry_of(t.luma_interp_group_by_depth_plain.put[0]), hbd_plain + 3);
  EXPECT_EQ(entry_of(t.luma_interp_group_by_depth_plain.put[1]), hbd_plain + 99);
  EXPECT_EQ(entry_of(t.luma_interp_group_by_depth_plain.avg[0]), hbd_plain + 51);
  EXPECT_EQ(entry_of(t.luma_interp_group_by_depth_plain.avg[1]), hbd_plain + 147);
  // The first 4:2:0 put set sits ahead of the luma groups, outside the chroma table. The other
  // seven sets follow one another there in steps of three, so this set's second depth is found at
  // 9.
  EXPECT_EQ(entry_of(t.chroma_interp_set_by_depth_plain.put_420[0]), hbd_plain + 0);
  EXPECT_EQ(entry_of(t.chroma_interp_set_by_depth_plain.put_420[1]), chroma_plain + 9);
  EXPECT_EQ(entry_of(t.chroma_interp_set_by_depth_plain.avg_420[0]), chroma_plain + 0);
  EXPECT_EQ(entry_of(t.chroma_interp_set_by_depth_plain.avg_420[1]), chroma_plain + 12);
  EXPECT_EQ(entry_of(t.chroma_interp_set_by_depth_plain.put_422[0]), chroma_plain + 3);
  EXPECT_EQ(entry_of(t.chroma_interp_set_by_depth_plain.put_422[1]), chroma_plain + 15);
  EXPECT_EQ(entry_of(t.chroma_interp_set_by_depth_plain.avg_422[0]), chroma_plain + 6);
  EXPECT_EQ(entry_of(t.chroma_interp_set_by_depth_plain.avg_422[1]), chroma_plain + 18);
  EXPECT_EQ(entry_of(t.wpred_set_by_depth_plain.single[0]), wpred_plain + 0);
  EXPECT_EQ(entry_of(t.wpred_set_by_depth_plain.single[1]), wpred_plain + 8);
  EXPECT_EQ(entry_of(t.wpred_set_by_depth_plain.bi[0]), wpred_plain + 4);
  EXPECT_EQ(entry_of(t.wpred_set_by_depth_plain.bi[1]), wpred_plain + 12);
  // The SSE2 tables repeat the plain inner offsets on their own bases, so checking the last set of
  // each is enough to catch a shift.
  EXPECT_EQ(entry_of(t.luma_interp_group_by_depth_sse2.avg[1]), 843 + 147);
  EXPECT_EQ(entry_of(t.chroma_interp_set_by_depth_sse2.avg_422[1]), 1042 + 18);
  EXPECT_EQ(entry_of(t.wpred_set_by_depth_sse2.bi[1]), 1071 + 12);

  // Luma sets are six entries apart. A chroma depth takes twelve, six for 4:2:0 and then six for
  // 4:2:2, which puts the second depth at 12 and 18.
  EXPECT_EQ(entry_of(t.deblock_luma_set_by_depth_plain[0]), 1091 + 18);
  EXPECT_EQ(entry_of(t.deblock_luma_set_by_depth_plain[1]), 1091 + 24);
  EXPECT_EQ(entry_of(t.deblock_chroma_set_by_depth_plain.chroma420[0]), 1123 + 0);
  EXPECT_EQ(entry_of(t.deblock_chroma_set_by_depth_plain.chroma420[1]), 1123 + 12);
  EXPECT_EQ(entry_of(t.deblock_chroma_set_by_depth_plain.chroma422[0]), 1123 + 6);
  EXPECT_EQ(entry_of(t.deblock_chroma_set_by_depth_plain.chroma422[1]), 1123 + 18);
  EXPECT_EQ(entry_of(t.deblock_luma_set_by_depth_sse2[1]), 1169 + 24);
  EXPECT_EQ(entry_of(t.deblock_chroma_set_by_depth_sse2.chroma422[1]), 1201 + 18);
}

TEST(dsp_function_table, coefficient_transpose_tables_end_in_two_empty_entries) {
  for (const auto* c : {&t.coeff_transpose_table_plain, &t.coeff_transpose_table_sse2}) {
    EXPECT_EQ(c->unused[0], nullptr);
    EXPECT_EQ(c->unused[1], nullptr);
  }
}

// Bit 0x2000 selects sse2 even without the MMX bits, whereas 0x20 alone is not enough for mmx.
TEST(dsp_function_table, tier_rule) {
  EXPECT_EQ(kernel_tier_for(0x1), kernel_tier::plain);
  EXPECT_EQ(kernel_tier_for(0x20), kernel_tier::plain);  // plain MMX lacks the extensions
  EXPECT_EQ(kernel_tier_for(0x20 | 0x200 | 0x400), kernel_tier::mmx);
  EXPECT_EQ(kernel_tier_for(0x20 | 0x200 | 0x2000), kernel_tier::sse2);
  EXPECT_EQ(kernel_tier_for(0x2000), kernel_tier::sse2);
}

TEST(work_buffers, block_offsets) {
  // Luma block 2 is at (0, 4), block 4 at (8, 0); chroma raster block 5 at (4, 8).
  EXPECT_EQ(block_offset_table[2], 64 * 5);
  // An offset is 64 * (y + 1) + x, the extra row being the one above the block area: for (8, 0)
  // that is 64 + 8.
  EXPECT_EQ(block_offset_table[4], 64 + 8);
  EXPECT_EQ(block_offset_table[32 + 5], 64 * 9 + 4);
  // 4:2:0 chroma position of luma block 15 (12, 12) is (6, 6); 4:2:2 is (6, 12).
  EXPECT_EQ(block_offset_table[16 + 15], 64 * 7 + 6);
  EXPECT_EQ(block_offset_table[40 + 15], 64 * 13 + 6);
  // Two-byte samples double the column but not the row: entry 4 is 72, row 1 and column 8, so
  // entry 60 must be 64 + 16 = 80.
  for (int i = 0; i < 56; ++i) {
    const int x = block_offset_table[i] % 64, row = block_offset_table[i] / 64;
    EXPECT_EQ(block_offset_table[56 + i], row * 64 + 2 * x) << i;
  }
  // Only addresses are examined, so the buffer is left unfilled.
  macroblock_work_buffer wb;
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(wb.region(work_y)) % 16, 0u);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(wb.region(work_cr2)) % 16, 0u);
  EXPECT_EQ(wb.region(work_cb) - wb.region(work_y), 21 * 64);
}

}  // namespace
}  // namespace vl
