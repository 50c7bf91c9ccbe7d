/*
 * Forms the C boundary of the decoder: an exception thrown while a stream is opened ends here as a
 * null result, and selector 1 gives the host a function that answers version and platform queries.
 */
#include <cstring>

#include "api/video_stream.h"
#include "vl_hb_dec_avc.h"

namespace vl {
namespace {

constexpr char version_text[] = "8.8.0.37132";
constexpr char platform_text[] = "VLPLATFORM_IA32";

std::int32_t api_ext_query_fn(std::int32_t query, void* buffer) {
  if (buffer == nullptr) return 1;
  switch (query) {
    case 3: {
      const std::int32_t one = 1;
      std::memcpy(buffer, &one, sizeof one);
      return 0;
    }
    // No terminating zero is copied, here (11 bytes) or for query 5 (15 bytes), so the caller must
    // end the string itself.
    case 4: std::memcpy(buffer, version_text, sizeof version_text - 1); return 0;
    case 5: std::memcpy(buffer, platform_text, sizeof platform_text - 1); return 0;
    default: return 1;
  }
}

}  // namespace
}  // namespace vl

extern "C" {

VL_API video_stream* open_v264uz_Video_stream_ex(resource_lookup lookup, uint32_t, uint32_t) {
  try {
    return vl::stream_open(lookup);
  } catch (...) {
    return nullptr;
  }
}

VL_API video_stream* open_v264uz_Video_stream(void) { return open_v264uz_Video_stream_ex(nullptr, 0, 0); }

VL_API api_ext_query v264uz_Video_GetAPIExt(int32_t selector) {
  return selector == 1 ? vl::api_ext_query_fn : nullptr;
}

}  // extern "C"
