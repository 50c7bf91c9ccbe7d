// The control messages of a video stream beyond resets and settings: status of
// a picture, information records, lists, parameter-set copies, state blobs and
// the picture fetch. Each answers the message's result (0, -1, or a status
// word) and writes its answer through `pointer` as the public header says.
#pragma once

#include <cstdint>

#include "api/video_stream.h"

namespace vl {

// The picture a message works on: the stream's current picture, or with
// `next_output` the decoder's next output picture, whose reference is dropped
// again when the holder goes out of scope.
class message_picture {
 public:
  message_picture(stream_private& p, bool next_output);
  ~message_picture();
  message_picture(const message_picture&) = delete;
  message_picture& operator=(const message_picture&) = delete;
  picture_object* get() const { return picture_; }

 private:
  picture_object* picture_ = nullptr;
  bool owned_ = false;
};

std::int32_t stream_picture_status(stream_private& p);

std::int32_t stream_get_sequence_info(stream_private& p, std::int32_t value, void* pointer, bool extended);
std::int32_t stream_get_picture_info(stream_private& p, std::int32_t value, void* pointer, bool extended);
std::int32_t stream_get_stream_state(stream_private& p, void* pointer);

std::int32_t stream_get_user_data(stream_private& p, std::int32_t value, void* pointer);
std::int32_t stream_get_user_data_unregistered(stream_private& p, std::int32_t value, void* pointer);
std::int32_t stream_get_sei_list(stream_private& p, std::int32_t value, void* pointer);
std::int32_t stream_get_timing_sei(stream_private& p, void* pointer);
std::int32_t stream_get_active_sps(stream_private& p, std::int32_t value, void* pointer);
std::int32_t stream_get_active_pps(stream_private& p, std::int32_t value, void* pointer);
std::int32_t stream_get_accel_data(stream_private& p, void* pointer);
std::int32_t stream_get_reference_info(stream_private& p, void* pointer);
std::int32_t stream_get_macroblock_info(stream_private& p, void* pointer);

std::int32_t stream_save_state(stream_private& p, void* pointer);
std::int32_t stream_restore_state(video_stream* stream, stream_private& p, void* pointer);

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

// Greatest common divisor of two values by Euclid's algorithm; gcd(a, 0) = |a|.
std::int64_t euclid_gcd(std::int64_t a, std::int64_t b);

// Writes a pointer-sized address through a host pointer.
void write_address(void* pointer, const void* address);

}  // namespace vl
