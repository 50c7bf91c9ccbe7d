#include "picture_view.h"

namespace avcdec {

bool view_from_descriptor(const picture_descriptor& d, picture_view& v) {
  v = picture_view{};
  const char c[4] = {static_cast<char>(d.fourcc), static_cast<char>(d.fourcc >> 8), static_cast<char>(d.fourcc >> 16),
                     static_cast<char>(d.fourcc >> 24)};
  if (d.fourcc == FOURCC_Y800) {
    v.chroma_format = 0;
  } else if (d.fourcc == FOURCC_YV12) {
    v.chroma_format = 1;
  } else if (d.fourcc == FOURCC_YV16) {
    v.chroma_format = 2;
  } else if (d.fourcc == FOURCC_YV24) {
    v.chroma_format = 3;
  } else if (c[0] == 'W' && (c[1] == '0' || c[1] == '2' || c[1] == '4') && (c[2] == '0' || c[2] == '1') &&
             c[3] >= '0' && c[3] <= '9') {
    v.chroma_format = c[1] == '0' ? 1 : c[1] == '2' ? 2 : 3;
    v.bit_depth = (c[2] - '0') * 10 + (c[3] - '0');
    v.bytes_per_sample = 2;
    if (v.bit_depth < 9 || v.bit_depth > 16) return false;
  } else {
    return false;
  }
  v.width = d.width;
  v.height = d.height;
  if (v.width <= 0 || v.height <= 0 || d.plane[0] == nullptr) return false;
  // "W0.." covers 4:0:0 too: such a picture hands out no chroma planes.
  if (v.chroma_format == 1 && v.bytes_per_sample == 2 && (d.plane[1] == nullptr || d.plane[2] == nullptr)) {
    v.chroma_format = 0;
  }
  v.plane[0] = d.plane[0];
  v.stride[0] = d.stride[0];
  if (v.chroma_format != 0) {
    if (d.plane[1] == nullptr || d.plane[2] == nullptr) return false;
    v.plane[1] = d.plane[2];  // Cb
    v.plane[2] = d.plane[1];  // Cr
    v.stride[1] = d.stride[2];
    v.stride[2] = d.stride[1];
  }
  return true;
}

}  // namespace avcdec
