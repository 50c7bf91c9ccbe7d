// The DXVA1 form of the gpu_decoder: its constructor over the host's
// IAMVideoAccelerator and its set-up (the profile and its uncompressed
// formats, the probe and lock of the picture-decoding configuration, the
// compressed-buffer sizes, the decoder surface pool without Direct3D
// surfaces, whose indices are the accelerator's surface indices).
//
// One status carries through the set-up's steps, a step running only while it
// is a success; nothing made here is released here (destroy undoes a partial
// set-up). The accelerator's answers are checked before they size, index or
// loop over anything.
#pragma once

#include <cstdint>

#include "hwaccel/gpu_decoder.h"

namespace vl {

// More profiles than an accelerator lists: a larger count is a broken answer.
inline constexpr std::uint32_t gpu_dxva1_max_profiles = 4096;

// A new DXVA1 decoder for `decoder_guid` at width x height with
// `surface_count` accelerator surfaces. Null without an accelerator (nothing
// is allocated and no reference added), when the record cannot be had, or when
// the set-up fails (the accelerator then keeps exactly its own references).
// Memory as gpu_decoder_create_dxva2. Slot 10 is null.
gpu_decoder* gpu_decoder_create_dxva1(resource_lookup lookup, hw::IAMVideoAccelerator* accelerator,
                                      const hw::guid* decoder_guid, std::uint32_t width, std::uint32_t height,
                                      std::uint32_t surface_count);

// Brings a constructed DXVA1 record to decoding. True when ready, false
// otherwise: the profile is not listed or has no uncompressed format (before
// any Execute), neither the probe nor its reply gives a configuration of raw
// short slice data, the lock is not answered S_OK, the buffer information or
// the pool cannot be had, or the buffer information leaves a kind of buffer
// without a size that one pass could use.
[[nodiscard]] bool gpu_decoder_init_dxva1(gpu_decoder* d);

}  // namespace vl
