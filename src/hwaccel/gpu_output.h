// Output processing of a gpu_decoder: slot 12 copies a decoded surface
// through the video processor into one of its four render targets for the
// host, and slot 10 is the same copy with fixed choices (no caller in the
// library). Both wait, without time-out, while the host holds all four render
// targets; a release from any thread ends the wait.
#pragma once

#include <cstdint>

#include "hwaccel/gpu_decoder.h"
#include "hwaccel/gpu_video_processor.h"

namespace vl {

// The sample's format by the field-order byte (0: even lines first, else odd
// lines first); every other field as in the decoder's description.
inline constexpr hw::DXVA2_ExtendedFormat gpu_sample_format_by_field_order[2] = {hw::extended_format_even_first,
                                                                                hw::extended_format_odd_first};

// Slot 12. Writes into *result a surface with one use for the holder and
// answers:
// - 1 with `source` (one more use) without a field-order byte, or when the
//   record cannot process (no decoder, no processor, no whole render-target
//   pool); no render target is touched then;
// - 1 with a render target holding the processed copy of `source`;
// - 0 with `source` (one more use) when no render target was had or the blit
//   failed; a render target taken is given back.
// The blit's parameters: the whole frame, background black, DestFormat the
// processor's description, ProcAmp defaults (brightness, contrast and
// saturation limited to their ranges, hue as given), alpha 1.0, the filter
// defaults; one sample of the format gpu_sample_format_by_field_order gives.
std::int32_t gpu_decoder_process_output(gpu_decoder* d, gpu_surface_slot* source, gpu_surface_slot** result,
                                        const std::uint8_t* field_order);

// Slot 10: the copy is always made, with a 32-bit field-order flag, DestFormat
// 0x288C9002, the four ProcAmp defaults as given and alpha 0. Answers 1 with
// the render target in *result, 1 writing nothing when the record cannot
// process, 0 writing nothing (the render target given back) when the copy
// failed.
std::int32_t gpu_decoder_blit(gpu_decoder* d, gpu_surface_slot* source, gpu_surface_slot** result,
                              std::int32_t field_order);

// The parameters and the sample of one copy, as the two slots fill them.
struct gpu_blit_choices {
  hw::DXVA2_ExtendedFormat dest_format;
  bool limit_procamp;
  hw::DXVA2_Fixed32 alpha;
};
void gpu_fill_blit(const gpu_decoder& d, const gpu_surface_slot& source, bool odd_first, const gpu_blit_choices& how,
                   hw::DXVA2_VideoProcessBltParams& params, hw::DXVA2_VideoSample& sample);

}  // namespace vl
