// The DXVA2 set-up of a gpu_decoder: the device manager (the host's, or an
// own device on a hidden window), the decoder service, the render-target
// format and configuration, the decoder surfaces and the decoder.
#pragma once

#include <cstdint>

#include "hwaccel/gpu_decoder.h"

namespace vl {

inline constexpr char gpu_window_class_name[] = "Velunor HWACC";

// Brings a constructed DXVA2 record to decoding. True when ready, false
// otherwise (the constructor then destroys the record).
[[nodiscard]] bool gpu_decoder_init_dxva2(gpu_decoder* d);
// Registers the window class (a class that exists already counts) and creates
// the hidden window. False when either fails.
[[nodiscard]] bool gpu_create_hidden_window(gpu_decoder* d);
// Loads Direct3D 9, creates the device on the hidden window, loads DXVA2,
// creates the device manager and binds the device to it. False at the first
// step that fails (what was made stays for destroy).
[[nodiscard]] bool gpu_create_d3d9_device(gpu_decoder* d);

}  // namespace vl
