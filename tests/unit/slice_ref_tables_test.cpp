#include "slice/slice_ref_tables.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <random>

namespace vl {
namespace {

// A frame reference of store `store` with order counts (top, bottom).
struct frame_ref {
  int store;
  int top, bottom;
  bool long_term = false;
};

ref_entry_view frame_entry(const frame_ref& f) { return {4 * f.store, std::min(f.top, f.bottom), f.long_term}; }
ref_entry_view field_entry(const frame_ref& f, int parity) {
  return {4 * f.store + parity, parity == 1 ? f.top : f.bottom, f.long_term};
}

// A slice view of a frame (MBAFF or not) with lists 0 and 1 of frames; the
// MBAFF field lists as the reference list construction makes them.
slice_ref_view frame_view(const std::vector<frame_ref>& l0, const std::vector<frame_ref>& l1, int top, int bottom,
                          bool mbaff) {
  slice_ref_view v{};
  v.lists = mbaff ? 6 : 2;
  v.current_kind = mbaff ? PICTURE_KIND_MBAFF : PICTURE_KIND_FRAME;
  v.chroma_array_type = 1;
  v.current_poc[0] = std::min(top, bottom);
  v.current_poc[1] = top;
  v.current_poc[2] = bottom;
  const std::vector<frame_ref>* lists[2] = {&l0, &l1};
  for (int x = 0; x < 2; ++x) {
    const auto& l = *lists[x];
    v.list[x].count = static_cast<int>(l.size());
    for (std::size_t k = 0; k < l.size(); ++k) {
      v.list[x].entry[k] = frame_entry(l[k]);
      v.list[2 + x].entry[2 * k] = field_entry(l[k], 1);
      v.list[2 + x].entry[2 * k + 1] = field_entry(l[k], 2);
      v.list[4 + x].entry[2 * k] = field_entry(l[k], 2);
      v.list[4 + x].entry[2 * k + 1] = field_entry(l[k], 1);
    }
    v.list[2 + x].count = v.list[4 + x].count = 2 * v.list[x].count;
  }
  if (!l1.empty()) {
    v.colocated_present = 1;
    v.colocated_field_poc[0] = l1[0].top;
    v.colocated_field_poc[1] = l1[0].bottom;
  }
  return v;
}

// Standard 8.4.1.2.3 and 8.4.2.3.1 written out with 64-bit arithmetic.
long long clip3(long long lo, long long hi, long long x) { return x < lo ? lo : x > hi ? hi : x; }
long long standard_dsf(long long cur, long long poc0, long long poc1) {
  const long long tb = clip3(-128, 127, cur - poc0);
  const long long td = clip3(-128, 127, poc1 - poc0);
  const long long tx = (16384 + std::llabs(td / 2)) / td;
  return clip3(-1024, 1023, (tb * tx + 32) >> 6);
}
int standard_w0(long long cur, const ref_entry_view& a, const ref_entry_view& b) {
  if (b.poc == a.poc || a.long_term || b.long_term) return 32;
  const long long d = standard_dsf(cur, a.poc, b.poc);
  if ((d >> 2) < -64 || (d >> 2) > 128) return 32;
  return static_cast<int>(64 - (d >> 2));
}

TEST(dist_scale_factor, known_answers_and_clipping) {
  struct dsf_case {
    int cur, poc0, poc1, dsf;
  };
  const dsf_case cases[] = {
      {4, 0, 8, 128},     {2, 0, 8, 64},     {290, 0, 300, 256},  // td and tb both clipped to 127: tx 129
      {-4, 0, -8, 128},   {6, 4, 4, 256},    {0, 0, 1, 0},        {1000, 0, 1, 1023},  // tb clipped, DSF clipped
      {-1000, 0, 1, -1024}, {66, 0, 132, 133},  // midpoint beyond 127: td clipped, tb not
  };
  for (const dsf_case& c : cases)
    EXPECT_EQ(dist_scale_factor(c.cur, c.poc0, c.poc1), c.dsf) << c.cur << " " << c.poc0 << " " << c.poc1;
  // Extreme counts: the differences do not overflow.
  EXPECT_EQ(dist_scale_factor(INT_MAX, INT_MIN, INT_MAX), standard_dsf(INT_MAX, INT_MIN, INT_MAX));
  EXPECT_EQ(dist_scale_factor(INT_MIN, INT_MAX, INT_MIN), standard_dsf(INT_MIN, INT_MAX, INT_MIN));
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> poc(-400, 400);
  for (int i = 0; i < 20000; ++i) {
    const int cur = poc(rng), p0 = poc(rng), p1 = poc(rng);
    if (p0 == p1) continue;
    ASSERT_EQ(dist_scale_factor(cur, p0, p1), standard_dsf(cur, p0, p1)) << cur << " " << p0 << " " << p1;
  }
}

TEST(implicit_weights, single_pair_at_the_midpoint_averages) {
  slice_ref_tables t{};
  slice_ref_view v = frame_view({{1, 0, 0}}, {{2, 8, 8}}, 4, 4, false);
  EXPECT_EQ(compute_implicit_weights(t, v), 0);
  EXPECT_EQ(t.implicit_weight[0][0][0], 32);
  v.current_poc[0] = 2;
  EXPECT_EQ(compute_implicit_weights(t, v), 4);
  EXPECT_EQ(t.implicit_weight[0][0][0], 48);  // DistScaleFactor 64: 64 - 16
}

// Where the clipping of td and tb differs, or field macroblocks see other
// distances, the midpoint of one frame pair is not the average.
TEST(implicit_weights, midpoint_shortcut_only_where_exact) {
  slice_ref_tables t{};
  slice_ref_view v = frame_view({{1, 0, 0}}, {{2, 132, 132}}, 66, 66, false);
  EXPECT_EQ(compute_implicit_weights(t, v), 4);
  EXPECT_EQ(t.implicit_weight[0][0][0], 31);  // tb 66, td 127: DistScaleFactor 133
  v = frame_view({{1, 0, 0}}, {{2, 254, 254}}, 127, 127, false);
  EXPECT_EQ(compute_implicit_weights(t, v), 4);
  EXPECT_EQ(t.implicit_weight[0][0][0], 0);  // tb 127, td 127: DistScaleFactor 256
  v = frame_view({{1, 0, 0}}, {{2, 126, 126}}, 63, 63, false);
  EXPECT_EQ(compute_implicit_weights(t, v), 0);

  // MBAFF frame: frames 0/1 and 8/9 around the current 4/5. The frame pair is at
  // the midpoint, the field pairs (0, 9) and (1, 8) are not.
  v = frame_view({{1, 0, 1}}, {{2, 8, 9}}, 4, 5, true);
  EXPECT_EQ(compute_implicit_weights(t, v), 4);
  EXPECT_EQ(t.implicit_weight[0][0][0], 32);
  for (int s = 1; s <= 2; ++s)
    for (int i = 0; i < 2; ++i)
      for (int j = 0; j < 2; ++j)
        EXPECT_EQ(t.implicit_weight[s][i][j], standard_w0(v.current_poc[s], v.list[2 * s].entry[i], v.list[2 * s + 1].entry[j]))
            << s << " " << i << " " << j;
  EXPECT_EQ(t.implicit_weight[1][0][1], 36);  // top field 4 between top 0 and bottom 9
}

TEST(implicit_weights, long_term_and_equal_counts_give32) {
  slice_ref_tables t{};
  frame_ref lt{3, 0, 0, true};
  slice_ref_view v = frame_view({lt, {1, 2, 2}}, {{2, 8, 8}, {4, 2, 2}}, 4, 4, false);
  EXPECT_EQ(compute_implicit_weights(t, v), 4);
  EXPECT_EQ(t.implicit_weight[0][0][0], 32);  // long-term list 0
  EXPECT_EQ(t.implicit_weight[0][0][1], 32);
  EXPECT_EQ(t.implicit_weight[0][1][1], 32);  // equal order counts
  EXPECT_EQ(t.implicit_weight[0][1][0], 43);  // tb 2, td 6
  v.list[1].entry[0].long_term = 1;
  EXPECT_EQ(compute_implicit_weights(t, v), 0);
  // A null entry keeps 32.
  v = frame_view({{1, 0, 0}}, {{2, 8, 8}}, 2, 2, false);
  v.list[1].entry[0].identity = -1;
  EXPECT_EQ(compute_implicit_weights(t, v), 0);
  EXPECT_EQ(t.implicit_weight[0][0][0], 32);
}

TEST(implicit_weights, random_lists_match_the_standard) {
  std::mt19937 rng(11);
  std::uniform_int_distribution<int> poc(-300, 300), len(1, 16), coin(0, 7);
  for (int round = 0; round < 200; ++round) {
    std::vector<frame_ref> l[2];
    for (auto& list : l) {
      const int n = len(rng);
      for (int k = 0; k < n; ++k) {
        const int top = poc(rng);
        list.push_back({k + 1, top, top + coin(rng) - 3, coin(rng) == 0});
      }
    }
    const int top = poc(rng);
    const bool mbaff = round % 2 == 1;
    const slice_ref_view v = frame_view(l[0], l[1], top, top + 1, mbaff);
    slice_ref_tables t{};
    (void)compute_implicit_weights(t, v);
    for (int s = 0; s < (mbaff ? 3 : 1); ++s) {
      const long long cur = s == 0 ? v.current_poc[0] : v.current_poc[s];
      for (int i = 0; i < v.list[2 * s].count; ++i)
        for (int j = 0; j < v.list[2 * s + 1].count; ++j)
          ASSERT_EQ(t.implicit_weight[s][i][j], standard_w0(cur, v.list[2 * s].entry[i], v.list[2 * s + 1].entry[j]))
              << "round " << round << " s " << s << " " << i << " " << j;
    }
  }
}

TEST(direct_tables, scale_factors_per_structure) {
  slice_ref_tables t{};
  frame_ref lt{5, -20, -19, true};
  slice_ref_view v = frame_view({{1, 0, 1}, lt, {3, 300, 301}}, {{2, 8, 9}}, 4, 5, true);
  v.list[0].entry[2].identity = -1;  // a missing reference
  setup_direct_tables(t, v);
  EXPECT_EQ(t.direct_scale[0][0], 128);
  EXPECT_EQ(t.direct_scale[0][1], 256);  // long-term
  EXPECT_EQ(t.direct_scale[0][2], 256);  // null entry
  // Top-field macroblocks: current 4 against top 0 / bottom 1 of frame 1 and top 8 of list 1.
  EXPECT_EQ(t.direct_scale[1][0], dist_scale_factor(4, 0, 8));
  EXPECT_EQ(t.direct_scale[1][1], dist_scale_factor(4, 1, 8));
  // Bottom-field macroblocks: current 5, list-1 entry 0 is the bottom field 9.
  EXPECT_EQ(t.direct_scale[2][0], dist_scale_factor(5, 1, 9));
  EXPECT_EQ(t.direct_scale[2][1], dist_scale_factor(5, 0, 9));
  EXPECT_EQ(t.direct_scale[1][2], 256);  // fields of the long-term frame
  EXPECT_EQ(t.direct_scale[2][3], 256);
  EXPECT_EQ(t.colocated_long_term[0], 0);
  // Without a list-1 entry every factor is 256.
  v.list[1].entry[0].identity = -1;
  v.list[3].entry[0].identity = -1;
  v.list[5].entry[0].identity = -1;
  setup_direct_tables(t, v);
  for (int s = 0; s < 3; ++s)
    for (int r = 0; r < ref_table_entries; ++r) ASSERT_EQ(t.direct_scale[s][r], 256);
  // A long-term co-located picture.
  v = frame_view({{1, 0, 0}}, {lt}, 4, 4, false);
  setup_direct_tables(t, v);
  EXPECT_EQ(t.colocated_long_term[0], 1);
  EXPECT_EQ(t.direct_scale[0][0], dist_scale_factor(4, 0, -20));
}

TEST(direct_tables, colocated_case_and_field) {
  slice_ref_tables t{};
  slice_ref_view v = frame_view({{1, 0, 1}}, {{2, 8, 11}}, 9, 10, false);
  v.colocated_kind = PICTURE_KIND_FIELD;
  setup_direct_tables(t, v);
  EXPECT_EQ(t.colocated_case, 1);
  EXPECT_EQ(t.colocated_bottom, 0);  // |9 - 8| < |9 - 11|
  v.current_poc[0] = 10;
  v.colocated_field_poc[0] = 9;  // tie: the bottom field
  setup_direct_tables(t, v);
  EXPECT_EQ(t.colocated_bottom, 1);
  v.current_kind = PICTURE_KIND_MBAFF;
  v.colocated_kind = PICTURE_KIND_MBAFF;
  setup_direct_tables(t, v);
  EXPECT_EQ(t.colocated_case, 8);
}

TEST(direct_tables, colocated_references_map_to_the_lowest_list_index) {
  slice_ref_tables t{};
  // Frame picture: list 0 = frames of stores 3, 1, 3, 2.
  slice_ref_view v = frame_view({{3, 6, 7}, {1, 2, 3}, {3, 6, 7}, {2, 4, 5}}, {{4, 10, 11}}, 8, 9, false);
  setup_direct_tables(t, v);
  const auto& same = t.col_to_list0[COL_TARGET_LIST0][COL_SAME_KIND];
  EXPECT_EQ(same[12], 0);
  EXPECT_EQ(same[4], 1);
  EXPECT_EQ(same[8], 3);
  EXPECT_EQ(same[16], col_map_none);  // store 4 is not in list 0
  const auto& from_field = t.col_to_list0[COL_TARGET_LIST0][COL_FIELD_TO_FRAME];
  EXPECT_EQ(from_field[13], 0);  // top field of store 3: the frame at index 0
  EXPECT_EQ(from_field[14], 0);
  EXPECT_EQ(from_field[6], 1);
  EXPECT_EQ(from_field[9], 3);

  // MBAFF frame: field lists interleave the fields of list 0's frames.
  v = frame_view({{3, 6, 7}, {1, 2, 3}}, {{4, 10, 11}}, 8, 9, true);
  setup_direct_tables(t, v);
  EXPECT_EQ(t.col_to_list0[COL_TARGET_TOP][COL_SAME_KIND][13], 0);     // top of 3 in the top list
  EXPECT_EQ(t.col_to_list0[COL_TARGET_TOP][COL_SAME_KIND][14], 1);     // bottom of 3
  EXPECT_EQ(t.col_to_list0[COL_TARGET_BOTTOM][COL_SAME_KIND][14], 0);  // bottom of 3 in the bottom list
  EXPECT_EQ(t.col_to_list0[COL_TARGET_BOTTOM][COL_SAME_KIND][5], 3);   // top of 1
  EXPECT_EQ(t.col_to_list0[COL_TARGET_TOP][COL_FRAME_TO_FIELD][4], 2);  // same-parity field of frame 1
  EXPECT_EQ(t.col_to_list0[COL_TARGET_BOTTOM][COL_FRAME_TO_FIELD][4], 2);
  EXPECT_EQ(t.col_to_list0[COL_TARGET_LIST0][COL_SAME_KIND][4], 1);
  EXPECT_EQ(t.col_to_list0[COL_TARGET_LIST0][COL_FIELD_TO_FRAME][5], 1);
  for (int i = 0; i < ref_identity_count; ++i)
    ASSERT_EQ(int(t.col_to_list0[COL_TARGET_LIST0][COL_FRAME_TO_FIELD][i]), int(col_map_none)) << i;

  // Bottom field picture: list 0 holds fields of both parities.
  v = slice_ref_view{};
  v.lists = 2;
  v.current_kind = PICTURE_KIND_FIELD;
  v.current_structure = 2;
  v.list[0].count = 4;
  v.list[0].entry[0] = {4 * 3 + 2, 7, 0};
  v.list[0].entry[1] = {4 * 3 + 1, 6, 0};
  v.list[0].entry[2] = {4 * 1 + 1, 2, 0};
  v.list[0].entry[3] = {4 * 1 + 2, 3, 0};
  setup_direct_tables(t, v);
  EXPECT_EQ(t.col_to_list0[COL_TARGET_LIST0][COL_SAME_KIND][13], 1);
  EXPECT_EQ(t.col_to_list0[COL_TARGET_LIST0][COL_SAME_KIND][5], 2);
  EXPECT_EQ(t.col_to_list0[COL_TARGET_LIST0][COL_FRAME_TO_FIELD][12], 0);  // bottom field of frame 3
  EXPECT_EQ(t.col_to_list0[COL_TARGET_LIST0][COL_FRAME_TO_FIELD][4], 3);   // bottom field of frame 1
  EXPECT_EQ(t.col_to_list0[COL_TARGET_LIST0][COL_FIELD_TO_FRAME][12], col_map_none);
}

TEST(reference_tables, identities_and_chroma_offsets) {
  slice_ref_tables t{};
  slice_ref_view v{};
  v.lists = 2;
  v.current_kind = PICTURE_KIND_FIELD;
  v.current_structure = 2;  // bottom field
  v.chroma_array_type = 1;
  v.list[0].count = 3;
  v.list[0].entry[0] = {4 * 2 + 1, 0, 0};  // top field
  v.list[0].entry[1] = {4 * 2 + 2, 0, 0};  // bottom field
  v.list[0].entry[2] = {-1, 0, 0};         // missing
  v.list[1].count = 1;
  v.list[1].entry[0] = {4 * 7 + 1, 0, 0};
  build_reference_id_tables(t, v);
  build_chroma_field_offsets(t, v);
  EXPECT_EQ(t.reference_id[0][0], no_reference_id);
  EXPECT_EQ(t.reference_id[0][1], 9);
  EXPECT_EQ(t.reference_id[0][2], 10);
  EXPECT_EQ(t.reference_id[0][3], no_reference_id);
  EXPECT_EQ(t.reference_id[1][1], 29);
  EXPECT_EQ(t.reference_id[1][2], no_reference_id);
  EXPECT_EQ(t.chroma_mv_offset[0][0], 2);  // bottom field from a top field
  EXPECT_EQ(t.chroma_mv_offset[0][1], 0);
  EXPECT_EQ(t.chroma_mv_offset[1][0], 2);
  v.current_structure = 1;
  build_chroma_field_offsets(t, v);
  EXPECT_EQ(t.chroma_mv_offset[0][0], 0);
  EXPECT_EQ(t.chroma_mv_offset[0][1], -2);  // top field from a bottom field
  v.chroma_array_type = 2;  // 4:2:2: never an offset
  build_chroma_field_offsets(t, v);
  EXPECT_EQ(t.chroma_mv_offset[0][1], 0);

  // MBAFF: frame lists carry no offset; top-field lists -2 for bottom fields,
  // bottom-field lists +2 for top fields.
  v = frame_view({{1, 0, 1}, {2, 2, 3}}, {{3, 8, 9}}, 4, 5, true);
  build_reference_id_tables(t, v);
  build_chroma_field_offsets(t, v);
  EXPECT_EQ(t.reference_id[2][1], 5);
  EXPECT_EQ(t.reference_id[2][2], 6);
  EXPECT_EQ(t.reference_id[4][1], 6);
  EXPECT_EQ(t.reference_id[5][2], 13);
  const std::int8_t top_list[4] = {0, -2, 0, -2}, bottom_list[4] = {0, 2, 0, 2};
  for (int r = 0; r < 4; ++r) {
    EXPECT_EQ(t.chroma_mv_offset[0][r], 0);
    EXPECT_EQ(t.chroma_mv_offset[2][r], top_list[r]);
    EXPECT_EQ(t.chroma_mv_offset[4][r], bottom_list[r]);
  }
  EXPECT_EQ(t.chroma_mv_offset[3][1], -2);
  EXPECT_EQ(t.chroma_mv_offset[5][1], 2);
  // Counts beyond the table and identities beyond 131 are not used.
  v.list[0].count = 40;
  v.list[0].entry[0].identity = 200;
  build_reference_id_tables(t, v);
  EXPECT_EQ(t.reference_id[0][1], no_reference_id);
}

}  // namespace
}  // namespace vl
