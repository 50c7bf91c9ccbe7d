// Output processing of a gpu_decoder (slot 12) and the video-processor
// set-up it relies on. Without a processor the decoded surface itself is
// handed out.
#pragma once

#include <cstdint>

#include "hwaccel/gpu_decoder.h"

namespace vl {

// The video processor; answers 0 until the processor is built, so output is
// handed out as decoded.
int gpu_decoder_init_video_processor(gpu_decoder* d);

// Without a field-order byte, or without a decoder and a processor, the result
// is `source` with one more use, answer 1.
std::int32_t gpu_decoder_process_output(gpu_decoder* d, gpu_surface_slot* source, gpu_surface_slot** result,
                                        const std::uint8_t* field_order);

}  // namespace vl
