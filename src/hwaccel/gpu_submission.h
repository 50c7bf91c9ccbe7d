// Submission of every completed picture to the gpu_decoder: the picture as
// the bridge receives it (sets, first slices, counts, reference entries and
// coded slices of each pass), the drop of finished pictures, and the passes.
#pragma once

#include <cstdint>

#include "hwaccel/gpu_stream_bridge.h"

namespace vl {

// A frame inferred for a frame_num gap, as the decoder lists it beside the
// reference entries: FrameNum, order counts, and the number of entries before
// it in the decoded picture buffer's order.
struct gpu_gap_frame {
  std::uint32_t frame_num;
  std::int32_t top_poc;
  std::int32_t bottom_poc;
  std::int32_t position;
};

// One frame or field as the accelerator receives it: the sets, the first
// slice, the order counts and reference entries of the moment the structure
// was decoded, and its slices.
struct gpu_pass_view {
  const seq_parameter_set* sps;
  const pic_parameter_set* pps;
  const slice_header* first_slice;  // null when the structure has no slice
  std::int32_t field_pair;          // 1 for both passes of a picture coded as two fields
  std::int32_t picture_key;
  std::uint32_t frame_num;          // the first slice's
  std::int32_t curr_field_order_cnt[2];  // frame: top, bottom; field: its own in its parity, 0 in the other
  // gpu_reference_entry_count entries; null: the stream's reference_entries.
  const gpu_reference_entry* references;
  // The frames of frame_num gaps still used for reference, in order.
  const gpu_gap_frame* gap_frames;
  std::int32_t gap_frame_count;
};

// The coded bytes of slice `index` of a pass (header byte first, emulation
// prevention kept, no start code). Answers false when the slice has none.
using gpu_slice_reader = bool (*)(const void* slices, std::int32_t index, const std::uint8_t** data,
                                  std::uint32_t* size);

struct gpu_pass_input {
  gpu_pass_view view;
  std::int32_t first_field;  // decoded first of its pair
  std::int32_t slice_count;
  const void* slices;
  gpu_slice_reader read_slice;
};

// A completed picture: its key, frame or field pair, the counts and frame_num
// its surface record keeps, the pictures its sequence keeps at once (its DPB
// and the one being decoded; 0 when the caller cannot tell), and one pass
// (frame) or two (top, then bottom field).
struct gpu_picture_submission {
  std::int32_t picture_key;
  std::int32_t field_pair;
  std::int32_t top_poc;
  std::int32_t bottom_poc;
  std::uint32_t frame_num;
  std::uint32_t needed_surfaces;
  gpu_pass_input pass[2];
};

// What the submission asks of the decoder.
struct gpu_submit_hooks {
  void* context;
  // True while the picture of `key` still waits for output in the decoder.
  bool (*waits_for_output)(void* context, std::int32_t key);
  // Writes the decoded picture buffer's gpu_reference_entry_count entries.
  void (*refresh_references)(void* context, gpu_reference_entry* entries);
};

// Returns the surfaces of pending pictures that are no reference and no longer
// wait for output, last entry first, keeping the order of the rest.
void gpu_drop_finished_pictures(gpu_stream_state& hw, const gpu_submit_hooks& hooks);
// True when a picture of `sps`, whose sequence keeps `needed_surfaces`
// pictures at once, can go to the decoder that exists: eligible, 4:2:0 8-bit,
// a coded size within the decoder's, and no more pictures than it has
// surfaces. A sequence that keeps more would fill every surface with pictures
// the stream itself keeps, and the next take would wait for ever.
[[nodiscard]] bool gpu_sequence_fits(const gpu_stream_state& hw, const seq_parameter_set& sps,
                                     std::uint32_t needed_surfaces);
// The decoder surfaces that carry a use the stream keeps itself: one per
// pending picture, and the held output's when it has left the pending list.
// Only the stream's own later calls return these.
std::uint32_t gpu_surfaces_kept_by_stream(const gpu_stream_state& hw);
// Takes a free decoder surface (waiting while the host holds one that the
// stream needs), records the picture in its slot and pending entry, and sends
// each pass: begin frame, picture parameters and matrices, execute, the
// slices, execute, end frame, then refreshes the reference entries. A picture
// of a sequence that does not fit, or one that finds every surface kept by the
// stream itself (the take could only wait for ever), takes no surface and is
// not sent. A pass after a refusal (begin frame, a record that does not fit, a
// pass without slices, end frame) makes no call.
void gpu_submit_picture(gpu_stream_state& hw, const gpu_picture_submission& picture, const gpu_submit_hooks& hooks);

}  // namespace vl
