// Known answers of the inverse transforms in every form and width: the worked
// examples, the 8x8 basis against the standard's integer matrix, and a round
// trip of forward-transformed residuals.
#include <gtest/gtest.h>
#include <mmintrin.h>

#include <cstring>
#include <string>
#include <vector>

#include "kernels/dsp_function_table.h"
#include "kernels/recon_models.h"

namespace vl {
namespace {

struct pair_case {
  std::string name;
  transform_pair pair;
  bool wide;  // 32-bit coefficients
};

std::vector<pair_case> pairs(int n) {
  const dsp_function_table& t = dsp_functions;
  std::vector<pair_case> v;
  const std::pair<const char*, const recon_simd_slots*> simd[] = {{"mmx", &t.recon_table_mmx},
                                                                  {"sse2", &t.recon_table_sse2}};
  if (n == 4) {
    v.push_back({"plain 8bit", t.recon_table_plain.transform4x4_8bit, false});
    v.push_back({"plain hbd", t.recon_table_plain.transform4x4_hbd, true});
    for (auto [f, s] : simd) {
      v.push_back({std::string(f) + " 8bit", s->transform4x4_8bit, false});
      v.push_back({std::string(f) + " hbd", s->transform4x4_hbd, true});
    }
  } else {
    v.push_back({"plain 8bit", t.recon_table_plain.transform8x8_8bit, false});
    v.push_back({"plain hbd", t.recon_table_plain.transform8x8_hbd, true});
    for (auto [f, s] : simd) {
      v.push_back({std::string(f) + " 8bit", s->transform8x8_8bit, false});
      v.push_back({std::string(f) + " hbd", s->transform8x8_hbd, true});
    }
  }
  return v;
}

// Runs entry `e` of a pair on the block given in the kernel's input layout.
std::vector<long> run(const pair_case& p, int e, const std::vector<long>& in) {
  alignas(16) std::int32_t buf32[64] = {};
  alignas(16) std::int16_t buf16[64] = {};
  for (std::size_t k = 0; k < in.size(); ++k) {
    buf32[k] = static_cast<std::int32_t>(in[k]);
    buf16[k] = static_cast<std::int16_t>(in[k]);
  }
  p.pair[e](p.wide ? static_cast<void*>(buf32) : static_cast<void*>(buf16));
  _mm_empty();
  std::vector<long> out(in.size());
  for (std::size_t k = 0; k < in.size(); ++k) out[k] = p.wide ? buf32[k] : buf16[k];
  return out;
}

std::vector<long> only(int n, int index, long value) {
  std::vector<long> v(n * n, 0);
  v[index] = value;
  return v;
}

TEST(inverse_transform, dc_only_rounds_toward_minus_infinity) {
  for (int n : {4, 8})
    for (const auto& p : pairs(n))
      for (auto [dc, want] : {std::pair{31L, 0L}, {32L, 1L}, {-32L, 0L}, {-33L, -1L}, {0L, 0L}}) {
        EXPECT_EQ(run(p, 1, only(n, 0, dc)), std::vector<long>(n * n, want)) << p.name << " n=" << n << " dc=" << dc;
        EXPECT_EQ(run(p, 0, only(n, 0, dc)), std::vector<long>(n * n, want)) << p.name << " n=" << n << " dc=" << dc;
      }
}

TEST(inverse_transform, worked_examples_4x4) {
  for (const auto& p : pairs(4)) {
    // c_01 = 64 (row 0, column 1) is stored at index 4: four rows 1 1 0 -1.
    EXPECT_EQ(run(p, 0, only(4, 4, 64)), (std::vector<long>{1, 1, 0, -1, 1, 1, 0, -1, 1, 1, 0, -1, 1, 1, 0, -1}))
        << p.name;
    // The same value at index 1 is c_10.
    EXPECT_EQ(run(p, 0, only(4, 1, 64)), (std::vector<long>{1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, -1, -1, -1, -1}))
        << p.name;
    // Rows first: c_11 = 63.
    EXPECT_EQ(run(p, 0, only(4, 5, 63)), (std::vector<long>{1, 0, 0, -1, 0, 0, 0, 0, 0, 0, 0, 1, -1, 0, 0, 1}))
        << p.name;
    EXPECT_EQ(run(p, 0, std::vector<long>(16, 0)), std::vector<long>(16, 0)) << p.name;
  }
}

// A single coefficient 256 at (u, v) gives 4 T[u][i] T[v][j] before the final
// rounding, T being the standard's 8x8 integer matrix.
TEST(inverse_transform, basis_8x8_matches_the_integer_matrix) {
  const std::vector<double> b = test::recon::inverse_basis(8);
  for (const auto& p : pairs(8))
    for (int u = 0; u < 8; ++u)
      for (int v = 0; v < 8; ++v) {
        std::vector<long> want(64);
        for (int i = 0; i < 8; ++i)
          for (int j = 0; j < 8; ++j) {
            const long h = static_cast<long>(4 * 64 * b[8 * u + i] * b[8 * v + j]);
            want[8 * i + j] = (h + 32) >> 6;
          }
        EXPECT_EQ(run(p, 0, only(8, 8 * v + u, 256)), want) << p.name << " u=" << u << " v=" << v;
      }
}

// Residuals forward-transformed without quantisation come back within 1.
TEST(inverse_transform, round_trip_of_forward_transformed_residuals) {
  test::rng g(test::kernel_seed(77));
  for (int n : {4, 8})
    for (int iter = 0; iter < 200; ++iter) {
      test::recon::matrix r(n * n);
      for (auto& x : r) x = g.range(-255, 255);
      const test::recon::matrix c = test::recon::forward_transform(n, r, 1);
      std::vector<long> in(n * n);
      for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) in[n * j + i] = static_cast<long>(c[n * i + j]);
      for (const auto& p : pairs(n)) {
        const std::vector<long> out = run(p, 0, in);
        for (int k = 0; k < n * n; ++k) ASSERT_LE(std::abs(out[k] - r[k]), 1) << p.name << " n=" << n << " k=" << k;
      }
    }
}

TEST(inverse_transform, mmx_tier_keeps_the_plain_8x8_transform_on_32bit_coefficients) {
  const dsp_function_table& t = dsp_functions;
  EXPECT_EQ(t.recon_table_mmx.transform8x8_hbd[0], &inverse_transform_plain::inverse_transform8x8<coeff32>);
  EXPECT_EQ(t.recon_table_mmx.transform8x8_hbd[1], &inverse_transform_mmx::inverse_transform8x8_dc_only<coeff32>);
  EXPECT_EQ(t.recon_table_sse2.transform8x8_hbd[0], &inverse_transform_sse2::inverse_transform8x8<coeff32>);
}

}  // namespace
}  // namespace vl
