// The DXVA1 form of the frame and buffer calls: what gpu_buffers.h does over
// the host's IAMVideoAccelerator for a record without a DXVA2 decoder. The
// target's pool index is the accelerator's uncompressed surface index, every
// buffer call names buffer index 0, and the buffers of an Execute are
// released after it, whatever it answered.
#pragma once

#include <cstdint>

#include "hwaccel/gpu_decoder.h"

namespace vl {

// BeginFrame with the target's index and a 16-bit copy of it as input data,
// retried while the accelerator is busy (gpu_busy_retry_limit times at most).
// Answers 1 on a success, 0 otherwise or without an accelerator.
std::int32_t gpu_dxva1_begin_frame(gpu_decoder* d, gpu_surface_slot* target);
// EndFrame with a 16-bit copy of the target's index as its data. 1 or 0.
std::int32_t gpu_dxva1_end_frame(gpu_decoder* d, gpu_surface_slot* target);
// GetBuffer(type, 0, FALSE), retried while busy; the size is the type's
// dwBytesToAllocate. False when the call fails or its answer cannot be
// used (a null buffer, a size of 0 or one too small for the picture
// parameters or matrices); a buffer mapped but not usable is given back.
[[nodiscard]] bool gpu_dxva1_map_buffer(gpu_decoder* d, int index, std::uint8_t** start, std::uint32_t* size);
// 1 when the buffer sizes the accelerator gave (its dwBytesToAllocate by
// type) let every kind of buffer be mapped: each is at least what one pass
// writes whole into it, and more than 0.
bool gpu_dxva1_buffer_sizes_usable(const gpu_decoder& d);
// Describes every mapped buffer (40-byte descriptions and AMVABUFFERINFO),
// submits them in one Execute(0x01000000), then releases each. Answers 1 when
// Execute succeeded or nothing was mapped.
std::int32_t gpu_dxva1_execute(gpu_decoder* d);

}  // namespace vl
