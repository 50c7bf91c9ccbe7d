// Constant tables of the 8-bit intra predictors.
#include <array>
#include <cstdint>

#include "kernels/recon/intra_pred.h"

namespace vl {

// Builds at compile time a clamp table and a byte-repeating table that the 8-bit predictors index
// directly, with assertions on some entries.
constexpr std::array<std::uint8_t, 2304> clip_to_u8_table = [] {
  std::array<std::uint8_t, 2304> t{};
  // Entry i answers for the value i - clip_to_u8_bias, so readers add the bias first; this lets
  // negative values be looked up.
  for (int i = 0; i < 2304; ++i) t[i] = static_cast<std::uint8_t>(clip_sample<8>(i - clip_to_u8_bias));
  return t;
}();

constexpr std::array<std::uint32_t, 256> replicate_u8_table = [] {
  std::array<std::uint32_t, 256> t{};
  // The largest product, 255 * 0x01010101, is 0xffffffff and still fits.
  for (std::uint32_t v = 0; v < 256; ++v) t[v] = v * 0x01010101u;
  return t;
}();

static_assert(clip_to_u8_table[0] == 0 && clip_to_u8_table[clip_to_u8_bias - 1] == 0);
static_assert(clip_to_u8_table[clip_to_u8_bias + 200] == 200);
static_assert(clip_to_u8_table[clip_to_u8_bias + 256] == 255 && clip_to_u8_table[2303] == 255);
static_assert(replicate_u8_table[0xa7] == 0xa7a7a7a7u);

}  // namespace vl
