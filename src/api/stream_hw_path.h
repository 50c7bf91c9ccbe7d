// The stream's hardware path: CTRL_SET_HW_ACCELERATION and
// CTRL_GET_HW_SURFACE, the submission of every completed picture and the hold
// of the output picture's surface in the output poll, the release of surfaces
// at pushes, resets, end of stream, stop and close, and the picture fetch of a
// held hardware surface.
//
// Hardware decoding is on while `p.hw.decoder` exists: DXVA2 over a host's
// device manager (mode 2) or DXVA1 over a host's accelerator (mode 1). On
// this platform nothing provides either unless a host hands one over, so
// every stream decodes in software unless it does.
#pragma once

#include <cstdint>

#include "api/video_stream.h"

namespace vl {

inline bool stream_hw_active(const stream_private& p) { return p.hw.decoder != nullptr; }

std::int32_t stream_set_hw_acceleration(stream_private& p, std::int32_t value, void* pointer);
std::int32_t stream_get_hw_surface(stream_private& p, std::int32_t value, void* pointer);

// Returns the use of the held output surface and clears it (push, resets).
void stream_hw_release_held(stream_private& p);
// At the poll: the picture that left the completed-picture queue goes to the hardware.
void stream_hw_submit_completed(stream_private& p);
// At the poll, once a picture is output: its surface becomes the held one.
void stream_hw_hold_output(stream_private& p);
// CTRL_GET_PICTURE while a hardware surface is held: the surface converted
// into the host frame. Answers 0 (also when nothing could be written).
std::int32_t stream_hw_get_picture(stream_private& p, bool next_output, picture_descriptor* frame);

}  // namespace vl
