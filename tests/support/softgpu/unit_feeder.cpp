#include "support/softgpu/unit_feeder.h"

#include "api/video_stream.h"
#include "decoder/decoder_core.h"

namespace vl::test::softgpu {

std::int32_t unit_feeder::push_bytes(const std::uint8_t* data, std::size_t n) {
  taken_ = false;
  return s_->push_bytes(s_, data, static_cast<std::uint32_t>(n));
}

bool unit_feeder::take_event() {
  if (taken_) return false;
  const std::int32_t status = s_->control(s_, 0, CTRL_GET_STATUS, nullptr, 0);
  if (status == -1 || !(status & STREAM_STATUS_PICTURE)) return false;
  taken_ = true;
  if (on_picture_) on_picture_();
  return true;
}

void unit_feeder::push(const std::uint8_t* data, std::size_t n) {
  std::size_t pos = 0;
  int idle = 0;
  while (pos < n && idle < 1000) {
    const std::int32_t used = push_bytes(data + pos, n - pos);
    if (used > 0) pos += static_cast<std::size_t>(used);
    const bool event = take_event();
    idle = used > 0 || event ? 0 : idle + 1;
  }
  if (pos < n) stuck_ = true;
}

void unit_feeder::end_unit() {
  static const std::uint8_t start_code[3] = {0, 0, 1};
  push(start_code, 3);
  // A picture start the decoder postponed until the host took its output
  // runs at the next push: the header byte of a unit of type 13, which the
  // decoder skips and which ends no picture; the next start code closes it.
  static const std::uint8_t skipped_unit = 0x0D;
  if (stream_private_of(s_)->core->state.pic.resume == dispatch_resume::picture_start) push(&skipped_unit, 1);
}

void unit_feeder::flush() {
  for (int guard = 0; guard < 100000 && push_bytes(nullptr, 0) == 1; ++guard) take_event();
}

}  // namespace vl::test::softgpu
