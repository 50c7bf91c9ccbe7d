// Inter boundary strengths: block pairs with known strengths (vector
// distances at the limits, lists swapped, a list used by one side only) and
// coded blocks, through both forms with guard bytes around both outputs. The
// kernel checker compares the forms on random macroblocks.
#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "macroblock/deblock/deblock_inter_strengths.h"


namespace vl::test {
namespace {

constexpr std::uint8_t none = 255;

mb_motion_record uniform_record(std::uint8_t id, motion_vector mv) {
  mb_motion_record r{};
  for (int i = 0; i < 16; ++i) {
    r.mv[i] = id == none ? motion_vector{} : mv;
    r.ref[i] = r.identity[i] = static_cast<std::int8_t>(id);
  }
  return r;
}

struct forms {
  std::array<std::uint8_t, 16> v, h;
};

// The strengths of both forms, checked to agree and to leave the guards alone.
forms run_both(const deblock_inter_mb& cur, const deblock_inter_mb& left, const deblock_inter_mb& top,
               int limit_y) {
  forms out[2];
  const deblock_inter_strength_fn fn[2] = {deblock_inter_strengths_plain, deblock_inter_strengths_sse2};
  for (int f = 0; f < 2; ++f) {
    std::uint8_t buf[2][48];
    std::memset(buf, 0xA5, sizeof buf);
    fn[f](cur, left, top, limit_y, buf[0] + 16, buf[1] + 16);
    for (int d = 0; d < 2; ++d)
      for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(buf[d][i], 0xA5);
        EXPECT_EQ(buf[d][32 + i], 0xA5);
      }
    std::memcpy(out[f].v.data(), buf[0] + 16, 16);
    std::memcpy(out[f].h.data(), buf[1] + 16, 16);
  }
  EXPECT_EQ(out[0].v, out[1].v);
  EXPECT_EQ(out[0].h, out[1].h);
  return out[0];
}

struct pair_case {
  const char* what;
  std::uint8_t p_id[2];
  motion_vector p_mv[2];
  std::uint8_t q_id[2];
  motion_vector q_mv[2];
  int limit_y;
  int bs;
};

// The left macroblock against a current macroblock of one motion each: edge 0
// of the vertical edges has the pair's strength, the internal edges 0.
TEST(deblock_inter_strengths, known_block_pairs) {
  const pair_case cases[] = {
      {"same picture, same vector", {1, none}, {{5, 5}, {}}, {1, none}, {{5, 5}, {}}, 4, 0},
      {"x 3 apart", {1, none}, {{0, 0}, {}}, {1, none}, {{3, 0}, {}}, 4, 0},
      {"x 4 apart", {1, none}, {{0, 0}, {}}, {1, none}, {{-4, 0}, {}}, 4, 1},
      {"y 3 apart, frame", {1, none}, {{0, 0}, {}}, {1, none}, {{0, 3}, {}}, 4, 0},
      {"y 2 apart, field", {1, none}, {{0, 0}, {}}, {1, none}, {{0, -2}, {}}, 2, 1},
      {"y 1 apart, field", {1, none}, {{0, 0}, {}}, {1, none}, {{0, 1}, {}}, 2, 0},
      {"other picture", {1, none}, {{0, 0}, {}}, {2, none}, {{0, 0}, {}}, 4, 1},
      {"one vector against two", {1, none}, {{0, 0}, {}}, {1, 1}, {{0, 0}, {0, 0}}, 4, 1},
      {"lists swapped", {1, 2}, {{8, 0}, {-8, 0}}, {2, 1}, {{-8, 0}, {8, 0}}, 4, 0},
      {"lists swapped, far", {1, 2}, {{8, 0}, {-8, 0}}, {2, 1}, {{-8, 0}, {4, 0}}, 4, 1},
      {"list 0 against list 1", {1, none}, {{2, 2}, {}}, {none, 1}, {{}, {2, 2}}, 4, 0},
      {"same picture twice, crossed", {1, 1}, {{0, 0}, {40, 0}}, {1, 1}, {{40, 0}, {0, 0}}, 4, 0},
      {"same picture twice, far", {1, 1}, {{0, 0}, {40, 0}}, {1, 1}, {{40, 0}, {8, 0}}, 4, 1},
      {"16-bit ends", {1, none}, {{-32768, 0}, {}}, {1, none}, {{32767, 0}, {}}, 4, 1},
  };
  for (const pair_case& c : cases) {
    SCOPED_TRACE(c.what);
    mb_motion_record p[2], q[2];
    deblock_inter_mb left{}, cur{};
    for (int l = 0; l < 2; ++l) {
      p[l] = uniform_record(c.p_id[l], c.p_mv[l]);
      q[l] = uniform_record(c.q_id[l], c.q_mv[l]);
      left.list[l] = c.p_id[l] == none ? nullptr : &p[l];
      cur.list[l] = c.q_id[l] == none ? nullptr : &q[l];
    }
    const forms f = run_both(cur, left, cur, c.limit_y);
    for (int e = 0; e < 4; ++e)
      for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(f.v[4 * e + k], e == 0 ? c.bs : 0) << "vertical edge " << e << " segment " << k;
        EXPECT_EQ(f.h[4 * e + k], 0) << "horizontal edge " << e << " segment " << k;
      }
  }
}

// Coefficients on either side give 2 whatever the motion; segment k of a
// vertical edge lies on block row k.
TEST(deblock_inter_strengths, coded_blocks_give_two) {
  mb_motion_record r = uniform_record(1, {0, 0});
  deblock_inter_mb cur{{&r, nullptr}, 1u << (4 * 2 + 1)};  // block (1, 2)
  deblock_inter_mb left{{&r, nullptr}, 1u << (4 * 1 + 3)};  // block (3, 1)
  deblock_inter_mb top{{&r, nullptr}, 1u << (4 * 3 + 0)};   // block (0, 3)
  const forms f = run_both(cur, left, top, 4);
  std::array<std::uint8_t, 16> v{}, h{};
  v[4 * 0 + 1] = 2;                  // left edge, row 1
  v[4 * 1 + 2] = v[4 * 2 + 2] = 2;   // both sides of block (1, 2)
  h[4 * 0 + 0] = 2;                  // top edge, column 0
  h[4 * 2 + 1] = h[4 * 3 + 1] = 2;   // above and below block (1, 2)
  EXPECT_EQ(f.v, v);
  EXPECT_EQ(f.h, h);
}

}  // namespace
}  // namespace vl::test
