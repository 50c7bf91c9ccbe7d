// The two memory routines of the stream and decoding-control layer.
#pragma once

#include <cstddef>

namespace vl {

// Empties the MMX register state (EMMS). The stream calls it before every entry
// point returns to the host; kernels never do.
void leave_mmx_state();

// Forward copy of `count` bytes between areas that do not overlap: 32 bytes per
// step while at least 32 remain (when the count is above 32), then byte by byte.
// Leaves the MMX state as it found it; callable on every tier.
void copy_bytes_mmx(void* dst, const void* src, std::size_t count);

}  // namespace vl
