// Independent evaluations of the H.264 reconstruction equations for the
// kernel checker, written from the standard's clauses with 2-D arrays and
// 64-bit integers, and the generators of conforming inputs.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "support/kernel_check.h"

namespace vl::test::recon {

using i64 = std::int64_t;

// An n x n matrix in row-major order (element (i, j) at n i + j).
using matrix = std::vector<i64>;

struct transform_result {
  matrix r;          // residuals r_ij
  i64 max_abs = 0;   // largest magnitude of any input or intermediate value
};

// Clauses 8.5.12.2 and 8.5.13.2: one-dimensional transform of the n values
// in[0], in[s], ...; `track` sees every value formed.
template <class Track>
void one_d(int n, const i64* in, int s, i64* out, Track&& track) {
  if (n == 4) {
    const i64 d0 = in[0], d1 = in[s], d2 = in[2 * s], d3 = in[3 * s];
    const i64 e[4] = {d0 + d2, d0 - d2, (d1 >> 1) - d3, d1 + (d3 >> 1)};
    const i64 f[4] = {e[0] + e[3], e[1] + e[2], e[1] - e[2], e[0] - e[3]};
    for (int k = 0; k < 4; ++k) track(e[k]), track(f[k]), out[k * s] = f[k];
    return;
  }
  const auto d = [&](int k) { return in[k * s]; };
  i64 e[8], f[8], g[8];
  e[0] = d(0) + d(4);
  e[1] = -d(3) + d(5) - d(7) - (d(7) >> 1);
  e[2] = d(0) - d(4);
  e[3] = d(1) + d(7) - d(3) - (d(3) >> 1);
  e[4] = (d(2) >> 1) - d(6);
  e[5] = -d(1) + d(7) + d(5) + (d(5) >> 1);
  e[6] = d(2) + (d(6) >> 1);
  e[7] = d(3) + d(5) + d(1) + (d(1) >> 1);
  f[0] = e[0] + e[6];
  f[1] = e[1] + (e[7] >> 2);
  f[2] = e[2] + e[4];
  f[3] = e[3] + (e[5] >> 2);
  f[4] = e[2] - e[4];
  f[5] = (e[3] >> 2) - e[5];
  f[6] = e[0] - e[6];
  f[7] = e[7] - (e[1] >> 2);
  g[0] = f[0] + f[7];
  g[1] = f[2] + f[5];
  g[2] = f[4] + f[3];
  g[3] = f[6] + f[1];
  g[4] = f[6] - f[1];
  g[5] = f[4] - f[3];
  g[6] = f[2] - f[5];
  g[7] = f[0] - f[7];
  for (int k = 0; k < 8; ++k) track(e[k]), track(f[k]), track(g[k]), out[k * s] = g[k];
}

// Clauses 8.5.12 / 8.5.13 on the coefficient matrix c (row-major): rows, then
// columns, then r_ij = (h_ij + 32) >> 6. The kernels add the 32 to c_00 first,
// so that value is tracked as well.
inline transform_result eval_transform(int n, const matrix& c) {
  transform_result t;
  auto track = [&](i64 v) { t.max_abs = std::max(t.max_abs, v < 0 ? -v : v); };
  for (i64 v : c) track(v);
  track(c[0] + 32);
  matrix f(c.size()), h(c.size());
  for (int i = 0; i < n; ++i) one_d(n, &c[n * i], 1, &f[n * i], track);
  for (int j = 0; j < n; ++j) one_d(n, &f[j], n, &h[j], track);
  t.r.resize(c.size());
  for (std::size_t k = 0; k < h.size(); ++k) {
    track(h[k] + 32);
    t.r[k] = (h[k] + 32) >> 6;
  }
  return t;
}

// Basis of the inverse transforms as real matrices: row u is the contribution
// of frequency u to the n samples (4x4: 8.5.12; 8x8: the standard's 8x8
// integer matrix divided by 8).
inline std::vector<double> inverse_basis(int n) {
  if (n == 4) return {1, 1, 1, 1, 1, 0.5, -0.5, -1, 1, -1, -1, 1, 0.5, -1, 1, -0.5};
  static const int m8[64] = {8,  8,  8,  8,  8,  8,   8,   8,  12, 10,  6,  3,  -3, -6,  -10, -12,
                             8,  4,  -4, -8, -8, -4,  4,   8,  10, -3,  -12, -6, 6,  12,  3,   -10,
                             8,  -8, -8, 8,  8,  -8,  -8,  8,  6,  -12, 3,  10, -10, -3, 12,  -6,
                             4,  -8, 8,  -4, -4, 8,   -8,  4,  3,  -6,  10, -12, 12, -10, 6,  -3};
  std::vector<double> b(64);
  for (int k = 0; k < 64; ++k) b[k] = m8[k] / 8.0;
  return b;
}

// Coefficients whose inverse transform gives back the residual block r
// (row-major samples), quantised with step q: a forward transform of real data.
inline matrix forward_transform(int n, const matrix& r, int q) {
  const std::vector<double> b = inverse_basis(n);
  std::vector<double> norm(n, 0);
  for (int u = 0; u < n; ++u)
    for (int k = 0; k < n; ++k) norm[u] += b[n * u + k] * b[n * u + k];
  matrix c(n * n);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) {
      double s = 0;
      for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) s += b[n * i + y] * b[n * j + x] * static_cast<double>(r[n * y + x]);
      const double v = 64.0 * s / (norm[i] * norm[j]) / q;
      c[n * i + j] = static_cast<i64>(std::llround(v)) * q;
    }
  return c;
}

// A conforming random input of an n x n transform on planes of `bit_depth`
// (8 for 16-bit coefficients): values from forward-transformed residuals,
// sparse and dense random blocks, DC-only blocks and near-extremes, scaled down
// until every intermediate magnitude is at most `limit`.
inline matrix random_transform_input(rng& g, int n, int bit_depth, i64 limit) {
  const int nn = n * n;
  const i64 max_sample = (i64{1} << bit_depth) - 1;
  const i64 coeff_limit = i64{1} << (7 + bit_depth);
  matrix c(nn, 0);
  const int kind = g.range(0, 9);
  if (kind < 4) {
    matrix r(nn);
    const int ramp_x = g.range(-8, 8), ramp_y = g.range(-8, 8), noise = g.range(0, 3);
    const i64 amp = max_sample >> g.range(0, 3);
    const i64 base = g.range(static_cast<int>(-amp), static_cast<int>(amp));
    for (int y = 0; y < n; ++y)
      for (int x = 0; x < n; ++x) {
        i64 v = base + (ramp_x * x + ramp_y * y) * (amp / 32 + 1);
        if (noise) v += g.range(static_cast<int>(-amp), static_cast<int>(amp)) >> (noise - 1);
        r[n * y + x] = std::clamp(v, -max_sample, max_sample);
      }
    static const int steps[] = {1, 1, 2, 3, 5, 8, 13, 20, 40, 80};
    c = forward_transform(n, r, steps[g.range(0, 9)]);
  } else if (kind < 6) {
    const int count = g.range(1, 4);
    for (int k = 0; k < count; ++k) {
      const i64 mag = i64{1} << g.range(0, 6 + bit_depth);
      c[g.range(0, nn - 1)] = g.range(-1000, 1000) * mag / 1000;
    }
  } else if (kind < 8) {
    const i64 mag = coeff_limit >> g.range(0, 10);
    for (auto& v : c) v = static_cast<i64>(g.range(-1 << 20, 1 << 20)) * mag >> 20;
  } else if (kind == 8) {
    c[0] = static_cast<i64>(g.range(-1 << 20, 1 << 20)) * coeff_limit >> 20;
  } else {
    for (auto& v : c) v = g.chance(50) ? coeff_limit - 1 : -coeff_limit;
  }
  for (auto& v : c) v = std::clamp(v, -coeff_limit, coeff_limit - 1);
  while (eval_transform(n, c).max_abs > limit)
    for (auto& v : c) v = v * 3 / 4;
  return c;
}

}  // namespace vl::test::recon

namespace vl::test::recon {

// Luma 4x4 block index of block row r, block column k (standard block order).
inline int luma_block_at(int r, int k) {
  for (int b = 0; b < 16; ++b)
    if (8 * ((b / 4) % 2) + 4 * (b % 2) == 4 * k && 8 * (b / 8) + 4 * ((b / 2) % 2) == 4 * r) return b;
  return -1;
}

inline std::vector<i64> matmul(const std::vector<i64>& a, const std::vector<i64>& b, int n, int m, int p) {
  std::vector<i64> c(n * p, 0);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < p; ++j)
      for (int k = 0; k < m; ++k) c[p * i + j] += a[m * i + k] * b[p * k + j];
  return c;
}

enum class dc_kind { luma, chroma420, chroma422 };

// Clauses 8.5.10 and 8.5.11.2 on the DC positions of a plane area (DC of block
// b at dc[16 b]): the transform and scaling with s = qP / 6 and LS.
template <class Coeff>
void eval_dc_transform(dc_kind kind, Coeff* dc, int s, i64 ls) {
  const std::vector<i64> h4 = {1, 1, 1, 1, 1, 1, -1, -1, 1, -1, -1, 1, 1, -1, 1, -1};
  const std::vector<i64> b2 = {1, 1, 1, -1};
  auto round_scale = [&](i64 f) { return s < 6 ? (f * ls + (i64{1} << (5 - s))) >> (6 - s) : (f * ls) << (s - 6); };
  if (kind == dc_kind::luma) {
    std::vector<i64> c(16);
    for (int i = 0; i < 4; ++i)
      for (int j = 0; j < 4; ++j) c[4 * i + j] = dc[16 * luma_block_at(j, i)];
    const std::vector<i64> f = matmul(matmul(h4, c, 4, 4, 4), h4, 4, 4, 4);
    for (int i = 0; i < 4; ++i)
      for (int j = 0; j < 4; ++j)
        dc[16 * luma_block_at(i, j)] = static_cast<Coeff>(static_cast<std::int32_t>(round_scale(f[4 * i + j])));
  } else if (kind == dc_kind::chroma420) {
    std::vector<i64> c(4);
    for (int k = 0; k < 4; ++k) c[k] = dc[16 * k];
    const std::vector<i64> f = matmul(matmul(b2, c, 2, 2, 2), b2, 2, 2, 2);
    for (int k = 0; k < 4; ++k)
      dc[16 * k] = static_cast<Coeff>(static_cast<std::int32_t>(((f[k] * ls) << s) >> 5));
  } else {
    std::vector<i64> c(8);
    for (int i = 0; i < 4; ++i)
      for (int j = 0; j < 2; ++j) c[2 * i + j] = dc[16 * (i + 4 * j)];
    const std::vector<i64> f = matmul(matmul(h4, c, 4, 4, 2), b2, 4, 2, 2);
    for (int i = 0; i < 4; ++i)
      for (int j = 0; j < 2; ++j)
        dc[16 * (2 * i + j)] = static_cast<Coeff>(static_cast<std::int32_t>(round_scale(f[2 * i + j])));
  }
}

// Width, height and coefficient index of residual (x, y) of a DPCM shape:
// 0 luma 16x16 (4x4 blocks in block order), 1 8x8, 2 4x4, 3 4:2:0 chroma 8x8,
// 4 4:2:2 chroma 8x16 (4x4 blocks in raster order).
struct dpcm_layout {
  int w, h, kind;
  int index(int x, int y) const {
    switch (kind) {
      case 0: return 16 * luma_block_at(y / 4, x / 4) + 4 * (y % 4) + x % 4;
      case 1: return 8 * y + x;
      case 2: return 4 * y + x;
      default: return 16 * (2 * (y / 4) + x / 4) + 4 * (y % 4) + x % 4;
    }
  }
};

inline dpcm_layout dpcm_layout_of(int kind) {
  static const int wh[5][2] = {{16, 16}, {8, 8}, {4, 4}, {8, 8}, {8, 16}};
  return {wh[kind][0], wh[kind][1], kind};
}

// Clause 8.5.15: r_ij becomes the sum of r_kj, k <= i (vertical) or of r_ik,
// k <= j (horizontal).
template <class Coeff>
void eval_dpcm(const dpcm_layout& l, bool vertical, Coeff* c) {
  std::vector<i64> sums(l.w * l.h);
  for (int y = 0; y < l.h; ++y)
    for (int x = 0; x < l.w; ++x) {
      i64 s = 0;
      for (int k = 0; k <= (vertical ? y : x); ++k) s += vertical ? c[l.index(x, k)] : c[l.index(k, y)];
      sums[l.w * y + x] = s;
    }
  for (int y = 0; y < l.h; ++y)
    for (int x = 0; x < l.w; ++x) c[l.index(x, y)] = static_cast<Coeff>(sums[l.w * y + x]);
}

}  // namespace vl::test::recon
