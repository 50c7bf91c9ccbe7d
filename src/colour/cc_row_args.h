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

// One row of 16-bit Y, U and V samples (the "Y210", "Y216" and "v210" packers),
// read from the converter's wide scratch rows (16-byte aligned); the
// destination is a host frame row at any address in the plain form.
// `count` is twice the width for "Y210"/"Y216" and the width for "v210".
struct cc_yuv16_row_args {
  const std::uint16_t* y;
  const std::uint16_t* u;
  const std::uint16_t* v;
  void* dst;
  std::int32_t count;
};

// Reduction of deeper samples to 8 bits: `src` holds `count` little-endian
// 16-bit words (at any address in every form).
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

// Rounded means of two rows of each of Y, U and V: `width` luma samples, each
// chroma row width / 2.
struct cc_blend_yuv_row_args {
  const std::uint8_t* y_a;
  const std::uint8_t* y_b;
  const std::uint8_t* u_a;
  const std::uint8_t* u_b;
  const std::uint8_t* v_a;
  const std::uint8_t* v_b;
  std::uint8_t* y_dst;
  std::uint8_t* u_dst;
  std::uint8_t* v_dst;
  std::int32_t width;
};

// Field interpolation of one plane from four consecutive rows of the kept
// field; b and c are the rows nearest to the missing one.
struct cc_interp4_row_args {
  const std::uint8_t* a;
  const std::uint8_t* b;
  const std::uint8_t* c;
  const std::uint8_t* d;
  std::uint8_t* dst;
  std::int32_t width;
};

// Field interpolation of Y, U and V at once: rows[0..3] are a to d of each
// plane; `width` luma samples, each chroma row width / 2.
struct cc_interp4_yuv_row_args {
  const std::uint8_t* y[4];
  const std::uint8_t* u[4];
  const std::uint8_t* v[4];
  std::uint8_t* y_dst;
  std::uint8_t* u_dst;
  std::uint8_t* v_dst;
  std::int32_t width;
};

// Coefficients of the six-tap vertical chroma filter: row k holds c_k in all
// eight lanes. The kernels apply them with the signs +, -, +, +, -, +.
struct alignas(16) cc_chroma6_coefficient_rows {
  std::uint16_t lane[6][8];
};

// The filter's only coefficient block (3, 16, 67, 227, 32, 7).
extern const cc_chroma6_coefficient_rows cc_chroma6_coefficients;

// Six-tap vertical chroma filter, two outputs at once: rows r0..r5 of each set
// (typically U and V), the coefficient block, and the two output rows, each of
// width / 2 samples (`width` counts luma samples).
struct cc_chroma6_row_args {
  const std::uint8_t* first[6];
  const std::uint8_t* second[6];
  const cc_chroma6_coefficient_rows* coefficients;
  std::uint8_t* dst_first;
  std::uint8_t* dst_second;
  std::int32_t width;
};

using cc_yuv_row_fn = void (*)(const cc_yuv_row_args*);
using cc_yuv16_row_fn = void (*)(const cc_yuv16_row_args*);
using cc_shift_row_fn = void (*)(const cc_shift_row_args*, std::uint32_t bit_depth);
using cc_copy_row_fn = void (*)(const cc_copy_row_args*);
using cc_blend_row_fn = void (*)(const cc_blend_row_args*);
using cc_blend_yuv_row_fn = void (*)(const cc_blend_yuv_row_args*);
using cc_interp4_row_fn = void (*)(const cc_interp4_row_args*);
using cc_interp4_yuv_row_fn = void (*)(const cc_interp4_yuv_row_args*);
using cc_chroma6_row_fn = void (*)(const cc_chroma6_row_args*);
// The word kernels: rows of 16-bit little-endian words, passed as untyped
// addresses because a host frame or a source plane may start at any byte.
using cc_widen_row_fn = void (*)(void* dst, const std::uint8_t* src, std::int32_t count);
using cc_rescale_row_fn = void (*)(void* dst, const void* src, std::int32_t bytes, std::int32_t src_depth,
                                   std::int32_t dst_depth);
using cc_interleave8_row_fn = void (*)(void* dst, const std::uint8_t* u, const std::uint8_t* v, std::int32_t pairs);
using cc_interleave16_row_fn = void (*)(void* dst, const void* u, const void* v, std::int32_t bytes,
                                        std::int32_t src_depth, std::int32_t dst_depth);

}  // namespace vl::detail
