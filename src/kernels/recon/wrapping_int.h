// A signed 32-bit integer whose additions and subtractions wrap around (as the
// SIMD lanes do) and whose right shift is arithmetic: plain kernels on 32-bit
// coefficients compute with it so that they are defined for every input and
// agree with the SIMD forms bit for bit.
#pragma once

#include <cstdint>

namespace vl::detail {

struct wrap32 {
  std::uint32_t v = 0;

  constexpr wrap32() = default;
  constexpr explicit wrap32(std::int32_t x) : v(static_cast<std::uint32_t>(x)) {}
  constexpr std::int32_t value() const { return static_cast<std::int32_t>(v); }

  friend constexpr wrap32 operator+(wrap32 a, wrap32 b) { return from_bits(a.v + b.v); }
  friend constexpr wrap32 operator-(wrap32 a, wrap32 b) { return from_bits(a.v - b.v); }
  friend constexpr wrap32 operator-(wrap32 a) { return from_bits(0u - a.v); }
  friend constexpr wrap32 operator>>(wrap32 a, int s) { return wrap32(a.value() >> s); }
  constexpr wrap32& operator+=(wrap32 b) { return *this = *this + b; }

 private:
  static constexpr wrap32 from_bits(std::uint32_t bits) {
    wrap32 r;
    r.v = bits;
    return r;
  }
};

}  // namespace vl::detail
