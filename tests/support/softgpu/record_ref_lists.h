// The reference picture lists of a slice as an accelerator builds them from
// what it is sent and nothing else: the reference frames of the picture
// parameters (RefFrameList with its long-term bits, FieldOrderCntList,
// FrameNumList, UsedForReferenceFlags, NonExistingFrameFlags) and the slice
// header. Picture numbers, the initial lists of P and B slices for frames and
// fields (ITU-T H.264 8.2.4.1, 8.2.4.2), the slice's modification (8.2.4.3)
// and the field lists of MBAFF frames (8.4.2.1), written from the standard on
// their own: nothing here asks the decoder's picture management.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/softgpu/dxva_buffers.h"

namespace vl {
struct slice_header;
}

namespace vl::test::softgpu {

inline constexpr int record_top = 1;     // structure of a list entry: 0 frame, 1 top, 2 bottom field
inline constexpr int record_bottom = 2;

// One reference frame of the picture parameters.
struct record_frame {
  int surface = 0;            // RefFrameList bits 0-6
  bool long_term = false;     // bit 7
  bool non_existing = false;  // NonExistingFrameFlags
  std::uint32_t used = 0;     // UsedForReferenceFlags of the entry: bit 0 top field, bit 1 bottom field
  std::int32_t poc[2] = {};   // FieldOrderCntList: TopFieldOrderCnt, BottomFieldOrderCnt
  std::uint32_t number = 0;   // FrameNumList: FrameNum, or LongTermFrameIdx of a long-term frame
};

// The reference frames of the record, in RefFrameList order (entries 0xFF
// are no frame), and what no valid record holds: a 0xFF entry with counts,
// numbers or use flags, a listed frame with no field in use, a long-term
// non-existing frame, a surface listed twice (other than by non-existing
// frames, or as the short-term field and the long-term field of one frame).
struct record_frames {
  std::vector<record_frame> frames;
  std::vector<std::string> findings;
};
record_frames frames_of(const pic_params& pp);

// A list entry: frame `frame` of the record (-1: "no reference picture") and
// its structure (0, record_top, record_bottom).
struct list_entry {
  int frame = -1;
  int structure = 0;
  bool operator==(const list_entry&) const = default;
};

// What the lists depend on besides the frames.
struct list_request {
  bool b_slice = false;  // else a P or SP slice
  bool field = false;    // field_pic_flag
  bool bottom = false;   // bottom_field_flag
  bool mbaff = false;    // MbaffFrameFlag: lists 2 to 5 are made too
  std::uint32_t frame_num = 0;
  std::uint32_t max_frame_num = 16;
  std::int32_t current_poc = 0;  // PicOrderCnt(CurrPic): a frame's smaller count, a field's own
  int active[2] = {1, 1};        // num_ref_idx_lX_active_minus1 + 1
  const slice_header* header = nullptr;  // the modification syntax; null: none
};

struct built_lists {
  // 0: RefPicList0, 1: RefPicList1 (B slices); MBAFF frames: 2, 3 for top
  // field macroblocks, 4, 5 for bottom field macroblocks. Lists 0 and 1 hold
  // num_ref_idx_lX_active_minus1 + 1 entries, lists 2 to 5 twice as many.
  std::vector<list_entry> list[6];
  std::vector<std::string> findings;  // modifications that name no reference picture
};
built_lists build_record_lists(const std::vector<record_frame>& frames, const list_request& request);

}  // namespace vl::test::softgpu
