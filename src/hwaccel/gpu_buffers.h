// Frames and compressed buffers of a gpu_decoder (slots 2, 3, 5, 6, 7): begin
// and end frame, buffer mapping and writes, the slice chunk writer, execute and
// release. Each slice becomes 128-aligned chunks (start code, bytes, zero
// padding) with one short slice-control record each. The writes and the chunk
// writer serve both forms; the calls into the platform are the DXVA2 form's
// here and the DXVA1 form's in gpu_dxva1_buffers.h.
#pragma once

#include <cstdint>

#include "hwaccel/gpu_decoder.h"

namespace vl {

// Calls `call` again after a 1 ms sleep while the driver answers that it is
// busy, at most gpu_busy_retry_limit times; answers the last result.
template <class Call>
hw::hresult gpu_with_busy_retry(Call call) {
  hw::hresult hr = call();
  for (int n = 0; hw::is_still_busy(hr) && n < gpu_busy_retry_limit; ++n) {
    hw::Sleep(1);
    hr = call();
  }
  return hr;
}

std::int32_t gpu_decoder_begin_frame(gpu_decoder* d, gpu_surface_slot* target);
std::int32_t gpu_decoder_end_frame(gpu_decoder* d, gpu_surface_slot* target);
// Indices 0 to 2 copy `count` bytes into the mapped buffer (mapping it first);
// a write that does not fit copies nothing and answers 0. Index 3 turns the
// slice into chunks with their slice-control records, executing full buffers
// and going on in fresh ones; it answers 0 only when a fresh pair cannot take a
// chunk either. Index 4, and a count of 0, answer 1 and do nothing. Other
// indices answer 0.
std::int32_t gpu_decoder_write_buffer(gpu_decoder* d, int index, const void* bytes, std::uint32_t count);
// Describes and releases every mapped buffer, then submits them in one Execute.
// Answers 1 when Execute succeeded or nothing was mapped.
std::int32_t gpu_decoder_execute(gpu_decoder* d);
// Gives every mapped buffer back unsubmitted. Answers 1.
std::int32_t gpu_decoder_release_buffers(gpu_decoder* d);

// Maps the buffer of a logical index: start and size (cleared first). False
// when GetBuffer fails, stays busy, or answers a null buffer or a size of 0.
[[nodiscard]] bool gpu_decoder_map_buffer(gpu_decoder* d, int index, std::uint8_t** start, std::uint32_t* size);
// Places one chunk of a slice (after a start code when `start_code`) in the
// bitstream buffer and its record in the slice-control buffer. Answers the
// slice bytes placed: 0 when less than 10 bytes of slice control or 512 bytes
// of 128-aligned bitstream space are free.
std::uint32_t gpu_write_h264_slice_chunk(gpu_buffer_slot* bitstream, gpu_buffer_slot* slice_control,
                                         const std::uint8_t* bytes, std::uint32_t count, bool start_code);

}  // namespace vl
