// CTRL_SAVE_STATE and CTRL_RESTORE_STATE: the stream's settings in a blob of
// host memory.
//
// Blob layout: a 32-bit count of the bytes that follow it up to the decoder
// part; the settings image; the current picture's address (pointer-sized) when
// the stream held one; the decoder part: a 32-bit length (always 0, the
// decoder contributes no state) and that many bytes.
#include <cstring>

#include "api/stream_messages.h"

namespace vl {
namespace {

constexpr std::uint32_t image_magic = 0x53534C56;  // "VLSS"

struct settings_image {
  std::uint32_t magic;
  std::uint32_t status_word;
  std::uint32_t options_word;
  std::int32_t info_display;
  std::int32_t worker_count_setting;
  std::int32_t threading_setting;
};

constexpr std::size_t count_bytes = 4;
constexpr std::size_t decoder_length_bytes = 4;

}  // namespace

std::int32_t stream_save_state(stream_private& p, void* pointer) {
  if (pointer == nullptr) return -1;
  state_blob_pair pair;
  std::memcpy(&pair, pointer, sizeof pair);
  const std::size_t body = sizeof(settings_image) + (p.current_picture ? sizeof(void*) : 0);
  const std::size_t size = count_bytes + body + decoder_length_bytes;
  std::int32_t result = 0;
  if (pair.blob != nullptr) {
    if (pair.size < size) {
      result = -1;
    } else {
      auto* out = static_cast<std::uint8_t*>(pair.blob);
      const auto count = static_cast<std::uint32_t>(body);
      const settings_image image{image_magic,          p.status_word,          p.options_word,
                                 p.info_display,       p.worker_count_setting, p.threading_setting};
      std::memcpy(out, &count, sizeof count);
      std::memcpy(out + count_bytes, &image, sizeof image);
      if (p.current_picture) write_address(out + count_bytes + sizeof image, p.current_picture);
      const std::uint32_t decoder_length = 0;
      std::memcpy(out + count_bytes + body, &decoder_length, sizeof decoder_length);
    }
  }
  pair.size = static_cast<std::uint32_t>(size);
  std::memcpy(pointer, &pair, sizeof pair);
  return result;
}

std::int32_t stream_restore_state(video_stream* stream, stream_private& p, void* pointer) {
  if (pointer == nullptr) return -1;
  state_blob_pair pair;
  std::memcpy(&pair, pointer, sizeof pair);
  if (pair.blob == nullptr || pair.size < count_bytes) return -1;
  const auto* in = static_cast<const std::uint8_t*>(pair.blob);
  std::uint32_t count = 0;
  std::memcpy(&count, in, sizeof count);
  const std::uint64_t decoder_part = count_bytes + std::uint64_t{count};
  if (count < sizeof(settings_image) || decoder_part + decoder_length_bytes > pair.size) return -1;
  std::uint32_t decoder_length = 0;
  std::memcpy(&decoder_length, in + decoder_part, sizeof decoder_length);
  if (decoder_part + decoder_length_bytes + decoder_length > pair.size) return -1;
  settings_image image;
  std::memcpy(&image, in + count_bytes, sizeof image);
  if (image.magic != image_magic) return -1;

  if (stream_control(stream, 0, CTRL_RESET, nullptr, 0) != 0) return -1;
  p.core->stop(p.core);
  const void* decoder_state_bytes = in + decoder_part + decoder_length_bytes;
  p.core->set_param(p.core, DEC_PARAM_RESERVED_13, &decoder_state_bytes, 0);
  p.status_word = image.status_word;
  p.options_word = image.options_word;
  p.info_display = image.info_display;
  p.worker_count_setting = image.worker_count_setting;
  p.threading_setting = image.threading_setting;
  return 0;
}

}  // namespace vl
