// The slice loop's walk through a slice group in an MBAFF frame: the map is by
// macroblock address, and the position of a macroblock is that of its pair.
#include <gtest/gtest.h>

#include <algorithm>

#include "support/header_writer.h"
#include "support/slice_harness.h"

namespace vl::test {
namespace {

TEST(slice_group_walk, mbaff_pairs_of_a_slice_group_stay_in_their_pair_column) {
  // Three pair columns and one pair row; map units (pairs) interleaved one
  // each: slice 0 holds pairs 0 and 2, slice 1 pair 1.
  sps_fields sps;
  sps.width_mbs_minus1 = 2;
  sps.height_map_units_minus1 = 0;
  sps.frame_mbs_only_flag = 0;
  sps.mb_adaptive_frame_field_flag = 1;
  sps.max_num_ref_frames = 1;
  pps_fields pps;
  pps.tail = true;
  pps.num_slice_groups_minus1 = 1;
  pps.slice_groups = [](rbsp_writer& w) { w.ue(0).ue(0).ue(0); };
  const int pairs_of_slice[2] = {2, 1};
  slice_harness h;
  harness_picture p;
  h.on_picture = [&](const harness_picture& pic) { p = pic; };
  h.push_sets(sps, pps);
  for (int s = 0; s < 2; ++s) {
    rbsp_writer w = idr_slice_header(sps, pps, static_cast<std::uint64_t>(s));  // at pair s
    for (int pair = 0; pair < pairs_of_slice[s]; ++pair) {
      w.u(1, 0);                              // frame macroblock pair
      for (int mb = 0; mb < 2; ++mb) w.ue(3).ue(0).se(0).u(1, 1);  // Intra16x16 DC, cbp 0, empty DC block
    }
    h.push_slice(w.trailing().data());
  }
  h.finish();
  ASSERT_EQ(p.decoded_mbs(), 6);
  for (int mb = 0; mb < 6; ++mb) EXPECT_EQ(p.records[static_cast<std::size_t>(mb)].slice_number, (mb / 2) % 2) << mb;
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 48; ++x) ASSERT_EQ(p.plane_origin(0)[y * p.pitch[0] + x], 128) << x << "," << y;
}

}  // namespace
}  // namespace vl::test
