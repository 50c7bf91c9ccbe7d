// Argument records of the colour converter's row kernels. The caller fills a
// record for every call; a kernel only reads it and touches nothing but the rows
// it names. Input and output rows never overlap.
#pragma once

#include <cstdint>

namespace vl::detail {

// One row of 8-bit Y, U (Cb) and V (Cr); chroma sample k serves pixels 2k and
// 2k + 1. `width` counts pixels.
struct cc_yuv_row_args {
  const std::uint8_t* y;
  const std::uint8_t* u;
  const std::uint8_t* v;
  std::uint8_t* dst;
  std::int32_t width;
};

// One row of 16-bit Y, U and V samples (the "Y210", "Y216" and "v210" packers).
// `count` is twice the width for "Y210"/"Y216" and the width for "v210".
struct cc_yuv16_row_args {
  const std::uint16_t* y;
  const std::uint16_t* u;
  const std::uint16_t* v;
  void* dst;
  std::int32_t count;
};

// Reduction of deeper samples to 8 bits: `src` holds `count` little-endian
// 16-bit words (any alignment in the plain form).
struct cc_shift_row_args {
  const std::uint8_t* src;
  std::uint8_t* dst;
  std::int32_t count;
};

// A row copy of `bytes` bytes.
struct cc_copy_row_args {
  const std::uint8_t* src;
  std::uint8_t* dst;
  std::int32_t bytes;
};

// Rounded mean of two rows of one plane, `width` samples.
struct cc_blend_row_args {
  const std::uint8_t* a;
  const std::uint8_t* b;
  std::uint8_t* dst;
  std::int32_t width;
};

using cc_yuv_row_fn = void (*)(const cc_yuv_row_args*);
using cc_yuv16_row_fn = void (*)(const cc_yuv16_row_args*);
using cc_shift_row_fn = void (*)(const cc_shift_row_args*, std::uint32_t bit_depth);
using cc_copy_row_fn = void (*)(const cc_copy_row_args*);
using cc_blend_row_fn = void (*)(const cc_blend_row_args*);
using cc_widen_row_fn = void (*)(std::uint16_t* dst, const std::uint8_t* src, std::int32_t count);
using cc_rescale_row_fn = void (*)(std::uint16_t* dst, const std::uint16_t* src, std::int32_t bytes,
                                   std::int32_t src_depth, std::int32_t dst_depth);
using cc_interleave8_row_fn = void (*)(std::uint16_t* dst, const std::uint8_t* u, const std::uint8_t* v,
                                       std::int32_t pairs);

}  // namespace vl::detail
