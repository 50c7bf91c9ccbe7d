// CTRL_GET_PICTURE: the picture in the decoder's own layout, or converted into
// the host's frame by the colour converter, with the information display.
#pragma once

#include <cstdint>

#include "api/video_stream.h"

namespace vl {

// Answers the message as the public header says.
std::int32_t stream_get_picture(stream_private& p, std::int32_t value, void* pointer);
// Converts the picture into a copy of `frame` with the call flags the output
// flags (0xF00 bits) select; answers the converter's result (1 done, 0 not).
int stream_output_converted(const picture_descriptor& frame, stream_private& p, picture_object* picture,
                            std::uint32_t output_flags);

// Converter call flags of a picture fetch: CC_FLAG_NO_THREADS when the
// threading setting is none, CC_FLAG_INTERLACED for field and MBAFF pictures,
// then the first output flag that applies: 0x100 field interpolation (with
// 0x200 also the field select), 0x200 blending, 0x400 chroma filter, 0x800
// field swap.
std::uint32_t converter_call_flags(std::uint32_t output_flags, std::int32_t threading_setting, bool interlaced);

}  // namespace vl
