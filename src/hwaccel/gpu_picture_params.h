// The picture-parameter buffer of one frame or field (DXVA_PicParams_H264,
// 1,040 bytes) from the pass's sets, first slice, order counts and reference
// entries, and the stream's surface records.
#pragma once

#include <cstdint>

#include "hwaccel/gpu_submission.h"

namespace vl {

// Fills all 1,040 bytes of `out` (zeroed first). `surface_index` is the
// current picture's decoder surface. Reads the stream's picture_slots and
// vendor only; changes nothing outside `out`.
void gpu_fill_picture_params(std::uint8_t* out, const gpu_stream_state& hw, const gpu_pass_view& pass,
                             std::int32_t surface_index, std::uint32_t status_report);

// The slice group map of the pass, 4 bits per map unit for its first 1,620 map
// units (map types 0 to 6). Writes only inside the 810 map bytes.
void gpu_fill_slice_group_map(std::uint8_t* out, const seq_parameter_set& sps, const pic_parameter_set& pps,
                              std::uint32_t slice_group_change_cycle);

}  // namespace vl
