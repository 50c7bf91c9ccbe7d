// Inverse transforms, plain form.
#include <type_traits>

#include "kernels/recon/inverse_transform.h"
#include "kernels/recon/transform_passes.h"
#include "kernels/recon/wrapping_int.h"

namespace vl {
namespace {

// 16-bit coefficients compute exactly in int; 32-bit ones wrap like the lanes.
template <class Coeff>
using calc_t = std::conditional_t<std::is_same_v<Coeff, coeff16>, int, detail::wrap32>;

// The low 16 bits (coeff16) or the 32 bits (coeff32) of a result.
template <class Coeff, class T>
Coeff narrow(T v) {
  // The branch is chosen at compile time because a plain int has no value() member. For coeff16 a
  // result of 32768 becomes -32768, as it would in a 16-bit lane.
  if constexpr (std::is_same_v<Coeff, coeff16>) return static_cast<coeff16>(v);
  else return v.value();
}

// m[N i + j] holds element (row i, column j) while the passes run.
template <class Coeff, int N>
void transform_block(void* coeffs) {
  using T = calc_t<Coeff>;
  auto* c = static_cast<Coeff*>(coeffs);
  // A separate array is required: the copy below also transposes, and doing that directly in c
  // would overwrite coefficients not yet read. For N = 4, row 1, column 2 moves from c[9] to m[6].
  T m[N * N];
  for (int i = 0; i < N; ++i)
    for (int j = 0; j < N; ++j) m[N * i + j] = T(c[N * j + i]);
  // The DC contributes equally to each output, so adding 32 once here rounds all results of the
  // final >> 6.
  m[0] = m[0] + T(32);
  // Step 1 walks along a row, step N down a column. Rows must go first: the halvings inside the
  // one-dimensional transform drop bits, so the other order can give different results.
  for (int i = 0; i < N; ++i) detail::transform_1d<N>(m + N * i, 1);
  for (int j = 0; j < N; ++j) detail::transform_1d<N>(m + j, N);
  for (int k = 0; k < N * N; ++k) c[k] = narrow<Coeff>(m[k] >> 6);
}

template <class Coeff, int N>
void dc_only_block(void* coeffs) {
  using T = calc_t<Coeff>;
  auto* c = static_cast<Coeff*>(coeffs);
  // Computed before the loop, which overwrites c[0]. A DC of 100 gives 132 >> 6 = 2.
  const Coeff r = narrow<Coeff>((T(c[0]) + T(32)) >> 6);
  for (int k = 0; k < N * N; ++k) c[k] = r;
}

}  // namespace

template <class Coeff>
void inverse_transform_plain::inverse_transform4x4(void* coeffs) { transform_block<Coeff, 4>(coeffs); }
template <class Coeff>
void inverse_transform_plain::inverse_transform4x4_dc_only(void* coeffs) { dc_only_block<Coeff, 4>(coeffs); }
template <class Coeff>
void inverse_transform_plain::inverse_transform8x8(void* coeffs) { transform_block<Coeff, 8>(coeffs); }
template <class Coeff>
void inverse_transform_plain::inverse_transform8x8_dc_only(void* coeffs) { dc_only_block<Coeff, 8>(coeffs); }

// Both coefficient types are instantiated for all four methods, including the 8x8 coeff32
// transform that the MMX pair borrows.
template void inverse_transform_plain::inverse_transform4x4<coeff16>(void*);
template void inverse_transform_plain::inverse_transform4x4_dc_only<coeff16>(void*);
template void inverse_transform_plain::inverse_transform8x8<coeff16>(void*);
template void inverse_transform_plain::inverse_transform8x8_dc_only<coeff16>(void*);
template void inverse_transform_plain::inverse_transform4x4<coeff32>(void*);
template void inverse_transform_plain::inverse_transform4x4_dc_only<coeff32>(void*);
template void inverse_transform_plain::inverse_transform8x8<coeff32>(void*);
template void inverse_transform_plain::inverse_transform8x8_dc_only<coeff32>(void*);

}  // namespace vl
