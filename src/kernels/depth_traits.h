// Sample and coefficient types by bit depth, shared by every kernel family.
//
// Two template axes are used across the kernels: the sample class (8-bit samples
// with 16-bit coefficients, or 16-bit samples with 32-bit coefficients), where the
// arithmetic ignores the exact depth, and the bit depth itself, where a kernel
// clips, fills or scales.
#pragma once

#include <cstdint>
#include <type_traits>

namespace vl {

template <int BitDepth>
struct depth_traits {
  static_assert(BitDepth >= 8 && BitDepth <= 12, "bit depths 8 to 12 only");
  using sample_t = std::conditional_t<BitDepth == 8, std::uint8_t, std::uint16_t>;
  using coeff_t = std::conditional_t<BitDepth == 8, std::int16_t, std::int32_t>;
  static constexpr int bit_depth = BitDepth;
  static constexpr int max_value = (1 << BitDepth) - 1;
  static constexpr int bytes_per_sample = sizeof(sample_t);
};

template <int BitDepth>
constexpr int clip_sample(int v) {
  return v < 0 ? 0 : (v > depth_traits<BitDepth>::max_value ? depth_traits<BitDepth>::max_value : v);
}

}  // namespace vl
