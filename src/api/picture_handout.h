// A decoded picture as the stream hands it to the host: its cropped planes,
// described from the picture's queries and its SPS copy, and brought into a
// form that a FOURCC can name.
//
// Stored pictures keep the stream's bit depths (8-bit samples take one byte,
// deeper ones two). At hand-out time:
// - with the 8-bit output option (picture query 21) every plane deeper than 8
//   bits is reduced to 8 bits, x -> min(255, (x + 2^(d-9)) >> (d-8)), the
//   rounding of the decoder's 8-bit output stores;
// - luma deeper than 8 bits with 8-bit chroma: the chroma is widened to the
//   luma depth (x << (luma depth - 8)) so that a "W" layout names both;
// - 8-bit luma with deeper chroma: the chroma is reduced to 8 bits as above.
// Converted planes live in the stream's output scratch and stay valid until the
// next push or the next picture fetch.
#pragma once

#include <cstddef>
#include <cstdint>

#include "api/video_stream.h"
#include "syntax/parameter_sets.h"

namespace vl {

struct seq_parameter_set;

// Crop amounts in luma samples (clause 7.4.2.1.1 crop units) and the cropped
// size of a sequence parameter set. A crop that would leave nothing is ignored.
struct crop_window {
  std::int32_t left, right, top, bottom;
  std::int32_t width, height;
};
crop_window sps_crop_window(const seq_parameter_set& sps);

// Planes in Y, Cr, Cb order (the decoder's own order), each at the first
// cropped sample. Chroma planes are null for 4:0:0 when the picture has none.
struct handout_picture {
  std::int32_t width, height;
  std::int32_t chroma_format;  // chroma_format_code
  std::int32_t luma_depth, chroma_depth;
  std::int32_t luma_bytes, chroma_bytes;  // bytes per sample
  std::uint8_t* plane[3];
  std::int32_t stride[3];

  int chroma_shift_x() const { return chroma_format == CHROMA_420 || chroma_format == CHROMA_422 ? 1 : 0; }
  int chroma_shift_y() const { return chroma_format == CHROMA_420 ? 1 : 0; }
  std::int32_t chroma_width() const { return (width + chroma_shift_x()) >> chroma_shift_x(); }
  std::int32_t chroma_height() const { return (height + chroma_shift_y()) >> chroma_shift_y(); }
};

// The stored picture at its cropped origin. Answers false when the picture has
// no sample planes, no valid SPS copy or no luma plane.
[[nodiscard]] bool describe_stored_picture(picture_object* picture, handout_picture& out);

enum class handout_result { ok, no_planes, no_memory };

// The picture as the host receives it (the rules above). No memory: a plane
// had to be converted and the output scratch could not be allocated.
handout_result prepare_handout(stream_private& p, picture_object* picture, handout_picture& out);

// The decoder's own FOURCC of a hand-out: "YV24", "YV16", "YV12", "Y800" for
// 8-bit samples, else "W4..", "W2..", "W0.." with the luma depth 09 to 12.
std::uint32_t own_layout_fourcc(const handout_picture& h);

// A stream scratch area of at least `bytes` bytes, aligned to 64, grown by
// free-then-allocate; null when it cannot be allocated (the area is then empty).
std::uint8_t* stream_scratch(stream_private& p, stream_scratch_area& area, std::size_t bytes);
void stream_scratch_free(stream_private& p, stream_scratch_area& area);

// Row stride of a scratch plane: bytes rounded up to 16.
inline std::int32_t scratch_stride(std::int64_t bytes) { return static_cast<std::int32_t>((bytes + 15) & ~std::int64_t{15}); }

}  // namespace vl
