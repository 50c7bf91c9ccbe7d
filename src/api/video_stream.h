// The private part of a video stream and the stream operations behind its slots.
//
// One allocation holds the public `video_stream` (slots, reserved words, the
// private-part pointer) followed by the `stream_private` part. The stream has no
// lock of its own: the host calls one stream from one thread at a time, and the
// decoder core serialises its own slots.
#pragma once

#include <cstddef>
#include <cstdint>

#include "colour/colour_converter.h"
#include "decoder/decoder_core.h"
#include "hwaccel/gpu_stream_bridge.h"
#include "platform/aligned_alloc.h"
#include "vl_hb_dec_avc.h"

namespace vl {

inline constexpr int stream_list_capacity = 32;

// The host's threading setting (CTRL_SET_THREADING_MODE; -1 until the host
// sets one).
enum host_threading : std::int32_t {
  HOST_THREADING_DEFAULT = -1,  // picture threads
  HOST_THREADING_NONE = 0,
  HOST_THREADING_SLICES = 1,
  HOST_THREADING_PICTURES = 2,
};

// The host's deblocking setting (CTRL_SET_DEBLOCKING).
enum host_deblocking : std::int32_t { HOST_DEBLOCK_NONE = 0, HOST_DEBLOCK_ALL = 1, HOST_DEBLOCK_REFERENCE_ONLY = 2 };

// A scratch area of the stream: an aligned block and its capacity in bytes.
struct stream_scratch_area {
  std::uint8_t* data;
  std::size_t capacity;
};

struct stream_private {
  decoder_core* core;
  picture_object* current_picture;  // handed to the host, one reference held
  std::uint32_t options_word;
  std::uint32_t input_options;
  stream_state_record stream_state;
  sequence_info_record sequence_info;
  picture_info_record picture_info;
  colour_converter* converter;
  stream_scratch_area display_scratch;  // the information display box
  stream_scratch_area chroma_scratch;   // halved 4:4:4 chroma, grey 4:0:0 chroma
  stream_scratch_area output_scratch;   // planes converted at hand-out (depth)
  std::int32_t hw_mode;
  std::int32_t threading_setting;     // host_threading, HOST_THREADING_DEFAULT at open
  std::int32_t worker_count_setting;  // 0: the processor count
  std::int32_t deblocking_setting;    // host_deblocking, HOST_DEBLOCK_ALL at open
  std::int32_t buffer_layout_setting;
  std::uint32_t status_word;
  std::int32_t info_display;
  list_record user_data_list;
  user_data_entry user_data[stream_list_capacity];
  list_record sei_list;
  sei_list_entry sei_entries[stream_list_capacity];
  reference_info_entry reference_entries[reference_info_entries];
  host_alloc_fn alloc;
  host_free_fn release;
  // The hardware path's records; its decoder is null while the stream decodes
  // in software (always, unless a host hands over a device manager).
  gpu_stream_state hw;
  std::uint32_t cpu_feature_mask;
};

struct stream_object {
  video_stream pub;
  stream_private priv;
};

static_assert(offsetof(stream_object, pub) == 0);

// The private part of a stream, or null when the stream is null or closed.
inline stream_private* stream_private_of(video_stream* stream) {
  return stream ? static_cast<stream_private*>(stream->private_part) : nullptr;
}

video_stream* stream_open(resource_lookup_fn lookup);
std::int32_t stream_push_bytes(video_stream* stream, const std::uint8_t* bytes, std::uint32_t count);
void stream_stop(video_stream* stream);
void stream_close(video_stream* stream);

// Takes the next picture or event of the core into the stream and builds the
// status word. Answers true when an event for the host is pending.
[[nodiscard]] bool stream_poll_output(stream_private& p);
// Pushes the stream's settings into the core.
void stream_push_settings(stream_private& p);
// Releases and clears `current_picture`.
void stream_release_picture(stream_private& p);

}  // namespace vl
