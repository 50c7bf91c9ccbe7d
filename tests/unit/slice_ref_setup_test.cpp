// The set-up's reference part: tables and implicit weighting from the slice
// record.
#include "slice/slice_setup.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "slice/slice_ref_tables.h"
#include "support/slice_setup_fixture.h"

namespace vl {
namespace {

class slice_ref_setup : public test::slice_setup_fixture {
 protected:
  void SetUp() override {
    open(4, 2, 64);
    sps.pic_width_in_mbs_minus1 = 3;
    sps.pic_height_in_map_units_minus1 = 1;
    sps.frame_mbs_only_flag = 1;
    for (int i = 0; i < 3; ++i) {
      picture_object& p = pics[i];
      p.store_index = 4 * i;
      for (int k = 0; k < 3; ++k) {
        p.structure[k].picture = &p;
        p.structure[k].identity = p.store_index + k;
      }
      p.structure[0].poc = p.structure[1].poc = p.structure[2].poc = 4 * i;
    }
    rec->structure = &pics[2].structure[0];
    add(0, pics[0].structure[0]);
    add(1, pics[1].structure[0]);
  }
  void add(int list, picture_structure& st) {
    const int k = rec->ref_count[list]++;
    rec->ref_list[list][k] = &st;
    rec->snapshot[list][k] = ref_snapshot{st.identity, st.poc, 0, 0, 0};
  }

  picture_object pics[3]{};
  std::unique_ptr<slice_record> rec = std::make_unique<slice_record>();
};

TEST_F(slice_ref_setup, implicit_weights_set_the_weighting_state) {
  sh.slice_type = rec->header.slice_type = SLICE_B;
  pps.weighted_bipred_idc = 2;
  snapshot_order_counts(*rec);  // current 8, list 0 at 0, list 1 at 4
  in.references = rec.get();
  setup_slice_context(*sw, in);
  EXPECT_EQ(sw->weighting_flags, 4);
  EXPECT_EQ(sw->luma_log2_weight_denom, 5);
  EXPECT_EQ(sw->chroma_log2_weight_denom, 5);
  EXPECT_EQ(sw->ref_tables.implicit_weight[0][0][0], 64 - (dist_scale_factor(8, 0, 4) >> 2));
  EXPECT_EQ(sw->ref_tables.reference_id[1][1], 4);
  EXPECT_EQ(sw->ref_tables.direct_scale[0][0], 512);

  // The direct state names list 1 entry 0's picture structures.
  EXPECT_EQ(sw->direct.available, 1);
  EXPECT_EQ(sw->direct.first_kind, 0);
  EXPECT_EQ(sw->direct.spatial, 0);
  EXPECT_EQ(sw->direct.col[2].size_mbs, pics[1].structure[2].size_mbs);
  EXPECT_EQ(sw->direct.awaited_row[0], -1);

  // The same slice at the midpoint averages.
  pics[2].structure[0].poc = 2;
  snapshot_order_counts(*rec);
  setup_slice_context(*sw, in);
  EXPECT_EQ(sw->weighting_flags, 0);
  // Explicit weighting is the weight table's (all default here).
  pps.weighted_bipred_idc = 1;
  sh.luma_log2_weight_denom = 3;
  setup_slice_context(*sw, in);
  EXPECT_EQ(sw->weighting_flags, 0);
  EXPECT_EQ(sw->luma_log2_weight_denom, 3);
  // Without a list-1 entry direct prediction has no co-located picture.
  rec->ref_list[1][0] = nullptr;
  rec->header.direct_spatial_mv_pred_flag = 1;
  setup_slice_context(*sw, in);
  EXPECT_EQ(sw->direct.available, 0);
  EXPECT_EQ(sw->direct.spatial, 1);
}

}  // namespace
}  // namespace vl
