// The video processor of a DXVA2 gpu_decoder: the processor service, the
// input format and device (Bob before progressive), the render-target format,
// the capabilities, the ProcAmp and filter ranges, the processor and its four
// render targets. Output processing (gpu_output.h) copies decoded surfaces
// into those targets.
//
// The decoder does not depend on it: a set-up that fails leaves the decoder
// decoding, and its output is then handed out as decoded. Nothing made here
// is released here; destroy releases it all.
#pragma once

#include <cstdint>

#include "hwaccel/gpu_decoder.h"

namespace vl {

// The input formats tried, in this order.
inline constexpr hw::d3d_format gpu_processor_input_formats[] = {
    hw::make_fourcc('Y', 'U', 'Y', '2'), hw::make_fourcc('U', 'Y', 'V', 'Y'), hw::make_fourcc('N', 'V', '1', '2'),
    hw::make_fourcc('I', 'M', 'C', '3'), hw::make_fourcc('N', 'V', '2', '4'), hw::make_fourcc('Y', 'V', '1', '2')};

// Sets up the processor of a DXVA2 record whose decoder exists. True when the
// processor and its four render targets were made, false otherwise. A
// render-target pool that could not be made whole (its arrays, its semaphore,
// CreateSurface, or one of the four surfaces) is left with count 0 and no
// surfaces, so that it is never searched.
[[nodiscard]] bool gpu_decoder_init_video_processor(gpu_decoder* d);

// 1 when output processing can copy: a decoder, a processor and a whole
// render-target pool.
bool gpu_processor_usable(const gpu_decoder& d);

}  // namespace vl
