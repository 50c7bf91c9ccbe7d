// The picture fetch of a held hardware surface: NV12 copied, while the
// surface is locked, into a planar 4:2:0 picture for the colour converter.
#pragma once

#include <cstdint>

#include "hwaccel/gpu_stream_bridge.h"

namespace vl {

// The held surface copied as planar 4:2:0: `crop` is the part of the frame to
// copy (left, top, width, height; even values), cut to the surface. The copy
// lives in one block from `alloc`: the three planes, then the row in which
// each interleaved chroma row is staged before it is split (so the surface,
// which may be slow to read, is read once, row by row). The block goes back
// through gpu_free_surface_copy with the release function that matches `alloc`.
struct gpu_surface_copy {
  void* block;
  picture_descriptor yv12;  // "YV12": luma, Cr, Cb with strides w32, w32 / 2, w32 / 2
};
struct gpu_crop_rect {
  std::int32_t left, top, width, height;
};
// True with the copy made; false when there is no held surface, it cannot be
// mapped, is not NV12, or the block cannot be had (nothing left allocated).
[[nodiscard]] bool gpu_copy_held_surface(gpu_stream_state& hw, const gpu_crop_rect& crop,
                                         void* (*alloc)(std::size_t), gpu_surface_copy& copy);
void gpu_free_surface_copy(gpu_surface_copy& copy, void (*release)(void*));

}  // namespace vl
