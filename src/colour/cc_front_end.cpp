#include "colour/cc_front_end.h"

#include <xmmintrin.h>

#include <cstdlib>

#include "colour/colour_formats.h"

namespace vl::detail {

namespace {

// Formats whose alignment facts cover planes 1 and 2 as well ("I422" is among
// them: the SSE2 row copy reads and stores aligned blocks on every plane).
// These facts are what lets the SSE2 variant's aligned loads and
// non-temporal 16-byte stores touch a host frame; any other frame gets the
// plain variant, whose kernels take rows at any byte address.
bool judged_on_all_planes(format_index index) {
  return index == fmt_yv12 || index == fmt_yv16 || index == fmt_p210 || index == fmt_p216 || index == fmt_p010 ||
         index == fmt_p016 || (index >= fmt_w009 && index <= fmt_w212);
}

bool aligned(const cc_picture& p, bool all_planes, std::uintptr_t plane_align, std::int32_t stride_align) {
  const int planes = all_planes ? 3 : 1;
  for (int k = 0; k < planes; ++k)
    if (reinterpret_cast<std::uintptr_t>(p.plane[k]) % plane_align != 0 || p.stride[k] % stride_align != 0)
      return false;
  return true;
}

bool video_range_rgb(format_index dst_index) { return dst_index == fmt_r32c || dst_index == fmt_r24c; }

std::size_t abs_stride(std::int32_t s) { return static_cast<std::size_t>(s < 0 ? -static_cast<std::int64_t>(s) : s); }

void free_main_scratch(cc_converter_core* core) {
  host_aligned_free(core->free_fn, core->scratch);
  core->scratch = nullptr;
  core->scratch_capacity = 0;
}

// The main scratch holds cc_scratch_rows_main pitches for this call; it only
// grows. After a failed allocation no buffer and no capacity remain.
[[nodiscard]] bool ensure_main_scratch(cc_converter_core* core, std::size_t pitch) {
  const std::size_t bytes = cc_scratch_rows_main * pitch;
  if (core->scratch && core->scratch_capacity >= bytes) return true;
  free_main_scratch(core);
  core->scratch = static_cast<std::uint8_t*>(host_aligned_alloc(core->alloc_fn, bytes, 16));
  if (!core->scratch) return false;
  core->scratch_capacity = bytes;
  return true;
}

}  // namespace

cc_variant cc_choose_variant(const cc_picture& dst, const cc_picture& src, format_index dst_index,
                             format_index src_index, std::uint32_t cpu_features) {
  const bool dst_all = judged_on_all_planes(dst_index), src_all = judged_on_all_planes(src_index);
  auto both = [&](std::uintptr_t plane_align, std::int32_t stride_align) {
    return aligned(dst, dst_all, plane_align, stride_align) && aligned(src, src_all, plane_align, stride_align);
  };
  const std::int32_t w = src.width;
  if ((cpu_features & cc_cpu_sse2) && both(16, 32) && w % 32 == 0) return CC_VARIANT_SSE2;
  if (video_range_rgb(dst_index)) return CC_VARIANT_PLAIN;
  if ((cpu_features & cc_cpu_mmxext) && both(8, 16) && w % 16 == 0) return CC_VARIANT_MMXEXT;
  if ((cpu_features & cc_cpu_mmx) && both(8, 8) && w % 8 == 0) return CC_VARIANT_MMX;
  return CC_VARIANT_PLAIN;
}

bool cc_plan_conversion(const cc_picture& dst, const cc_picture& src, std::uint32_t flags,
                        std::uint32_t cpu_features, cc_plan* plan) {
  const format_index src_index = fourcc_to_format_index(src.fourcc);
  const format_index dst_index = fourcc_to_format_index(dst.fourcc);
  if (src_index == fmt_unknown || dst_index == fmt_unknown || dst_index >= destination_format_count) return false;
  const cc_source_kind kind = cc_source_kind_of(src_index);
  if (kind == CC_SOURCE_NONE || src.width < cc_min_width || src.height < 0) return false;
  plan->src_index = src_index;
  plan->dst_index = dst_index;
  plan->kind = kind;
  plan->variant = cc_choose_variant(dst, src, dst_index, src_index, cpu_features);
  plan->mode = cc_mode_from_flags(flags, &plan->field_select);
  plan->driver = cc_driver_table[cc_driver_slot(plan->variant, kind, dst_index, plan->mode)];
  if (!plan->driver) return false;
  // A scratch row holds at least one source row, whatever the stride says,
  // and starts on a 16-byte boundary whatever the stride's alignment: the
  // drivers keep 16-bit words there (an odd stride would put them at odd
  // addresses). The SIMD variants' strides are multiples of 32 already.
  const std::size_t bytes_per_sample = format_bits_per_component[src_index] > 8 ? 2 : 1;
  const std::size_t row_bytes = (static_cast<std::size_t>(src.width) * bytes_per_sample + 63) & ~std::size_t{63};
  const std::size_t s = (abs_stride(src.stride[0]) + 15) & ~std::size_t{15};
  plan->scratch_pitch = s >= row_bytes ? s : row_bytes;
  return true;
}

void cc_fill_params(const cc_picture& dst, const cc_picture& src, const cc_plan& plan, std::uint8_t* scratch,
                    conversion_params* p) {
  // "I420" and "I422" store U before V; the other planar sources V before U.
  const bool u_first = src.fourcc == make_fourcc("I420") || src.fourcc == make_fourcc("I422");
  const int u_plane = u_first ? 1 : 2, v_plane = u_first ? 2 : 1;
  // A "YV12" or "YV16" destination takes V first; every other destination U.
  const bool v_first = dst.fourcc == make_fourcc("YV12") || dst.fourcc == make_fourcc("YV16");
  const int first = v_first ? v_plane : u_plane, second = v_first ? u_plane : v_plane;
  *p = conversion_params{};
  p->src_y = src.plane[0];
  p->src_u = src.plane[first];
  p->src_v = src.plane[second];
  for (int k = 0; k < 3; ++k) p->dst_plane[k] = dst.plane[k], p->dst_stride[k] = dst.stride[k];
  p->width = src.width;
  p->height = src.height;
  p->src_stride_y = src.stride[0];
  p->src_stride_u = src.stride[first];
  p->src_stride_v = src.stride[second];
  p->field_select = plan.field_select;
  for (int k = 0; k < cc_scratch_narrow_rows; ++k)
    p->scratch_row[k] = scratch + cc_narrow_row_offset(k, plan.scratch_pitch);
  for (int k = 0; k < cc_scratch_wide_rows; ++k)
    p->scratch_wide_row[k] = scratch + cc_wide_row_offset(k, plan.scratch_pitch);
  p->reserved = 0;
  p->dst_bits_per_pixel = format_bits_per_pixel[plan.dst_index];
  p->src_bit_depth = format_bits_per_component[plan.src_index];
  p->dst_bit_depth = format_bits_per_component[plan.dst_index];
}

bool cc_convert(cc_converter_core* core, const cc_picture& dst, const cc_picture& src, std::uint32_t flags) {
  cc_plan plan;
  if (!cc_plan_conversion(dst, src, flags, core->cpu_features, &plan)) return false;
  if (!ensure_main_scratch(core, plan.scratch_pitch)) return false;
  conversion_params params;
  cc_fill_params(dst, src, plan, core->scratch, &params);
  const bool split = cc_strip_split_applies(plan.dst_index, plan.mode, src.width, src.height, flags,
                                            core->thread_count);
  if (!split || !cc_run_strips(core->workers, core->thread_count, core->alloc_fn, core->free_fn, plan.driver,
                               plan.kind, plan.scratch_pitch, params))
    plan.driver(&params);
  _mm_sfence();
  return true;
}

void cc_release(cc_converter_core* core) {
  cc_end_workers(core->workers, core->free_fn);
  free_main_scratch(core);
}

}  // namespace vl::detail
