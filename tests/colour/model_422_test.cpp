// 4:2:2 conversions against the reference model: every source FOURCC, every
// destination FOURCC and every mode (with both fields in mode 2), all four
// variants, over the table of sizes; the model's row recipes against the
// published mappings; and the slots of source kind 4:2:2.
#include <gtest/gtest.h>

#include <array>
#include <map>
#include <string>
#include <vector>

#include "colour/conversion_params.h"
#include "colour_model_422.h"

namespace vl::test::colour {
namespace {

using namespace vl::detail;

// 8, 10 and 12 bits over the whole table; the other spellings and depths over
// its edges.
const std::vector<model_case> cases_422 = model_cases({"YV16", "W210", "W212", "I422", "W209", "W211"}, 3);

class model_422 : public ::testing::TestWithParam<model_case> {};

TEST_P(model_422, equals_model_in_every_variant) {
  ASSERT_TRUE(model_driver_built(GetParam()));
  check_against_model(GetParam(), model_convert_422);
}

INSTANTIATE_TEST_SUITE_P(colour, model_422, ::testing::ValuesIn(cases_422),
                         [](const auto& info) { return model_case_name(info.param); });

// ---------------------------------------------------------------------------
// The recipes against the published mappings.

const row_recipe_422* recipe_of(const std::vector<row_recipe_422>& rs, int dst) {
  for (const row_recipe_422& r : rs)
    if (r.dst == dst) return &r;
  return nullptr;
}

struct mapped_row {
  int dst;
  std::array<int, 4> taps;  // a copy: taps[0] its source row, the rest -1
};

void expect_mapping(int height, std::uint32_t fs, const std::vector<mapped_row>& rows) {
  const auto rs = single_plane_recipes_422(CC_MODE_FIELD_INTERP, height, fs);
  ASSERT_EQ(rs.size(), rows.size()) << height << " field " << fs;
  for (const mapped_row& w : rows) {
    const row_recipe_422* r = recipe_of(rs, w.dst);
    ASSERT_NE(r, nullptr) << height << " field " << fs << " row " << w.dst;
    const bool copy = w.taps[1] < 0;
    ASSERT_EQ(r->op, copy ? row_recipe_422::copy : row_recipe_422::interp) << height << " field " << fs << " row " << w.dst;
    for (int k = 0; k < (copy ? 1 : 4); ++k)
      EXPECT_EQ(r->rows[k], w.taps[k]) << height << " field " << fs << " row " << w.dst << " tap " << k;
  }
}

TEST(colour_model_422, field_interp_mapping) {
  const std::vector<mapped_row> top8 = {{0, {0, -1}}, {1, {0, 0, 2, 2}}, {2, {2, -1}}, {3, {0, 2, 4, 6}},
                                        {4, {4, -1}}, {5, {2, 4, 6, 6}}, {6, {6, -1}}, {7, {4, 6, 6, 6}}};
  const std::vector<mapped_row> bottom8 = {{0, {0, -1}}, {1, {1, -1}}, {2, {1, 1, 3, 3}}, {3, {3, -1}},
                                           {4, {1, 3, 5, 7}}, {5, {5, -1}}, {6, {3, 5, 7, 7}}, {7, {7, -1}}};
  expect_mapping(8, 0, top8);
  expect_mapping(8, 1, bottom8);
  expect_mapping(9, 0, top8);  // an odd height is the height below it; row 8 is left alone
  expect_mapping(9, 1, bottom8);
  expect_mapping(10, 1, {{0, {0, -1}}, {1, {1, -1}}, {2, {1, 1, 3, 3}}, {3, {3, -1}}, {4, {1, 3, 5, 7}},
                         {5, {5, -1}}, {6, {3, 5, 7, 7}}, {7, {7, -1}}, {8, {5, 7, 7, 7}}, {9, {9, -1}}});
  // The general rows and the two last rebuilt rows of each field.
  for (int h : {12, 16, 18}) {
    const auto top = single_plane_recipes_422(CC_MODE_FIELD_INTERP, h, 0);
    const auto bottom = single_plane_recipes_422(CC_MODE_FIELD_INTERP, h, 1);
    for (int r = 3; r <= h - 5; r += 2)
      EXPECT_EQ(std::vector<int>(recipe_of(top, r)->rows, recipe_of(top, r)->rows + 4),
                (std::vector<int>{r - 3, r - 1, r + 1, r + 3})) << h << " row " << r;
    for (int r = 4; r <= h - 6; r += 2)
      EXPECT_EQ(std::vector<int>(recipe_of(bottom, r)->rows, recipe_of(bottom, r)->rows + 4),
                (std::vector<int>{r - 3, r - 1, r + 1, r + 3})) << h << " row " << r;
    const auto taps = [](const row_recipe_422* r) { return std::array<int, 4>{r->rows[0], r->rows[1], r->rows[2], r->rows[3]}; };
    EXPECT_EQ(taps(recipe_of(top, h - 3)), (std::array<int, 4>{h - 6, h - 4, h - 2, h - 2}));
    EXPECT_EQ(taps(recipe_of(top, h - 1)), (std::array<int, 4>{h - 4, h - 2, h - 2, h - 2}));
    EXPECT_EQ(taps(recipe_of(bottom, h - 4)), (std::array<int, 4>{h - 7, h - 5, h - 3, h - 3}));
    EXPECT_EQ(taps(recipe_of(bottom, h - 2)), (std::array<int, 4>{h - 5, h - 3, h - 3, h - 3}));
    EXPECT_EQ(recipe_of(bottom, h - 1)->op, row_recipe_422::copy);
  }
}

// Below 8 rows every tap stays on a kept row inside the picture and no row at
// or beyond the even part of the height is written.
TEST(colour_model_422, recipes_stay_inside_the_picture) {
  for (int h = 0; h <= 40; ++h)
    for (int mode = 0; mode < 7; ++mode)
      for (std::uint32_t fs : {0u, 1u}) {
        for (const row_recipe_422& r : single_plane_recipes_422(mode, h, fs)) {
          ASSERT_LT(r.dst, mode == CC_MODE_FIELD_INTERP || mode == CC_MODE_FIELD_SWAP ? (h & ~1) : h);
          const int taps = r.op == row_recipe_422::interp ? 4 : (r.op == row_recipe_422::blend ? 2 : 1);
          for (int k = 0; k < taps; ++k) {
            ASSERT_TRUE(r.rows[k] >= 0 && r.rows[k] < h) << mode << " " << h << " row " << r.dst;
            if (r.op == row_recipe_422::interp) {
              ASSERT_EQ(r.rows[k] % 2, static_cast<int>(fs)) << h << " row " << r.dst;
            }
          }
        }
        for (const halving_recipe& r : planar_420_chroma_recipes_422(mode, h)) {
          ASSERT_LT(r.dst, h / 2);
          for (int row : {r.first[0], r.first[1]}) ASSERT_TRUE(row >= 0 && row < h) << mode << " " << h;
          if (r.blended) {
            for (int row : {r.second[0], r.second[1]}) ASSERT_TRUE(row >= 0 && row < h) << mode << " " << h;
          }
        }
      }
  // Short pictures in mode 2 with field 0: every rebuilt row uses row 0 alone
  // at height 2, rows 0 and 2 at height 4.
  const auto h2 = single_plane_recipes_422(CC_MODE_FIELD_INTERP, 2, 0);
  EXPECT_EQ(std::vector<int>(h2[1].rows, h2[1].rows + 4), (std::vector<int>{0, 0, 0, 0}));
  const auto h4 = single_plane_recipes_422(CC_MODE_FIELD_INTERP, 4, 0);
  EXPECT_EQ(std::vector<int>(h4[3].rows, h4[3].rows + 4), (std::vector<int>{0, 2, 2, 2}));
  EXPECT_TRUE(single_plane_recipes_422(CC_MODE_FIELD_INTERP, 1, 0).empty());
  EXPECT_TRUE(single_plane_recipes_422(CC_MODE_FIELD_INTERP, 1, 1).empty());
}

// Rows of "YV12"/"I420" chroma: the worked 6- and 8-row examples and the
// rows written at every height.
TEST(colour_model_422, planar_420_chroma_rows) {
  struct expect {
    int mode, height;
    std::vector<std::array<int, 5>> rows;  // destination, first pair, second pair (or -1)
  };
  const expect worked[] = {
      {1, 6, {{0, 0, 2, -1, -1}, {1, 1, 3, -1, -1}}},
      {0, 6, {{0, 0, 1, -1, -1}, {1, 2, 3, -1, -1}, {2, 4, 5, -1, -1}}},
      {6, 8, {{0, 1, 3, -1, -1}, {1, 0, 2, -1, -1}, {2, 5, 7, -1, -1}, {3, 4, 6, -1, -1}}},
      {3, 8, {{0, 0, 2, -1, -1}, {1, 0, 2, 1, 3}, {2, 1, 3, 4, 6}, {3, 4, 6, 5, 7}}},
  };
  for (const expect& e : worked) {
    const auto rs = planar_420_chroma_recipes_422(e.mode, e.height);
    ASSERT_EQ(rs.size(), e.rows.size()) << e.mode;
    for (std::size_t i = 0; i < rs.size(); ++i) {
      const halving_recipe& r = rs[i];
      EXPECT_EQ((std::array<int, 5>{r.dst, r.first[0], r.first[1], r.blended ? r.second[0] : -1,
                                    r.blended ? r.second[1] : -1}),
                e.rows[i])
          << e.mode << " row " << i;
    }
  }
  for (int h = 0; h <= 13; ++h) {
    EXPECT_EQ(planar_420_chroma_recipes_422(0, h).size(), static_cast<std::size_t>(h >> 1)) << h;
    for (int mode : {1, 2, 5, 6, 3})
      EXPECT_EQ(planar_420_chroma_recipes_422(mode, h).size(), static_cast<std::size_t>(2 * (h >> 2))) << mode << " " << h;
  }
}

// Every slot of source kind 4:2:2 holds a driver, one per mode group, and no
// two groups share one.
TEST(colour_model_422, every_slot_holds_the_driver_of_its_group) {
  std::map<picture_driver, std::string> owner;
  for (int v = 0; v < 4; ++v)
    for (int d = 0; d < destination_format_count; ++d)
      for (const mode_group& g : mode_groups(CC_SOURCE_422, d)) {
        const std::string name = std::to_string(v) + " " + std::to_string(d) + " " + g.label;
        const picture_driver first = cc_driver_table[cc_driver_slot(v, CC_SOURCE_422, d, g.modes[0])];
        ASSERT_NE(first, nullptr) << name;
        for (int m : g.modes) EXPECT_EQ(cc_driver_table[cc_driver_slot(v, CC_SOURCE_422, d, m)], first) << name;
        const auto [it, fresh] = owner.emplace(first, name);
        EXPECT_TRUE(fresh) << name << " shares its driver with " << it->second;
      }
  EXPECT_EQ(owner.size(), 276u);
}

}  // namespace
}  // namespace vl::test::colour
