// The colour converter: one per video stream, converting a decoded planar
// picture into a host frame of another layout through its one operation,
// `colour_converter_convert`, reached through the object's first word.
//
// Memory: the converter takes the lookup's "malloc" and "free" only when both
// are answered, else the standard library's pair; the object and its buffers
// are aligned blocks of the same layout as `host_aligned_alloc`'s.
//
// Threading: calls on one converter must not overlap; distinct converters are
// independent.
#pragma once

#include <cstdint>

#include "platform/aligned_alloc.h"
#include "vl_hb_dec_avc.h"

namespace vl {

// Call flags of `colour_converter_convert`.
enum cc_call_flag : std::uint32_t {
  CC_DEINT_FIELD_INTERP = 1,  // low byte
  CC_DEINT_BLEND = 2,         // low byte
  CC_FLAG_INTERLACED = 0x100,
  CC_FLAG_CHROMA_FILTER = 0x200,
  CC_FLAG_FIELD_SELECT = 0x400,
  CC_FLAG_FIELD_SWAP = 0x800,
  CC_FLAG_NO_THREADS = 0x1000,
};

inline constexpr int cc_max_threads = 64;

struct colour_converter_state {
  std::uint32_t cpu_features;
  std::int32_t thread_count;  // usable processors, at most 64
  std::uint32_t scratch_capacity;
  std::uint8_t* scratch;  // main scratch (null: none), from `cc_aligned_alloc`
  host_alloc_fn alloc_fn;
  host_free_fn free_fn;
};

struct colour_converter;
using colour_convert_fn = int (*)(colour_converter* cc, const picture_descriptor* dst, const picture_descriptor* src,
                                  std::uint32_t flags);

struct colour_converter {
  colour_convert_fn convert;  // always `colour_converter_convert`
  colour_converter_state* state;  // the record below
  colour_converter_state own_state;
};

// A new converter (no thread, no scratch yet), or null when it cannot be
// allocated. `lookup` may be null.
colour_converter* colour_converter_open(resource_lookup_fn lookup);
// Converts `src` into `dst`; answers 1 when done, 0 when refused (nothing is
// written then). Conversion is not built yet: every call answers 0.
int colour_converter_convert(colour_converter* cc, const picture_descriptor* dst, const picture_descriptor* src,
                             std::uint32_t flags);
// Frees the scratch and the converter; null is ignored.
void colour_converter_close(colour_converter* cc);

// The converter's aligned pair: the same block layout as `host_aligned_alloc`.
inline void* cc_aligned_alloc(host_alloc_fn alloc, std::size_t size, std::size_t alignment) {
  return host_aligned_alloc(alloc, size, alignment);
}
inline void cc_aligned_free(host_free_fn release, void* block) { host_aligned_free(release, block); }

}  // namespace vl
