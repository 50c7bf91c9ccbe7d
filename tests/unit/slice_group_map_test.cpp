/*
 * Checks build_slice_group_map, which gives each macroblock of a picture its slice group, against
 * a second implementation. reference_map first computes a group per map unit and then spreads the
 * units over the macroblocks, and expect_matches_standard compares the two results over small
 * geometries. Other tests use maps drawn as text, counts of units, or parameters that must be
 * refused. Calls that are expected to succeed mostly go through build(), which puts guard bytes
 * behind the output.
 */
#include "syntax/slice_group_map.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "syntax/parameter_sets.h"

namespace vl {
namespace {

// Clause 8.2.2 evaluated as the standard writes it, variable for variable, with
// its own arrays (no in-place expansion).
struct reference_map {
  // Held by reference, so the set must outlive this object. expect_matches_standard fills the
  // members by position, which makes their order matter.
  const pic_parameter_set& pps;
  int PicWidthInMbs, PicHeightInMapUnits, frame_mbs_only_flag, field_pic_flag, MbaffFrameFlag;
  unsigned slice_group_change_cycle;

  // Returns the group of each map unit in raster order. Units start at -1, which is no valid
  // group, so a unit that a case does not reach shows up as a mismatch.
  std::vector<int> map_units() const {
    const int PicSizeInMapUnits = PicWidthInMbs * PicHeightInMapUnits;
    std::vector<int> m(PicSizeInMapUnits, -1);
    const int num_slice_groups_minus1 = pps.num_slice_groups_minus1;
    const long long SliceGroupChangeRate = pps.slice_group_change_rate_minus1 + 1LL;
    // The rate is a long long, so the product is formed in 64 bits before it is capped. With 20
    // units, rate 3 and cycle 8 ask for 24 and get 20.
    const long long mapUnitsInSliceGroup0 =
        std::min<long long>(slice_group_change_cycle * SliceGroupChangeRate, PicSizeInMapUnits);
    const int dir = pps.slice_group_change_direction_flag;
    // With direction 1 the upper-left part gets what group 0 leaves over: of 8 units with 2 in
    // group 0, it has 6.
    const long long sizeOfUpperLeftGroup = dir ? PicSizeInMapUnits - mapUnitsInSliceGroup0 : mapUnitsInSliceGroup0;
    switch (pps.slice_group_map_type) {
      case 0: {
        int i = 0;
        // Deals out runs to the groups in turn and starts again at group 0 until the picture is
        // full. The test on i + j cuts the last run off at the end of the picture.
        do {
          for (int iGroup = 0; iGroup <= num_slice_groups_minus1 && i < PicSizeInMapUnits;
               i += pps.run_length_minus1[iGroup++] + 1)
            for (int j = 0; j <= static_cast<int>(pps.run_length_minus1[iGroup]) && i + j < PicSizeInMapUnits; j++)
              m[i + j] = iGroup;
        } while (i < PicSizeInMapUnits);
        break;
      }
      case 1:
        // Each row is shifted by half the group count times its row number, so that the groups do
        // not line up in columns. With 4 groups, row 1 begins at group (1 x 4) / 2 = 2.
        for (int i = 0; i < PicSizeInMapUnits; i++)
          m[i] = ((i % PicWidthInMbs) + (((i / PicWidthInMbs) * (num_slice_groups_minus1 + 1)) / 2)) %
                 (num_slice_groups_minus1 + 1);
        break;
      case 2:
        for (int i = 0; i < PicSizeInMapUnits; i++) m[i] = num_slice_groups_minus1;
        // Goes from the highest group down, so the lowest group number wins where boxes overlap.
        // Units outside the boxes keep the last group.
        for (int iGroup = num_slice_groups_minus1 - 1; iGroup >= 0; iGroup--) {
          const int yTopLeft = pps.top_left[iGroup] / PicWidthInMbs;
          const int xTopLeft = pps.top_left[iGroup] % PicWidthInMbs;
          const int yBottomRight = pps.bottom_right[iGroup] / PicWidthInMbs;
          const int xBottomRight = pps.bottom_right[iGroup] % PicWidthInMbs;
          for (int y = yTopLeft; y <= yBottomRight; y++)
            for (int x = xTopLeft; x <= xBottomRight; x++) m[y * PicWidthInMbs + x] = iGroup;
        }
        break;
      case 3: {
        for (int i = 0; i < PicSizeInMapUnits; i++) m[i] = 1;
        // For even sizes the start depends on the direction: with width 4, direction 0 begins at
        // column 4 / 2 = 2 and direction 1 at (4 - 1) / 2 = 1.
        int x = (PicWidthInMbs - dir) / 2, y = (PicHeightInMapUnits - dir) / 2;
        int leftBound = x, topBound = y, rightBound = x, bottomBound = y;
        int xDir = dir - 1, yDir = dir;
        // k grows only when the unit was still free. Once a bound is held at the picture edge the
        // walk crosses units it has already taken, and counting those would leave group 0 too
        // small. The cap on mapUnitsInSliceGroup0 ensures that enough free units exist for the
        // loop to end.
        for (long long k = 0, mapUnitVacant = 0; k < mapUnitsInSliceGroup0; k += mapUnitVacant) {
          mapUnitVacant = m[y * PicWidthInMbs + x] == 1;
          if (mapUnitVacant) m[y * PicWidthInMbs + x] = 0;
          // On reaching a bound, the walk moves it out by one, clamped to the picture, and turns.
          // Direction 0 goes left, up, right, down; direction 1 goes down, right, up, left.
          if (xDir == -1 && x == leftBound) {
            leftBound = std::max(leftBound - 1, 0);
            x = leftBound;
            xDir = 0;
            yDir = 2 * dir - 1;
          } else if (xDir == 1 && x == rightBound) {
            rightBound = std::min(rightBound + 1, PicWidthInMbs - 1);
            x = rightBound;
            xDir = 0;
            yDir = 1 - 2 * dir;
          } else if (yDir == -1 && y == topBound) {
            topBound = std::max(topBound - 1, 0);
            y = topBound;
            xDir = 1 - 2 * dir;
            yDir = 0;
          } else if (yDir == 1 && y == bottomBound) {
            bottomBound = std::min(bottomBound + 1, PicHeightInMapUnits - 1);
            y = bottomBound;
            xDir = 2 * dir - 1;
            yDir = 0;
          } else {
            x += xDir;
            y += yDir;
          }
        }
        break;
      }
      case 4:
        for (int i = 0; i < PicSizeInMapUnits; i++) m[i] = i < sizeOfUpperLeftGroup ? dir : 1 - dir;
        break;
      case 5: {
        // k counts down the columns while the index stays in raster order, so the border between
        // the groups runs vertically.
        int k = 0;
        for (int j = 0; j < PicWidthInMbs; j++)
          for (int i = 0; i < PicHeightInMapUnits; i++)
            m[i * PicWidthInMbs + j] = k++ < sizeOfUpperLeftGroup ? dir : 1 - dir;
        break;
      }
      case 6:
        for (int i = 0; i < PicSizeInMapUnits; i++) m[i] = pps.slice_group_id[i];
        break;
    }
    return m;
  }

  // 8.2.2.8.
  std::vector<int> macroblocks() const {
    const std::vector<int> unit = map_units();
    // Without frame_mbs_only_flag a frame has twice as many macroblock rows as map unit rows, and
    // a field has half of those again: 3 rows of units give 6 / 2 = 3 rows in a field.
    const int FrameHeightInMbs = (2 - frame_mbs_only_flag) * PicHeightInMapUnits;
    const int PicHeightInMbs = FrameHeightInMbs / (1 + field_pic_flag);
    const int PicSizeInMbs = PicWidthInMbs * PicHeightInMbs;
    std::vector<int> mb(PicSizeInMbs);
    for (int i = 0; i < PicSizeInMbs; i++) {
      // Frame-only pictures and fields have one unit per macroblock. MBAFF addresses run through
      // vertical pairs, so i / 2 is the pair's unit. In the remaining case two macroblock rows
      // share a row of units: with width 4, macroblock 13 (row 3, column 1) takes unit (13 / 8) x
      // 4 + 1 = 5.
      if (frame_mbs_only_flag == 1 || field_pic_flag == 1)
        mb[i] = unit[i];
      else if (MbaffFrameFlag == 1)
        mb[i] = unit[i / 2];
      else
        mb[i] = unit[(i / (2 * PicWidthInMbs)) * PicWidthInMbs + (i % PicWidthInMbs)];
    }
    return mb;
  }
};

// Owns the id table that its pps points to. A copy would still point into the table of the first
// object, so pass it by reference.
struct map_pps {
  pic_parameter_set pps{};
  std::vector<std::uint8_t> ids = std::vector<std::uint8_t>(slice_group_map_capacity, 0);
  map_pps() { pps.slice_group_id = ids.data(); }
};

// Hands the outcome to the caller through ok. The size passed on leaves out the last 16 bytes,
// which hold 0xEE; a change in one of them means that the builder wrote past the map.
std::vector<int> build(const pic_parameter_set& pps, const slice_group_geometry& g, unsigned cycle, int* ok) {
  std::vector<std::uint8_t> out(static_cast<std::size_t>(slice_group_map_size(g)) + 16, 0xEE);
  *ok = build_slice_group_map(pps, g, cycle, out.data(), static_cast<std::int64_t>(out.size()) - 16);
  for (std::size_t i = out.size() - 16; i < out.size(); ++i) EXPECT_EQ(out[i], 0xEE) << "written past the map";
  return std::vector<int>(out.begin(), out.end() - 16);
}

// ASSERT_EQ leaves only this helper, so the caller's loops go on after a failure and what must
// name the case.
void expect_matches_standard(const pic_parameter_set& pps, const slice_group_geometry& g, unsigned cycle,
                             const std::string& what) {
  const reference_map ref{pps, g.width_mbs, g.height_map_units, g.frame_mbs_only, g.field_pic, g.mbaff, cycle};
  int ok = 0;
  const std::vector<int> got = build(pps, g, cycle, &ok);
  ASSERT_EQ(ok, 1) << what;
  EXPECT_EQ(got, ref.macroblocks()) << what;
}

// Geometries: frame, field, MBAFF frame, frame of field-pair map units.
constexpr slice_group_geometry geometries[] = {
    {5, 4, 1, 0, 0}, {7, 3, 0, 1, 0}, {4, 3, 0, 0, 1}, {6, 2, 0, 0, 0}, {1, 5, 1, 0, 0}, {9, 1, 1, 0, 0},
};

// extra is the group count for types 0, 1, 2 and 6, and the direction for types 3 to 5.
std::string describe(const slice_group_geometry& g, int type, unsigned cycle, int extra) {
  return "W " + std::to_string(g.width_mbs) + " H " + std::to_string(g.height_map_units) + " frame_mbs_only " +
         std::to_string(g.frame_mbs_only) + " field " + std::to_string(g.field_pic) + " mbaff " +
         std::to_string(g.mbaff) + " type " + std::to_string(type) + " cycle " + std::to_string(cycle) + " / " +
         std::to_string(extra);
}

TEST(slice_group_map, every_type_matches_the_standard_on_small_pictures) {
  for (const slice_group_geometry& g : geometries) {
    const int units = g.width_mbs * g.height_map_units;
    map_pps p;
    pic_parameter_set& pps = p.pps;
    // Tries 2, 5 and 8 groups, 8 being the most that is accepted.
    for (int groups = 2; groups <= 8; groups += 3) {
      pps.num_slice_groups_minus1 = groups - 1;
      pps.slice_group_map_type = 0;
      // The modulus keeps run_length_minus1 below the unit count, since the builder refuses a
      // value that reaches it.
      for (int i = 0; i < groups; ++i) pps.run_length_minus1[i] = static_cast<std::uint32_t>((i * 3 + 1) % units);
      expect_matches_standard(pps, g, 0, describe(g, 0, 0, groups));
      pps.slice_group_map_type = 1;
      expect_matches_standard(pps, g, 0, describe(g, 1, 0, groups));
      pps.slice_group_map_type = 2;
      for (int i = 0; i + 1 < groups; ++i) {
        // Overlapping boxes, later groups drawn first so earlier ones win.
        const int x0 = i % g.width_mbs, y0 = (i / 2) % g.height_map_units;
        // The second corner is clamped to the picture and never lies left of or above the first,
        // so no box is skipped.
        const int x1 = std::min(x0 + 1 + i % 2, g.width_mbs - 1), y1 = std::min(y0 + 1, g.height_map_units - 1);
        pps.top_left[i] = static_cast<std::uint32_t>(y0 * g.width_mbs + x0);
        pps.bottom_right[i] = static_cast<std::uint32_t>(y1 * g.width_mbs + x1);
      }
      expect_matches_standard(pps, g, 0, describe(g, 2, 0, groups));
      pps.slice_group_map_type = 6;
      pps.pic_size_in_map_units_minus1 = units - 1;
      // The ids stay below the group count, and the size set above has to match the geometry
      // exactly.
      for (int i = 0; i < units; ++i) p.ids[i] = static_cast<std::uint8_t>((i * 5 + i / 3) % groups);
      expect_matches_standard(pps, g, 0, describe(g, 6, 0, groups));
    }
    // Types 3 to 5 over their change cycles, both directions, two rates.
    pps.num_slice_groups_minus1 = 1;
    for (int type = 3; type <= 5; ++type) {
      pps.slice_group_map_type = type;
      for (int dir = 0; dir <= 1; ++dir) {
        pps.slice_group_change_direction_flag = dir;
        for (std::uint32_t rate_minus1 : {0u, 2u}) {
          pps.slice_group_change_rate_minus1 = std::min<std::uint32_t>(rate_minus1, units - 1);
          // Runs past the cycle that fills the picture. With 20 units and rate 3 the last cycle is
          // 20 / 3 + 2 = 8, which asks for 24 units and so exercises the cap.
          const unsigned cycles = units / (pps.slice_group_change_rate_minus1 + 1) + 2;
          for (unsigned cycle = 0; cycle <= cycles; ++cycle)
            expect_matches_standard(pps, g, cycle, describe(g, type, cycle, dir));
        }
      }
    }
  }
}

// Writes one digit per entry and a slash after every w entries. Group numbers stay below 8, so one
// digit is enough.
std::string rows(const std::vector<int>& m, int w) {
  std::string s;
  for (std::size_t i = 0; i < m.size(); ++i) s += char('0' + m[i]) + std::string(i % w == w - 1u ? "/" : "");
  return s;
}

TEST(slice_group_map, drawn_maps) {
  map_pps p;
  pic_parameter_set& pps = p.pps;
  pps.num_slice_groups_minus1 = 1;
  pps.slice_group_change_rate_minus1 = 1;
  int ok = 0;
  // Box-out, clockwise from the centre: centre, left, up-left, up, after two
  // change cycles of rate 2.
  pps.slice_group_map_type = 3;
  EXPECT_EQ(rows(build(pps, {3, 3, 1, 0, 0}, 2, &ok), 3), "001/001/111/");
  // Counter-clockwise (direction 1) on 4 x 4 starts at (1, 1), goes down, then
  // right, then up.
  pps.slice_group_change_direction_flag = 1;
  EXPECT_EQ(rows(build(pps, {4, 4, 1, 0, 0}, 2, &ok), 4), "1111/1001/1001/1111/");
  // Raster with direction 1: the upper-left group is group 1 and takes what
  // group 0's units leave.
  pps.slice_group_map_type = 4;
  // One cycle at rate 2 puts 2 of the 8 units in group 0 and leaves 6 for group 1.
  EXPECT_EQ(rows(build(pps, {4, 2, 1, 0, 0}, 1, &ok), 4), "1111/1100/");
  pps.slice_group_map_type = 5;
  // The same 6 units, taken column by column, fill the first three columns.
  EXPECT_EQ(rows(build(pps, {4, 2, 1, 0, 0}, 1, &ok), 4), "1110/1110/");
  pps.slice_group_change_direction_flag = 0;
  // Direction 0 gives the upper-left part to group 0, so its 2 units are the first column.
  EXPECT_EQ(rows(build(pps, {4, 2, 1, 0, 0}, 1, &ok), 4), "0111/0111/");
  // Wipe over field-pair map units in a frame: each unit covers two macroblock
  // rows.
  pps.slice_group_change_rate_minus1 = 0;
  // Three units in column order are both of column 0 and the upper one of column 1. The unit rows
  // are 0011 and 0111, and each appears twice.
  EXPECT_EQ(rows(build(pps, {4, 2, 0, 0, 0}, 3, &ok), 4), "0011/0011/0111/0111/");
  // The same map units in an MBAFF frame: both macroblocks of a pair share the
  // unit.
  EXPECT_EQ(rows(build(pps, {4, 2, 0, 0, 1}, 3, &ok), 8), "00001111/00111111/");
  // Raster: 99 units with 30 in group 0 and direction 1: units 0..68 get 1.
  pps.slice_group_map_type = 4;
  pps.slice_group_change_direction_flag = 1;
  pps.slice_group_change_rate_minus1 = 9;
  const std::vector<int> r = build(pps, {11, 9, 1, 0, 0}, 3, &ok);
  ASSERT_EQ(ok, 1);
  EXPECT_EQ(std::count(r.begin(), r.begin() + 69, 1), 69);
  EXPECT_EQ(std::count(r.begin() + 69, r.end(), 0), 30);
}

// The box-out walk reaches its unit count for every picture shape and count.
TEST(slice_group_map, box_out_terminates_with_the_requested_count) {
  map_pps p;
  pic_parameter_set& pps = p.pps;
  pps.num_slice_groups_minus1 = 1;
  pps.slice_group_map_type = 3;
  pps.slice_group_change_rate_minus1 = 0;
  for (int w = 1; w <= 13; ++w)
    for (int h = 1; h <= 13; ++h)
      for (int dir = 0; dir <= 1; ++dir) {
        pps.slice_group_change_direction_flag = dir;
        // Goes from no units at all to one more than the picture has, where the count must stop at
        // w x h.
        for (int n = 0; n <= w * h + 1; ++n) {
          int ok = 0;
          const std::vector<int> m = build(pps, {w, h, 1, 0, 0}, n, &ok);
          ASSERT_EQ(ok, 1) << w << "x" << h << " n " << n;
          ASSERT_EQ(std::count(m.begin(), m.end(), 0), std::min(n, w * h)) << w << "x" << h << " n " << n;
        }
      }
  // The largest picture, all units in group 0.
  std::vector<std::uint8_t> big(slice_group_map_max_mbs);
  // 256 x 256 = 65536 macroblocks use the whole capacity, and at rate 1 the cycle 65536 asks for
  // every unit.
  EXPECT_EQ(build_slice_group_map(pps, {256, 256, 1, 0, 0}, 65536, big.data(), slice_group_map_max_mbs), 1);
  EXPECT_EQ(std::count(big.begin(), big.end(), 0), slice_group_map_max_mbs);
}

TEST(slice_group_map, change_cycle_product_is_not_truncated) {
  map_pps p;
  pic_parameter_set& pps = p.pps;
  pps.num_slice_groups_minus1 = 1;
  pps.slice_group_map_type = 4;
  pps.slice_group_change_rate_minus1 = 19;  // rate 20 with 20 units: rate x cycle wraps in 32 bits
  int ok = 0;
  const std::vector<int> m = build(pps, {5, 4, 1, 0, 0}, 0xCCCCCCCDu, &ok);  // 20 x cycle = 2^32 + 4 in 32 bits: 4
  ASSERT_EQ(ok, 1);
  // The full product is 68719476740, so the cap gives all 20 units to group 0. A product cut to 32
  // bits would give it only 4.
  EXPECT_EQ(std::count(m.begin(), m.end(), 0), 20);
}

TEST(slice_group_map, one_group_is_all_zero) {
  map_pps p;
  p.pps.slice_group_map_type = 5;
  int ok = 0;
  // num_slice_groups_minus1 is still 0, so neither the map type nor the cycle has an effect. An
  // MBAFF frame of 3 x 2 map units has 3 x 2 x 2 = 12 macroblocks.
  const std::vector<int> m = build(p.pps, {3, 2, 0, 0, 1}, 7, &ok);
  ASSERT_EQ(ok, 1);
  EXPECT_EQ(m, std::vector<int>(12, 0));
}

TEST(slice_group_map, out_of_range_parameters_are_rejected) {
  struct bad_case {
    const char* what;
    void (*change)(map_pps&);
    slice_group_geometry g;
  };
  // 12 map units, so 11 is the last valid unit index and a value of 12 in the cases below is just
  // out of range.
  const slice_group_geometry g{4, 3, 1, 0, 0};
  const bad_case cases[] = {
      {"map type 7", [](map_pps& p) { p.pps.slice_group_map_type = 7; }, g},
      {"negative map type", [](map_pps& p) { p.pps.slice_group_map_type = -1; }, g},
      {"nine groups", [](map_pps& p) { p.pps.num_slice_groups_minus1 = 8; }, g},
      {"negative group count", [](map_pps& p) { p.pps.num_slice_groups_minus1 = -1; }, g},
      {"run length of the whole picture",
       [](map_pps& p) {
         p.pps.slice_group_map_type = 0;
         // A run of 13 units in a picture of 12.
         p.pps.run_length_minus1[1] = 12;
       },
       g},
      {"huge run length",
       [](map_pps& p) {
         p.pps.slice_group_map_type = 0;
         // Adding 1 to this in 32 bits gives 0, and a loop that advanced by such a run would never
         // move on.
         p.pps.run_length_minus1[0] = 0xFFFFFFFFu;
       },
       g},
      {"bottom-right beyond the picture",
       [](map_pps& p) {
         p.pps.slice_group_map_type = 2;
         p.pps.bottom_right[0] = 12;
       },
       g},
      {"top-left beyond the picture",
       [](map_pps& p) {
         p.pps.slice_group_map_type = 2;
         p.pps.top_left[0] = 0xFFFFFFFFu;
         // This corner is valid, so top_left alone has to cause the refusal.
         p.pps.bottom_right[0] = 0;
       },
       g},
      {"change rate beyond the picture",
       [](map_pps& p) {
         p.pps.slice_group_map_type = 4;
         p.pps.slice_group_change_rate_minus1 = 12;
       },
       g},
      {"box-out with three groups",
       [](map_pps& p) {
         p.pps.slice_group_map_type = 3;
         // Box-out can only tell group 0 from group 1.
         p.pps.num_slice_groups_minus1 = 2;
       },
       g},
      {"explicit map of another size",
       [](map_pps& p) {
         p.pps.slice_group_map_type = 6;
         p.pps.pic_size_in_map_units_minus1 = 12;
       },
       g},
      {"explicit map without ids",
       [](map_pps& p) {
         p.pps.slice_group_map_type = 6;
         // The size is right here, which leaves the null id table as the only reason to refuse.
         p.pps.pic_size_in_map_units_minus1 = 11;
         p.pps.slice_group_id = nullptr;
       },
       g},
      {"explicit group beyond the count",
       [](map_pps& p) {
         p.pps.slice_group_map_type = 6;
         p.pps.pic_size_in_map_units_minus1 = 11;
         // With two groups the ids may be 0 or 1. The bad one is in the last unit, so a check that
         // stops early would miss it.
         p.ids[11] = 2;
       },
       g},
      {"no columns", [](map_pps&) {}, {0, 3, 1, 0, 0}},
      {"no rows", [](map_pps&) {}, {4, 0, 1, 0, 0}},
      {"wider than the capacity", [](map_pps&) {}, {257, 256, 1, 0, 0}},
      {"MBAFF pairs beyond the capacity", [](map_pps&) {}, {256, 129, 0, 0, 1}},
  };
  for (const bad_case& c : cases) {
    map_pps p;
    // Each case starts from two groups and type 1, which needs no further fields, so a refusal
    // comes from the one thing the case changes.
    p.pps.num_slice_groups_minus1 = 1;
    p.pps.slice_group_map_type = 1;
    c.change(p);
    // The buffer has the full capacity, so the two oversized pictures fail by their own size: 257
    // x 256 = 65792 and 256 x 129 x 2 = 66048 macroblocks are both more than 65536.
    std::vector<std::uint8_t> out(slice_group_map_max_mbs, 0xEE);
    EXPECT_EQ(build_slice_group_map(p.pps, c.g, 1, out.data(), slice_group_map_max_mbs), 0) << c.what;
  }
  // A rectangle drawn from right to left is skipped, not rejected.
  map_pps p;
  p.pps.num_slice_groups_minus1 = 1;
  p.pps.slice_group_map_type = 2;
  p.pps.top_left[0] = 2;
  p.pps.bottom_right[0] = 5;  // column 1 lies left of column 2
  int ok = 0;
  // Unit 2 is row 0, column 2 and unit 5 is row 1, column 1. The box covers no column, so all 12
  // units keep the last group, 1.
  EXPECT_EQ(build(p.pps, g, 0, &ok), std::vector<int>(12, 1));
  EXPECT_EQ(ok, 1);
}

}  // namespace
}  // namespace vl
