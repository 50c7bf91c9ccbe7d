// 4:2:0 conversions against the reference model: every source FOURCC, every
// destination FOURCC and every mode (with both fields in mode 2), all four
// variants, over the table of sizes; the model's row recipes against the
// worked tables of the schedules; and the slot rule of the driver table.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "colour/conversion_params.h"
#include "colour_model_420.h"

namespace vl::test::colour {
namespace {

using namespace vl::detail;

// The order of the names matters: the count 2 goes with the first two, YV12 and W010. The matching
// list in the 4:2:2 test says that the leading names run the whole table of sizes and the others
// its edges.
const std::vector<model_case> cases_420 = model_cases({"YV12", "W010", "I420", "W009", "W012"}, 2);

class model_420 : public ::testing::TestWithParam<model_case> {};

TEST_P(model_420, equals_model_in_every_variant) {
  // A missing driver skips the case here and does not fail it. An empty 4:2:0 slot is reported as
  // a failure by every_slot_holds_its_groups_driver at the end of the file.
  if (!model_driver_built(GetParam())) GTEST_SKIP() << "no driver for this conversion yet";
  check_against_model(GetParam(), model_convert_420);
}

// GoogleTest needs each generated name to be unique and made of letters, digits and underscores,
// so a new field in model_case that tells two cases apart must also show in its name.
INSTANTIATE_TEST_SUITE_P(colour, model_420, ::testing::ValuesIn(cases_420),
                         [](const auto& info) { return model_case_name(info.param); });

// ---------------------------------------------------------------------------
// The recipes against the worked tables.

const row_recipe_420* recipe_of(const std::vector<row_recipe_420>& rs, int dst) {
  // Searching by destination row keeps the tables below independent of the order in which a
  // schedule emits its rows. The result points into rs, so the vector must outlive it, and callers
  // must allow for null when no recipe writes the row.
  for (const row_recipe_420& r : rs)
    if (r.dst == dst) return &r;
  return nullptr;
}

// Field interpolation at 16 rows: kept rows (copy, chroma) and rebuilt rows
// (luma window, chroma window), both fields.
TEST(colour_model_420, field_interp_16_rows) {
  struct row {
    int dst;
    std::array<int, 4> luma, chroma;  // a kept row: luma[0] = its row, chroma[0] its chroma row, rest -1
  };
  // Field 0 keeps the even rows. A rebuilt row r takes luma r-3, r-1, r+1, r+3 held inside the
  // field: row 13 would read 10, 12, 14, 16 and gets 10, 12, 14, 14. Row 1 is the exception, with
  // 2 as its last tap where holding alone would give 4. Chroma windows are shared by pairs of
  // rebuilt rows, so rows 5 and 7 both use 0, 2, 4, 6.
  const row top[] = {
      {0, {0, -1}, {0, -1}},           {1, {0, 0, 2, 2}, {0, 0, 2, 2}},     {2, {2, -1}, {0, -1}},
      {3, {0, 2, 4, 6}, {0, 0, 2, 2}}, {4, {4, -1}, {2, -1}},               {5, {2, 4, 6, 8}, {0, 2, 4, 6}},
      {6, {6, -1}, {2, -1}},           {7, {4, 6, 8, 10}, {0, 2, 4, 6}},    {8, {8, -1}, {4, -1}},
      {9, {6, 8, 10, 12}, {2, 4, 6, 6}}, {10, {10, -1}, {4, -1}},           {11, {8, 10, 12, 14}, {2, 4, 6, 6}},
      {12, {12, -1}, {6, -1}},         {13, {10, 12, 14, 14}, {4, 6, 6, 6}}, {14, {14, -1}, {6, -1}},
      {15, {12, 14, 14, 14}, {4, 6, 6, 6}}};
  // Field 1 keeps the odd rows, and row 0 is copied as well because no row of the field lies above
  // it. Near the bottom the luma taps stop at row 13, although row 15 exists and is itself copied:
  // row 12 uses 9, 11, 13, 13. The planar table luma1 further down does reach row 15, so the two
  // must not be merged.
  const row bottom[] = {
      {0, {0, -1}, {0, -1}},             {1, {1, -1}, {1, -1}},              {2, {1, 1, 3, 3}, {1, 1, 1, 1}},
      {3, {3, -1}, {1, -1}},             {4, {1, 3, 5, 7}, {1, 1, 3, 3}},    {5, {5, -1}, {3, -1}},
      {6, {3, 5, 7, 9}, {1, 1, 3, 3}},   {7, {7, -1}, {3, -1}},              {9, {9, -1}, {5, -1}},
      {8, {5, 7, 9, 11}, {1, 3, 5, 7}},  {11, {11, -1}, {5, -1}},            {10, {7, 9, 11, 13}, {1, 3, 5, 7}},
      {13, {13, -1}, {7, -1}},           {12, {9, 11, 13, 13}, {3, 5, 7, 7}}, {15, {15, -1}, {7, -1}},
      {14, {11, 13, 13, 13}, {3, 5, 7, 7}}};
  for (std::uint32_t fs : {0u, 1u}) {
    for (int h : {16, 17, 18, 19}) {  // a height that is not a multiple of 4 runs the schedule of 16
      const auto rs = single_plane_recipes_420(CC_MODE_FIELD_INTERP, h, fs);
      // With 16 recipes and each of the 16 table rows found below, there can be no duplicate and
      // no recipe for a row past 15, so at height 19 rows 16 to 18 get none.
      ASSERT_EQ(rs.size(), 16u) << h;
      for (const row& w : fs ? bottom : top) {
        const row_recipe_420* r = recipe_of(rs, w.dst);
        ASSERT_NE(r, nullptr) << w.dst;
        // A real tap is never negative, so -1 in luma[1] marks a kept row. The initialiser leaves
        // the later elements at zero, which is why a kept row compares tap 0 alone.
        const bool kept = w.luma[1] < 0;
        ASSERT_EQ(r->op, kept ? row_recipe_420::copy : row_recipe_420::interp) << fs << " row " << w.dst;
        for (int k = 0; k < (kept ? 1 : 4); ++k) {
          EXPECT_EQ(r->luma[k], w.luma[k]) << fs << " row " << w.dst << " tap " << k;
          EXPECT_EQ(r->chroma[k], w.chroma[k]) << fs << " row " << w.dst << " tap " << k;
        }
      }
    }
  }
  // 24 rows: the last rebuilt rows of each field.
  auto windows = [](std::uint32_t fs, int dst) {
    const auto rs = single_plane_recipes_420(CC_MODE_FIELD_INTERP, 24, fs);
    const row_recipe_420* r = recipe_of(rs, dst);
    // The taps are copied out by value because r points into rs, which is destroyed when the
    // lambda returns.
    return std::array<int, 8>{r->luma[0], r->luma[1], r->luma[2], r->luma[3],
                              r->chroma[0], r->chroma[1], r->chroma[2], r->chroma[3]};
  };
  // Height 24 cannot be read off the 16-row table. Luma again stops one field row short, at 21 and
  // not 23, but here chroma does so too: the plane has 12 chroma rows, yet these windows end at 9
  // and leave row 11 out.
  EXPECT_EQ(windows(1, 20), (std::array<int, 8>{17, 19, 21, 21, 7, 9, 9, 9}));
  EXPECT_EQ(windows(1, 22), (std::array<int, 8>{19, 21, 21, 21, 7, 9, 9, 9}));
  EXPECT_EQ(windows(0, 21), (std::array<int, 8>{18, 20, 22, 22, 8, 10, 10, 10}));
  EXPECT_EQ(windows(0, 23), (std::array<int, 8>{20, 22, 22, 22, 8, 10, 10, 10}));
}

std::array<int, 6> filter_window(int mode, int h, int dst) {
  const auto rs = single_plane_recipes_420(mode, h, 0);
  const row_recipe_420* r = recipe_of(rs, dst);
  // A fatal assertion needs a function returning void, so this one is non-fatal and the null case
  // returns by hand. The zeros returned then could equal an expected window such as that of height
  // 2, so this check is what reports the missing row.
  EXPECT_NE(r, nullptr) << h << " row " << dst;
  if (!r) return {};
  return {r->chroma[0], r->chroma[1], r->chroma[2], r->chroma[3], r->chroma[4], r->chroma[5]};
}

TEST(colour_model_420, chroma_filter_windows) {
  using w6 = std::array<int, 6>;
  // Progressive: the windows of every pair at heights 2 to 8.
  EXPECT_EQ(filter_window(CC_MODE_CHROMA_FILTER, 2, 1), (w6{0, 0, 0, 0, 0, 0}));
  // With p = row / 2, an even row reads chroma p-3 up to p+2 and an odd row p+3 down to p-2, all
  // held to the plane. At height 4, row 3 has p = 1 and reads 4, 3, 2, 1, 0, -1, which become 1,
  // 1, 1, 1, 0, 0. Tap 3 is thus the pair's own chroma row in both directions.
  const w6 h4[] = {{0, 0, 0, 0, 1, 1}, {1, 1, 1, 0, 0, 0}, {0, 0, 0, 1, 1, 1}, {1, 1, 1, 1, 0, 0}};
  const w6 h6[] = {{0, 0, 0, 0, 1, 2}, {2, 2, 1, 0, 0, 0}, {0, 0, 0, 1, 2, 2},
                   {2, 2, 2, 1, 0, 0}, {0, 0, 1, 2, 2, 2}, {2, 2, 2, 2, 1, 0}};
  const w6 h8[] = {{0, 0, 0, 0, 1, 2}, {3, 2, 1, 0, 0, 0}, {0, 0, 0, 1, 2, 3}, {3, 3, 2, 1, 0, 0},
                   {0, 0, 1, 2, 3, 3}, {3, 3, 3, 2, 1, 0}, {0, 1, 2, 3, 3, 3}, {3, 3, 3, 3, 2, 1}};
  for (int r = 0; r < 4; ++r) EXPECT_EQ(filter_window(CC_MODE_CHROMA_FILTER, 4, r), h4[r]) << r;
  for (int r = 0; r < 6; ++r) EXPECT_EQ(filter_window(CC_MODE_CHROMA_FILTER, 6, r), h6[r]) << r;
  for (int r = 0; r < 8; ++r) EXPECT_EQ(filter_window(CC_MODE_CHROMA_FILTER, 8, r), h8[r]) << r;
  // An odd height converts its whole pairs only.
  EXPECT_EQ(single_plane_recipes_420(CC_MODE_CHROMA_FILTER, 7, 0).size(), 6u);
  // Per field, 16 rows: every group lies near an edge.
  const w6 f16[] = {{0, 0, 0, 0, 2, 4}, {5, 3, 1, 1, 1, 1}, {0, 0, 0, 2, 4, 6}, {7, 5, 3, 1, 1, 1},
                    {0, 0, 0, 2, 4, 6}, {7, 5, 3, 1, 1, 1}, {0, 0, 2, 4, 6, 6}, {7, 7, 5, 3, 1, 1},
                    {0, 0, 2, 4, 6, 6}, {7, 7, 5, 3, 1, 1}, {0, 2, 4, 6, 6, 6}, {7, 7, 7, 5, 3, 1},
                    {0, 2, 4, 6, 6, 6}, {7, 7, 7, 5, 3, 1}, {2, 4, 6, 6, 6, 6}, {7, 7, 7, 7, 5, 3}};
  // Windows step by two to stay in one field. An odd row is the even row above it reversed with 1
  // added to each tap: row 6 has 0, 0, 2, 4, 6, 6 and row 7 has 7, 7, 5, 3, 1, 1.
  for (int r = 0; r < 16; ++r) EXPECT_EQ(filter_window(CC_MODE_CHROMA_FILTER_INTERLACED, 16, r), f16[r]) << r;
  const w6 f8[] = {{0, 0, 0, 0, 2, 2}, {3, 3, 1, 1, 1, 1}, {0, 0, 0, 2, 2, 2}, {3, 3, 3, 1, 1, 1},
                   {0, 0, 0, 2, 2, 2}, {3, 3, 3, 1, 1, 1}, {0, 0, 2, 2, 2, 2}, {3, 3, 3, 3, 1, 1}};
  for (int r = 0; r < 8; ++r) EXPECT_EQ(filter_window(CC_MODE_CHROMA_FILTER_INTERLACED, 8, r), f8[r]) << r;
  // 32 rows: the first and last rows of each field.
  EXPECT_EQ(filter_window(CC_MODE_CHROMA_FILTER_INTERLACED, 32, 0), (w6{0, 0, 0, 0, 2, 4}));
  EXPECT_EQ(filter_window(CC_MODE_CHROMA_FILTER_INTERLACED, 32, 1), (w6{5, 3, 1, 1, 1, 1}));
  // Rows 2 and 4 belong to different chroma rows of the field but lie on either side of the same
  // midpoint, so their windows coincide. Rows 3 and 5 do the same in the other field.
  EXPECT_EQ(filter_window(CC_MODE_CHROMA_FILTER_INTERLACED, 32, 2), filter_window(CC_MODE_CHROMA_FILTER_INTERLACED, 32, 4));
  EXPECT_EQ(filter_window(CC_MODE_CHROMA_FILTER_INTERLACED, 32, 3), (w6{7, 5, 3, 1, 1, 1}));
  EXPECT_EQ(filter_window(CC_MODE_CHROMA_FILTER_INTERLACED, 32, 5), (w6{7, 5, 3, 1, 1, 1}));
  EXPECT_EQ(filter_window(CC_MODE_CHROMA_FILTER_INTERLACED, 32, 30), (w6{10, 12, 14, 14, 14, 14}));
  EXPECT_EQ(filter_window(CC_MODE_CHROMA_FILTER_INTERLACED, 32, 31), (w6{15, 15, 15, 15, 13, 11}));
  // A height that is not a multiple of 4 converts its whole groups only, each
  // window inside its field.
  const auto rs = single_plane_recipes_420(CC_MODE_CHROMA_FILTER_INTERLACED, 18, 0);
  ASSERT_EQ(rs.size(), 16u);
  // Matching parity between chroma row and destination row shows that holding a tap at an edge
  // never moved it into the other field.
  for (const row_recipe_420& r : rs)
    for (int c : r.chroma) EXPECT_EQ(c % 2, r.dst % 2) << "row " << r.dst;
}

TEST(colour_model_420, interlaced_and_swapped_rows) {
  struct expect {
    int height;
    std::vector<std::array<int, 3>> rows;  // destination, luma, chroma
  };
  // A whole group of four gives chroma 0 to rows 0 and 2, and chroma 1 to rows 1 and 3. A tail of
  // two rows shares the next chroma row. An odd tail writes one row with the last chroma row of
  // the groups before it: height 5 has just two chroma rows, so row 4 uses row 1.
  const expect interlaced[] = {
      {2, {{0, 0, 0}, {1, 1, 0}}},
      {5, {{0, 0, 0}, {2, 2, 0}, {1, 1, 1}, {3, 3, 1}, {4, 4, 1}}},
      {6, {{0, 0, 0}, {2, 2, 0}, {1, 1, 1}, {3, 3, 1}, {4, 4, 2}, {5, 5, 2}}},
      {7, {{0, 0, 0}, {2, 2, 0}, {1, 1, 1}, {3, 3, 1}, {4, 4, 1}}},  // rows 5 and 6 stay unwritten
      {3, {{0, 0, 0}}},  // the tail's chroma row -1 becomes row 0
      {1, {}},
  };
  // Luma rows trade places within each pair, and chroma follows the source row, not the
  // destination: row 1 is built from luma 0 and so takes chroma 0. The single tail row at height 5
  // has no partner and stays in place.
  const expect swapped[] = {
      {4, {{1, 0, 0}, {3, 2, 0}, {0, 1, 1}, {2, 3, 1}}},
      {2, {{1, 0, 0}, {0, 1, 0}}},
      {6, {{1, 0, 0}, {3, 2, 0}, {0, 1, 1}, {2, 3, 1}, {5, 4, 2}, {4, 5, 2}}},
      {5, {{1, 0, 0}, {3, 2, 0}, {0, 1, 1}, {2, 3, 1}, {4, 4, 1}}},
  };
  auto check = [](int mode, const expect& e) {
    const auto rs = single_plane_recipes_420(mode, e.height, 0);
    // The size check does the work for an empty list such as height 1, where the loop below has
    // nothing to compare.
    ASSERT_EQ(rs.size(), e.rows.size()) << mode << " " << e.height;
    for (const auto& w : e.rows) {
      const row_recipe_420* r = recipe_of(rs, w[0]);
      ASSERT_NE(r, nullptr) << e.height << " row " << w[0];
      EXPECT_EQ(r->luma[0], w[1]) << mode << " " << e.height << " row " << w[0];
      EXPECT_EQ(r->chroma[0], w[2]) << mode << " " << e.height << " row " << w[0];
    }
  };
  for (const expect& e : interlaced) check(CC_MODE_INTERLACED, e);
  for (const expect& e : swapped) check(CC_MODE_FIELD_SWAP, e);
  // Blend: row 0 alone, then each row with the one above, chroma of each field.
  const auto b = single_plane_recipes_420(CC_MODE_BLEND, 9, 0);
  ASSERT_EQ(b.size(), 8u);
  const std::array<int, 4> blended[] = {{0, 1, 0, 1}, {1, 2, 1, 0}, {2, 3, 0, 1}, {3, 4, 1, 2}, {4, 5, 2, 3},
                                        {5, 6, 3, 2}, {6, 7, 2, 3}};
  // The table starts at row 1, hence the index r - 1. Source row l brings chroma 2 * (l / 4) + l %
  // 2, so row 4 blends luma 3 and 4 with chroma 1 and 2.
  for (int r = 1; r < 8; ++r) {
    const row_recipe_420* x = recipe_of(b, r);
    EXPECT_EQ((std::array<int, 4>{x->luma[0], x->luma[1], x->chroma[0], x->chroma[1]}), blended[r - 1]) << r;
  }
}

TEST(colour_model_420, planar_field_interp_16_rows) {
  struct row {
    int dst;
    std::array<int, 4> taps;  // a copy: taps[0] = its row, rest -1
  };
  const row luma0[] = {{0, {0, -1}}, {1, {0, 0, 2, 2}}, {2, {2, -1}}, {3, {0, 2, 4, 6}}, {4, {4, -1}},
                       {5, {2, 4, 6, 8}}, {6, {6, -1}}, {7, {4, 6, 8, 10}}, {8, {8, -1}}, {9, {6, 8, 10, 12}},
                       {10, {10, -1}}, {11, {8, 10, 12, 14}}, {12, {12, -1}}, {13, {10, 12, 14, 14}},
                       {14, {14, -1}}, {15, {12, 14, 14, 14}}};
  const row luma1[] = {{0, {0, -1}}, {1, {1, -1}}, {2, {1, 1, 3, 3}}, {3, {3, -1}}, {4, {1, 3, 5, 7}},
                       {5, {5, -1}}, {6, {3, 5, 7, 9}}, {7, {7, -1}}, {8, {5, 7, 9, 11}}, {9, {9, -1}},
                       {10, {7, 9, 11, 13}}, {11, {11, -1}}, {12, {9, 11, 13, 15}}, {13, {13, -1}},
                       {14, {11, 13, 15, 15}}, {15, {15, -1}}};
  // Each chroma plane runs the same schedule over its own row count, unlike the single-plane
  // recipes, where two rebuilt rows share a chroma window. Row 5 of 8 would read 2, 4, 6, 8 and is
  // held to 2, 4, 6, 6.
  const row chroma0[] = {{0, {0, -1}}, {1, {0, 0, 2, 2}}, {2, {2, -1}}, {3, {0, 2, 4, 6}},
                         {4, {4, -1}}, {5, {2, 4, 6, 6}}, {6, {6, -1}}, {7, {4, 6, 6, 6}}};
  const row chroma1[] = {{0, {0, -1}}, {1, {1, -1}}, {2, {1, 1, 3, 3}}, {3, {3, -1}},
                         {4, {1, 3, 5, 7}}, {5, {5, -1}}, {6, {3, 5, 7, 7}}, {7, {7, -1}}};
  struct plane_case {
    int rows;
    std::uint32_t fs;
    const row* table;
    int count;
  };
  for (const plane_case& p : {plane_case{16, 0, luma0, 16}, {16, 1, luma1, 16}, {8, 0, chroma0, 8}, {8, 1, chroma1, 8}}) {
    const auto rs = planar_field_interp_recipes(p.rows, p.fs);
    ASSERT_EQ(static_cast<int>(rs.size()), p.count);
    for (int i = 0; i < p.count; ++i) {
      const row& w = p.table[i];
      const plane_row_recipe* r = nullptr;
      for (const auto& x : rs)
        if (x.dst == w.dst) r = &x;
      ASSERT_NE(r, nullptr) << w.dst;
      const bool copy = w.taps[1] < 0;
      ASSERT_EQ(r->copy, copy) << p.rows << " " << p.fs << " row " << w.dst;
      for (int k = 0; k < (copy ? 1 : 4); ++k) EXPECT_EQ(r->taps[k], w.taps[k]) << p.rows << " " << p.fs << " row " << w.dst;
    }
  }
  // A plane with an odd row count leaves its last row unwritten.
  EXPECT_EQ(planar_field_interp_recipes(9, 0).size(), 8u);
  EXPECT_EQ(planar_field_interp_recipes(9, 1).size(), 8u);
}

// Every index a recipe forms lies inside the planes, at every height.
TEST(colour_model_420, recipes_stay_inside_the_planes) {
  for (int h = 0; h <= 40; ++h)
    for (int mode = 0; mode < 7; ++mode)
      for (std::uint32_t fs : {0u, 1u})
        for (const row_recipe_420& r : single_plane_recipes_420(mode, h, fs)) {
          ASSERT_LT(r.dst, h);
          // The loops visit the whole arrays, including entries that a copy or blend does not use,
          // so those must hold valid row numbers too. At heights 0 and 1 there is no chroma row to
          // allow, so any recipe at all would fail.
          for (int l : r.luma) ASSERT_TRUE(l >= 0 && l < h) << mode << " " << h << " row " << r.dst;
          for (int c : r.chroma) ASSERT_TRUE(c >= 0 && c < h / 2) << mode << " " << h << " row " << r.dst;
        }
}

// The sample rules at their documented values.
TEST(colour_model_420, sample_rules) {
  // The four results agree with weights -1, 5, 5, -1 over 8, rounded and clamped to 8 bits: 100,
  // 50, 50, 50 gives 350 / 8 = 43.75, hence 44, and the first two cases hit the clamp at either
  // end.
  EXPECT_EQ(interp4(255, 0, 0, 255), 0);
  EXPECT_EQ(interp4(0, 255, 255, 0), 255);
  EXPECT_EQ(interp4(10, 20, 30, 40), 25);
  EXPECT_EQ(interp4(100, 50, 50, 50), 44);
  const int six_a[6] = {0, 255, 0, 100, 100, 100}, six_b[6] = {0, 255, 0, 255, 0, 0};
  EXPECT_EQ(six_tap(six_a), 79);
  EXPECT_EQ(six_tap(six_b), 226);
  // The result is left-aligned in a 16-bit word, with surplus low bits dropped: 4095 from 12 to 10
  // bits is 1023, and shifted up by 6 gives 0xFFC0. Going from 9 to 10 bits, 511 becomes 1022 and
  // then 0xFF80.
  EXPECT_EQ(realign(4095, 12, 10), 0xFFC0);
  EXPECT_EQ(realign(4095, 12, 16), 0xFFF0);
  EXPECT_EQ(realign(3, 12, 16), 0x30);
  EXPECT_EQ(realign(511, 9, 10), 0xFF80);
  // The second argument is the row count. An index outside it moves to the nearest row of the same
  // parity, so 8 of 8 becomes 6 and 9 becomes 7. A single row leaves no odd row to choose, and the
  // answer is 0.
  EXPECT_EQ(field_clamp(-1, 1), 0);
  EXPECT_EQ(field_clamp(-1, 3), 1);
  EXPECT_EQ(field_clamp(8, 8), 6);
  EXPECT_EQ(field_clamp(9, 8), 7);
  EXPECT_EQ(field_clamp(3, 1), 0);
}

// Every 4:2:0 slot holds the driver the slot rule names: slots of one mode
// group share one driver, and the groups of one destination and variant have
// drivers of their own.
TEST(colour_model_420, every_slot_holds_its_groups_driver) {
  int filled = 0;
  for (int v = 0; v < 4; ++v)
    for (int d = 0; d < destination_format_count; ++d) {
      const auto groups = mode_groups(CC_SOURCE_420, d);
      // The list starts afresh for each destination and variant, so drivers are compared between
      // the groups of one such pair and sharing across pairs is not checked here.
      std::vector<picture_driver> seen;
      for (const mode_group& g : groups) {
        const picture_driver first = cc_driver_table[cc_driver_slot(v, 0, d, g.modes[0])];
        ASSERT_NE(first, nullptr) << v << " " << d << " " << g.label;
        for (picture_driver other : seen) EXPECT_NE(first, other) << v << " " << d << " " << g.label;
        seen.push_back(first);
        for (int m : g.modes) {
          EXPECT_EQ(cc_driver_table[cc_driver_slot(v, 0, d, m)], first) << v << " " << d << " " << g.label;
          ++filled;
        }
      }
    }
  // The total is 161 slots for each of the four variants. It catches a mode missing from its
  // group, which the comparisons above would not notice.
  EXPECT_EQ(filled, 644);
}

}  // namespace
}  // namespace vl::test::colour
