// Coefficient transposes, plain form.
#include <cstring>
#include <utility>

#include "kernels/recon/coeff_transpose.h"

namespace vl {
namespace {

// Transposes an N x N block in place by exchanging each element above the diagonal with its mirror
// below, so no scratch copy is needed. The public members only fix N at 4 or 8.
template <class Coeff, int N>
void transpose(void* block, std::ptrdiff_t row_stride) {
  auto* base = static_cast<unsigned char*>(block);
  auto at = [&](int r, int k) { return reinterpret_cast<Coeff*>(base + r * row_stride) + k; };
  // Starting k at r + 1 visits each pair once; a full range of k would swap the pairs back again.
  for (int r = 0; r < N; ++r)
    for (int k = r + 1; k < N; ++k) std::swap(*at(r, k), *at(k, r));
}

}  // namespace

template <class Coeff>
void coeff_transpose_plain::transpose_coeffs4x4(void* block, std::ptrdiff_t row_stride) {
  transpose<Coeff, 4>(block, row_stride);
}
template <class Coeff>
void coeff_transpose_plain::transpose_coeffs8x8(void* block, std::ptrdiff_t row_stride) {
  transpose<Coeff, 8>(block, row_stride);
}

template void coeff_transpose_plain::transpose_coeffs4x4<coeff16>(void*, std::ptrdiff_t);
template void coeff_transpose_plain::transpose_coeffs8x8<coeff16>(void*, std::ptrdiff_t);
template void coeff_transpose_plain::transpose_coeffs4x4<coeff32>(void*, std::ptrdiff_t);
template void coeff_transpose_plain::transpose_coeffs8x8<coeff32>(void*, std::ptrdiff_t);

}  // namespace vl
