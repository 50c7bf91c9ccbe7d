/*
 * Checks that a slice's reference view reflects what was captured when the slice was recorded, not
 * what its pictures hold later. Each test wires pictures and a record by hand, marks the pictures,
 * adds list entries, calls snapshot_order_counts, and only then converts the record with
 * make_slice_ref_view. The same record then goes through setup_slice_ref_tables, so the derived
 * weights and identities are checked against the captured values too. Flags and order counts have
 * to be set before an entry is added, because adding copies them.
 */
#include "slice/slice_ref_tables.h"

#include <gtest/gtest.h>

#include <memory>

namespace vl {
namespace {

// Pictures and one slice record wired as the slice tail leaves them: lists of
// structures with their snapshots taken at recording time.
struct recorded_slice {
  std::unique_ptr<picture_object> pics[4];
  std::unique_ptr<slice_record> r = std::make_unique<slice_record>();

  recorded_slice() {
    for (int i = 0; i < 4; ++i) {
      pics[i] = std::make_unique<picture_object>();
      picture_object& p = *pics[i];
      // Stores start at 4, so the three structures of pics[0] have identities 4, 5 and 6, and the
      // frame of pics[2] has 12.
      p.store_index = 4 * (i + 1);
      p.sps.chroma_format_idc = 1;
      for (int k = 0; k < 3; ++k) {
        p.structure[k].picture = &p;
        p.structure[k].identity = p.store_index + k;
        p.structure[k].field = k != 0;
        p.structure[k].bottom = k == 2;
      }
      set_pocs(p, 10 * i, 10 * i + 1);
    }
  }
  static void set_pocs(picture_object& p, int top, int bottom) {
    p.structure[STRUCTURE_TOP].poc = top;
    p.structure[STRUCTURE_BOTTOM].poc = bottom;
    p.structure[STRUCTURE_FRAME].poc = std::min(top, bottom);
  }
  // Appends an entry and copies identity, order count and picture flags at this moment; later
  // changes to the picture do not reach the snapshot.
  void add(int list, picture_structure& st) {
    const int k = r->ref_count[list]++;
    r->ref_list[list][k] = &st;
    r->snapshot[list][k] = ref_snapshot{st.identity, st.poc, st.picture->flags, 0, 0};
  }
};

TEST(slice_ref_view, order_counts_and_long_term_status_come_from_the_recording) {
  recorded_slice rs;
  picture_object& cur = *rs.pics[3];
  slice_record& r = *rs.r;
  r.header.slice_type = SLICE_B;
  r.structure = &cur.structure[STRUCTURE_FRAME];
  rs.set_pocs(cur, 5, 4);
  rs.pics[0]->flags = PIC_FLAG_TOP_REF | PIC_FLAG_BOTTOM_REF;
  rs.pics[2]->flags = pic_flag_ref_bits | pic_flag_long_bits;
  rs.add(0, rs.pics[0]->structure[STRUCTURE_FRAME]);
  rs.add(0, rs.pics[2]->structure[STRUCTURE_FRAME]);
  rs.add(1, rs.pics[1]->structure[STRUCTURE_FRAME]);
  snapshot_order_counts(r);

  // The host thread re-marks the live pictures before the slice is decoded:
  // the current picture's operation 5 clears its counts, another operation makes
  // picture 0 long-term and picture 2 short-term.
  rs.set_pocs(cur, 0, 0);
  rs.pics[0]->flags |= pic_flag_long_bits;
  rs.pics[2]->flags &= ~pic_flag_long_bits;
  rs.set_pocs(*rs.pics[0], 0, 0);

  slice_ref_view v{};
  make_slice_ref_view(r, v);
  EXPECT_EQ(v.lists, 2);
  EXPECT_EQ(v.current_kind, PICTURE_KIND_FRAME);
  EXPECT_EQ(v.current_poc[0], 4);
  // The frame count is the smaller of the recorded fields, min(5, 4) = 4, although the live counts
  // are now 0.
  EXPECT_EQ(v.current_poc[1], 5);
  EXPECT_EQ(v.current_poc[2], 4);
  EXPECT_EQ(v.list[0].count, 2);
  EXPECT_EQ(v.list[0].entry[0].identity, 4);
  EXPECT_EQ(v.list[0].entry[0].poc, 0);
  EXPECT_EQ(v.list[0].entry[0].long_term, 0);
  EXPECT_EQ(v.list[0].entry[1].identity, 12);
  EXPECT_EQ(v.list[0].entry[1].poc, 20);
  EXPECT_EQ(v.list[0].entry[1].long_term, 1);
  EXPECT_EQ(v.colocated_present, 1);
  EXPECT_EQ(v.colocated_field_poc[0], 10);
  EXPECT_EQ(v.colocated_field_poc[1], 11);

  slice_ref_tables t{};
  EXPECT_EQ(setup_slice_ref_tables(t, r, 2), 4);
  EXPECT_EQ(t.direct_scale[0][0], dist_scale_factor(4, 0, 10));
  // With current 4 between 0 and 10, tb is 4 and td 10, so tx = 16389 / 10 = 1638 and the scale
  // factor is (4 * 1638 + 32) >> 6 = 102. The weight is 64 - (102 >> 2) = 39.
  EXPECT_EQ(t.implicit_weight[0][0][0], 39);
  EXPECT_EQ(t.direct_scale[0][1], 256);  // long-term when recorded
  EXPECT_EQ(t.implicit_weight[0][1][0], 32);
  EXPECT_EQ(t.reference_id[1][1], 8);
}

TEST(slice_ref_view, fields_of_a_frame_are_long_term_by_their_own_bit) {
  recorded_slice rs;
  picture_object& cur = *rs.pics[3];
  slice_record& r = *rs.r;
  r.header.slice_type = SLICE_P;
  r.structure = &cur.structure[STRUCTURE_BOTTOM];
  cur.field_picture = 1;
  rs.pics[0]->flags = pic_flag_ref_bits | PIC_FLAG_TOP_LONG;
  rs.add(0, rs.pics[0]->structure[STRUCTURE_TOP]);
  rs.add(0, rs.pics[0]->structure[STRUCTURE_BOTTOM]);
  // The empty entry is written directly and counted by hand, since add needs a structure to copy
  // from. It must come out as identity -1.
  r.ref_list[0][2] = nullptr;
  r.ref_count[0] = 3;
  snapshot_order_counts(r);
  slice_ref_view v{};
  make_slice_ref_view(r, v);
  EXPECT_EQ(v.current_kind, PICTURE_KIND_FIELD);
  EXPECT_EQ(v.current_structure, STRUCTURE_BOTTOM);
  EXPECT_EQ(v.current_poc[0], 31);
  EXPECT_EQ(v.list[0].entry[0].long_term, 1);
  EXPECT_EQ(v.list[0].entry[1].long_term, 0);
  EXPECT_EQ(v.list[0].entry[1].poc, 1);
  EXPECT_EQ(v.list[0].entry[2].identity, -1);
  // Nothing was added to list 1, so there is no entry 0 to supply a co-located picture.
  EXPECT_EQ(v.colocated_present, 0);
  slice_ref_tables t{};
  EXPECT_EQ(setup_slice_ref_tables(t, r, 2), 0);  // P slice: no weights
  EXPECT_EQ(t.chroma_mv_offset[0][0], 2);
  // Identities are stored one place after their list index, so slot 3 belongs to the null entry 2.
  EXPECT_EQ(t.reference_id[0][3], no_reference_id);
}

}  // namespace
}  // namespace vl
