// The partition driver: default averaging, explicit and implicit weighting,
// the reference index of MBAFF field macroblocks, the motion-vector mask,
// missing references and references read in place (with and without the row
// wait of picture workers), checked against the standard's prediction (8.4.2.2) and
// weighted sample prediction (8.4.2.3) of the partition's samples.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "macroblock/motion/inter_pred.h"
#include "macroblock/motion/motion_fill.h"
#include "macroblock/slice_worker.h"
#include "support/inter_model.h"
#include "support/test_allocator.h"
#include "syntax/slice_header.h"

namespace vl {
namespace {

using test::rng;

// Runs one partition per table row and seed through predict_inter_partition and compares the work
// area with samples computed independently. A slice_worker is set up by hand: format, kernels,
// reference rows, motion cache, weights and flags. The model then turns the same references and
// cached vectors into unweighted samples per list, and the test applies averaging or weighting to
// those itself. The worker is shared by all seeds of a row, so state a seed depends on must be set
// again before the call. Random values come from one generator, so reordering the draws changes
// the inputs.
enum class weighting { none, explicit_luma, explicit_chroma, explicit_both, implicit };

// The partition starts at 4x4 block first_block and spans width by height luma samples. The mask
// is ANDed with both vector components: -1 keeps them, -2 drops the quarter-sample bit and -4
// keeps whole samples, so 7 becomes 4 and -7 becomes -8.
struct partition_case {
  const char* name;
  int chroma_format, depth;
  bool list0, list1;
  weighting mode;
  bool mbaff_field;   // a field macroblock of an MBAFF frame (lists of rows 2 and 3)
  int mask;           // motion_vector_mask
  int first_block, width, height;
  bool missing_list1;  // list 1's reference entry is empty
};

constexpr partition_case cases[] = {
    {"single_default", 1, 8, true, false, weighting::none, false, -1, 0, 16, 16, false},
    {"list1_only_default", 1, 8, false, true, weighting::none, false, -1, 4, 8, 16, false},
    {"bi_default", 1, 8, true, true, weighting::none, false, -1, 12, 8, 8, false},
    {"bi_default_10bit_422", 2, 10, true, true, weighting::none, false, -1, 8, 16, 8, false},
    {"single_explicit_luma", 1, 8, true, false, weighting::explicit_luma, false, -1, 0, 16, 8, false},
    {"single_explicit_chroma", 1, 8, true, false, weighting::explicit_chroma, false, -1, 6, 4, 8, false},
    {"single_explicit_both_9bit", 1, 9, false, true, weighting::explicit_both, false, -1, 2, 8, 4, false},
    {"bi_explicit", 1, 8, true, true, weighting::explicit_luma, false, -1, 0, 16, 16, false},
    {"bi_explicit_444_10bit", 3, 10, true, true, weighting::explicit_chroma, false, -1, 4, 8, 8, false},
    {"bi_explicit_mbaff_field", 1, 8, true, true, weighting::explicit_both, true, -1, 0, 16, 8, false},
    {"single_explicit_mbaff_field", 1, 8, true, false, weighting::explicit_both, true, -1, 3, 4, 4, false},
    {"bi_implicit", 1, 8, true, true, weighting::implicit, false, -1, 0, 8, 8, false},
    {"bi_implicit_mbaff_field", 1, 10, true, true, weighting::implicit, true, -1, 8, 8, 8, false},
    {"bi_implicit_monochrome", 0, 8, true, true, weighting::implicit, false, -1, 0, 16, 16, false},
    {"mask_full_samples", 1, 8, true, true, weighting::none, false, -4, 0, 16, 16, false},
    {"mask_half_samples", 2, 8, true, false, weighting::explicit_both, false, -2, 0, 8, 8, false},
    {"missing_reference", 1, 8, true, true, weighting::none, false, -1, 0, 16, 16, true},
};

class inter_partition : public ::testing::TestWithParam<partition_case> {};

TEST_P(inter_partition, predicts_the_standards_samples) {
  const partition_case& pc = GetParam();
  test::test_allocator alloc;
  // The deleter uses alloc by reference, so alloc must be declared first to outlive the worker.
  std::unique_ptr<slice_worker, std::function<void(slice_worker*)>> owner(
      slice_worker_create(alloc.mem(), 0), [&](slice_worker* p) { slice_worker_destroy(p, alloc.mem()); });
  ASSERT_NE(owner, nullptr);
  slice_worker& sw = *owner;
  const int cf = pc.chroma_format, depth = pc.depth, max = (1 << depth) - 1;
  const int bytes = depth > 8 ? 2 : 1;
  // The two low bits of the seed choose the read path, so 160 seeds give each of the four
  // combinations 40 runs.
  for (std::uint32_t seed = 0; seed < 160; ++seed) {
    rng r(test::kernel_seed(seed * 31 + static_cast<std::uint32_t>(pc.first_block)));
    sw.chroma_format = cf;
    sw.luma_depth = sw.chroma_depth = depth;
    sw.luma_sample_bytes = sw.chroma_sample_bytes = bytes;
    sw.luma_block_base = bytes == 2 ? block_offset_16bit : 0;
    // 4:4:4 chroma shares the luma part of the offset table, because its planes have the luma
    // size. Monochrome also gets 0 here, but its chroma is not compared.
    sw.chroma_inter_block_base = (cf == 1 ? block_offset_chroma420_inter : cf == 2 ? block_offset_chroma422_inter : 0) +
                                 (bytes == 2 ? block_offset_16bit : 0);
    sw.kernels.inter = choose_inter_kernels(kernel_tier::sse2, depth, depth, cf);
    sw.motion_vector_mask = pc.mask;
    sw.pic.mbaff_frame = pc.mbaff_field;
    sw.current_mb.mb_flags = pc.mbaff_field ? std::uint32_t{MB_FLAG_FIELD} : 0u;
    // Field macroblocks use rows 2 and 3 of the reference arrays, frame macroblocks rows 0 and 1.
    sw.ref_map_select = pc.mbaff_field ? 2 : 0;
    sw.mb_sample_x = 16 * r.range(0, 3);
    sw.mb_sample_y = 16 * r.range(0, 1);
    // The largest 16-bit row number marks the rows as already awaited, so seeds with awaits_rows
    // set do not block.
    for (auto& a : sw.awaited_row_cache) a = 0x7FFF;
    // The model takes nothing from this table, so a nonzero offset would make the chroma results
    // differ.
    std::memset(sw.ref_tables.chroma_mv_offset, 0, sizeof sw.ref_tables.chroma_mv_offset);
    // The entries left by the previous seed refer to frames that no longer exist, so they must not
    // stay marked as present.
    std::memset(sw.inter.ref_present, 0, sizeof sw.inter.ref_present);
    std::memset(sw.inter.ref_in_place, 0, sizeof sw.inter.ref_in_place);
    // Odd seeds read the references in place where they allow it (blocks
    // inside the planes go straight to the kernels), seeds 2 and 3 modulo 4
    // as picture workers do, after the row wait (none due here).
    const bool in_place = (seed & 1) != 0;
    sw.inter.awaits_rows = (seed & 2) != 0;

    // The two lists get different random frames, so mixing up the lists shows as wrong samples.
    const test::frame_planes frames[2] = {test::frame_planes(64, 32, cf, depth, r), test::frame_planes(64, 32, cf, depth, r)};
    const bool use[2] = {pc.list0, pc.list1};
    int refs[2];
    const int x = luma4x4_block_x(pc.first_block), y = luma4x4_block_y(pc.first_block);
    for (int l = 0; l < 2; ++l) {
      refs[l] = r.range(0, 5);
      const int row = sw.ref_map_select + l;
      sw.inter.ref[row][refs[l]] = frames[l].view(pc.mbaff_field ? 1 + l : 0);
      // The view is stored even when the entry is marked absent, because the model below reads
      // both lists in every row.
      sw.inter.ref_present[row][refs[l]] = !(l == 1 && pc.missing_list1);
      sw.inter.ref_in_place[row][refs[l]] =
          in_place && sw.inter.ref_present[row][refs[l]] &&
          reads_in_place(sw.inter.ref[row][refs[l]], {cf, depth, depth, sw.kernels.inter.chroma_weights});
      // Index -1 marks a list as unused for this partition. Its vector is still written, since the
      // model reads it.
      set_block_refs(sw.motion.cache.list[l], pc.first_block, pc.width / 4, pc.height / 4, use[l] ? refs[l] : -1, 0);
      // Vectors reach 22.5 samples across and 17.5 down, so blocks near the border of the 64x32
      // frame can read outside it and need edge samples.
      set_block_mvs(sw.motion.cache.list[l], pc.first_block, pc.width / 4, pc.height / 4,
                    {static_cast<std::int16_t>(r.range(-90, 90)), static_cast<std::int16_t>(r.range(-70, 70))});
    }

    auto header = std::make_unique<slice_header>();
    slice_header& sh = *header;
    sh.luma_log2_weight_denom = r.range(0, 7);
    sh.chroma_log2_weight_denom = r.range(0, 7);
    // All 32 entries differ at random, so weights taken from a wrong index are likely to show.
    // Offsets are stored already scaled to the bit depth: 127 becomes 508 at 10 bits.
    for (int l = 0; l < 2; ++l)
      for (int i = 0; i < 32; ++i) {
        sh.luma_weight[l][i] = static_cast<std::int16_t>(r.range(-128, 127));
        sh.luma_offset[l][i] = static_cast<std::int16_t>(r.range(-128, 127) * (1 << (depth - 8)));
        for (int c = 0; c < 2; ++c) {
          sh.chroma_weight[l][i][c] = static_cast<std::int16_t>(r.range(-128, 127));
          sh.chroma_offset[l][i][c] = static_cast<std::int16_t>(r.range(-128, 127) * (1 << (depth - 8)));
        }
      }
    // The header lives for one seed only, so this pointer must be renewed before each prediction.
    sw.header = &sh;
    const int structure = sw.ref_map_select / 2;
    // This is the list 0 weight; list 1 gets 64 - w0, so 128 pairs with -64.
    const int w0 = r.range(-64, 128);
    // The other entries hold the neutral weight 32, so a lookup with wrong indices gives plain
    // averaging instead of w0.
    for (auto& a : sw.ref_tables.implicit_weight[structure]) std::fill(std::begin(a), std::end(a), std::int16_t{32});
    sw.ref_tables.implicit_weight[structure][refs[0]][refs[1]] = static_cast<std::int16_t>(w0);
    // Bit 0 turns on explicit luma weights, bit 1 explicit chroma weights, and the value 4 selects
    // implicit weighting.
    sw.weighting_flags = pc.mode == weighting::none            ? 0
                         : pc.mode == weighting::explicit_luma   ? 1
                         : pc.mode == weighting::explicit_chroma ? 2
                         : pc.mode == weighting::explicit_both   ? 3
                                                                 : 4;
    // These stay random in implicit mode too, where the expected value uses a fixed denominator
    // exponent of 5.
    sw.luma_log2_weight_denom = sh.luma_log2_weight_denom;
    sw.chroma_log2_weight_denom = sh.chroma_log2_weight_denom;

    // The standard's samples of each list.
    std::vector<int> pred[2][3];
    const int cw = cf == 3 ? pc.width : pc.width / 2, ch = cf == 1 ? pc.height / 2 : pc.height;
    for (int l = 0; l < 2; ++l) {
      const int row = sw.ref_map_select + l;
      // Each plane is kept as 16 rows of 16 samples, whatever the partition size.
      for (int c = 0; c < 3; ++c) pred[l][c].assign(256, 0);
      const motion_vector mv = sw.motion.cache.list[l].mv[mc_block(pc.first_block)];
      // The model knows nothing of the mask, so it is applied to the vector here.
      const inter_block b{sw.mb_sample_x + x, sw.mb_sample_y + y, pc.width, pc.height,
                          {static_cast<std::int16_t>(mv.x & pc.mask), static_cast<std::int16_t>(mv.y & pc.mask)}, 0};
      test::model_block(sw.inter.ref[row][refs[l]], b, {cf, depth, depth, sw.kernels.inter.chroma_weights}, 0,
                        [&](int c, int px, int py, int v) { pred[l][c][static_cast<std::size_t>(16 * py + px)] = v; });
    }

    // The list 1 flag comes before the sizes and the list 0 flag after the position; both are
    // bool, so swapping them would still compile.
    const int answer = predict_inter_partition(sw, pc.first_block, pc.list1, pc.width, pc.height, x, y, pc.list0,
                                               sw.kernels.inter.sets[pc.width == 16 ? 0 : pc.width == 8 ? 1 : 2]);
    // A missing reference must be reported as 0, and the samples are then not compared.
    ASSERT_EQ(answer, pc.missing_list1 ? 0 : 1);
    if (pc.missing_list1) continue;

    // Explicit weights are stored per frame, and a frame supplies two field references, so field
    // index 5 uses weight entry 2. The implicit table is indexed with the unshifted values.
    const int shift = pc.mbaff_field ? 1 : 0;
    for (int c = 0; c < (cf == 0 ? 1 : 3); ++c) {
      const bool luma = c == 0;
      const int base = luma ? sw.luma_block_base : sw.chroma_inter_block_base;
      const std::uint8_t* at = sw.work.region(c) + block_offset_table[static_cast<std::size_t>(base + pc.first_block)];
      const int bw = luma ? pc.width : cw, bh = luma ? pc.height : ch;
      const int log_wd = luma ? sh.luma_log2_weight_denom : sh.chroma_log2_weight_denom;
      auto wt = [&](int l) { return luma ? sh.luma_weight[l][refs[l] >> shift] : sh.chroma_weight[l][refs[l] >> shift][c - 1]; };
      auto off = [&](int l) { return luma ? sh.luma_offset[l][refs[l] >> shift] : sh.chroma_offset[l][refs[l] >> shift][c - 1]; };
      // Only single-list prediction consults this flag. With two lists an explicit mode weights
      // every plane: bi_explicit sets bit 0 alone, yet its chroma is expected with the header's
      // chroma weights.
      const bool weighted_plane = (sw.weighting_flags & (luma ? 1 : 2)) != 0;
      for (int py = 0; py < bh; ++py)
        for (int px = 0; px < bw; ++px) {
          const std::size_t i = static_cast<std::size_t>(16 * py + px);
          const int p0 = pred[0][c][i], p1 = pred[1][c][i];
          int want;
          if (pc.list0 && pc.list1) {
            // Weight 32 on both sides equals the rounded average, so the short form is used.
            // Otherwise, with w0 = 48, samples 100 and 50 give (4800 + 800 + 32) >> 6 = 88.
            if (pc.mode == weighting::implicit)
              want = w0 == 32 ? (p0 + p1 + 1) >> 1 : test::ref_weight_bi(p0, p1, 5, w0, 64 - w0, 0, 0, max);
            else if (pc.mode == weighting::none)
              want = (p0 + p1 + 1) >> 1;
            else
              want = test::ref_weight_bi(p0, p1, log_wd, wt(0), wt(1), off(0), off(1), max);
          } else {
            const int l = pc.list0 ? 0 : 1;
            want = weighted_plane ? test::ref_weight_single(pred[l][c][i], log_wd, wt(l), off(l), max) : pred[l][c][i];
          }
          // Rows of the work area are 64 bytes apart in each plane, at either sample size.
          const std::uint8_t* s = at + py * 64 + px * bytes;
          // Two-byte samples are stored low byte first.
          const int got = bytes == 1 ? *s : s[0] | s[1] << 8;
          ASSERT_EQ(got, want) << pc.name << " plane " << c << " at " << px << "," << py << " seed " << seed;
        }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(cases, inter_partition, ::testing::ValuesIn(cases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vl
