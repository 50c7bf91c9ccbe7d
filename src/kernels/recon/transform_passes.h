// The one-dimensional inverse transforms of H.264 8.5.12.2 and 8.5.13.2 and the
// two-pass structure of the block transforms, shared by the plain, MMX and SSE2
// forms (internal to the inverse-transform translation units).
//
// T is any type with +, - and an arithmetic >> by a constant: int or wrap32 in
// the plain form, a wrapper of a SIMD register (one lane per row or column) in
// the others.
#pragma once

#include <cstddef>
#include <utility>

namespace vl::detail {

// Four values `stride` apart, transformed in place.
template <class T>
inline void transform4_1d(T* d, int stride) {
  const T d0 = d[0], d1 = d[stride], d2 = d[2 * stride], d3 = d[3 * stride];
  const T e0 = d0 + d2, e1 = d0 - d2, e2 = (d1 >> 1) - d3, e3 = d1 + (d3 >> 1);
  d[0] = e0 + e3;
  d[stride] = e1 + e2;
  d[2 * stride] = e1 - e2;
  d[3 * stride] = e0 - e3;
}

// Eight values `stride` apart, transformed in place.
template <class T>
inline void transform8_1d(T* d, int stride) {
  T x[8];
  for (int k = 0; k < 8; ++k) x[k] = d[k * stride];
  const T e0 = x[0] + x[4];
  const T e1 = x[5] - x[3] - x[7] - (x[7] >> 1);
  const T e2 = x[0] - x[4];
  const T e3 = x[1] + x[7] - x[3] - (x[3] >> 1);
  const T e4 = (x[2] >> 1) - x[6];
  const T e5 = x[7] - x[1] + x[5] + (x[5] >> 1);
  const T e6 = x[2] + (x[6] >> 1);
  const T e7 = x[3] + x[5] + x[1] + (x[1] >> 1);
  const T f0 = e0 + e6, f1 = e1 + (e7 >> 2), f2 = e2 + e4, f3 = e3 + (e5 >> 2);
  const T f4 = e2 - e4, f5 = (e3 >> 2) - e5, f6 = e0 - e6, f7 = e7 - (e1 >> 2);
  d[0] = f0 + f7;
  d[stride] = f2 + f5;
  d[2 * stride] = f4 + f3;
  d[3 * stride] = f6 + f1;
  d[4 * stride] = f6 - f1;
  d[5 * stride] = f4 - f3;
  d[6 * stride] = f2 - f5;
  d[7 * stride] = f0 - f7;
}

template <int N, class T>
inline void transform_1d(T* d, int stride) {
  if constexpr (N == 4) transform4_1d(d, stride);
  else transform8_1d(d, stride);
}

// Full N x N transform with a vector type V of V::lanes lanes of V::coeff.
// The column-major input puts one column (a group of its rows) in a register,
// so the row pass runs across registers; one transpose of L x L tiles between
// the passes makes the column pass produce raster rows.
// V provides: load, store, splat, transpose(V[lanes]), dc_rounding() (32 in
// lane 0), and +, -, >> on registers.
template <class V, int N>
inline void transform_block_simd(typename V::coeff* c) {
  constexpr int L = V::lanes, G = N / L;
  V m[N * G];  // m[k G + g]: column k, rows g L .. g L + L - 1
  for (int k = 0; k < N; ++k)
    for (int g = 0; g < G; ++g) m[k * G + g] = V::load(c + N * k + g * L);
  m[0] = m[0] + V::dc_rounding();
  for (int g = 0; g < G; ++g) transform_1d<N>(m + g, G);
  V r[N * G];  // r[i G + h]: row i, columns h L .. h L + L - 1
  for (int g = 0; g < G; ++g)
    for (int h = 0; h < G; ++h) {
      V tile[L];
      for (int l = 0; l < L; ++l) tile[l] = m[(h * L + l) * G + g];
      V::transpose(tile);
      for (int l = 0; l < L; ++l) r[(g * L + l) * G + h] = tile[l];
    }
  for (int h = 0; h < G; ++h) transform_1d<N>(r + h, G);
  for (int i = 0; i < N; ++i)
    for (int h = 0; h < G; ++h) V::store(c + N * i + h * L, r[i * G + h] >> 6);
}

// DC-only form: (c_00 + 32) >> 6 computed in the lanes and stored everywhere.
template <class V, int N>
inline void dc_only_block_simd(typename V::coeff* c) {
  const V r = (V::splat(c[0]) + V::dc_rounding_all()) >> 6;
  // Unrolled: the stores are all the work.
  [&]<std::size_t... K>(std::index_sequence<K...>) {
    (V::store(c + K * V::lanes, r), ...);
  }(std::make_index_sequence<N * N / V::lanes>{});
}

}  // namespace vl::detail
