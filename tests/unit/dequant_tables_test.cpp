// Scaling-list selection (fall-back rules A and B of Table 7-2) and the
// LevelScale tables built from the selected lists.
#include <gtest/gtest.h>

#include <functional>

#include "macroblock/entropy/scan_tables.h"
#include "slice/dequant_tables.h"
#include "syntax/header_tables.h"
#include "syntax/parameter_sets.h"

namespace vl {
namespace {

// A sequence and a picture parameter set, zeroed so that no list is present, with helpers to fill
// in lists and run the selection.
struct sets {
  sets() {
    sps = {};
    pps = {};
  }
  // An explicit list (weights start, start + 1, ...) at list index n of a set.
  template <class Set>
  static void explicit_list(Set& s, int n, int start) {
    // Lists 0 to 5 are 4x4 with 16 weights, 6 to 11 are 8x8 with 64 and stored from index 0. List
    // 7 with start 3 fills scaling_lists_8x8[1] with 3 to 66.
    s.scaling_list_flags[n] = SCALING_LIST_PRESENT;
    std::int32_t* l = n < 6 ? s.scaling_lists_4x4[n] : s.scaling_lists_8x8[n - 6];
    for (int j = 0; j < (n < 6 ? 16 : 64); ++j) l[j] = start + j;
  }
  // The result points into this object's parameter sets or at the constant tables, so it must not
  // outlive the object when a transmitted list was selected.
  scaling_list_ptrs select() {
    scaling_list_ptrs p{};
    select_scaling_lists(sps, pps, p);
    return p;
  }
  seq_parameter_set sps;
  pic_parameter_set pps;
};

// Positions in the selected lists put three Intra lists before three Inter lists for each size, so
// position 9 gives 9 % 6 = 3, the 8x8 Inter default.
const std::int32_t* default_of(int position) {
  const int inter = position % 6 >= 3;
  return position < 6 ? default_scaling_4x4[inter] : default_scaling_8x8[inter];
}

TEST(scaling_selection, no_matrices_give_flat_lists_shared_by_every_list) {
  sets s;
  const scaling_list_ptrs p = s.select();
  // Pointers are compared, so this asks for the flat table itself and not for a list of equal
  // values.
  for (int i = 0; i < 12; ++i) EXPECT_EQ(p.list[i], i < 6 ? flat_4x4_16 : flat_8x8_16) << i;
  level_scale_tables t{};
  build_dequant_tables_4x4(t, p);
  // Also a pointer comparison: positions that selected the same list share one built table per QP
  // remainder m.
  for (int k = 1; k < 6; ++k)
    for (int m = 0; m < 6; ++m) EXPECT_EQ(t.level_scale_4x4[level_scale_index(0, k, m)], t.level_scale_4x4[m]);
  for (int m = 0; m < 6; ++m)
    for (int pos = 0; pos < 16; ++pos) EXPECT_EQ(t.level_scale_4x4[m][pos], 16 * norm_adjust_4x4[m][pos]);
}

TEST(scaling_selection, fall_back_rules) {
  struct row {
    const char* what;
    bool seq, pic;
    std::function<void(sets&)> build;
    // Index into the selected lists, which differs from the transmitted list number for 8x8:
    // position 7 is list 8 and position 9 is list 7.
    int position;
    // Receives the sets of the running row, because the expected pointer often lies inside that
    // very object.
    std::function<const std::int32_t*(const sets&, const scaling_list_ptrs&)> want;
  };
  const row rows[] = {
      {"rule A: untransmitted non-first list takes the previous", true, false,
       [](sets& s) { sets::explicit_list(s.sps, 0, 1); }, 1,
       [](const sets& s, const scaling_list_ptrs&) { return s.sps.scaling_lists_4x4[0]; }},
      {"rule A: untransmitted first list is the default", true, false, [](sets&) {}, 3,
       [](const sets&, const scaling_list_ptrs&) { return default_of(3); }},
      {"rule B: picture list 0 missing keeps the sequence list", true, true,
       [](sets& s) { sets::explicit_list(s.sps, 0, 1); }, 0,
       [](const sets& s, const scaling_list_ptrs&) { return s.sps.scaling_lists_4x4[0]; }},
      {"picture matrices over a sequence without any: default", false, true,
       [](sets& s) { sets::explicit_list(s.sps, 0, 1); }, 0,
       [](const sets&, const scaling_list_ptrs&) { return default_of(0); }},
      {"picture list wins", true, true,
       [](sets& s) {
         sets::explicit_list(s.sps, 0, 1);
         sets::explicit_list(s.pps, 0, 50);
       },
       0, [](const sets& s, const scaling_list_ptrs&) { return s.pps.scaling_lists_4x4[0]; }},
      {"picture level: non-first falls back inside the picture set", true, true,
       [](sets& s) {
         // A decoy: the sequence has its own list 1, yet the picture's missing list 1 must follow
         // the picture's list 0.
         sets::explicit_list(s.sps, 1, 1);
         sets::explicit_list(s.pps, 0, 50);
       },
       1, [](const sets& s, const scaling_list_ptrs&) { return s.pps.scaling_lists_4x4[0]; }},
      {"use-default at a non-first position is the default, not the previous", true, false,
       [](sets& s) {
         // List 0 is made explicit so that taking the previous list would give a different pointer
         // from the default.
         sets::explicit_list(s.sps, 0, 1);
         s.sps.scaling_list_flags[1] = SCALING_LIST_PRESENT | SCALING_LIST_USE_DEFAULT;
       },
       1, [](const sets&, const scaling_list_ptrs&) { return default_of(1); }},
      {"picture use-default at a first position drops the sequence list", true, true,
       [](sets& s) {
         // The sequence list is present, so falling back to it as for an untransmitted first list
         // would be noticed.
         sets::explicit_list(s.sps, 3, 1);
         s.pps.scaling_list_flags[3] = SCALING_LIST_PRESENT | SCALING_LIST_USE_DEFAULT;
       },
       3, [](const sets&, const scaling_list_ptrs&) { return default_of(3); }},
      {"8x8 Cb (list 8) falls back to 8x8 Intra Y (list 6)", true, false,
       [](sets& s) { sets::explicit_list(s.sps, 6, 3); }, 7,
       [](const sets& s, const scaling_list_ptrs&) { return s.sps.scaling_lists_8x8[0]; }},
      {"8x8 Inter Y is list 7", true, false, [](sets& s) { sets::explicit_list(s.sps, 7, 3); }, 9,
       [](const sets& s, const scaling_list_ptrs&) { return s.sps.scaling_lists_8x8[1]; }},
  };
  for (const row& r : rows) {
    // Each row starts from empty sets, so lists and flags do not carry over from the row before.
    sets s;
    s.sps.seq_scaling_matrix_present_flag = r.seq;
    s.pps.pic_scaling_matrix_present_flag = r.pic;
    r.build(s);
    const scaling_list_ptrs p = s.select();
    // Comparing addresses shows which list was chosen, even where two lists hold equal weights.
    EXPECT_EQ(p.list[r.position], r.want(s, p)) << r.what;
  }
}

TEST(level_scale, layouts_hold_the_same_values_transposed) {
  sets s;
  s.sps.seq_scaling_matrix_present_flag = 1;
  // Every list starts at a different weight, from 4 to 15, so a table built from the wrong list
  // cannot match.
  for (int n = 0; n < 12; ++n) sets::explicit_list(s.sps, n, 4 + n);
  const scaling_list_ptrs p = s.select();
  level_scale_tables t{};
  build_dequant_tables_4x4(t, p);
  build_dequant_tables_8x8(t, p);
  for (int k = 0; k < 6; ++k)
    for (int m = 0; m < 6; ++m) {
      const std::int32_t* r4 = t.level_scale_4x4[level_scale_index(0, k, m)];
      const std::int32_t* t4 = t.level_scale_4x4[level_scale_index(1, k, m)];
      for (int j = 0; j < 16; ++j) {
        // Weights are kept in scan order and the tables by position, so j has to be mapped before
        // the two are compared; norm_adjust is indexed by position too.
        const int pos = scan4x4_raster[j];
        EXPECT_EQ(r4[pos], p.list[k][j] * norm_adjust_4x4[m][pos]);
        // Swaps row and column: position 6 (row 1, column 2) moves to 4 * 2 + 1 = 9 (row 2, column
        // 1).
        EXPECT_EQ(t4[4 * (pos % 4) + pos / 4], r4[pos]);
      }
      EXPECT_EQ(r4[0], t4[0]);
      const std::int32_t* r8 = t.level_scale_8x8[level_scale_index(0, k, m)];
      const std::int32_t* t8 = t.level_scale_8x8[level_scale_index(1, k, m)];
      for (int j = 0; j < 64; ++j) {
        const int pos = scan8x8_raster[j];
        EXPECT_EQ(r8[pos], p.list[6 + k][j] * norm_adjust_8x8[m][pos]);
        // The same swap with rows of eight: position 10 (row 1, column 2) moves to 8 * 2 + 1 = 17.
        EXPECT_EQ(t8[8 * (pos % 8) + pos / 8], r8[pos]);
      }
    }
}

TEST(level_scale, bypass_flattens_only_the_raster_tables) {
  // The temporary is gone after this line, but without matrices the pointers refer to the constant
  // flat lists and stay valid.
  const scaling_list_ptrs p = sets{}.select();
  // The checked entries must come out the same for both values of the last argument.
  for (bool all : {false, true}) {
    level_scale_tables t{};
    // Rebuilt on each pass, because flattening changes the tables.
    build_dequant_tables_4x4(t, p);
    build_dequant_tables_8x8(t, p);
    flatten_bypass_tables(t, true, all);
    for (int m = 0; m < 6; ++m) {
      // Positions 5 (4x4) and 9 (8x8) are both row 1, column 1, so they name the same coefficient
      // in the raster and the transposed layout. The first must be flattened, while the second
      // keeps 16 times its norm_adjust value.
      EXPECT_EQ(t.level_scale_4x4[level_scale_index(0, 4, m)][5], 16);
      EXPECT_EQ(t.level_scale_4x4[level_scale_index(1, 4, m)][5], 16 * norm_adjust_4x4[m][5]);
      EXPECT_EQ(t.level_scale_8x8[level_scale_index(0, 0, m)][9], 64);
      EXPECT_EQ(t.level_scale_8x8[level_scale_index(1, 0, m)][9], 16 * norm_adjust_8x8[m][9]);
    }
  }
}

}  // namespace
}  // namespace vl
