/*
 * Turns a decoded surface into the one handed out, by running it through the video processor into
 * a surface of the render-target pool. Both entry points share one copy step and differ in the
 * colour settings, alpha and destination format they choose. They also differ on failure:
 * gpu_decoder_process_output falls back to the source itself, while gpu_decoder_blit hands out
 * nothing. A surface handed out carries a use that its receiver has to release.
 */
#include "hwaccel/gpu_output.h"

#include <cstring>

namespace vl {
namespace {

// Lowered to the maximum, then raised to the minimum.
hw::DXVA2_Fixed32 limited(const hw::DXVA2_ValueRange& r) {
  // A default of 120 in a range of 0 to 100 gives 100. The minimum is applied last, so it wins if
  // the two limits cross.
  std::int32_t v = r.DefaultValue.value;
  if (v > r.MaxValue.value) v = r.MaxValue.value;
  if (v < r.MinValue.value) v = r.MinValue.value;
  return hw::DXVA2_Fixed32{v};
}

// The defaults of a filter's level, threshold and radius, from its level's property on.
hw::DXVA2_FilterValues filter_defaults(const gpu_decoder& d, std::uint32_t first_property) {
  // Relies on the three properties of a filter having consecutive numbers, level first.
  return hw::DXVA2_FilterValues{d.filter_ranges[first_property].DefaultValue,
                                d.filter_ranges[first_property + 1].DefaultValue,
                                d.filter_ranges[first_property + 2].DefaultValue};
}

// Takes a render target and copies `source` into it. The render target with
// its use, or null when none was had or the blit failed (given back then).
gpu_surface_slot* copy_to_render_target(gpu_decoder& d, gpu_surface_slot& source, bool odd_first,
                                        const gpu_blit_choices& how) {
  gpu_surface_slot* target = gpu_pool_take_free(&d.render_target_pool);
  if (target == nullptr) return nullptr;
  hw::DXVA2_VideoProcessBltParams params;
  hw::DXVA2_VideoSample sample;
  gpu_fill_blit(d, source, odd_first, how, params, sample);
  hw::IDirect3DSurface9* surface = target->d3d_surface(target);
  // A slot without a Direct3D surface is treated like a failed blit: its use is released so the
  // slot can return to the pool.
  if (surface && hw::succeeded(d.processor->VideoProcessBlt(surface, &params, &sample, 1, nullptr))) return target;
  target->release(target);
  return nullptr;
}

gpu_surface_slot* with_one_more_use(gpu_surface_slot* s) {
  s->acquire(s);
  return s;
}

}  // namespace

void gpu_fill_blit(const gpu_decoder& d, const gpu_surface_slot& source, bool odd_first, const gpu_blit_choices& how,
                   hw::DXVA2_VideoProcessBltParams& p, hw::DXVA2_VideoSample& s) {
  // The caller passes both structures uninitialised, so they are cleared before the fields are
  // set.
  std::memset(&p, 0, sizeof p);
  std::memset(&s, 0, sizeof s);
  const auto w = static_cast<std::int32_t>(d.width);
  const auto h = static_cast<std::int32_t>(d.height);
  const hw::RECT frame{0, 0, w, h};
  p.TargetFrame = 0;
  p.TargetRect = frame;
  p.ConstrictionSize = hw::SIZE{w, h};
  // Opaque black: both chroma values at their midpoint, luma 0, alpha full.
  p.BackgroundColor = hw::DXVA2_AYUVSample16{0x8000, 0x8000, 0, 0xFFFF};
  p.DestFormat = how.dest_format;
  const hw::DXVA2_ValueRange& brightness = d.procamp_ranges[GPU_PROCAMP_BRIGHTNESS];
  const hw::DXVA2_ValueRange& contrast = d.procamp_ranges[GPU_PROCAMP_CONTRAST];
  const hw::DXVA2_ValueRange& hue = d.procamp_ranges[GPU_PROCAMP_HUE];
  const hw::DXVA2_ValueRange& saturation = d.procamp_ranges[GPU_PROCAMP_SATURATION];
  // Hue goes in at its default in both cases; limiting touches only the other three.
  if (how.limit_procamp) {
    p.ProcAmpValues =
        hw::DXVA2_ProcAmpValues{limited(brightness), limited(contrast), hue.DefaultValue, limited(saturation)};
  } else {
    p.ProcAmpValues = hw::DXVA2_ProcAmpValues{brightness.DefaultValue, contrast.DefaultValue, hue.DefaultValue,
                                              saturation.DefaultValue};
  }
  p.Alpha = how.alpha;
  p.NoiseFilterLuma = filter_defaults(d, hw::DXVA2_NoiseFilterLumaLevel);
  p.NoiseFilterChroma = filter_defaults(d, hw::DXVA2_NoiseFilterChromaLevel);
  p.DetailFilterLuma = filter_defaults(d, hw::DXVA2_DetailFilterLumaLevel);
  p.DetailFilterChroma = filter_defaults(d, hw::DXVA2_DetailFilterChromaLevel);
  p.DestData = 0;

  // The sample lasts from 0 to 1, so it covers the target time of 0 set above.
  s.Start = 0;
  s.End = 1;
  s.SampleFormat = gpu_sample_format_by_field_order[odd_first ? 1 : 0];
  s.SrcSurface = source.surface;
  s.SrcRect = frame;
  s.DstRect = frame;
  s.PlanarAlpha = hw::fixed32_one;
  s.SampleData = 0;
}

std::int32_t gpu_decoder_process_output(gpu_decoder* d, gpu_surface_slot* source, gpu_surface_slot** result,
                                        const std::uint8_t* field_order) {
  if (result) *result = nullptr;
  if (source == nullptr || result == nullptr) return 0;
  // Without a field order or a usable processor the source is the regular answer, so this counts
  // as success.
  if (field_order == nullptr || d == nullptr || !gpu_processor_usable(*d)) {
    *result = with_one_more_use(source);
    return 1;
  }
  const gpu_blit_choices how{d->processor_desc.SampleFormat, true, hw::fixed32_one};
  if (gpu_surface_slot* target = copy_to_render_target(*d, *source, *field_order != 0, how)) {
    *result = target;
    return 1;
  }
  *result = with_one_more_use(source);
  return 0;
}

std::int32_t gpu_decoder_blit(gpu_decoder* d, gpu_surface_slot* source, gpu_surface_slot** result,
                              std::int32_t field_order) {
  // Tested before the other arguments, so without a usable processor the answer is 1 even for a
  // null source, and *result keeps its old value. An answer of 1 alone does not prove that a
  // surface was handed out.
  if (d == nullptr || !gpu_processor_usable(*d)) return 1;
  if (source == nullptr || result == nullptr) return 0;
  const gpu_blit_choices how{hw::extended_format_blit_target, false, hw::DXVA2_Fixed32{0}};
  gpu_surface_slot* target = copy_to_render_target(*d, *source, field_order != 0, how);
  // *result is left untouched here as well; unlike gpu_decoder_process_output, this function does
  // not clear it on entry.
  if (target == nullptr) return 0;
  *result = target;
  return 1;
}

}  // namespace vl
