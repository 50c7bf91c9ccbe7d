// Where primary coded pictures begin (clause 7.4.1.2.4) and whether a slice
// starts the second field of the picture under way.
#include "syntax/parameter_sets.h"
#include "syntax/slice_header.h"

namespace vl {

int slice_starts_new_picture(const slice_header& cur, const slice_header& prev, const seq_parameter_set& sps) {
  // Tested first, since without an earlier slice the other fields of prev mean nothing.
  if (prev.pic_parameter_set_id == -1) return 1;
  // Only whether nal_ref_idc is zero counts: 1 after 3 stays in the picture, 0 after 2 starts a
  // new one.
  if (cur.frame_num != prev.frame_num || cur.pic_parameter_set_id != prev.pic_parameter_set_id ||
      cur.field_pic_flag != prev.field_pic_flag || (cur.nal.nal_ref_idc == 0) != (prev.nal.nal_ref_idc == 0))
    return 1;
  if (cur.field_pic_flag && prev.field_pic_flag && cur.bottom_field_flag != prev.bottom_field_flag) return 1;
  const int cur_idr = slice_is_idr(cur);
  if (cur_idr != slice_is_idr(prev)) return 1;
  // Consecutive IDR pictures can both have frame_num 0, so idr_pic_id tells them apart.
  if (cur_idr && cur.idr_pic_id != prev.idr_pic_id) return 1;
  if (sps.pic_order_cnt_type == 0)
    return cur.pic_order_cnt_lsb != prev.pic_order_cnt_lsb ||
           cur.delta_pic_order_cnt_bottom != prev.delta_pic_order_cnt_bottom;
  if (sps.pic_order_cnt_type == 1)
    return cur.delta_pic_order_cnt[0] != prev.delta_pic_order_cnt[0] ||
           cur.delta_pic_order_cnt[1] != prev.delta_pic_order_cnt[1];
  // Order count type 2 has no slice header syntax of its own, so the checks above decide.
  return 0;
}

int slice_not_second_field(const seq_parameter_set& sps, const slice_header& cur, const slice_header& prev,
                           const open_picture_state& pic) {
  // Only cur is tested for IDR, so a non-IDR field can complete an IDR first field. With the other
  // conditions met, frame_num 5 after 5 answers 0, 6 after 5 answers 1.
  const bool second = !sps.frame_mbs_only_flag && cur.field_pic_flag && prev.field_pic_flag && pic.picture_open &&
                      pic.started_as_field && pic.one_field_undecoded && !slice_is_idr(cur) &&
                      cur.frame_num == prev.frame_num;
  return second ? 0 : 1;
}

}  // namespace vl
