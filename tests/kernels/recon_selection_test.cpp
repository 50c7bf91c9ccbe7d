// The reconstruction kernels the per-slice selection installs on each tier,
// and one macroblock reconstructed through them giving the same picture on
// every tier.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "kernels/mmx_state.h"
#include "kernels/recon/block_store.h"
#include "kernels/recon/dc_transform.h"
#include "kernels/recon/inverse_transform.h"
#include "kernels/recon/recon_selection.h"
#include "kernels/recon/work_buffers.h"
#include "support/kernel_check.h"

namespace vl {
namespace {

// Checks which kernels and tables the selection hands out for a given tier, luma and chroma bit
// depth, chroma format and 8-bit output choice, then runs the chosen kernels on one macroblock.
// The selection tests compare addresses in the global function table, so the right kernel taken
// from the wrong slot still fails. The reconstruction test compares pictures instead, with the
// plain tier as the reference. Both kinds of test go through one helper that builds the key and
// returns the filled selection.
const dsp_function_table& t = dsp_functions;

// The last two flags ask for 8-bit output of luma and of chroma planes deeper than 8 bits. A
// refused key is recorded as a failure but does not stop the caller, which still gets s back.
recon_kernel_selection select(kernel_tier tier, int ld, int cd, int cf, bool l8 = false, bool c8 = false) {
  recon_kernel_selection s;
  EXPECT_TRUE(select_recon_kernels({tier, ld, cd, cf, l8, c8}, s));
  return s;
}

// Residual sets are addressed by their first kernel, so the chroma format shows as an offset into
// one array: 4:2:0 starts at 3, 4:2:2 at 5, and 4:4:4 shares the luma start 0.
TEST(recon_selection, eight_bit_streams_take_the_tier_s_forms) {
  const auto p = select(kernel_tier::plain, 8, 8, 1);
  EXPECT_EQ(p.luma_transform4x4, &t.recon_table_plain.transform4x4_8bit);
  EXPECT_EQ(p.luma_coeff_transpose, &t.coeff_transpose_table_plain.coeff16);
  EXPECT_EQ(p.luma_residual_add_set, &t.recon_table_plain.residual_add_8bit[0]);
  EXPECT_EQ(p.chroma_residual_add_set, &t.recon_table_plain.residual_add_8bit[3]);
  const auto m = select(kernel_tier::mmx, 8, 8, 2);
  EXPECT_EQ(m.luma_transform8x8, &t.recon_table_mmx.transform8x8_8bit);
  EXPECT_EQ(m.chroma_transform8x8, &t.recon_table_plain.transform8x8_8bit);  // as the set-up table says
  EXPECT_EQ(m.luma_coeff_transpose, &t.coeff_transpose_table_plain.coeff16);  // no MMX transposes
  EXPECT_EQ(m.chroma_residual_add_set, &t.recon_table_mmx.residual_add_8bit[5]);
  EXPECT_EQ(m.chroma_pair_store, t.recon_table_mmx.store_chroma8x16_pair_8bit);
  const auto s = select(kernel_tier::sse2, 8, 8, 3);
  EXPECT_EQ(s.chroma_transform8x8, &t.recon_table_sse2.transform8x8_8bit);
  EXPECT_EQ(s.luma_coeff_transpose, &t.coeff_transpose_table_sse2.coeff16);
  EXPECT_EQ(s.chroma_residual_add_set, &t.recon_table_sse2.residual_add_8bit[0]);  // 4:4:4: luma set
  // In 4:4:4 a chroma plane has the size of the luma plane, so it takes the luma DC transform, and
  // the SSE2 tier uses the plain form of it.
  EXPECT_EQ(s.chroma_dc_transform, &dc_transform_plain::luma_dc_inverse_transform<coeff16>);
  EXPECT_EQ(s.chroma_plane_store, t.recon_table_sse2.store_luma16x16_8bit);
}

// The MMX tier runs the plain 8x8 pair on 32-bit coefficients (slots 35-36 of
// the plain table) and the MMX 4x4 pair; slot 16 of the MMX table holds the
// plain transform too, so a rule taking that slot would run the same kernel.
TEST(recon_selection, mmx_tier_on_16bit_samples_keeps_the_plain_8x8_pair) {
  for (int d : {9, 10, 12}) {
    const auto m = select(kernel_tier::mmx, d, d, 1);
    EXPECT_EQ(m.luma_transform8x8, &t.recon_table_plain.transform8x8_hbd);
    EXPECT_EQ(m.chroma_transform8x8, &t.recon_table_plain.transform8x8_hbd);
    EXPECT_EQ(m.luma_transform4x4, &t.recon_table_mmx.transform4x4_hbd);
    EXPECT_EQ((*m.luma_transform8x8)[0], t.recon_table_mmx.transform8x8_hbd[0]);
    EXPECT_EQ(m.luma_residual_add_set, dsp_by_depth(t.residual_add_group_by_depth_mmx, d));
    const auto s = select(kernel_tier::sse2, d, d, 1);
    EXPECT_EQ(s.luma_transform8x8, &t.recon_table_sse2.transform8x8_hbd);
    EXPECT_EQ((*s.luma_transform8x8)[0], &inverse_transform_sse2::inverse_transform8x8<coeff32>);
    const auto p = select(kernel_tier::plain, d, d, 1);
    EXPECT_EQ(p.luma_transform8x8, &t.recon_table_plain.transform8x8_hbd);
    EXPECT_EQ(p.luma_transform4x4, &t.recon_table_plain.transform4x4_hbd);
  }
}

TEST(recon_selection, stores_and_residual_sets_of_16bit_planes) {
  // In chroma_to_8bit[1][1] the first index is the depth minus 9 and the second picks the 4:2:2
  // form over the 4:2:0 one.
  const auto a = select(kernel_tier::sse2, 10, 10, 2, false, true);
  EXPECT_EQ(a.luma_store, luma_hbd_store_table[luma_hbd_store_sse2]);
  EXPECT_EQ(a.chroma_pair_store, t.recon_table_sse2.chroma_to_8bit[1][1]);
  EXPECT_EQ(a.chroma_residual_add_set, &t.recon_table_sse2.residual_add_hbd[1][5]);  // 4:2:2 set
  const auto b = select(kernel_tier::plain, 9, 9, 1, true, false);
  EXPECT_EQ(b.luma_store, t.luma_to_8bit_by_depth_plain[0]);
  EXPECT_EQ(b.chroma_pair_store, t.recon_table_plain.store_chroma8x8_pair_hbd);
  // With both output flags off the store keeps 16-bit samples, so no depth-specific converter is
  // involved.
  EXPECT_EQ(select(kernel_tier::plain, 10, 10, 1).luma_store, &block_store_plain::store_luma16x16_hbd);
  // Monochrome and 4:4:4 keep the pair index within the pair.
  EXPECT_EQ(select(kernel_tier::mmx, 10, 10, 0, false, true).chroma_pair_store, t.recon_table_mmx.chroma_to_8bit[1][0]);
  EXPECT_EQ(select(kernel_tier::mmx, 10, 10, 3, false, true).chroma_pair_store, t.recon_table_mmx.chroma_to_8bit[1][1]);
  // 4:4:4 with 10-bit luma and 8-bit chroma: 16-bit luma, 8-bit chroma planes.
  const auto c = select(kernel_tier::sse2, 10, 8, 3);
  EXPECT_EQ(c.luma_sample_bytes, 2);
  EXPECT_EQ(c.chroma_sample_bytes, 1);
  EXPECT_EQ(c.chroma_plane_store, t.recon_table_sse2.store_luma16x16_8bit);
  EXPECT_EQ(c.chroma_residual_add_set, &t.recon_table_sse2.residual_add_8bit[0]);
  EXPECT_EQ(c.chroma_bypass_dpcm, t.recon_table_plain.bypass_dpcm_8bit.data());
  EXPECT_EQ(c.luma_bypass_dpcm, bypass_dpcm_group_hbd.data());
}

// Bases index block_offset_table, whose second 56 entries repeat the first 56 for two-byte
// samples. Each plane adds 56 by its own depth: 9-bit 4:2:2 chroma gives 40 + 56 = 96, while
// 10-bit 4:4:4 chroma uses the luma offsets, 0 + 56, even beside 8-bit luma.
TEST(recon_selection, block_bases) {
  const auto a = select(kernel_tier::plain, 8, 8, 1);
  EXPECT_EQ(a.luma_block_base, 0);
  EXPECT_EQ(a.chroma_inter_block_base, 16);
  EXPECT_EQ(a.chroma_block_base, 32);
  const auto b = select(kernel_tier::plain, 10, 9, 2);
  EXPECT_EQ(b.luma_block_base, 56);
  EXPECT_EQ(b.chroma_inter_block_base, 40 + 56);
  EXPECT_EQ(b.chroma_block_base, 32 + 56);
  const auto c = select(kernel_tier::plain, 8, 10, 3);
  EXPECT_EQ(c.chroma_inter_block_base, 56);
  EXPECT_EQ(c.chroma_block_base, 56);
}

// Each key breaks a single field: luma depth 13, chroma depth 7, chroma format 4. The three calls
// share s, so the last check covers them together.
TEST(recon_selection, rejects_unsupported_keys) {
  recon_kernel_selection s;
  EXPECT_FALSE(select_recon_kernels({kernel_tier::plain, 13, 8, 1, false, false}, s));
  EXPECT_FALSE(select_recon_kernels({kernel_tier::plain, 8, 7, 1, false, false}, s));
  EXPECT_FALSE(select_recon_kernels({kernel_tier::plain, 8, 8, 4, false, false}, s));
  EXPECT_EQ(s.luma_store, nullptr);
}

// An Intra_16x16-like luma macroblock: DC transform, 4x4 transforms (DC-only
// for blocks without AC), 16x16 residual add, store; plus an 8x8-transform
// pass. Every tier writes the same picture and leaves the buffer zero.
std::vector<std::uint8_t> reconstruct(kernel_tier tier, int depth, std::uint32_t seed) {
  const recon_kernel_selection s = select(tier, depth, depth, 1);
  test::rng g(seed);
  // w is the size of a coefficient in bytes, and w / 2 that of a sample: 2 and 1 at 8 bits, 4 and
  // 2 above.
  const int w = depth > 8 ? 4 : 2, max = (1 << depth) - 1;
  macroblock_work_buffer wb{};
  coefficient_buffer cb{};
  // k counts coefficients, not bytes; the kernels below take byte addresses, which is why their
  // offsets are multiplied by w.
  auto set = [&](int k, int v) {
    if (w == 2) reinterpret_cast<std::int16_t*>(cb.plane(0))[k] = static_cast<std::int16_t>(v);
    else reinterpret_cast<std::int32_t*>(cb.plane(0))[k] = v;
  };
  for (int i = 0; i < 16 * 16; ++i) {
    // Sample 35 is row 2, column 3, so it lands at 2 * work_pitch + 3 with one-byte samples and at
    // 2 * work_pitch + 6 with two-byte samples.
    std::uint8_t* p = wb.macroblock(work_y) + work_pitch * (i / 16) + (i % 16) * (w / 2);
    const int v = g.range(0, max);
    if (w == 2) *p = static_cast<std::uint8_t>(v);
    else std::memcpy(p, &v, 2);
  }
  for (int b = 0; b < 16; ++b) {
    set(16 * b, g.range(-40, 40));
    if (b % 3 == 0)
      for (int k = 1; k < 16; ++k) set(16 * b + k, g.range(-30, 30));
  }
  // This must come before the 4x4 transforms, since it replaces the DC values they read. A second
  // argument below 6 shifts right with rounding: at 4, a sum f becomes (208 f + 2) >> 2 = 52 f.
  s.luma_dc_transform(cb.plane(0), 4, 16 * 13);
  // Entry 1 of a pair is the DC-only form and fits just the blocks whose other 15 coefficients are
  // zero, so the condition has to match the one that filled them.
  for (int b = 0; b < 16; ++b) (*s.luma_transform4x4)[b % 3 == 0 ? 0 : 1](cb.plane(0) + 16 * w * b);
  s.luma_residual_add_set[2](wb.macroblock(work_y), cb.plane(0));
  for (int k = 0; k < 4; ++k) {
    for (int i = 0; i < 64; ++i) set(64 * k + i, g.range(-64, 64));
    (*s.luma_transform8x8)[0](cb.plane(0) + 64 * w * k);
    // Block 4 * k is the first 4x4 block of quadrant k. The table offsets already include the row
    // above the macroblock, so they are added to the region start and not to macroblock(). No
    // later step touches these coefficients, so the zero check below depends on the add clearing
    // them.
    s.luma_residual_add_set[1](wb.region(work_y) + block_offset_table[s.luma_block_base + 4 * k], cb.plane(0) + 64 * w * k);
  }
  // A row fills 16 or 32 of the 64 bytes. The rest stays zero and is compared too, so a store that
  // writes too wide on one tier shows up.
  alignas(16) std::uint8_t pic[16 * 64] = {};
  s.luma_store(pic, wb.macroblock(work_y), 64);
  // MMX registers overlap the x87 ones, so the state is reset before ordinary code runs again.
  leave_mmx_state();
  for (std::uint8_t byte : cb.bytes) EXPECT_EQ(byte, 0);
  return {pic, pic + sizeof pic};
}

// The random draws depend on depth and seed but not on the tier, so the three runs of a case start
// from identical samples and coefficients.
TEST(recon_selection, every_tier_reconstructs_the_same_macroblock) {
  for (int depth : {8, 9, 10, 12})
    for (std::uint32_t seed = 1; seed <= 20; ++seed) {
      const auto plain = reconstruct(kernel_tier::plain, depth, seed);
      EXPECT_EQ(reconstruct(kernel_tier::mmx, depth, seed), plain) << depth << " " << seed;
      EXPECT_EQ(reconstruct(kernel_tier::sse2, depth, seed), plain) << depth << " " << seed;
    }
}

}  // namespace
}  // namespace vl
