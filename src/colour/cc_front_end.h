// The conversion front end: classification of both pictures, choice of the
// instruction-set variant and the conversion mode, the scratch buffer, the
// parameter record, and the hand-off to one picture driver or to the strip
// workers. No pixel work happens here.
#pragma once

#include <cstddef>
#include <cstdint>

#include "colour/cc_workers.h"
#include "colour/conversion_params.h"
#include "platform/aligned_alloc.h"

namespace vl::detail {

// One picture as the front end reads it: width and height are read from the
// source only; planes and strides of both pictures.
struct cc_picture {
  std::int32_t width;
  std::int32_t height;
  std::uint32_t fourcc;
  std::uint8_t* plane[3];
  std::int32_t stride[3];
};

// What a conversion will run, decided before anything is allocated.
struct cc_plan {
  format_index src_index;
  format_index dst_index;
  cc_source_kind kind;
  cc_variant variant;
  cc_mode mode;
  std::uint32_t field_select;
  picture_driver driver;
  std::size_t scratch_pitch;  // bytes between scratch rows: |source stride 0| rounded up to 16, or more
};

// Answers false (nothing to do, nothing changed) when the call is refused: a
// FOURCC without a class, a source-only destination (format index above 22), a
// source that is not planar 4:2:0 or 4:2:2, a width below cc_min_width
// (negative included), a negative height, or (a guard: the table has none) a
// null driver slot.
[[nodiscard]] bool cc_plan_conversion(const cc_picture& dst, const cc_picture& src, std::uint32_t flags,
                                      std::uint32_t cpu_features, cc_plan* plan);

// The variant the alignment facts and processor features allow.
cc_variant cc_choose_variant(const cc_picture& dst, const cc_picture& src, format_index dst_index,
                             format_index src_index, std::uint32_t cpu_features);

// Fills the record; the scratch rows point into `scratch` (cc_scratch_rows_main
// pitches).
void cc_fill_params(const cc_picture& dst, const cc_picture& src, const cc_plan& plan, std::uint8_t* scratch,
                    conversion_params* p);

// The converter's state after the object header: processor features, the
// usable processors (at most 64), the main scratch (capacity in bytes), the
// host's memory functions and the strip workers.
struct cc_converter_core {
  std::uint32_t cpu_features;
  std::int32_t thread_count;
  std::size_t scratch_capacity;
  std::uint8_t* scratch;
  host_alloc_fn alloc_fn;
  host_free_fn free_fn;
  conversion_worker workers[cc_max_workers];
};

// Converts; answers true when converted, false when refused or a needed
// allocation failed (the destination is then untouched). Non-temporal stores
// are fenced before it returns. Calls on one core must not overlap.
[[nodiscard]] bool cc_convert(cc_converter_core* core, const cc_picture& dst, const cc_picture& src,
                              std::uint32_t flags);

// Ends the workers and releases every buffer; the core can be used again.
void cc_release(cc_converter_core* core);

}  // namespace vl::detail
