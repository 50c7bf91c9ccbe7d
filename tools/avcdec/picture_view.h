// A decoded picture as the host sees it: cropped planes Y, Cb, Cr (the
// library's own layouts hand out Y, Cr, Cb; the view puts them in Y, Cb, Cr
// order).
#pragma once

#include <cstddef>
#include <cstdint>

#include "vl_hb_dec_avc.h"

namespace avcdec {

struct picture_view {
  int width = 0, height = 0;
  int chroma_format = 1;    // 0 4:0:0, 1 4:2:0, 2 4:2:2, 3 4:4:4
  int bit_depth = 8;        // luma; samples above 8 bits are 16-bit little-endian words
  int bytes_per_sample = 1;
  const std::uint8_t* plane[3] = {};  // Y, Cb, Cr
  std::ptrdiff_t stride[3] = {};

  int plane_count() const { return chroma_format == 0 ? 1 : 3; }
  int plane_width(int i) const { return i == 0 || chroma_format == 3 ? width : (width + 1) / 2; }
  int plane_height(int i) const { return i == 0 || chroma_format >= 2 ? height : (height + 1) / 2; }
  std::size_t row_bytes(int i) const { return static_cast<std::size_t>(plane_width(i)) * bytes_per_sample; }
};

// Describes a picture the library handed out in its own layout (FOURCC of
// CTRL_GET_PICTURE with a zero host FOURCC). Answers false for a layout it
// does not know or a picture without planes.
bool view_from_descriptor(const picture_descriptor& d, picture_view& v);

}  // namespace avcdec
