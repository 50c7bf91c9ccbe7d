// Known answers of the inverse transforms in every form and width: the worked
// examples, the 8x8 basis against the standard's integer matrix, and a round
// trip of forward-transformed residuals.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "kernels/dsp_function_table.h"
#include "kernels/mmx_state.h"
#include "kernels/recon/dc_transform.h"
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
  leave_mmx_state();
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

namespace vl {
namespace {

using dc = dc_transform_plain;

template <class Coeff>
std::vector<Coeff> area_with_dc(int blocks, int dc0) {
  std::vector<Coeff> a(16 * blocks, 0);
  a[0] = static_cast<Coeff>(dc0);
  return a;
}

TEST(dc_transform, luma_scaling_rounds_below_six_and_shifts_above) {
  // Only c_00 = 1: every f_ij is 1, so every DC becomes the scaled value of 1 x LS = 3.
  for (auto [s, want] : {std::pair{5, 2}, {6, 3}, {8, 12}}) {
    auto a16 = area_with_dc<coeff16>(16, 1);
    auto a32 = area_with_dc<coeff32>(16, 1);
    dc::luma_dc_inverse_transform<coeff16>(a16.data(), s, 3);
    dc::luma_dc_inverse_transform<coeff32>(a32.data(), s, 3);
    for (int b = 0; b < 16; ++b) {
      EXPECT_EQ(a16[16 * b], want) << "s=" << s;
      EXPECT_EQ(a32[16 * b], want) << "s=" << s;
    }
  }
}

TEST(dc_transform, chroma420_has_no_rounding_term) {
  auto a = area_with_dc<coeff16>(4, -1);
  dc::chroma_dc_inverse_transform_420<coeff16>(a.data(), 0, 1);
  for (int b = 0; b < 4; ++b) EXPECT_EQ(a[16 * b], -1);
}

TEST(dc_transform, chroma422_rounds) {
  auto a = area_with_dc<coeff32>(8, 1);
  dc::chroma_dc_inverse_transform_422<coeff32>(a.data(), 2, 198);
  for (int b = 0; b < 8; ++b) EXPECT_EQ(a[16 * b], 12);
}

// c_ij lies in the block of block row j, block column i: block 2 (block row 1,
// column 0) holds c_01, the zig-zag scan position 1.
TEST(dc_transform, luma_layout_is_transposed_in_and_raster_out) {
  std::vector<coeff32> a(256, 0);
  a[16 * 2] = 1;  // c_01 alone: f_rk = H[0][r] H[1][k]
  dc::luma_dc_inverse_transform<coeff32>(a.data(), 6, 1);
  const int h1[4] = {1, 1, -1, -1};
  for (int r = 0; r < 4; ++r)
    for (int k = 0; k < 4; ++k) {
      const int b = 8 * (r / 2) + 4 * (k / 2) + 2 * (r % 2) + (k % 2);
      EXPECT_EQ(a[16 * b], h1[k]) << r << "," << k;
    }
}

TEST(dc_transform, defined_for_any_input_and_touches_only_dc_positions) {
  for (int s : {-3, 0, 5, 6, 13, 15, 40})
    for (int ls : {1, 6375, INT32_MAX, INT32_MIN}) {
      std::vector<coeff32> a(256);
      std::vector<coeff16> b(256);
      for (int k = 0; k < 256; ++k) {
        a[k] = k % 2 ? INT32_MIN : INT32_MAX;
        b[k] = static_cast<coeff16>(k % 2 ? INT16_MIN : INT16_MAX);
      }
      const auto a0 = a;
      const auto b0 = b;
      dc::luma_dc_inverse_transform<coeff32>(a.data(), s, ls);
      dc::chroma_dc_inverse_transform_420<coeff32>(a.data(), s, ls);
      dc::chroma_dc_inverse_transform_422<coeff32>(a.data(), s, ls);
      dc::luma_dc_inverse_transform<coeff16>(b.data(), s, ls);
      dc::chroma_dc_inverse_transform_422<coeff16>(b.data(), s, ls);
      for (int k = 0; k < 256; ++k)
        if (k % 16) {
          ASSERT_EQ(a[k], a0[k]);
          ASSERT_EQ(b[k], b0[k]);
        }
    }
}

TEST(bypass_dpcm, running_sums_in_every_shape) {
  const bypass_dpcm_group& g8 = dsp_functions.recon_table_plain.bypass_dpcm_8bit;
  // Vertical on the 16x16 shape: all ones become the row number + 1; block 2
  // holds rows 4..7 of the left column.
  std::vector<coeff16> a(256, 1);
  g8[0](a.data());
  EXPECT_EQ(a[0], 1);
  EXPECT_EQ(a[16 * 2], 5);
  EXPECT_EQ(a[16 * 10 + 15], 16);
  // Horizontal on 4:2:2 chroma: block 1 continues the rows of block 0.
  std::vector<coeff32> c(128, 1);
  bypass_dpcm_group_hbd[9](c.data());
  EXPECT_EQ(c[3], 4);
  EXPECT_EQ(c[16 + 3], 8);
  EXPECT_EQ(c[16 * 7 + 12], 5);
  // The chroma planes of 4:4:4 use the luma kernels.
  for (int e = 0; e < 6; ++e) {
    EXPECT_EQ(g8[10 + e], g8[e]);
    EXPECT_EQ(bypass_dpcm_group_hbd[10 + e], bypass_dpcm_group_hbd[e]);
  }
}

}  // namespace
}  // namespace vl
