// DC transforms with scaling, plain form.
#include <algorithm>
#include <cstdint>

#include "kernels/recon/dc_transform.h"

namespace vl {
namespace {

using i64 = std::int64_t;
using u64 = std::uint64_t;

// f LS scaled by 2^(s - base): right shifts round when `rounding` is set.
// Wrapping 64-bit arithmetic keeps it defined for any f and LS; s beyond 31
// can only come from a caller's bug and is clamped so the shifts stay defined.
i64 scale(i64 f, int level_scale, int s, int base, bool rounding) {
  s = std::clamp(s, 0, 31);
  const u64 p = static_cast<u64>(f) * static_cast<u64>(static_cast<i64>(level_scale));
  if (s >= base) return static_cast<i64>(p << (s - base));
  const u64 r = rounding ? u64{1} << (base - 1 - s) : 0;
  return static_cast<i64>(p + r) >> (base - s);
}

template <class Coeff>
Coeff narrow(i64 v) {
  return static_cast<Coeff>(static_cast<std::int32_t>(v));
}

// Luma block index of block row r, block column k.
constexpr int luma_block(int r, int k) { return 8 * (r / 2) + 4 * (k / 2) + 2 * (r % 2) + (k % 2); }

// One-dimensional 4-point Hadamard transform (rows 1 1 1 1, 1 1 -1 -1, 1 -1 -1 1, 1 -1 1 -1).
void hadamard4(const i64* in, int s, i64* out, int t) {
  const i64 a = in[0] + in[s], b = in[0] - in[s], c = in[2 * s] + in[3 * s], d = in[2 * s] - in[3 * s];
  out[0] = a + c;
  out[t] = a - c;
  out[2 * t] = b - d;
  out[3 * t] = b + d;
}

}  // namespace

template <class Coeff>
void dc_transform_plain::luma_dc_inverse_transform(void* coeffs, int qp_div6, int level_scale) {
  auto* dc = static_cast<Coeff*>(coeffs);
  i64 c[16], g[16], f[16];  // row-major 4x4 matrices
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) c[4 * i + j] = dc[16 * luma_block(j, i)];
  for (int i = 0; i < 4; ++i) hadamard4(c + 4 * i, 1, g + 4 * i, 1);  // c H
  for (int j = 0; j < 4; ++j) hadamard4(g + j, 4, f + j, 4);          // H (c H)
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) dc[16 * luma_block(i, j)] = narrow<Coeff>(scale(f[4 * i + j], level_scale, qp_div6, 6, true));
}

template <class Coeff>
void dc_transform_plain::chroma_dc_inverse_transform_420(void* coeffs, int qp_div6, int level_scale) {
  auto* dc = static_cast<Coeff*>(coeffs);
  const i64 c00 = dc[0], c01 = dc[16], c10 = dc[32], c11 = dc[48];
  const i64 f[4] = {c00 + c01 + c10 + c11, c00 - c01 + c10 - c11, c00 + c01 - c10 - c11, c00 - c01 - c10 + c11};
  for (int k = 0; k < 4; ++k) dc[16 * k] = narrow<Coeff>(scale(f[k], level_scale, qp_div6, 5, false));
}

template <class Coeff>
void dc_transform_plain::chroma_dc_inverse_transform_422(void* coeffs, int qp_div6, int level_scale) {
  auto* dc = static_cast<Coeff*>(coeffs);
  i64 c[8], g[8];  // 4 rows x 2 columns, row-major
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 2; ++j) c[2 * i + j] = dc[16 * (i + 4 * j)];
  for (int j = 0; j < 2; ++j) hadamard4(c + j, 2, g + j, 2);  // A c
  for (int i = 0; i < 4; ++i) {
    const i64 a = g[2 * i], b = g[2 * i + 1];                 // (A c) B
    dc[16 * (2 * i)] = narrow<Coeff>(scale(a + b, level_scale, qp_div6, 6, true));
    dc[16 * (2 * i + 1)] = narrow<Coeff>(scale(a - b, level_scale, qp_div6, 6, true));
  }
}

template void dc_transform_plain::luma_dc_inverse_transform<coeff16>(void*, int, int);
template void dc_transform_plain::luma_dc_inverse_transform<coeff32>(void*, int, int);
template void dc_transform_plain::chroma_dc_inverse_transform_420<coeff16>(void*, int, int);
template void dc_transform_plain::chroma_dc_inverse_transform_420<coeff32>(void*, int, int);
template void dc_transform_plain::chroma_dc_inverse_transform_422<coeff16>(void*, int, int);
template void dc_transform_plain::chroma_dc_inverse_transform_422<coeff32>(void*, int, int);

}  // namespace vl
