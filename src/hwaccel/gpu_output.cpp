#include "hwaccel/gpu_output.h"

namespace vl {

int gpu_decoder_init_video_processor(gpu_decoder*) { return 0; }

std::int32_t gpu_decoder_process_output(gpu_decoder* d, gpu_surface_slot* source, gpu_surface_slot** result,
                                        const std::uint8_t* field_order) {
  // Without a processor (not built yet) every request takes the decoded
  // surface itself, as a decoder whose processor set-up failed does.
  (void)d;
  (void)field_order;
  if (result) *result = nullptr;
  if (source == nullptr) return 0;
  source->acquire(source);
  if (result) *result = source;
  return 1;
}

}  // namespace vl
