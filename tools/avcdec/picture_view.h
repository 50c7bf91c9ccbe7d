// A picture as avcdec writes it: the library's own planar layouts with the
// chroma planes in Y, Cb, Cr order (the library hands out Y, Cr, Cb), or a
// frame converted into a host FOURCC (its planes in the FOURCC's order, or one
// packed plane).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "vl_hb_dec_avc.h"

namespace avcdec {

struct picture_view {
  int width = 0, height = 0;
  int chroma_format = 1;    // 0 4:0:0, 1 4:2:0, 2 4:2:2, 3 4:4:4 (planar views)
  int bit_depth = 8;        // luma; samples above 8 bits are 16-bit little-endian words
  int bytes_per_sample = 1;
  int packed_bytes_per_pixel = 0;  // non-zero: one plane of packed pixels
  bool planar_yuv = true;          // planes Y, Cb, Cr that a YUV4MPEG2 file can carry
  const std::uint8_t* plane[3] = {};
  std::ptrdiff_t stride[3] = {};

  int plane_count() const { return packed_bytes_per_pixel ? 1 : chroma_format == 0 ? 1 : 3; }
  int plane_width(int i) const {
    return packed_bytes_per_pixel || i == 0 || chroma_format == 3 ? width : (width + 1) / 2;
  }
  int plane_height(int i) const {
    return packed_bytes_per_pixel || i == 0 || chroma_format >= 2 ? height : (height + 1) / 2;
  }
  std::size_t row_bytes(int i) const {
    return static_cast<std::size_t>(plane_width(i)) *
           static_cast<std::size_t>(packed_bytes_per_pixel ? packed_bytes_per_pixel : bytes_per_sample);
  }
};

// Describes a picture the library handed out in its own layout (FOURCC of
// CTRL_GET_PICTURE with a zero host FOURCC). Answers false for a layout it
// does not know or a picture without planes.
bool view_from_descriptor(const picture_descriptor& d, picture_view& v);

// A host frame for converted pictures: its memory and the descriptor that
// CTRL_GET_PICTURE fills. Layouts: packed 4:2:2 ("YUY2", "YUYV", "YuYv",
// "UYVY", "UyVy"), 24- and 32-bit RGB ("BGR3", "R24C", "BGRA", "BGR4",
// "ARGB", "argb", "R32C") and planar "YV12", "I420", "YV16", "I422".
class converted_frame {
 public:
  // Answers false for a FOURCC whose layout is not known here.
  static bool known(std::uint32_t fourcc);
  // True for the planar YUV layouts.
  static bool planar(std::uint32_t fourcc);
  // Lays the frame out for a picture of w x h, filling it with a sentinel.
  void prepare(std::uint32_t fourcc, int w, int h);
  picture_descriptor& descriptor() { return d_; }
  // True when the last conversion left the sentinel everywhere (refused).
  bool untouched() const;
  void mark();  // sets the sentinel again
  picture_view view() const;

 private:
  struct layout {
    std::uint32_t fourcc;
    int packed_bytes;  // 0: planar
    int chroma_format;  // planar: 1 or 2
    bool y_v_u;         // planar chroma order Y, V, U
  };
  static const layout* find(std::uint32_t fourcc);

  const layout* layout_ = nullptr;
  picture_descriptor d_{};
  std::unique_ptr<std::uint8_t[]> memory_;
  std::size_t size_ = 0;
  std::uint8_t* base_ = nullptr;
};

}  // namespace avcdec
