// 16- and 32-bit little-endian words at any byte address, for the plain row
// kernels: host frames and source planes carry no alignment, so a byte
// pointer into them is never turned into a wider one; each word is copied.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

namespace vl::detail {

static_assert(std::endian::native == std::endian::little, "the word layouts are stored in the machine's order");

inline std::uint16_t cc_get_le16(const std::uint8_t* p) {
  std::uint16_t w;
  std::memcpy(&w, p, 2);
  return w;
}

inline void cc_put_le16(std::uint8_t* p, std::uint16_t w) { std::memcpy(p, &w, 2); }

inline void cc_put_le32(std::uint8_t* p, std::uint32_t w) { std::memcpy(p, &w, 4); }

}  // namespace vl::detail
