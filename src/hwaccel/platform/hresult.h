// Result codes of the hardware platform: a signed 32-bit value, a success at
// or above 0, a failure below.
#pragma once

#include <cstdint>

namespace vl::hw {

using hresult = std::int32_t;

inline constexpr hresult S_OK = 0;
inline constexpr hresult E_FAIL = static_cast<hresult>(0x80004005u);
inline constexpr hresult E_OUTOFMEMORY = static_cast<hresult>(0x8007000Eu);
inline constexpr hresult E_PENDING = static_cast<hresult>(0x8000000Au);
inline constexpr hresult D3DERR_WASSTILLDRAWING = static_cast<hresult>(0x8876021Cu);

inline constexpr bool succeeded(hresult hr) { return hr >= 0; }
inline constexpr bool failed(hresult hr) { return hr < 0; }

// The two answers after which a driver asks to be called again.
inline constexpr bool is_still_busy(hresult hr) { return hr == E_PENDING || hr == D3DERR_WASSTILLDRAWING; }

}  // namespace vl::hw
