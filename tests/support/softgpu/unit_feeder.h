// Feeds a stream through the public push slot unit by unit, so that the
// decoder's state can be read between units: `push` hands over bytes and
// takes every picture event on the way; `end_unit` pushes a start code alone,
// which makes the decoder decode the unit before it, and then lets a picture
// start that the decoder postponed until the host had taken its output (the
// state is then that of the slice just decoded). The bytes after `end_unit`
// must begin with a start code.
#pragma once

#include <cstdint>
#include <functional>

#include "vl_hb_dec_avc.h"

namespace vl::test::softgpu {

class unit_feeder {
 public:
  unit_feeder(video_stream* s, std::function<void()> on_picture) : s_(s), on_picture_(std::move(on_picture)) {}

  void push(const std::uint8_t* data, std::size_t n);
  void end_unit();
  // The null pushes of the end of the stream, taking every picture.
  void flush();
  bool stuck() const { return stuck_; }

 private:
  bool take_event();
  std::int32_t push_bytes(const std::uint8_t* data, std::size_t n);
  video_stream* s_;
  bool taken_ = false;  // the event of the last push was taken
  std::function<void()> on_picture_;
  bool stuck_ = false;
};

}  // namespace vl::test::softgpu
