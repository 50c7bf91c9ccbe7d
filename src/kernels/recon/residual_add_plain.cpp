// Residual add, plain form: the multi-block shapes run the 4x4 kernel of their
// depth on each block.
#include <cstdint>

#include "kernels/depth_traits.h"
#include "kernels/recon/residual_add.h"
#include "kernels/recon/work_buffers.h"

namespace vl {
namespace {

// Adds an n x n raster block of residuals; 64-bit sums keep any residual defined.
template <int BitDepth, int N>
void add_block(std::uint8_t* block, void* coeffs) {
  using traits = depth_traits<BitDepth>;
  using sample_t = typename traits::sample_t;
  auto* c = static_cast<typename traits::coeff_t*>(coeffs);
  for (int y = 0; y < N; ++y) {
    // work_pitch counts bytes, so the row is located on the byte pointer before the cast to
    // sample_t.
    auto* row = reinterpret_cast<sample_t*>(block + work_pitch * y);
    for (int x = 0; x < N; ++x) {
      // Residuals lie in raster order, N to a row without gaps, unlike the samples, whose rows are
      // work_pitch bytes apart.
      const std::int64_t v = std::int64_t{row[x]} + c[N * y + x];
      // The clip must precede the narrowing cast: at 8 bits, 250 + 10 = 260 is stored as 255,
      // where the cast alone would wrap it to 4.
      row[x] = static_cast<sample_t>(v < 0 ? 0 : v > traits::max_value ? traits::max_value : v);
      // Zeroing each residual once used keeps the coefficient buffer all zero for the next
      // macroblock.
      c[N * y + x] = 0;
    }
  }
}

template <int BitDepth>
void add_blocks(std::uint8_t* block, void* coeffs, bool luma, int count) {
  using traits = depth_traits<BitDepth>;
  auto* c = static_cast<typename traits::coeff_t*>(coeffs);
  for (int b = 0; b < count; ++b) {
    // Rows step in bytes but x counts samples, hence the scaling: x = 4 is 8 bytes in with 16-bit
    // samples.
    std::uint8_t* at = block + work_pitch * detail::residual_block_y(luma, b) +
                       detail::residual_block_x(luma, b) * traits::bytes_per_sample;
    // The typed pointer makes 16 * b a count of coefficients: block 3 starts at coefficient 48,
    // byte 96 when they are 16-bit.
    residual_add_plain<BitDepth>::add_residual4x4(at, c + 16 * b);
  }
}

}  // namespace

template <int BitDepth>
void residual_add_plain<BitDepth>::add_residual4x4(std::uint8_t* block, void* coeffs) {
  add_block<BitDepth, 4>(block, coeffs);
}
template <int BitDepth>
void residual_add_plain<BitDepth>::add_residual8x8(std::uint8_t* block, void* coeffs) {
  add_block<BitDepth, 8>(block, coeffs);
}
template <int BitDepth>
void residual_add_plain<BitDepth>::add_residual16x16(std::uint8_t* block, void* coeffs) {
  add_blocks<BitDepth>(block, coeffs, true, 16);
}
template <int BitDepth>
void residual_add_plain<BitDepth>::add_residual_chroma8x8(std::uint8_t* block, void* coeffs) {
  add_blocks<BitDepth>(block, coeffs, false, 4);
}
template <int BitDepth>
void residual_add_plain<BitDepth>::add_residual_chroma8x16(std::uint8_t* block, void* coeffs) {
  add_blocks<BitDepth>(block, coeffs, false, 8);
}

// The member bodies are visible only in this translation unit, so a further bit depth needs its
// own instantiation here to link.
template struct residual_add_plain<8>;
template struct residual_add_plain<9>;
template struct residual_add_plain<10>;
template struct residual_add_plain<11>;
template struct residual_add_plain<12>;

}  // namespace vl
