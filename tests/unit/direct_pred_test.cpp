// Direct prediction: the co-located blocks of every frame / field / MBAFF
// combination against Tables 8-6 and 8-8 of the standard written out, temporal
// scaling, spatial prediction with colZeroFlag, partition shapes, B_8x8
// quadrants and the failures.
#include "macroblock/motion/direct_pred.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "macroblock/motion/motion_fill.h"

namespace vl {
namespace {

constexpr int frame_kind = PICTURE_KIND_FRAME, field_kind = PICTURE_KIND_FIELD, mbaff_kind = PICTURE_KIND_MBAFF;

// The co-located picture: a frame structure and two field structures, each
// with records and both motion stores.
struct col_picture {
  int w, h;  // macroblocks per row, frame rows
  std::vector<macroblock_record> rec[3];
  std::vector<mb_motion_record> mot[3][2];

  col_picture(int width, int rows) : w(width), h(rows) {
    for (int k = 0; k < 3; ++k) {
      const int n = k == 0 ? w * h : w * h / 2;
      rec[k].assign(n, macroblock_record{});
      for (auto& r : rec[k]) r.slice_number = 0;
      for (auto& m : mot[k]) m.assign(n, mb_motion_record{});
    }
  }
  void attach(direct_slice_state& s) {
    for (int k = 0; k < 3; ++k) {
      colocated_structure& c = s.col[k];
      c.records = rec[k].data();
      c.motion[0] = mot[k][0].data();
      c.motion[1] = mot[k][1].data();
      c.row_done_events = nullptr;
      c.width_mbs = w;
      c.height_mbs = k == 0 ? h : h / 2;
      c.size_mbs = static_cast<std::int32_t>(rec[k].size());
    }
  }
  // Every block of macroblock a of structure k: list `list` with reference
  // `ref`, identity `id`, vector v.
  void set_mb(int k, int a, int list, int ref, int id, motion_vector v) {
    for (int b = 0; b < 16; ++b) set_block(k, a, b, list, ref, id, v);
  }
  void set_block(int k, int a, int raster, int list, int ref, int id, motion_vector v) {
    mb_motion_record& m = mot[k][list][static_cast<std::size_t>(a)];
    m.ref[raster] = static_cast<std::int8_t>(ref);
    m.identity[raster] = static_cast<std::int8_t>(id);
    m.mv[raster] = v;
    mb_motion_record& o = mot[k][1 - list][static_cast<std::size_t>(a)];
    if (o.ref[raster] == 0 && o.identity[raster] == 0 && o.mv[raster] == motion_vector{}) o.ref[raster] = o.identity[raster] = -1;
  }
};

struct direct_case {
  motion_cache cache{};
  slice_ref_tables tables{};
  direct_slice_state slice{};
  macroblock_record mb{};

  direct_case() {
    for (auto& l : cache.list)
      for (auto& r : l.ref) r = mc_unavailable;
    for (auto& row : tables.reference_id)
      for (int i = 0; i < 33; ++i) row[i] = static_cast<std::uint8_t>(i == 0 ? 255 : 40 + i);
    for (auto& s : tables.direct_scale)
      for (auto& f : s) f = 256;
    std::memset(tables.col_to_list0, col_map_none, sizeof tables.col_to_list0);
    slice.available = 1;
    slice.inference_8x8 = 1;
    slice.first_kind = 0;
    reset_direct_waits(slice);
    mb.mb_flags = MB_FLAG_DIRECT;
  }
  int run(int address, int width, int ref_map_select = 0, bool mbaff = false, bool bottom_field = false) {
    const direct_mb d{&cache, &tables, &slice, &mb, address, width, ref_map_select, mbaff, bottom_field};
    return predict_direct(d);
  }
  int ref(int list, int raster) const { return cache.list[list].ref[mc_cell(raster % 4, raster / 4)]; }
  int identity(int list, int raster) const {
    return static_cast<std::uint8_t>(cache.list[list].ref[mc_cell(raster % 4, raster / 4) + mc_side]);
  }
  motion_vector mv(int list, int raster) const { return cache.list[list].mv[mc_cell(raster % 4, raster / 4)]; }
};

// Table 8-6 and Table 8-8 as the standard states them: for the block at
// luma4x4BlkIdx-derived (xCol, yCol), the structure of colPic, mbAddrCol, yM
// and vertMvScale.
struct standard_col {
  int structure, mb_addr_col, y_m, vert_mv_scale;  // scale: 0 One_To_One, 1 Frm_To_Fld, 2 Fld_To_Frm
};

standard_col standard_colocated(int cur_struct, int col_struct, int CurrMbAddr, int PicWidthInMbs,
                                bool mb_field_decoding_flag, int bottom_field_flag, int l1_parity,
                                int fieldDecodingFlagX, bool col_bottom_by_poc, int yCol) {
  const int chosen = col_bottom_by_poc ? 2 : 1;
  if (cur_struct == field_kind) {
    if (col_struct == field_kind) return {l1_parity, CurrMbAddr, yCol, 0};
    if (col_struct == frame_kind)
      return {0, 2 * PicWidthInMbs * (CurrMbAddr / PicWidthInMbs) + (CurrMbAddr % PicWidthInMbs) + PicWidthInMbs * (yCol / 8),
              (2 * yCol) % 16, 1};
    if (fieldDecodingFlagX == 0) return {0, 2 * CurrMbAddr + (yCol / 8), (2 * yCol) % 16, 1};
    return {0, 2 * CurrMbAddr + bottom_field_flag, yCol, 0};
  }
  if (cur_struct == frame_kind) {
    if (col_struct == field_kind)
      return {chosen, PicWidthInMbs * (CurrMbAddr / (2 * PicWidthInMbs)) + (CurrMbAddr % PicWidthInMbs),
              8 * ((CurrMbAddr / PicWidthInMbs) % 2) + 4 * (yCol / 8), 2};
    return {0, CurrMbAddr, yCol, 0};
  }
  if (col_struct == field_kind) {
    if (!mb_field_decoding_flag) return {chosen, CurrMbAddr / 2, 8 * (CurrMbAddr % 2) + 4 * (yCol / 8), 2};
    return {CurrMbAddr % 2 ? 2 : 1, CurrMbAddr / 2, yCol, 0};
  }
  if (!mb_field_decoding_flag) {
    if (fieldDecodingFlagX == 0) return {0, CurrMbAddr, yCol, 0};
    return {0, 2 * (CurrMbAddr / 2) + (col_bottom_by_poc ? 1 : 0), 8 * (CurrMbAddr % 2) + 4 * (yCol / 8), 2};
  }
  if (fieldDecodingFlagX == 0) return {0, 2 * (CurrMbAddr / 2) + (yCol / 8), (2 * yCol) % 16, 1};
  return {0, CurrMbAddr, yCol, 0};
}

// (xCol, yCol) of block luma4x4BlkIdx by the inverse 4x4 luma block scan.
void inverse_scan(int idx, int& x, int& y) {
  x = 8 * ((idx / 4) % 2) + 4 * ((idx % 4) % 2);
  y = 8 * ((idx / 4) / 2) + 4 * ((idx % 4) / 2);
}

constexpr int structure_combos[][2] = {{frame_kind, frame_kind}, {frame_kind, field_kind}, {field_kind, frame_kind},
                                       {field_kind, field_kind}, {field_kind, mbaff_kind}, {mbaff_kind, field_kind},
                                       {mbaff_kind, mbaff_kind}};

// A co-located picture of w x h macroblocks with random pair kinds (returned
// per pair) and intra macroblocks; `motion(k, a, b, kind)` sets block b of
// macroblock a of structure k of the others (kind 1: list 1 only).
template <typename Motion>
std::vector<int> random_colocated(col_picture& col, std::mt19937& rng, Motion motion) {
  std::vector<int> pair_field(static_cast<std::size_t>(col.w * col.h / 2));
  for (auto& f : pair_field) f = static_cast<int>(rng() % 2);
  for (int k = 0; k < 3; ++k)
    for (int a = 0; a < static_cast<int>(col.rec[k].size()); ++a) {
      macroblock_record& r = col.rec[k][static_cast<std::size_t>(a)];
      r.mb_flags = MB_FLAG_PART_8X8 | (k == 0 && pair_field[static_cast<std::size_t>(a / 2)] ? std::uint32_t{MB_FLAG_FIELD} : 0u);
      const unsigned kind = rng() % 8;
      if (kind == 0) r.mb_flags = MB_FLAG_I_16X16 | (r.mb_flags & MB_FLAG_FIELD);
      for (int b = 0; b < 16 && kind != 0; ++b) motion(k, a, b, kind);
    }
  return pair_field;
}

// Calls f(current kind, co-located kind, inference) for every combination
// (without inference only frames on both sides).
template <typename F>
void for_each_combination(F f) {
  for (const auto& combo : structure_combos)
    for (int inference = 0; inference <= 1; ++inference)
      if (inference || (combo[0] == frame_kind && combo[1] == frame_kind)) f(combo[0], combo[1], inference);
}

// A case of the current and co-located structure kinds over `col`, with a
// random list-1 field parity and co-located field choice.
void set_up_combination(direct_case& c, col_picture& col, std::mt19937& rng, int cur, int colk, int inference) {
  col.attach(c.slice);
  c.slice.inference_8x8 = inference;
  c.slice.first_kind = static_cast<int>(1 + rng() % 2);
  c.tables.colocated_case = 3 * cur + colk;
  c.tables.colocated_bottom = static_cast<int>(rng() % 2);
}

// The current macroblock's block `blk` (standard order) as the standard
// places it: its raster index, its co-located block's location and motion
// record (null when neither list of that block names a reference).
struct standard_block {
  int raster;
  standard_col s;
  int col_raster;
  const mb_motion_record* m;
  bool intra;
};

standard_block standard_block_of(const col_picture& col, const direct_case& c, const std::vector<int>& pair_field,
                                 int cur, int colk, int a, bool field_mb, bool bottom_field, int blk) {
  int x_col, y_col, cx, cy;
  inverse_scan(c.slice.inference_8x8 ? 5 * (blk / 4) : blk, x_col, y_col);
  inverse_scan(blk, cx, cy);
  const int pair = cur == field_kind ? a : a / 2;
  const int fdx = colk == mbaff_kind ? pair_field[static_cast<std::size_t>(pair)] : 0;
  standard_block b{cx / 4 + 4 * (cy / 4), {}, 0, nullptr, false};
  b.s = standard_colocated(cur, colk, a, col.w, field_mb, bottom_field, c.slice.first_kind, fdx,
                           c.tables.colocated_bottom != 0, y_col);
  const std::size_t at = static_cast<std::size_t>(b.s.mb_addr_col);
  b.col_raster = x_col / 4 + 4 * (b.s.y_m / 4);
  for (int l = 0; l < 2 && !b.m; ++l)
    if (col.mot[b.s.structure][l][at].ref[b.col_raster] >= 0) b.m = &col.mot[b.s.structure][l][at];
  b.intra = (col.rec[b.s.structure][at].mb_flags & MB_FLAG_INTRA_ANY) != 0;
  return b;
}

TEST(direct_prediction, colocated_blocks_of_every_structure_combination) {
  const int w = 3, h = 4;
  std::mt19937 rng(5);
  for (int round = 0; round < 12; ++round) {
    col_picture col(w, h);
    // Every co-located block gets a vector whose x names it and a reference
    // identity; some macroblocks are intra, some use list 1 only.
    const std::vector<int> pair_field = random_colocated(col, rng, [&](int k, int a, int b, unsigned kind) {
      const motion_vector v{static_cast<std::int16_t>(1000 * k + 16 * a + b), 6};
      col.set_block(k, a, b, kind == 1 ? 1 : 0, static_cast<int>(rng() % 4), static_cast<int>(rng() % 132), v);
    });
    for_each_combination([&](int cur, int colk, int inference) {
      direct_case c;
      set_up_combination(c, col, rng, cur, colk, inference);
      for (int t = 0; t < 3; ++t)
        for (int k = 0; k < 3; ++k)
          for (int id = 0; id < ref_identity_count; ++id)
            c.tables.col_to_list0[t][k][id] = static_cast<std::uint8_t>((id + 7 * k + 3 * t) % 32);
      const bool bottom_field = rng() % 2 != 0;
      const int mbs = cur == field_kind ? w * h / 2 : w * h;
      for (int a = 0; a < mbs; ++a) {
        const bool field_mb = cur == mbaff_kind && (rng() % 2);
        const int select = field_mb ? (a % 2 ? 4 : 2) : 0;
        c.mb = macroblock_record{};
        c.mb.mb_flags = MB_FLAG_DIRECT | (field_mb ? std::uint32_t{MB_FLAG_FIELD} : 0u);
        ASSERT_EQ(c.run(a, w, select, cur == mbaff_kind, bottom_field), 1);
        const std::string what = "round " + std::to_string(round) + " case " + std::to_string(3 * cur + colk) +
                                 " inference " + std::to_string(inference) + " mb " + std::to_string(a);
        for (int blk = 0; blk < 16; ++blk) {
          const standard_block sb = standard_block_of(col, c, pair_field, cur, colk, a, field_mb, bottom_field, blk);
          int ref0 = 0;
          motion_vector v0{};
          if (!sb.intra && sb.m) {
            const int id = static_cast<std::uint8_t>(sb.m->identity[sb.col_raster]);
            ref0 = (id + 7 * sb.s.vert_mv_scale + 3 * (select / 2)) % 32;
            const int y = sb.m->mv[sb.col_raster].y;
            const int scale = sb.s.vert_mv_scale;
            v0 = {sb.m->mv[sb.col_raster].x, static_cast<std::int16_t>(scale == 1 ? y / 2 : scale == 2 ? y * 2 : y)};
          }
          ASSERT_EQ(c.ref(0, sb.raster), ref0) << what << " block " << blk;
          ASSERT_EQ(c.mv(0, sb.raster).x, v0.x) << what << " block " << blk;
          ASSERT_EQ(c.mv(0, sb.raster).y, v0.y) << what << " block " << blk;
          ASSERT_EQ(c.ref(1, sb.raster), 0) << what;
          ASSERT_EQ(c.mv(1, sb.raster), motion_vector{}) << what;
        }
      }
    });
  }
}

// Spatial prediction's still blocks (colZeroFlag) for every structure
// combination: the co-located blocks of Tables 8-6 and 8-8 with small vectors
// and references 0 or 1; the still blocks of list 0 take zero vectors, the
// others the left neighbour's.
TEST(direct_prediction, spatial_still_blocks_of_every_structure_combination) {
  const int w = 3, h = 4;
  std::mt19937 rng(11);
  const motion_vector left_mv{5, -7};
  for (int round = 0; round < 12; ++round) {
    col_picture col(w, h);
    const std::vector<int> pair_field = random_colocated(col, rng, [&](int k, int a, int b, unsigned kind) {
      const motion_vector v{static_cast<std::int16_t>(static_cast<int>(rng() % 5) - 2),
                            static_cast<std::int16_t>(static_cast<int>(rng() % 5) - 2)};
      const int list = kind == 1 || rng() % 4 == 0 ? 1 : 0;
      col.set_block(k, a, b, list, static_cast<int>(rng() % 2), 3, v);
      if (rng() % 6 == 0) col.set_block(k, a, b, 1 - list, -1, -1, {});
    });
    for_each_combination([&](int cur, int colk, int inference) {
      direct_case c;
      set_up_combination(c, col, rng, cur, colk, inference);
      c.slice.spatial = 1;
      const bool bottom_field = rng() % 2 != 0;
      for (int a = 0; a < (cur == field_kind ? w * h / 2 : w * h); ++a) {
        const bool field_mb = cur == mbaff_kind && (rng() % 2);
        c.mb = macroblock_record{};
        c.mb.mb_flags = MB_FLAG_DIRECT | (field_mb ? std::uint32_t{MB_FLAG_FIELD} : 0u);
        for (int y = 0; y < 4; ++y) {
          c.cache.list[0].ref[mc_left(y)] = 0;
          c.cache.list[0].mv[mc_left(y)] = left_mv;
        }
        ASSERT_EQ(c.run(a, w, field_mb ? (a % 2 ? 4 : 2) : 0, cur == mbaff_kind, bottom_field), 1);
        for (int blk = 0; blk < 16; ++blk) {
          const standard_block sb = standard_block_of(col, c, pair_field, cur, colk, a, field_mb, bottom_field, blk);
          const bool still = !sb.intra && sb.m && sb.m->ref[sb.col_raster] == 0 &&
                             std::abs(sb.m->mv[sb.col_raster].x) <= 1 && std::abs(sb.m->mv[sb.col_raster].y) <= 1;
          ASSERT_EQ(c.ref(0, sb.raster), 0);
          ASSERT_EQ(c.ref(1, sb.raster), -1);
          ASSERT_EQ(c.mv(0, sb.raster), still ? motion_vector{} : left_mv)
              << "round " << round << " case " << 3 * cur + colk << " mb " << a << " block " << blk;
        }
      }
    });
  }
}

TEST(direct_prediction, temporal_scaling_and_shape) {
  col_picture col(2, 2);
  direct_case c;
  col.attach(c.slice);
  c.tables.colocated_case = 0;
  c.tables.col_to_list0[0][0][9] = 2;
  c.tables.direct_scale[0][2] = 128;  // current midway between the reference and the co-located picture
  col.rec[0][1].mb_flags = MB_FLAG_PART_16X16 | MB_FLAG_P0_L0;
  col.set_mb(0, 1, 0, 0, 9, {5, -3});
  ASSERT_EQ(c.run(1, 2), 1);
  EXPECT_EQ(c.mb.mb_flags, MB_FLAG_DIRECT | MB_FLAG_PART_16X16 | MB_FLAG_P0_L0 | MB_FLAG_P0_L1);
  for (int b = 0; b < 16; ++b) {
    EXPECT_EQ(c.ref(0, b), 2);
    EXPECT_EQ(c.identity(0, b), 43);
    EXPECT_EQ(c.ref(1, b), 0);
    EXPECT_EQ(c.identity(1, b), 41);
    EXPECT_EQ(c.mv(0, b), (motion_vector{3, -1}));  // (128 x 5 + 128) >> 8, (128 x -3 + 128) >> 8
    EXPECT_EQ(c.mv(1, b), (motion_vector{-2, 2}));
    EXPECT_EQ(c.cache.direct[mc_cell(b % 4, b / 4)], 1);
    EXPECT_EQ(c.cache.list[0].mv[mc_cell(b % 4, b / 4) + mc_side], motion_vector{});
  }
  for (int q = 0; q < 4; ++q) EXPECT_EQ(c.mb.sub_mb_flags[q], 0x2288);

  // An intra co-located macroblock: reference 0 in both lists, zero vectors.
  c.mb = macroblock_record{};
  c.mb.mb_flags = MB_FLAG_DIRECT | MB_FLAG_SKIP;
  col.rec[0][0].mb_flags = MB_FLAG_I_NXN;
  ASSERT_EQ(c.run(0, 2), 1);
  EXPECT_EQ(c.mb.mb_flags, MB_FLAG_DIRECT | MB_FLAG_SKIP | MB_FLAG_PART_16X16 | MB_FLAG_P0_L0 | MB_FLAG_P0_L1);
  EXPECT_EQ(c.ref(0, 5), 0);
  EXPECT_EQ(c.mv(0, 5), motion_vector{});

  // An 8x8-partitioned co-located macroblock: with 8x8 inference each quadrant
  // takes its corner block; without, every block its own.
  col.rec[0][2].mb_flags = MB_FLAG_PART_8X8;
  col.set_mb(0, 2, 0, 0, 9, {0, 0});
  col.set_block(0, 2, 0, 0, 0, 9, {40, 0});
  col.set_block(0, 2, 5, 0, 0, 9, {80, 0});
  c.mb = macroblock_record{};
  c.mb.mb_flags = MB_FLAG_DIRECT;
  c.tables.direct_scale[0][2] = 256;
  ASSERT_EQ(c.run(2, 2), 1);
  EXPECT_EQ(c.mb.mb_flags & 0x7F8, MB_FLAG_PART_8X8 | 0x780u);
  EXPECT_EQ(c.mv(0, 1), (motion_vector{40, 0}));  // quadrant 0 from its corner block 0
  EXPECT_EQ(c.mv(0, 5), (motion_vector{40, 0}));  // block 5 lies in quadrant 0
  EXPECT_EQ(c.mv(0, 2), motion_vector{});
  EXPECT_EQ(c.mb.sub_mb_flags[0], 0x2288);
  c.slice.inference_8x8 = 0;
  c.mb.mb_flags = MB_FLAG_DIRECT;
  ASSERT_EQ(c.run(2, 2), 1);
  EXPECT_EQ(c.mv(0, 0), (motion_vector{40, 0}));
  EXPECT_EQ(c.mv(0, 1), motion_vector{});
  EXPECT_EQ(c.mv(0, 5), (motion_vector{80, 0}));
  EXPECT_EQ(c.mb.sub_mb_flags[0], 0x22c0);  // four 4x4 blocks
  EXPECT_EQ(c.mb.sub_mb_flags[1], 0x2288);

  // Different upper and lower halves: two 16x8 partitions.
  col.set_mb(0, 3, 0, 0, 9, {1, 1});
  for (int b = 8; b < 16; ++b) col.set_block(0, 3, b, 0, 0, 9, {2, 2});
  c.mb.mb_flags = MB_FLAG_DIRECT;
  ASSERT_EQ(c.run(3, 2), 1);
  EXPECT_EQ(c.mb.mb_flags, MB_FLAG_DIRECT | MB_FLAG_PART_16X8 | 0x780u);
}

TEST(direct_prediction, frame_to_field_halves_and_shapes) {
  // A field picture over a frame: its macroblock takes the upper and lower
  // frame macroblocks of the pair of rows; identical motion stays 16x16.
  col_picture col(1, 2);
  direct_case c;
  col.attach(c.slice);
  c.tables.colocated_case = 3 * field_kind + frame_kind;
  c.tables.col_to_list0[0][COL_FRAME_TO_FIELD][8] = 1;
  col.rec[0][0].mb_flags = col.rec[0][1].mb_flags = MB_FLAG_PART_16X16;
  col.set_mb(0, 0, 0, 0, 8, {4, -7});
  col.set_mb(0, 1, 0, 0, 8, {4, -7});
  ASSERT_EQ(c.run(0, 1), 1);
  EXPECT_EQ(c.mb.mb_flags & 0x78, MB_FLAG_PART_16X16);
  EXPECT_EQ(c.ref(0, 0), 1);
  EXPECT_EQ(c.mv(0, 15), (motion_vector{4, -3}));  // -7 / 2 toward zero
  col.set_mb(0, 1, 0, 0, 8, {4, 9});
  c.mb.mb_flags = MB_FLAG_DIRECT;
  ASSERT_EQ(c.run(0, 1), 1);
  EXPECT_EQ(c.mb.mb_flags & 0x78, MB_FLAG_PART_16X8);
  EXPECT_EQ(c.mv(0, 8), (motion_vector{4, 4}));
}

TEST(direct_prediction, spatial_direct) {
  col_picture col(1, 1);
  direct_case c;
  col.attach(c.slice);
  c.slice.spatial = 1;
  // No neighbour with a reference: both lists with reference 0 and zero
  // vectors, without reading the co-located picture.
  c.slice.available = 0;
  ASSERT_EQ(c.run(0, 1), 1);
  EXPECT_EQ(c.mb.mb_flags, MB_FLAG_DIRECT | MB_FLAG_PART_16X16 | MB_FLAG_P0_L0 | MB_FLAG_P0_L1);
  EXPECT_EQ(c.ref(0, 0), 0);
  EXPECT_EQ(c.ref(1, 0), 0);
  EXPECT_EQ(c.mv(0, 0), motion_vector{});

  // A left neighbour with list-0 reference 0: list 1 is not used; the vector
  // is A's (the only neighbour with that reference).
  c.slice.available = 1;
  motion_grid& g0 = c.cache.list[0];
  for (int y = 0; y < 4; ++y) {
    g0.ref[mc_left(y)] = 0;
    g0.mv[mc_left(y)] = {6, 6};
  }
  c.mb.mb_flags = MB_FLAG_DIRECT;
  col.rec[0][0].mb_flags = MB_FLAG_PART_16X16;
  col.set_mb(0, 0, 0, 0, 3, {1, -1});  // short-term reference 0, vector within +-1: colZeroFlag
  ASSERT_EQ(c.run(0, 1), 1);
  EXPECT_EQ(c.mb.mb_flags, MB_FLAG_DIRECT | MB_FLAG_PART_16X16 | MB_FLAG_P0_L0);
  EXPECT_EQ(c.ref(0, 3), 0);
  EXPECT_EQ(c.ref(1, 3), -1);
  EXPECT_EQ(c.identity(1, 3), 255);
  EXPECT_EQ(c.mv(0, 3), motion_vector{});
  EXPECT_EQ(c.mb.sub_mb_flags[2], 0x2088);
  // A long-term co-located picture never gives colZeroFlag.
  c.tables.colocated_long_term[0] = 1;
  c.mb.mb_flags = MB_FLAG_DIRECT;
  ASSERT_EQ(c.run(0, 1), 1);
  EXPECT_EQ(c.mv(0, 3), (motion_vector{6, 6}));
  c.tables.colocated_long_term[0] = 0;
  // colZeroFlag in one quadrant only: four 8x8 quadrants.
  col.set_mb(0, 0, 0, 0, 3, {2, 0});
  col.set_block(0, 0, 15, 0, 0, 3, {0, 1});
  c.mb.mb_flags = MB_FLAG_DIRECT;
  ASSERT_EQ(c.run(0, 1), 1);
  EXPECT_EQ(c.mb.mb_flags & 0x7F8, MB_FLAG_PART_8X8 | MB_FLAG_P0_L0 | MB_FLAG_P1_L0);
  EXPECT_EQ(c.mv(0, 0), (motion_vector{6, 6}));
  EXPECT_EQ(c.mv(0, 10), motion_vector{});
  // A list-1 reference of the co-located block counts when list 0 is unused.
  col.mot[0][0][0].ref[0] = -1;
  col.set_block(0, 0, 0, 1, 0, 3, {0, 0});
  c.mb.mb_flags = MB_FLAG_DIRECT;
  ASSERT_EQ(c.run(0, 1), 1);
  EXPECT_EQ(c.mv(0, 0), motion_vector{});
}

TEST(direct_prediction, b8x8_direct_quadrants_only) {
  col_picture col(1, 1);
  direct_case c;
  col.attach(c.slice);
  col.rec[0][0].mb_flags = MB_FLAG_PART_16X16;
  c.tables.col_to_list0[0][0][5] = 0;
  col.set_mb(0, 0, 0, 0, 5, {8, 8});
  c.mb.mb_flags = 0x7c0;  // B_8x8
  c.mb.sub_mb_flags[0] = 0x288;
  c.mb.sub_mb_flags[1] = SUB_FLAG_DIRECT;
  c.mb.sub_mb_flags[2] = SUB_FLAG_DIRECT;
  c.mb.sub_mb_flags[3] = 0x88;
  c.cache.list[0].ref[mc_cell(0, 0)] = 7;
  ASSERT_EQ(c.run(0, 1), 1);
  EXPECT_EQ(c.mb.mb_flags, 0x7c0u);
  EXPECT_EQ(c.mb.sub_mb_flags[0], 0x288);
  EXPECT_EQ(c.mb.sub_mb_flags[1], 0x2288);
  EXPECT_EQ(c.mb.sub_mb_flags[2], 0x2288);
  EXPECT_EQ(c.mb.sub_mb_flags[3], 0x88);
  EXPECT_EQ(c.ref(0, 0), 7);  // quadrant 0 untouched
  EXPECT_EQ(c.mv(0, 2), (motion_vector{8, 8}));
  EXPECT_EQ(c.mv(0, 8), (motion_vector{8, 8}));
  EXPECT_EQ(c.cache.direct[mc_cell(0, 0)], 0);
  EXPECT_EQ(c.cache.direct[mc_cell(2, 0)], 1);
  EXPECT_EQ(c.cache.direct[mc_cell(3, 3)], 0);
}

TEST(direct_prediction, underivable_motion_leaves_no_partition) {
  col_picture col(2, 1);
  direct_case c;
  col.attach(c.slice);
  // A co-located macroblock that was never decoded.
  col.rec[0][1].slice_number = mb_not_decoded;
  ASSERT_EQ(c.run(1, 2), 0);
  EXPECT_EQ(c.mb.mb_flags, MB_FLAG_DIRECT);
  for (int q = 0; q < 4; ++q) EXPECT_EQ(c.mb.sub_mb_flags[q], 0);
  EXPECT_EQ(c.ref(0, 0), -1);
  EXPECT_EQ(c.ref(1, 15), -1);
  // B_8x8: the direct quadrant gets no partition flag, the others keep theirs.
  c.mb.mb_flags = 0x7c0;
  c.mb.sub_mb_flags[0] = 0x88;
  c.mb.sub_mb_flags[3] = SUB_FLAG_DIRECT;
  ASSERT_EQ(c.run(1, 2), 0);
  EXPECT_EQ(c.mb.sub_mb_flags[0], 0x88);
  EXPECT_EQ(c.mb.sub_mb_flags[3], 0);
  // No list-1 picture, no records, an address beyond the structure.
  c.mb = macroblock_record{};
  c.mb.mb_flags = MB_FLAG_DIRECT;
  c.slice.available = 0;
  EXPECT_EQ(c.run(0, 2), 0);
  c.slice.available = 1;
  c.slice.col[0].records = nullptr;
  EXPECT_EQ(c.run(0, 2), 0);
  col.attach(c.slice);
  EXPECT_EQ(c.run(2, 2), 0);
  // A structure without rows, a field kind out of range.
  c.slice.col[0].height_mbs = 0;
  EXPECT_EQ(c.run(0, 2), 0);
  col.attach(c.slice);
  c.tables.colocated_case = 3 * field_kind + field_kind;
  c.slice.first_kind = 3;
  EXPECT_EQ(c.run(0, 2), 0);
  // A co-located case that cannot arise (MBAFF over a plain frame).
  c.tables.colocated_case = 3 * mbaff_kind + frame_kind;
  EXPECT_EQ(c.run(0, 2), 0);
  // Picture threads without row events.
  c.tables.colocated_case = 0;
  c.slice.wait_rows = 1;
  EXPECT_EQ(c.run(0, 2), 0);
}

TEST(direct_prediction, picture_threads_wait_for_the_colocated_row) {
  col_picture col(1, 4);
  direct_case c;
  col.attach(c.slice);
  std::vector<os_handle> events(4);
  for (auto& e : events) ASSERT_EQ(event_create(&e, 1, 0), 0);
  c.slice.col[0].row_done_events = events.data();
  c.slice.wait_rows = 1;
  c.tables.colocated_case = 3 * field_kind + frame_kind;
  // Field macroblock row 1 reads frame rows 2 and 3: it waits for both, the
  // second from another thread.
  event_set(&events[2]);
  std::thread later([&] {
    sleep_ms(20);
    event_set(&events[3]);
  });
  ASSERT_EQ(c.run(1, 1), 1);
  later.join();
  EXPECT_EQ(c.slice.awaited_row[0], 3);
  for (auto& e : events) semaphore_close(&e);
}

}  // namespace
}  // namespace vl
