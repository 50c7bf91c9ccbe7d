// In-place transposes of 4x4 and 8x8 coefficient blocks (raster order into the
// transposed layout the inverse transforms take), plain and SSE2 form, for
// 16-bit (coeff16) and 32-bit (coeff32) coefficients.
//
// Contract (coeff_transpose_fn): element (row r, column k) and (row k, column r)
// exchange places; rows lie row_stride bytes apart. The plain forms take any
// stride that is a multiple of the coefficient width; the SSE2 forms need
// 16-byte-aligned rows where a row is 16 bytes or more (rows of 8 bytes use
// 8-byte accesses).
#pragma once

#include "kernels/recon/recon_types.h"

namespace vl {

struct coeff_transpose_plain {
  template <class Coeff> static void transpose_coeffs4x4(void* block, std::ptrdiff_t row_stride);
  template <class Coeff> static void transpose_coeffs8x8(void* block, std::ptrdiff_t row_stride);
};

struct coeff_transpose_sse2 {
  template <class Coeff> static void transpose_coeffs4x4(void* block, std::ptrdiff_t row_stride);
  template <class Coeff> static void transpose_coeffs8x8(void* block, std::ptrdiff_t row_stride);
};

template <class Form, class Coeff>
constexpr coeff_transpose_pair make_coeff_transpose_pair() {
  return {&Form::template transpose_coeffs4x4<Coeff>, &Form::template transpose_coeffs8x8<Coeff>};
}

}  // namespace vl
