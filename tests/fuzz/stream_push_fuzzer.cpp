// libFuzzer target over a decoder stream's push path, as a host drives it:
// reset, configure, pushes of varying sizes with the status polled and any
// picture fetched, then the drain with null pushes.
//
// Input: one option byte, then the byte stream. Option bits 0-2 choose the
// push sizes (1, 2, 3, 7, 64, 255, 4096 bytes or everything), bit 3 keeps the
// escaped input copy, bit 4 sends the end-of-stream message before closing,
// bits 5-6 choose the threading: the library's default, none, slice threads,
// picture threads (two workers where there are threads), bit 7 gives display
// order output.
#include <cstddef>
#include <cstdint>

#include "vl_hb_dec_avc.h"

namespace {

constexpr std::uint32_t piece_sizes[8] = {1, 2, 3, 7, 64, 255, 4096, 0xFFFFFFFF};
constexpr std::int32_t threading_modes[4] = {-1, 0, 1, 2};
constexpr int max_idle_pushes = 64;

void take_events(video_stream* s) {
  const std::int32_t status = s->control(s, 0, CTRL_GET_STATUS, nullptr, 0);
  if (status & STREAM_STATUS_PICTURE) {
    picture_descriptor frame{};
    s->control(s, 0, CTRL_GET_PICTURE, &frame, sizeof frame);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::uint8_t options = data[0];
  ++data;
  --size;
  video_stream* s = open_v264uz_Video_stream();
  if (!s) return 0;
  s->control(s, 0, CTRL_RESET, nullptr, 0);
  if (options & 0x08) s->control(s, 0x40, CTRL_SET_INPUT_OPTIONS, nullptr, 0);
  if (options & 0x80) s->control(s, OPT_NO_DECODE_ORDER_OUTPUT, CTRL_SET_OPTIONS, nullptr, 0);
  s->control(s, threading_modes[(options >> 5) & 3], CTRL_SET_THREADING_MODE, nullptr, 0);
  s->control(s, 2, CTRL_SET_WORKER_COUNT, nullptr, 0);
  s->control(s, 0, CTRL_CONFIGURE, nullptr, 0);
  const std::uint32_t piece = piece_sizes[options & 7];
  int idle = 0;
  while (size > 0 && idle < max_idle_pushes) {
    const std::uint32_t n = static_cast<std::uint32_t>(size < piece ? size : piece);
    const std::int32_t used = s->push_bytes(s, data, n);
    if (used > 0) {
      data += used;
      size -= static_cast<std::size_t>(used);
      idle = 0;
    } else {
      ++idle;
    }
    take_events(s);
  }
  for (int i = 0; i < max_idle_pushes && s->push_bytes(s, nullptr, 0); ++i) take_events(s);
  if (options & 0x10) s->control(s, 0, CTRL_END_OF_STREAM, nullptr, 0);
  s->close(s);
  return 0;
}
