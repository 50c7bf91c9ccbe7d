// CTRL_GET_PICTURE: the picture in the decoder's own layout, or converted into
// the host's frame by the colour converter, with the information display.
#pragma once

#include <cstdint>

#include "api/video_stream.h"

namespace vl {

// Answers the message as the public header says.
std::int32_t stream_get_picture(stream_private& p, std::int32_t value, void* pointer);
// Converts the picture into a copy of `frame` with the call flags the output
// flags (0xF00 bits) select; answers whether the converter made the frame.
[[nodiscard]] bool stream_output_converted(const picture_descriptor& frame, stream_private& p,
                                           picture_object* picture, std::uint32_t output_flags);

// The output flags of a picture fetch (the value's 0xF00 bits, else the
// options' OPT_OUTPUT_FLAGS).
enum output_flag : std::uint32_t {
  OUTPUT_FIELD_INTERPOLATION = 0x100,  // with OUTPUT_FIELD_BLENDING: of the other field
  OUTPUT_FIELD_BLENDING = 0x200,
  OUTPUT_CHROMA_FILTER = 0x400,
  OUTPUT_FIELD_SWAP = 0x800,
};

// Converter call flags of a picture fetch: CC_FLAG_NO_THREADS when the
// threading setting is none, CC_FLAG_INTERLACED for field and MBAFF pictures,
// then the first output flag that applies: field interpolation (with blending
// also the field select), blending, chroma filter, field swap.
std::uint32_t converter_call_flags(std::uint32_t output_flags, std::int32_t threading_setting, bool interlaced);

}  // namespace vl
