// Motion-vector prediction over the motion cache, checked against a direct
// reading of ITU-T H.264 8.4.1.3 on a picture-wide grid of block motion.
//
// Random pictures (slices, intra and skipped macroblocks, every partition
// shape, one or two lists) are walked in decoding order. For each partition the
// predictor computed from the cache (after the fills and stores of the
// macroblocks before it) must equal the one derived from the picture grid with
// the neighbour rules of 6.4.11.7 and, in MBAFF frames, the pair geometry of
// 6.4.12.2 with the conversions of 8.4.1.3.1. The stored motion records must
// hold each macroblock's motion.
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <vector>

#include "macroblock/motion/motion_fill.h"
#include "macroblock/motion/mv_prediction.h"
#include "support/kernel_check.h"

namespace vl {
namespace {

using test::rng;

// One partition of a macroblock: first 4x4 block (standard order), size in
// blocks, and which predictor the macroblock layer asks for.
enum class pred_kind { median, upper_16x8, lower_16x8, left_8x16, right_8x16 };
struct partition {
  int first, w, h;
  pred_kind kind;
};

constexpr int blk_x(int b) { return ((b >> 2) & 1) * 2 + (b & 1); }
constexpr int blk_y(int b) { return (b >> 3) * 2 + ((b >> 1) & 1); }

std::vector<partition> random_partitions(rng& r) {
  switch (r.range(0, 3)) {
    case 0: return {{0, 4, 4, pred_kind::median}};
    case 1: return {{0, 4, 2, pred_kind::upper_16x8}, {8, 4, 2, pred_kind::lower_16x8}};
    case 2: return {{0, 2, 4, pred_kind::left_8x16}, {4, 2, 4, pred_kind::right_8x16}};
    default: break;
  }
  std::vector<partition> p;
  for (int q = 0; q < 4; ++q) {
    switch (r.range(0, 3)) {
      case 0: p.push_back({4 * q, 2, 2, pred_kind::median}); break;
      case 1: p.push_back({4 * q, 2, 1, pred_kind::median}); p.push_back({4 * q + 2, 2, 1, pred_kind::median}); break;
      case 2: p.push_back({4 * q, 1, 2, pred_kind::median}); p.push_back({4 * q + 1, 1, 2, pred_kind::median}); break;
      default:
        for (int k = 0; k < 4; ++k) p.push_back({4 * q + k, 1, 1, pred_kind::median});
    }
  }
  return p;
}

// The picture as the standard sees it: per macroblock address, slice, field
// flag, intra flag and the 16 blocks' motion (raster order) of both lists, with
// a decoded flag per block.
struct model_mb {
  int slice = -1;
  bool field = false;
  bool intra = false;
  bool decoded[16] = {};
  int ref[2][16] = {};
  motion_vector mv[2][16] = {};
};

struct neighbour_value {
  bool available;
  int ref;
  motion_vector mv;
};

class picture_model {
 public:
  picture_model(int w, int h, bool mbaff) : w_(w), h_(h), mbaff_(mbaff), mbs_(static_cast<std::size_t>(w * h)) {}
  model_mb& at(int address) { return mbs_[static_cast<std::size_t>(address)]; }

  // The block holding luma location (xn, yn) relative to the current
  // macroblock's top-left sample, for the list, as 8.4.1.3.2 delivers it.
  neighbour_value neighbour(int address, int list, int xn, int yn) {
    int nb_address, bx, by;
    if (!locate(address, xn, yn, nb_address, bx, by)) return {false, -1, {}};
    const model_mb& cur = at(address);
    const model_mb& n = at(nb_address);
    const int b = 4 * by + bx;
    if (n.slice != cur.slice || !n.decoded[b]) return {false, -1, {}};
    if (n.intra || n.ref[list][b] < 0) return {true, -1, {}};
    neighbour_value v{true, n.ref[list][b], n.mv[list][b]};
    if (cur.field && !n.field) {
      v.mv.y = static_cast<std::int16_t>(v.mv.y / 2);
      v.ref *= 2;
    } else if (!cur.field && n.field) {
      v.mv.y = static_cast<std::int16_t>(v.mv.y * 2);
      v.ref >>= 1;
    }
    return v;
  }

 private:
  bool locate(int address, int xn, int yn, int& nb, int& bx, int& by) const {
    if (!mbaff_) {
      const int mx = address % w_, my = address / w_;
      const int ax = 16 * mx + xn, ay = 16 * my + yn;
      if (ax < 0 || ay < 0 || ax >= 16 * w_ || ay >= 16 * h_) return false;
      nb = (ay / 16) * w_ + ax / 16;
      bx = (ax % 16) / 4;
      by = (ay % 16) / 4;
      return true;
    }
    // Pair geometry: the frame row of the location, then the pair and the
    // macroblock of that pair holding the row.
    const int pair = address / 2, bottom = address & 1;
    const int px = pair % w_, py = pair / w_;
    const bool field = mbs_[static_cast<std::size_t>(address)].field;
    const int ax = 16 * px + xn;
    const int ay = field ? 32 * py + bottom + 2 * yn : 32 * py + 16 * bottom + yn;
    if (ax < 0 || ay < 0 || ax >= 16 * w_ || ay >= 32 * (h_ / 2)) return false;
    const int npair = (ay / 32) * w_ + ax / 16;
    const bool nfield = mbs_[static_cast<std::size_t>(2 * npair)].field;
    const int r = ay % 32;
    const int mb = nfield ? r % 2 : r / 16;
    const int row = nfield ? r / 2 : r % 16;
    nb = 2 * npair + mb;
    bx = (ax % 16) / 4;
    by = row / 4;
    return true;
  }

  int w_, h_;
  bool mbaff_;
  std::vector<model_mb> mbs_;
};

int median3(int a, int b, int c) { return std::max(std::min(a, b), std::min(std::max(a, b), c)); }

motion_vector model_predict(picture_model& pm, int address, int list, const partition& p, int ref) {
  const int x = 4 * blk_x(p.first), y = 4 * blk_y(p.first);
  neighbour_value a = pm.neighbour(address, list, x - 1, y);
  neighbour_value b = pm.neighbour(address, list, x, y - 1);
  neighbour_value c = pm.neighbour(address, list, x + 4 * p.w, y - 1);
  if (!c.available) c = pm.neighbour(address, list, x - 1, y - 1);
  switch (p.kind) {
    case pred_kind::upper_16x8: if (b.ref == ref) return b.mv; break;
    case pred_kind::lower_16x8: if (a.ref == ref) return a.mv; break;
    case pred_kind::left_8x16: if (a.ref == ref) return a.mv; break;
    case pred_kind::right_8x16: if (c.ref == ref) return c.mv; break;
    default: break;
  }
  if (!b.available && !c.available && a.available) b = c = a;
  const int matches = (a.ref == ref) + (b.ref == ref) + (c.ref == ref);
  if (matches == 1) return a.ref == ref ? a.mv : b.ref == ref ? b.mv : c.mv;
  return {static_cast<std::int16_t>(median3(a.mv.x, b.mv.x, c.mv.x)),
          static_cast<std::int16_t>(median3(a.mv.y, b.mv.y, c.mv.y))};
}

motion_vector model_skip(picture_model& pm, int address) {
  const neighbour_value a = pm.neighbour(address, 0, -1, 0);
  const neighbour_value b = pm.neighbour(address, 0, 0, -1);
  if (!a.available || !b.available) return {};
  if ((a.ref == 0 && a.mv == motion_vector{}) || (b.ref == 0 && b.mv == motion_vector{})) return {};
  return model_predict(pm, address, 0, {0, 4, 4, pred_kind::median}, 0);
}

motion_vector cache_predict(const motion_grid& g, const partition& p, int ref, bool mbaff) {
  switch (p.kind) {
    case pred_kind::upper_16x8: return predict_mv_16x8(g, 0, ref, mbaff);
    case pred_kind::lower_16x8: return predict_mv_16x8(g, 1, ref, mbaff);
    case pred_kind::left_8x16: return predict_mv_8x16(g, 0, ref, mbaff);
    case pred_kind::right_8x16: return predict_mv_8x16(g, 1, ref, mbaff);
    default: return predict_mv(g, p.w, p.first, ref, mbaff);
  }
}

std::string show(motion_vector v) {
  std::ostringstream os;
  os << '(' << v.x << ", " << v.y << ')';
  return os.str();
}

// Walks one random picture; every mismatch is reported with the seed.
void walk_picture(std::uint32_t seed, int w, int h, bool mbaff, int lists) {
  rng r(seed);
  picture_model pm(w, h, mbaff);
  const int count = w * h;
  auto ms = std::make_unique<motion_state>();
  std::vector<mb_motion_record> records(static_cast<std::size_t>(2 * count));
  // Slices start at random macroblocks (pairs in MBAFF frames).
  int slice = 0;
  for (int a = 0; a < count; ++a) {
    if (a > 0 && (!mbaff || a % 2 == 0) && r.chance(6)) ++slice;
    pm.at(a).slice = slice;
    if (mbaff && a % 2 == 1) {
      pm.at(a).field = pm.at(a - 1).field;
    } else {
      pm.at(a).field = mbaff && r.chance(50);
    }
  }
  auto same_slice = [&](int a, int b) { return b >= 0 && pm.at(a).slice == pm.at(b).slice; };

  for (int a = 0; a < count; ++a) {
    model_mb& mb = pm.at(a);
    const bool bottom = mbaff && (a & 1);
    const int unit = mbaff ? a / 2 : a;
    const int col = unit % w, row = unit / w;
    const int span = mbaff ? 2 : 1;
    auto unit_address = [&](int c, int rr) { return (c < 0 || c >= w || rr < 0) ? -1 : span * (rr * w + c); };
    const int left = unit_address(col - 1, row), above = unit_address(col, row - 1);
    const int above_right = unit_address(col + 1, row - 1), above_left = unit_address(col - 1, row - 1);
    auto field_of = [&](int addr) { return addr >= 0 && pm.at(addr).field; };

    mb.intra = r.chance(15);
    const bool skip = !mb.intra && lists == 1 && r.chance(20);
    motion_fill_args fa{};
    fa.column = col;
    fa.lists = lists;
    fa.inter = !mb.intra;
    fa.address = a;
    fa.field = mb.field;
    fa.n.left = same_slice(a, left);
    fa.n.left_field = field_of(left);
    if (bottom && !mb.field) {
      fa.n.above = true;
      fa.n.above_field = false;
      fa.n.above_right = false;
      fa.n.above_left = fa.n.left;
      fa.n.above_left_field = fa.n.left_field;
    } else {
      fa.n.above = same_slice(a, above);
      fa.n.above_field = field_of(above);
      fa.n.above_right = same_slice(a, above_right);
      fa.n.above_right_field = field_of(above_right);
      fa.n.above_left = same_slice(a, above_left);
      fa.n.above_left_field = field_of(above_left);
    }
    if (mbaff)
      fill_motion_cache_mbaff(*ms, fa);
    else
      fill_motion_cache(*ms, fa);

    if (skip) {
      const motion_vector expected = model_skip(pm, a);
      const motion_vector got = predict_p_skip_mv(ms->cache.list[0], mbaff);
      ASSERT_EQ(got, expected) << "seed " << seed << " P_Skip at " << a << ": " << show(got) << " != "
                               << show(expected);
      set_block_refs(ms->cache.list[0], 0, 4, 4, 0, 0);
      set_block_mvs(ms->cache.list[0], 0, 4, 4, got);
      for (int b = 0; b < 16; ++b) {
        mb.ref[0][b] = 0;
        mb.mv[0][b] = got;
        mb.decoded[b] = true;
      }
    } else if (!mb.intra) {
      const std::vector<partition> parts = random_partitions(r);
      std::vector<int> refs[2];
      std::vector<motion_vector> mvs[2];
      const int max_ref = mbaff && mb.field ? 5 : 2;
      for (int l = 0; l < lists; ++l)
        for (const partition& p : parts) {
          refs[l].push_back(lists == 2 && r.chance(30) ? -1 : r.range(0, max_ref));
          mvs[l].push_back(
              {static_cast<std::int16_t>(r.range(-6, 6)), static_cast<std::int16_t>(r.range(-6, 6))});
          set_block_refs(ms->cache.list[l], p.first, p.w, p.h, refs[l].back(), refs[l].back() < 0 ? -1 : 40 + refs[l].back());
          set_block_mvs(ms->cache.list[l], p.first, p.w, p.h, {});
        }
      for (int l = 0; l < lists; ++l) {
        for (int b = 0; b < 16; ++b) mb.decoded[b] = false;
        for (std::size_t i = 0; i < parts.size(); ++i) {
          const partition& p = parts[i];
          if (refs[l][i] >= 0) {
            const motion_vector expected = model_predict(pm, a, l, p, refs[l][i]);
            const motion_vector got = cache_predict(ms->cache.list[l], p, refs[l][i], mbaff);
            ASSERT_EQ(got, expected) << "seed " << seed << " address " << a << " list " << l << " partition "
                                     << i << " (block " << p.first << ", " << p.w << "x" << p.h << ") ref "
                                     << refs[l][i] << ": " << show(got) << " != " << show(expected);
            set_block_mvs(ms->cache.list[l], p.first, p.w, p.h, mvs[l][i]);
          } else {
            mvs[l][i] = {};
          }
          for (int y = 0; y < p.h; ++y)
            for (int x = 0; x < p.w; ++x) {
              const int b = 4 * (blk_y(p.first) + y) + blk_x(p.first) + x;
              mb.ref[l][b] = refs[l][i];
              mb.mv[l][b] = mvs[l][i];
              mb.decoded[b] = true;
            }
        }
      }
    }
    if (mb.intra)
      for (int b = 0; b < 16; ++b) {
        mb.decoded[b] = true;
        mb.ref[0][b] = mb.ref[1][b] = -1;
      }

    motion_store_args sa{};
    sa.column = col;
    sa.lists = lists;
    sa.intra = mb.intra;
    sa.out[0] = &records[static_cast<std::size_t>(a)];
    sa.out[1] = &records[static_cast<std::size_t>(count + a)];
    sa.address = a;
    sa.field = mb.field;
    if (mbaff)
      store_motion_mbaff(*ms, sa);
    else
      store_motion(*ms, sa);
    for (int l = 0; l < 2; ++l) {
      const mb_motion_record& rec = records[static_cast<std::size_t>(l * count + a)];
      for (int b = 0; b < 16; ++b) {
        const bool used = l < lists && !mb.intra;
        ASSERT_EQ(rec.ref[b], used ? mb.ref[l][b] : -1) << "seed " << seed << " address " << a << " list " << l;
        ASSERT_EQ(rec.mv[b], used ? mb.mv[l][b] : motion_vector{}) << "seed " << seed << " address " << a;
        if (!used || mb.ref[l][b] < 0) {
          ASSERT_EQ(rec.identity[b], -1);
        }
      }
    }
  }
}

TEST(mv_prediction, frames_and_fields_match_the_standards_neighbours) {
  for (std::uint32_t k = 0; k < 40; ++k) {
    walk_picture(test::kernel_seed(k), 7, 5, false, 1);
    walk_picture(test::kernel_seed(100 + k), 5, 4, false, 2);
  }
}

TEST(mv_prediction, mbaff_pairs_match_the_standards_neighbours) {
  for (std::uint32_t k = 0; k < 60; ++k) {
    walk_picture(test::kernel_seed(200 + k), 6, 6, true, 1);
    walk_picture(test::kernel_seed(300 + k), 4, 4, true, 2);
  }
}

// A few hand cases whose answers are easy to see.
TEST(mv_prediction, hand_cases) {
  motion_grid g{};
  for (int i = 0; i < mc_cells; ++i) g.ref[i] = mc_unavailable;
  // Nothing available: zero, and a P_Skip of zero.
  EXPECT_EQ(predict_mv(g, 4, 0, 0, false), motion_vector{});
  EXPECT_EQ(predict_p_skip_mv(g, false), motion_vector{});
  // Only A: its vector whatever its reference.
  g.ref[mc_left(0)] = 3;
  g.mv[mc_left(0)] = {5, -7};
  EXPECT_EQ(predict_mv(g, 4, 0, 0, false), (motion_vector{5, -7}));
  // A, B, C all with other references: the median.
  g.ref[mc_above(0)] = 2;
  g.mv[mc_above(0)] = {-1, 9};
  g.ref[mc_above_right] = 1;
  g.mv[mc_above_right] = {3, 0};
  EXPECT_EQ(predict_mv(g, 4, 0, 0, false), (motion_vector{3, 0}));
  // Exactly one equal reference: that neighbour.
  EXPECT_EQ(predict_mv(g, 4, 0, 2, false), (motion_vector{-1, 9}));
  // P_Skip with intra A and B of reference 0 with a vector: the predictor.
  g.ref[mc_left(0)] = -1;
  g.mv[mc_left(0)] = {};
  g.ref[mc_above(0)] = 0;
  EXPECT_EQ(predict_p_skip_mv(g, false), (motion_vector{-1, 9}));
  // B of reference 0 with a zero vector: zero.
  g.mv[mc_above(0)] = {};
  EXPECT_EQ(predict_p_skip_mv(g, false), motion_vector{});
  // Block 3 (raster 5) may not use its above-right block (raster 2) and takes D
  // (raster 0), even when raster 2 holds a matching reference.
  g.ref[mc_block(1)] = 1;  // raster 1: B of block 3
  g.mv[mc_block(1)] = {1, 1};
  g.ref[mc_block(2)] = 1;  // raster 4: A of block 3
  g.mv[mc_block(2)] = {2, 2};
  g.ref[mc_block(4)] = 1;  // raster 2: C, not decoded yet
  g.mv[mc_block(4)] = {50, 50};
  g.ref[mc_block(0)] = 0;  // raster 0: D
  g.mv[mc_block(0)] = {0, 0};
  EXPECT_EQ(predict_mv(g, 1, 3, 7, false), (motion_vector{1, 1}));
}

}  // namespace
}  // namespace vl
