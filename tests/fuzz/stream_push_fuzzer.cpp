// libFuzzer target over a decoder stream's push path, as a host drives it:
// reset, configure, pushes of varying sizes with the status polled, and for
// every picture the information queries (SEI and user data lists read byte by
// byte) and a fetch, some pictures converted into host frames; then the drain
// with null pushes.
//
// Input: one option byte, then the byte stream. Option bits 0-2 choose the
// push sizes (1, 2, 3, 7, 64, 255, 4096 bytes or everything), bit 3 keeps the
// escaped input copy, bit 4 sends the end-of-stream message before closing,
// bits 5-6 choose the threading: the library's default, none, slice threads,
// picture threads (two workers where there are threads), bit 7 gives display
// order output.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "vl_hb_dec_avc.h"

namespace {

constexpr std::uint32_t piece_sizes[8] = {1, 2, 3, 7, 64, 255, 4096, 0xFFFFFFFF};
constexpr std::int32_t threading_modes[4] = {-1, 0, 1, 2};
constexpr int max_idle_pushes = 64;
// Host frames the pictures are converted into, by picture number (0: none).
constexpr std::uint32_t host_fourccs[8] = {0, VL_FOURCC('B', 'G', 'R', 'A'), 0, VL_FOURCC('Y', 'U', 'Y', '2'), 0,
                                           FOURCC_YV12, 0, 0};

// Reads every byte of a list the stream hands out, so that the sanitizers see
// entries outside their payloads.
template <class Entry>
unsigned read_list(video_stream* s, std::int32_t code) {
  void* out = nullptr;
  if (s->control(s, 0, code, &out, sizeof out) != 0 || out == nullptr) return 0;
  const list_record& list = *static_cast<const list_record*>(out);
  const Entry* entries = static_cast<const Entry*>(list.entries);
  unsigned sum = 0;
  for (std::int32_t i = 0; i < list.count && entries; ++i)
    for (std::int32_t k = 0; k < entries[i].size; ++k) sum += entries[i].payload[k];
  return sum;
}

// The queries a host makes about a picture, and for some pictures a
// conversion into a packed or planar host frame through the colour converter.
void query_picture(video_stream* s, unsigned serial, std::vector<std::uint8_t>& frame_bytes) {
  void* record = nullptr;
  for (const std::int32_t code : {CTRL_GET_SEQUENCE_INFO_EX, CTRL_GET_PICTURE_INFO_EX, CTRL_GET_TIMING_SEI,
                                  CTRL_GET_ACTIVE_SPS, CTRL_GET_ACTIVE_PPS, CTRL_GET_REFERENCE_INFO})
    s->control(s, 0, code, &record, sizeof record);
  volatile unsigned sink = read_list<sei_list_entry>(s, CTRL_GET_SEI_LIST) +
                           read_list<user_data_entry>(s, CTRL_GET_USER_DATA_UNREGISTERED);
  (void)sink;
  picture_descriptor own{};
  if (s->control(s, 0, CTRL_GET_PICTURE, &own, sizeof own) != 0) return;
  const std::uint32_t fourcc = host_fourccs[serial % 8];
  if (fourcc == 0 || own.width <= 0 || own.height <= 0 || own.width > 4096 || own.height > 4096) return;
  picture_descriptor frame{};
  frame.width = own.width;
  frame.height = own.height;
  frame.fourcc = fourcc;
  const std::size_t luma = static_cast<std::size_t>(own.width) * static_cast<std::size_t>(own.height);
  if (fourcc == FOURCC_YV12) {
    const std::int32_t cw = (own.width + 1) / 2, ch = (own.height + 1) / 2;
    frame_bytes.assign(luma + 2 * static_cast<std::size_t>(cw) * static_cast<std::size_t>(ch), 0);
    frame.plane[0] = frame_bytes.data();
    frame.plane[1] = frame.plane[0] + luma;
    frame.plane[2] = frame.plane[1] + static_cast<std::size_t>(cw) * static_cast<std::size_t>(ch);
    frame.stride[0] = own.width;
    frame.stride[1] = frame.stride[2] = cw;
  } else {
    const std::int32_t bytes = fourcc == VL_FOURCC('Y', 'U', 'Y', '2') ? 2 : 4;
    frame_bytes.assign(luma * static_cast<std::size_t>(bytes), 0);
    frame.plane[0] = frame_bytes.data();
    frame.stride[0] = own.width * bytes;
  }
  s->control(s, 0, CTRL_GET_PICTURE, &frame, sizeof frame);
}

void take_events(video_stream* s, unsigned& pictures, std::vector<std::uint8_t>& frame_bytes) {
  const std::int32_t status = s->control(s, 0, CTRL_GET_STATUS, nullptr, 0);
  if (status != -1 && (status & STREAM_STATUS_PICTURE)) query_picture(s, pictures++, frame_bytes);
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
  unsigned pictures = 0;
  std::vector<std::uint8_t> frame_bytes;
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
    take_events(s, pictures, frame_bytes);
  }
  for (int i = 0; i < max_idle_pushes && s->push_bytes(s, nullptr, 0); ++i) take_events(s, pictures, frame_bytes);
  if (options & 0x10) s->control(s, 0, CTRL_END_OF_STREAM, nullptr, 0);
  s->close(s);
  return 0;
}
