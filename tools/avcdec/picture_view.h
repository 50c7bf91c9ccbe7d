// A picture as avcdec writes it: the library's own planar layouts with the
// chroma planes in Y, Cb, Cr order (the library hands out Y, Cr, Cb), or a
// frame converted into a host FOURCC (planar Y, U, V, with the note that the
// layout holds Y, V, U; semi-planar Y and interleaved U, V; or one plane of
// packed pixels).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "vl_hb_dec_avc.h"

namespace avcdec {

struct converted_layout;

struct picture_view {
  int width = 0, height = 0;
  int chroma_format = 1;    // 0 4:0:0, 1 4:2:0, 2 4:2:2, 3 4:4:4 (planar and semi-planar views)
  int bit_depth = 8;        // luma; samples above 8 bits are 16-bit little-endian words
  int bytes_per_sample = 1;
  int packed_bytes_per_pixel = 0;  // non-zero: one plane of packed pixels
  bool v210 = false;               // one plane of packed 10-bit 4:2:2, six pixels in 16 bytes
  bool semi_planar = false;        // planes Y and interleaved U, V
  bool planar_yuv = true;          // planes Y, Cb, Cr that a YUV4MPEG2 file can carry
  bool layout_cr_first = false;    // the converted layout holds Y, Cr, Cb ("YV12", "YV16"): raw files keep that
  const std::uint8_t* plane[3] = {};
  std::ptrdiff_t stride[3] = {};

  bool packed() const { return packed_bytes_per_pixel != 0 || v210; }
  int plane_count() const { return packed() ? 1 : chroma_format == 0 ? 1 : semi_planar ? 2 : 3; }
  // Samples per row (interleaved U, V: both counted).
  int plane_width(int i) const {
    if (packed() || i == 0 || chroma_format == 3) return width;
    return semi_planar ? 2 * (width / 2) : (width + 1) / 2;
  }
  // Rows of plane i that hold samples (semi-planar 4:2:0: the converter writes
  // one chroma row per two luma rows, none for an odd last row).
  int plane_height(int i) const {
    if (packed() || i == 0 || chroma_format >= 2) return height;
    return semi_planar ? height / 2 : (height + 1) / 2;
  }
  std::size_t row_bytes(int i) const {
    if (v210) return static_cast<std::size_t>((width + 5) / 6) * 16;
    return static_cast<std::size_t>(plane_width(i)) *
           static_cast<std::size_t>(packed_bytes_per_pixel ? packed_bytes_per_pixel : bytes_per_sample);
  }
};

// Describes a picture the library handed out in its own layout (FOURCC of
// CTRL_GET_PICTURE with a zero host FOURCC). chroma_format_idc is the one of
// the picture's sequence (0 to 3), or -1 when not known: a 4:0:0 picture
// deeper than 8 bits comes in a "W0.." layout with grey chroma planes, which
// only the sequence tells apart from 4:2:0. Answers false for a layout it does
// not know or a picture without planes.
bool view_from_descriptor(const picture_descriptor& d, picture_view& v, int chroma_format_idc = -1);

// A host frame for converted pictures: its memory and the descriptor that
// CTRL_GET_PICTURE fills. Layouts: packed 4:2:2 ("YUY2", "YUYV", "YuYv",
// "UYVY", "UyVy"), 16-, 24- and 32-bit RGB ("R565", "R555", "BGR3", "R24C",
// "BGRA", "BGR4", "ARGB", "argb", "R32C"), packed 4:4:4 ("AYUV", "VUYA"),
// planar "YV12", "I420", "YV16", "I422", semi-planar 16-bit "P010", "P016",
// "P210", "P216", packed 16-bit 4:2:2 "Y210", "Y216" and "v210".
class converted_frame {
 public:
  // Answers false for a FOURCC whose layout is not known here.
  static bool known(std::uint32_t fourcc);
  // True for the planar YUV layouts.
  static bool planar(std::uint32_t fourcc);
  // The known FOURCCs, separated by blanks.
  static std::string known_list();
  // Lays the frame out for a picture of w x h, filling it with a sentinel.
  void prepare(std::uint32_t fourcc, int w, int h);
  picture_descriptor& descriptor() { return d_; }
  // True when the last conversion left the sentinel everywhere (refused).
  bool untouched() const;
  void mark();  // sets the sentinel again
  // The cheap form for a host that converts every picture: every conversion
  // writes the first row of plane 0, so a row still holding the value after a
  // conversion means a refusal, unless the picture's row happens to be that
  // value (a second fetch with another value tells).
  void mark_first_row(std::uint8_t value);
  bool first_row_is(std::uint8_t value) const;
  picture_view view() const;

 private:
  const converted_layout* layout_ = nullptr;
  picture_descriptor d_{};
  std::unique_ptr<std::uint8_t[]> memory_;
  std::size_t size_ = 0;
  std::uint8_t* base_ = nullptr;
};

}  // namespace avcdec
