// The picture fetch of a held hardware surface: NV12 copied, while the
// surface is locked, into a planar 4:2:0 picture for the colour converter.
#pragma once

#include <cstdint>

#include "hwaccel/gpu_stream_bridge.h"

namespace vl {

// The held surface copied as planar 4:2:0: `crop` is the part of the frame to
// copy (left, top, width, height; even values), cut to the surface. The copy's
// two blocks come from `alloc` and go back through gpu_free_surface_copy.
struct gpu_surface_copy {
  void* picture_block;
  void* row_block;
  picture_descriptor yv12;  // "YV12": luma, Cr, Cb with strides w32, w32 / 2, w32 / 2
};
struct gpu_crop_rect {
  std::int32_t left, top, width, height;
};
// Answers 1 with the copy made, 0 when there is no held surface, it cannot be
// mapped, is not NV12, or a block cannot be had (nothing left allocated).
int gpu_copy_held_surface(gpu_stream_state& hw, const gpu_crop_rect& crop, void* (*alloc)(std::size_t),
                          void (*release)(void*), gpu_surface_copy& copy);
void gpu_free_surface_copy(gpu_surface_copy& copy, void (*release)(void*));

}  // namespace vl
