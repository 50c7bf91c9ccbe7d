// Small crafted H.264 streams for stream-level tests: an SPS and a PPS from
// field values, then an IDR picture and P pictures of one slice each (a slice
// header with a few bytes of slice data), optionally preceded by other units;
// and a host loop that decodes them through the public slots and calls back
// at every picture event while the picture is current.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "support/annexb_stream.h"
#include "support/stream_builder.h"
#include "vl_hb_dec_avc.h"

namespace vl::test {

struct crafted_stream {
  sps_fields sps;
  pps_fields pps;
  int pictures = 1;                   // an IDR picture, then P pictures
  int field_order = 0;                // 0 frames; 1 field pairs top first, 2 bottom first (frame_mbs_only 0)
  std::vector<byte_vector> before;    // units placed before each picture's slice (SEI and the like)

  byte_vector bytes() const {
    stream_builder b;
    b.sps(sps).pps(pps);
    for (int i = 0; i < pictures; ++i) {
      for (const byte_vector& u : before) b.append(u);
      for (int field = 0; field < (field_order ? 2 : 1); ++field) {
        slice_fields f = slice_fields_for(sps, pps);
        f.idr = i == 0 && field == 0;  // the second field of an IDR picture is not IDR
        f.nal_ref_idc = f.idr ? 3 : 2;
        f.slice_type = i == 0 ? 7 : 5;  // I or P, all slices of the picture alike
        f.frame_num = static_cast<std::uint64_t>(i);
        f.poc_lsb = static_cast<std::uint64_t>(field_order ? 4 * i + field : 2 * i);
        if (field_order) {
          f.field_pic = 1;
          f.bottom_field = (field_order == 2) == (field == 0) ? 1 : 0;
        }
        b.slice(f);
      }
    }
    return b.bytes();
  }
};

// A host that has reset, set `options` and configured the stream pushes
// `data`, then flushes; `on_picture` runs at every event that carries a
// picture. Answers the number of pictures seen.
inline int decode_with(video_stream* s, const byte_vector& data, const std::function<void()>& on_picture) {
  int pictures = 0;
  const auto take = [&] {
    if (s->control(s, 0, CTRL_GET_STATUS, nullptr, 0) & STREAM_STATUS_PICTURE) {
      ++pictures;
      on_picture();
    }
  };
  push_all(s, data, take);
  for (int guard = 0; guard < 1000 && s->push_bytes(s, nullptr, 0) == 1; ++guard) take();
  return pictures;
}

}  // namespace vl::test
