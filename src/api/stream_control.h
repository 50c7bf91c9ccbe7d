// The stream's control slot: every CTRL_* message of the public header,
// dispatched by code to the resets and settings here and to the handlers of
// stream_messages.h and picture_output.h.
#pragma once

#include <cstdint>

#include "api/video_stream.h"

namespace vl {

// Answers the message's result as the public header says (0, -1 or a status
// word); never lets an exception out.
std::int32_t stream_control(video_stream* stream, std::int32_t value, std::uint32_t code, void* pointer,
                            std::uint32_t size);

}  // namespace vl
