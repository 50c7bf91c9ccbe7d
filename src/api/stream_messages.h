// The control messages of a video stream beyond resets and settings: status of
// a picture, information records, lists, parameter-set copies, state blobs and
// the picture fetch. Each answers the message's result (0, -1, or a status
// word) and writes its answer through `pointer` as the public header says.
#pragma once

#include <cstdint>

#include "api/video_stream.h"

namespace vl {

// Which next output picture a message takes: any (the information messages),
// or only one whose decoding is over (the sample hand-out).
enum class next_output_use { any, decoded };

// The picture a message works on: the stream's current picture, or with
// `next_output` the decoder's next output picture, whose reference is dropped
// again when the holder goes out of scope.
class message_picture {
 public:
  message_picture(stream_private& p, bool next_output, next_output_use use = next_output_use::any);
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

// Greatest common divisor of two values by Euclid's algorithm; gcd(a, 0) = |a|.
std::int64_t euclid_gcd(std::int64_t a, std::int64_t b);

// Writes a pointer-sized address through a host pointer.
void write_address(void* pointer, const void* address);

}  // namespace vl
