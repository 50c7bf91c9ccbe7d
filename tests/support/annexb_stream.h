// Annex B byte streams for stream-level tests: NAL units from an RBSP (with
// emulation prevention) joined after start codes, and a stream opened, reset
// and fed through the public slots.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <utility>
#include <vector>

#include "support/rbsp_writer.h"
#include "vl_hb_dec_avc.h"

namespace vl::test {

using byte_vector = std::vector<std::uint8_t>;

// 00 00 00 01, the NAL header byte, the escaped RBSP.
inline byte_vector annexb_unit(std::uint8_t header, const byte_vector& rbsp) {
  byte_vector u{0, 0, 0, 1, header};
  const byte_vector escaped = escape_rbsp(rbsp);
  u.insert(u.end(), escaped.begin(), escaped.end());
  return u;
}

inline byte_vector concat(std::initializer_list<byte_vector> parts) {
  byte_vector out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// An SEI unit of (payload type, payload) messages, each type and size below 255.
inline byte_vector sei_unit(const std::vector<std::pair<std::uint8_t, byte_vector>>& messages) {
  byte_vector rbsp;
  for (const auto& [type, payload] : messages) {
    rbsp.push_back(type);
    rbsp.push_back(static_cast<std::uint8_t>(payload.size()));
    rbsp.insert(rbsp.end(), payload.begin(), payload.end());
  }
  rbsp.push_back(0x80);
  return annexb_unit(0x06, rbsp);
}

// Pushes all of `data`, handing each pending event to `on_event` (which may
// fetch the picture) before the rest is pushed again. Answers the event count.
template <typename OnEvent>
int push_all(video_stream* s, const byte_vector& data, OnEvent&& on_event) {
  std::size_t pos = 0;
  int events = 0;
  int idle = 0;
  while (pos < data.size() && idle < 4) {
    const std::int32_t used = s->push_bytes(s, data.data() + pos, static_cast<std::uint32_t>(data.size() - pos));
    if (used <= 0) ++idle;
    if (used > 0) pos += static_cast<std::size_t>(used);
    if (s->control(s, 0, CTRL_GET_STATUS, nullptr, 0) & STREAM_STATUS_EVENT) {
      ++events;
      idle = 0;
      on_event();
    }
  }
  return events;
}

inline int push_all(video_stream* s, const byte_vector& data) {
  return push_all(s, data, [] {});
}

// Pushes whole units: a start code after `data` ends its last unit (the
// stream itself is not ended).
inline int push_units(video_stream* s, const byte_vector& data) {
  return push_all(s, concat({data, {0, 0, 1}}));
}

}  // namespace vl::test
