// The colour converter: one per video stream, converting a decoded planar
// picture into a host frame of another layout through its one operation,
// `colour_converter_convert`, reached through the object's first word.
//
// Every planar 4:2:0 source ("YV12", "I420", "W009".."W012") and planar 4:2:2
// source ("YV16", "I422", "W209".."W212") converts to every destination
// format (indices 0 to 22) in every mode. Large progressive RGB and "v210"
// conversions run in strips over worker threads unless CC_FLAG_NO_THREADS is
// given. The MMX and MMX-extension slots of "R32C" and "R24C" hold drivers
// that never run: those destinations take the SSE2 or the plain variant.
//
// Memory: the converter takes the lookup's "malloc" and "free" only when both
// are answered, else the standard library's pair; the object and its buffers
// are aligned blocks of the same layout as `host_aligned_alloc`'s.
//
// Threading: calls on one converter must not overlap; distinct converters are
// independent. The converter leaves the MMX state in use: callers that return
// to the host call `leave_mmx_state` afterwards.
#pragma once

#include <cstdint>

#include "colour/cc_front_end.h"
#include "colour/colour_formats.h"
#include "platform/aligned_alloc.h"
#include "vl_hb_dec_avc.h"

namespace vl {

inline constexpr int cc_max_threads = detail::cc_max_workers;

// Processor features, usable processors (at most 64), the main scratch with its
// capacity in bytes, the memory functions and the 64 strip workers.
using colour_converter_state = detail::cc_converter_core;

struct colour_converter;
using colour_convert_fn = int (*)(colour_converter* cc, const picture_descriptor* dst, const picture_descriptor* src,
                                  std::uint32_t flags);

struct colour_converter {
  colour_convert_fn convert;      // always `colour_converter_convert`
  colour_converter_state* state;  // the record below
  colour_converter_state own_state;
};

// A new converter (no thread, no scratch yet), or null when it cannot be
// allocated. `lookup` may be null.
colour_converter* colour_converter_open(resource_lookup_fn lookup);

// Converts `src` into `dst` (whose own width and height are not read: it must
// hold src->height rows of src->width pixels at its strides). `flags` are the
// cc_call_flag bits. Answers 1 when converted; 0 when refused (unknown FOURCC,
// a destination that is a source-only format, a source that is not planar
// 4:2:0 or 4:2:2, a width below 16 or a negative height) or when the scratch
// cannot be allocated; nothing is written then. A height of 0 converts nothing
// and answers 1.
int colour_converter_convert(colour_converter* cc, const picture_descriptor* dst, const picture_descriptor* src,
                             std::uint32_t flags);

// Ends the workers, frees every buffer and the converter; null is ignored.
void colour_converter_close(colour_converter* cc);

// The converter's aligned pair: the same block layout as `host_aligned_alloc`.
inline void* cc_aligned_alloc(host_alloc_fn alloc, std::size_t size, std::size_t alignment) {
  return host_aligned_alloc(alloc, size, alignment);
}
inline void cc_aligned_free(host_free_fn release, void* block) { host_aligned_free(release, block); }

}  // namespace vl
