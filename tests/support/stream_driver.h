// Drives a byte stream through the public API as a host does (reset, options,
// configure, pushes in pieces, a fetch per picture event, flush pushes at the
// end) and records what each output picture was: its decode order number,
// output order count and reset point. The picture is read through the stream's
// current picture, which the host holds until its next push.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <vector>

#include "api/video_stream.h"
#include "decoder/picture_slots.h"
#include "slice/picture_object.h"
#include "vl_hb_dec_avc.h"

namespace vl::test {

struct output_picture {
  std::uint32_t decode_order;
  std::int32_t output_poc;
  bool resets_order;  // an IDR picture or one with operation 5: output order starts again
  bool field_picture;
  std::int32_t first_slice_type;  // picture query 6
  std::uint32_t status;
};

struct drive_options {
  std::uint32_t options_word = OPT_NO_DECODE_ORDER_OUTPUT;
  std::uint32_t piece = 4096;  // bytes per push
  // When set, where the push that starts at byte `pos` ends (past pos),
  // instead of `piece` bytes on.
  std::function<std::size_t(std::size_t pos)> push_end;
  std::int32_t threading = -1;  // the stream's default
  std::int32_t configure_value = 0;  // CTRL_CONFIGURE: the skip mode
  bool parse_only = false;           // CTRL_RESET_PARSE_ONLY after configuring
  std::int32_t deblocking = 1;       // CTRL_SET_DEBLOCKING: 1 every picture, 2 reference pictures, 0 none
  // Called for every output picture while the host holds it.
  std::function<void(picture_object&)> on_picture;
  // Called once the stream is reset and configured, before the first push.
  std::function<void(video_stream*)> on_configured;
  // Called before every push of stream bytes with the number of pushes so far.
  std::function<void(std::size_t)> before_push;
};

inline bool resets_output_order(const picture_object& p) {
  const std::int32_t flags = STRUCT_FLAG_IDR | STRUCT_FLAG_MMCO5;
  for (const picture_structure& st : p.structure)
    if (structure_decoded(st) && (st.marking & flags)) return true;
  return false;
}

// Answers the output pictures in the order the host received them; `ok` false
// when the stream stopped taking bytes.
inline std::vector<output_picture> drive_stream(video_stream* s, const std::vector<std::uint8_t>& data,
                                                const drive_options& o, bool* ok = nullptr) {
  std::vector<output_picture> out;
  s->control(s, 0, CTRL_RESET, nullptr, 0);
  s->control(s, static_cast<std::int32_t>(o.options_word), CTRL_SET_OPTIONS, nullptr, 0);
  s->control(s, o.threading, CTRL_SET_THREADING_MODE, nullptr, 0);
  s->control(s, o.deblocking, CTRL_SET_DEBLOCKING, nullptr, 0);
  s->control(s, o.configure_value, CTRL_CONFIGURE, nullptr, 0);
  if (o.parse_only) s->control(s, 0, CTRL_RESET_PARSE_ONLY, nullptr, 0);
  if (o.on_configured) o.on_configured(s);
  const auto take = [&]() {
    const std::int32_t status = s->control(s, 0, CTRL_GET_STATUS, nullptr, 0);
    if (status == -1 || !(status & STREAM_STATUS_PICTURE)) return;
    picture_object* p = stream_private_of(s)->current_picture;
    if (p == nullptr) return;
    std::int32_t type = -1;
    if (!picture_query(p, 6, &type, nullptr)) type = -1;
    out.push_back(output_picture{p->decode_order, p->output_poc, resets_output_order(*p), p->field_picture != 0,
                                 type, static_cast<std::uint32_t>(status)});
    if (o.on_picture) o.on_picture(*p);
  };
  std::size_t pos = 0;
  int idle = 0;
  if (ok) *ok = true;
  for (std::size_t pushes = 0; pos < data.size(); ++pushes) {
    if (o.before_push) o.before_push(pushes);
    const std::size_t end = o.push_end ? std::max(o.push_end(pos), pos + 1) : pos + o.piece;
    const std::size_t n = std::min(end, data.size()) - pos;
    const std::int32_t used = s->push_bytes(s, data.data() + pos, static_cast<std::uint32_t>(n));
    pos += static_cast<std::size_t>(used > 0 ? used : 0);
    const std::size_t before = out.size();
    take();
    idle = used > 0 || out.size() != before ? 0 : idle + 1;
    if (idle > 1000) {
      if (ok) *ok = false;
      return out;
    }
  }
  for (int guard = 0; guard < 100000 && s->push_bytes(s, nullptr, 0) == 1; ++guard) take();
  return out;
}

}  // namespace vl::test
