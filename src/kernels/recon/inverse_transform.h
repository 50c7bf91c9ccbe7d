// Inverse 4x4 and 8x8 transforms (H.264 8.5.12, 8.5.13) with their DC-only
// forms, in plain, MMX and SSE2 form, for 16-bit (coeff16, 8-bit planes) and
// 32-bit (coeff32, 9- to 12-bit planes) coefficients.
//
// Contract (inverse_transform_fn): in place on one block; c_ij (row i, column j)
// at index 4j + i (8j + i) in, r_ij at 4i + j (8i + j) out. Algorithm: add 32 to
// c_00, the one-dimensional transform along every row, then down every column,
// then an arithmetic >> 6. DC-only forms read c_00 alone and write
// (c_00 + 32) >> 6 everywhere; they equal the full transform when every other
// coefficient is zero.
//
// Agreement: coeff32 forms compute with wrapping 32-bit arithmetic and agree for
// every input. coeff16 plain forms compute in 32 bits and keep the low 16 bits,
// the SIMD forms work in wrapping 16-bit lanes; they agree (and equal the
// standard) whenever every input and intermediate value, the 32 added to the DC
// included, lies in -32768..32767.
// Alignment: the SSE2 forms need a 16-byte-aligned block; MMX forms 8 bytes.
//
// There is no MMX form of the full 8x8 transform on coeff32: the MMX tier runs
// the plain one (its slot in recon_table_mmx holds the plain kernel).
#pragma once

#include "kernels/recon/recon_types.h"

namespace vl {

struct inverse_transform_plain {
  template <class Coeff> static void inverse_transform4x4(void* coeffs);
  template <class Coeff> static void inverse_transform4x4_dc_only(void* coeffs);
  template <class Coeff> static void inverse_transform8x8(void* coeffs);
  template <class Coeff> static void inverse_transform8x8_dc_only(void* coeffs);
};

struct inverse_transform_mmx {
  template <class Coeff> static void inverse_transform4x4(void* coeffs);
  template <class Coeff> static void inverse_transform4x4_dc_only(void* coeffs);
  template <class Coeff> static void inverse_transform8x8(void* coeffs);  // coeff16 only
  template <class Coeff> static void inverse_transform8x8_dc_only(void* coeffs);
};

struct inverse_transform_sse2 {
  template <class Coeff> static void inverse_transform4x4(void* coeffs);
  template <class Coeff> static void inverse_transform4x4_dc_only(void* coeffs);
  template <class Coeff> static void inverse_transform8x8(void* coeffs);
  template <class Coeff> static void inverse_transform8x8_dc_only(void* coeffs);
};

template <class Form, class Coeff>
constexpr transform_pair make_transform4x4_pair() {
  return {&Form::template inverse_transform4x4<Coeff>, &Form::template inverse_transform4x4_dc_only<Coeff>};
}

template <class Form, class Coeff>
constexpr transform_pair make_transform8x8_pair() {
  return {&Form::template inverse_transform8x8<Coeff>, &Form::template inverse_transform8x8_dc_only<Coeff>};
}

// The MMX pair of coeff32 8x8: the plain full transform with the MMX DC-only form.
template <>
constexpr transform_pair make_transform8x8_pair<inverse_transform_mmx, coeff32>() {
  return {&inverse_transform_plain::inverse_transform8x8<coeff32>,
          &inverse_transform_mmx::inverse_transform8x8_dc_only<coeff32>};
}

}  // namespace vl
