// Range-checked reads for the header parsers: each answers false when the
// value lies outside [lo, hi] (an overlong Exp-Golomb code lies outside every
// range), and stores the value only when it is inside.
#pragma once

#include <cstdint>

#include "platform/bit_reader.h"

namespace vl::detail {

[[nodiscard]] inline bool read_ue_to(bit_reader& br, std::uint32_t hi, std::int32_t& out) {
  const std::uint32_t v = read_ue(br);
  if (v > hi || v > 0x7FFFFFFFu) return false;
  out = static_cast<std::int32_t>(v);
  return true;
}

[[nodiscard]] inline bool read_ue_to(bit_reader& br, std::uint32_t hi, std::uint32_t& out) {
  const std::uint32_t v = read_ue(br);
  if (v > hi) return false;
  out = v;
  return true;
}

[[nodiscard]] inline bool read_se_to(bit_reader& br, std::int32_t lo, std::int32_t hi, std::int32_t& out) {
  const std::int32_t v = read_se(br);
  if (v < lo || v > hi || v == se_invalid) return false;
  out = v;
  return true;
}

inline std::int32_t read_flag(bit_reader& br) { return static_cast<std::int32_t>(read_bits(br, 1)); }

inline std::int32_t read_u(bit_reader& br, int n) { return static_cast<std::int32_t>(read_bits(br, n)); }

// Any ue(v) value that a signed 32-bit member can hold.
inline constexpr std::uint32_t ue_any = 0x7FFFFFFFu;
// Any se(v) value (every one but the overlong-code marker).
inline constexpr std::int32_t se_min = INT32_MIN + 1;
inline constexpr std::int32_t se_max = INT32_MAX;

}  // namespace vl::detail
