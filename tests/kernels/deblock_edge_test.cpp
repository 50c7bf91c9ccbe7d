// The plain edge filters against an evaluation of H.264 clause 8.7.2 written here from
// the standard's equations: random edges at every bS, bit depth 8, 9 and 10, for luma,
// 4:2:0 and 4:2:2 chroma and the chroma planes of 4:4:4 (which use the luma sets), on
// vertical, horizontal and MBAFF half-height edges. The whole canvas around the edge is
// compared, so a sample changed outside the edge's lines or footprint fails too.
#include <gtest/gtest.h>

#include <cstdlib>

#include "support/deblock_check.h"

namespace vl::test {
namespace {

int clip3(int lo, int hi, int v) { return v < lo ? lo : v > hi ? hi : v; }

// Clauses 8.7.2.3 and 8.7.2.4 for one line of samples p[0..3], q[0..3] (p[0] = p0).
// chroma_style is chromaStyleFilteringFlag (chroma edges of 4:2:0 and 4:2:2).
void standard_filter_line(int p[4], int q[4], int bS, bool chroma_style, int indexA, int indexB, int bit_depth) {
  const int alpha = deblock_alpha_table[indexA] * (1 << (bit_depth - 8));
  const int beta = deblock_beta_table[indexB] * (1 << (bit_depth - 8));
  const int max = (1 << bit_depth) - 1;
  const bool filterSamplesFlag =
      bS != 0 && std::abs(p[0] - q[0]) < alpha && std::abs(p[1] - p[0]) < beta && std::abs(q[1] - q[0]) < beta;
  if (!filterSamplesFlag) return;
  const int ap = std::abs(p[2] - p[0]), aq = std::abs(q[2] - q[0]);
  int pf[4] = {p[0], p[1], p[2], p[3]}, qf[4] = {q[0], q[1], q[2], q[3]};
  if (bS < 4) {
    const int tC0 = deblock_tc0_table[indexA][bS - 1] * (1 << (bit_depth - 8));
    const int tC = chroma_style ? tC0 + 1 : tC0 + (ap < beta ? 1 : 0) + (aq < beta ? 1 : 0);
    const int delta = clip3(-tC, tC, ((((q[0] - p[0]) << 2) + (p[1] - q[1]) + 4) >> 3));
    pf[0] = clip3(0, max, p[0] + delta);
    qf[0] = clip3(0, max, q[0] - delta);
    if (!chroma_style && ap < beta)
      pf[1] = p[1] + clip3(-tC0, tC0, (p[2] + ((p[0] + q[0] + 1) >> 1) - (p[1] << 1)) >> 1);
    if (!chroma_style && aq < beta)
      qf[1] = q[1] + clip3(-tC0, tC0, (q[2] + ((p[0] + q[0] + 1) >> 1) - (q[1] << 1)) >> 1);
  } else {
    const bool small_gap = std::abs(p[0] - q[0]) < ((alpha >> 2) + 2);
    if (!chroma_style && ap < beta && small_gap) {
      pf[0] = (p[2] + 2 * p[1] + 2 * p[0] + 2 * q[0] + q[1] + 4) >> 3;
      pf[1] = (p[2] + p[1] + p[0] + q[0] + 2) >> 2;
      pf[2] = (2 * p[3] + 3 * p[2] + p[1] + p[0] + q[0] + 4) >> 3;
    } else {
      pf[0] = (2 * p[1] + p[0] + q[1] + 2) >> 2;
    }
    if (!chroma_style && aq < beta && small_gap) {
      qf[0] = (p[1] + 2 * p[0] + 2 * q[0] + 2 * q[1] + q[2] + 4) >> 3;
      qf[1] = (p[0] + q[0] + q[1] + q[2] + 2) >> 2;
      qf[2] = (2 * q[3] + 3 * q[2] + q[1] + q[0] + p[0] + 4) >> 3;
    } else {
      qf[0] = (2 * q[1] + q[0] + p[1] + 2) >> 2;
    }
  }
  std::copy(pf, pf + 4, p);
  std::copy(qf, qf + 4, q);
}

// The kinds of plane edge the decoder filters; 4:4:4 chroma uses the luma set.
enum class plane_kind { luma, chroma420, chroma422, chroma444 };

struct edge_kind {
  plane_kind kind;
  int depth;
  int slot;
};

std::string kind_name(const testing::TestParamInfo<edge_kind>& info) {
  static const char* const names[] = {"luma", "chroma420", "chroma422", "chroma444"};
  return std::string(names[static_cast<int>(info.param.kind)]) + "_" + slot_name(info.param.slot) + "_" +
         std::to_string(info.param.depth) + "bit";
}

std::vector<edge_kind> all_edge_kinds() {
  std::vector<edge_kind> out;
  for (plane_kind k : {plane_kind::luma, plane_kind::chroma420, plane_kind::chroma422, plane_kind::chroma444})
    for (int depth = 8; depth <= 10; ++depth)
      for (int slot = 0; slot < deblock_edge_slot_count; ++slot) out.push_back({k, depth, slot});
  return out;
}

deblock_plane set_plane(plane_kind k) {
  return k == plane_kind::chroma420 ? deblock_plane::chroma420
         : k == plane_kind::chroma422 ? deblock_plane::chroma422
                                      : deblock_plane::luma;
}

class deblock_plain_vs_standard : public testing::TestWithParam<edge_kind> {};

TEST_P(deblock_plain_vs_standard, random_edges_match_the_standard) {
  const edge_kind e = GetParam();
  const deblock_plane plane = set_plane(e.kind);
  const deblock_edge_shape shape = deblock_shape(plane, e.slot);
  const deblock_edge_fn fn = deblock_set(kernel_tier::plain, e.depth, plane)[e.slot];
  const bool chroma_style = e.kind == plane_kind::chroma420 || e.kind == plane_kind::chroma422;
  const bool half_edge = e.slot >= deblock_mixed_normal;
  // Chroma line k lies next to luma line k x sub, whose bS it takes.
  const int sub = e.kind == plane_kind::chroma420 || (e.kind == plane_kind::chroma422 && !shape.vertical) ? 2 : 1;
  const std::uint32_t seed = kernel_seed(static_cast<std::uint32_t>(e.slot + 8 * e.depth + 128 * static_cast<int>(e.kind)));
  rng r(seed);
  for (int iter = 0; iter < 400; ++iter) {
    const int indexA = r.chance(85) ? r.range(16, 51) : r.range(0, 51);
    const int indexB = r.chance(85) ? r.range(16, 51) : r.range(0, 51);
    int bs[4];
    for (int& b : bs) b = shape.strong ? (r.chance(90) ? 4 : 0) : r.range(0, 3);
    const int scale = 1 << (e.depth - 8);
    edge_canvas canvas(shape, e.depth, 16 * r.range(0, 2));
    canvas.fill(r, deblock_alpha_table[indexA] * scale, deblock_beta_table[indexB] * scale);
    const tc0_array tc0 = driver_tc0(bs, indexA, indexB, e.depth, half_edge);

    const std::vector<std::uint8_t> before = canvas.snapshot();
    fn(canvas.q0(), canvas.pitch(), deblock_alpha_table[indexA] * scale, deblock_beta_table[indexB] * scale,
       tc0.for_depth(e.depth));
    const std::vector<std::uint8_t> actual = canvas.snapshot();
    ASSERT_TRUE(canvas.guards_intact()) << "seed " << seed << " iteration " << iter;

    // The canvas becomes the expected picture: the unfiltered copy, filtered here.
    std::copy(before.begin(), before.end(), canvas.data());
    for (int k = 0; k < shape.lines; ++k) {
      int p[4], q[4];
      for (int i = 0; i < 4; ++i) p[i] = canvas.get(k, -1 - i), q[i] = canvas.get(k, i);
      const int bS = bs[k * sub / (half_edge ? 2 : 4)];
      standard_filter_line(p, q, bS, chroma_style, indexA, indexB, e.depth);
      for (int i = 0; i < 4; ++i) canvas.set(k, -1 - i, p[i]), canvas.set(k, i, q[i]);
    }
    const std::string diff = diff_blocks(canvas.data(), actual.data(), canvas.width(), canvas.height(),
                                         canvas.pitch(), canvas.bytes_per_sample());
    ASSERT_TRUE(diff.empty()) << "seed " << seed << " iteration " << iter << " indexA " << indexA << " indexB "
                              << indexB << " bS " << bs[0] << bs[1] << bs[2] << bs[3] << "\n"
                              << diff;
  }
}

INSTANTIATE_TEST_SUITE_P(all, deblock_plain_vs_standard, testing::ValuesIn(all_edge_kinds()), kind_name);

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
