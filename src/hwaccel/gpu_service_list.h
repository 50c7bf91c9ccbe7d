// A list a DXVA2 service answered (GUIDs, formats, configurations): task
// memory that belongs to the caller, freed once when the holder goes out of
// scope, whatever happened. The count is the service's answer and is checked
// before the list is walked.
#pragma once

#include <cstdint>
#include <cstring>

#include "hwaccel/platform/host_system.h"

namespace vl {

// More entries than any driver lists: a larger count is taken as a broken answer.
inline constexpr std::uint32_t gpu_max_listed = 4096;

template <class T>
struct gpu_service_list {
  T* items = nullptr;
  std::uint32_t count = 0;

  gpu_service_list() = default;
  gpu_service_list(const gpu_service_list&) = delete;
  gpu_service_list& operator=(const gpu_service_list&) = delete;
  ~gpu_service_list() { hw::CoTaskMemFree(items); }

  // The count is plausible and a list backs it.
  bool usable() const { return count <= gpu_max_listed && (items != nullptr || count == 0); }
  // An entry equal byte for byte to `v` (on a usable list).
  bool holds(const T& v) const {
    for (std::uint32_t i = 0; i < count; ++i)
      if (std::memcmp(&items[i], &v, sizeof v) == 0) return true;
    return false;
  }
};

}  // namespace vl
