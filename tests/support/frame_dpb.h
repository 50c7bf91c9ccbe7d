// A small decoded picture buffer of frames for the slice harness, in place of
// picture management: sliding-window marking and the initial P list of
// descending FrameNumWrap, handed to the set-up as a slice record over
// picture objects that view the harness's pictures.
#pragma once

#include <algorithm>
#include <memory>
#include <vector>

#include "slice/picture_object.h"
#include "slice/slice_record.h"
#include "support/slice_harness.h"

namespace vl::test {

// For streams without list modification, memory management operations,
// field pictures or B slices; MBAFF field macroblocks get the fields of the
// frames.
class frame_dpb {
 public:
  // The slice's record; the picture the slice belongs to is current.
  const slice_record* record_for(const slice_header& sh, const seq_parameter_set& sps) {
    current_ = sh;
    max_frames_ = std::max(1, sps.max_num_ref_frames);
    max_frame_num_ = 1 << (sps.log2_max_frame_num_minus4 + 4);
    if (sh.nal.idr_flag) frames_.clear();
    record_ = std::make_unique<slice_record>();
    slice_record& r = *record_;
    r.header = sh;
    current_pic_.sps = sps;
    current_pic_.mbaff = sps.mb_adaptive_frame_field_flag && !sh.field_pic_flag;
    current_pic_.structure[0].picture = &current_pic_;
    r.structure = &current_pic_.structure[0];
    if (sh.slice_type % 5 != SLICE_P) return &r;
    std::vector<entry*> order;
    for (entry& e : frames_) order.push_back(&e);
    std::sort(order.begin(), order.end(), [&](const entry* a, const entry* b) { return wrap(*a) > wrap(*b); });
    const int active = sh.num_ref_idx_l0_active_minus1 + 1;
    for (int i = 0; i < active && !order.empty(); ++i) {
      picture_object& f = *order[std::min<std::size_t>(static_cast<std::size_t>(i), order.size() - 1)]->object;
      put(r, 0, i, f.structure[0]);
      // MBAFF field macroblocks: the fields of the frames, the same parity
      // first (lists of rows 2 and 4, 8.2.4.2.5).
      for (int parity = 0; parity < 2 && 2 * i + 1 < ref_snapshot_entries; ++parity) {
        put(r, 2 + 2 * parity, 2 * i, f.structure[1 + parity]);
        put(r, 2 + 2 * parity, 2 * i + 1, f.structure[2 - parity]);
      }
    }
    return &r;
  }

  // A finished picture: kept as a reference when it was one.
  void picture_done(const harness_picture& p) {
    if (current_.nal.nal_ref_idc == 0) return;
    if (static_cast<int>(frames_.size()) == max_frames_) {
      const auto oldest = std::min_element(frames_.begin(), frames_.end(),
                                           [&](const entry& a, const entry& b) { return wrap(a) < wrap(b); });
      frames_.erase(oldest);
    }
    entry e{std::make_shared<harness_picture>(p), std::make_shared<picture_object>(),
            static_cast<int>(current_.frame_num)};
    const int id = next_id_++;
    // The frame, then its top and bottom fields (every other row).
    for (int k = 0; k < 3; ++k) {
      picture_structure& st = e.object->structure[k];
      const int fields = k > 0 ? 2 : 1;
      st.picture = e.object.get();
      st.identity = 4 * id + k;
      st.field = k > 0;
      st.bottom = k == 2;
      st.height_mbs = p.height_mbs / fields;
      for (int c = 0; c < 3; ++c) {
        st.plane[c] = e.pic->plane_origin(c) ? e.pic->plane_origin(c) + (k == 2 ? p.pitch[c] : 0) : nullptr;
        st.pitch[c] = p.pitch[c] * fields;
      }
      st.luma_width = 16 * p.width_mbs;
      st.luma_height = 16 * p.height_mbs / fields;
      st.chroma_width = p.chroma_width;
      st.chroma_height = p.chroma_height / fields;
      st.luma_sample_bytes = p.luma_bytes;
      st.chroma_sample_bytes = p.chroma_bytes;
    }
    frames_.push_back(std::move(e));
  }

 private:
  struct entry {
    std::shared_ptr<harness_picture> pic;
    std::shared_ptr<picture_object> object;
    int frame_num;
  };

  static void put(slice_record& r, int row, int i, picture_structure& st) {
    r.ref_list[row][i] = &st;
    r.snapshot[row][i].identity = st.identity;
    r.ref_count[row] = i + 1;
  }

  int wrap(const entry& e) const {
    const int current = static_cast<int>(current_.frame_num);
    return e.frame_num > current ? e.frame_num - max_frame_num_ : e.frame_num;
  }

  std::vector<entry> frames_;
  slice_header current_{};
  int max_frames_ = 1, max_frame_num_ = 16, next_id_ = 1;
  picture_object current_pic_{};
  std::unique_ptr<slice_record> record_;
};

}  // namespace vl::test
