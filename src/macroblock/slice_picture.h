// The view of a picture structure that the decoding of one slice writes into:
// sample planes, macroblock records, geometry and the row synchronisation
// objects. The per-slice set-up fills it from the slice's picture structure.
#pragma once

#include <cstdint>

#include "macroblock/export/mbinfo_layout.h"
#include "macroblock/macroblock_record.h"
#include "platform/os_wrappers.h"

namespace vl {

struct slice_picture {
  // Luma, Cb, Cr origins of the structure (a bottom field starts one frame row
  // down) and their pitches in bytes (a field's are twice the frame's). Every
  // macroblock row starts on a 16-byte boundary. Null planes: not written.
  std::uint8_t* plane[3];
  std::int32_t pitch[3];
  // One record per macroblock address of the structure, 16-byte aligned.
  macroblock_record* records;
  std::int32_t width_mbs;
  std::int32_t height_mbs;       // rows of the structure
  std::int32_t size_mbs;         // width x rows (MBAFF: macroblocks of the frame)
  std::int32_t frame_size_mbs;   // macroblocks of the whole frame
  std::int32_t field_picture;    // the structure is a field
  std::int32_t first_field;      // a field whose opposite field is not decoded yet
  std::int32_t bottom_field;
  std::int32_t mbaff_frame;      // MbaffFrameFlag
  std::int32_t luma_8bit_output;   // the picture is handed out as 8-bit samples
  std::int32_t chroma_8bit_output;
  // Row-done events (one per macroblock row of the structure) and row locks
  // (one per macroblock row of the frame); null without workers.
  os_handle* row_done_events;
  critical_section* row_locks;
  critical_section* picture_lock;
  // Picture threads only: the row events of the picture's other structures
  // (for a frame: top field, bottom field; for a field: the frame, the
  // opposite field).
  os_handle* paired_row_events;
  os_handle* opposite_row_events;
  // Slice group of each macroblock address when the picture has slice groups
  // (the set-up builds it for each slice), else null.
  const std::uint8_t* slice_group_map;
  // The structure's parts of the macroblock information export areas
  // (mbinfo_layout.h), null where an area does not exist.
  std::uint8_t* export_area[mbinfo_area_count];
};

}  // namespace vl
