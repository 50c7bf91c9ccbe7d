#include "picture_view.h"

#include <cstring>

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

namespace avcdec {
namespace {

constexpr std::uint8_t sentinel = 0xA5;
constexpr std::size_t row_alignment = 64;

std::size_t aligned(std::size_t n) { return (n + row_alignment - 1) & ~(row_alignment - 1); }

}  // namespace

const converted_frame::layout* converted_frame::find(std::uint32_t fourcc) {
  static const layout layouts[] = {
      {VL_FOURCC('Y', 'U', 'Y', '2'), 2, 0, false}, {VL_FOURCC('Y', 'U', 'Y', 'V'), 2, 0, false},
      {VL_FOURCC('Y', 'u', 'Y', 'v'), 2, 0, false}, {VL_FOURCC('U', 'Y', 'V', 'Y'), 2, 0, false},
      {VL_FOURCC('U', 'y', 'V', 'y'), 2, 0, false}, {VL_FOURCC('B', 'G', 'R', '3'), 3, 0, false},
      {VL_FOURCC('R', '2', '4', 'C'), 3, 0, false}, {VL_FOURCC('B', 'G', 'R', 'A'), 4, 0, false},
      {VL_FOURCC('B', 'G', 'R', '4'), 4, 0, false}, {VL_FOURCC('A', 'R', 'G', 'B'), 4, 0, false},
      {VL_FOURCC('a', 'r', 'g', 'b'), 4, 0, false}, {VL_FOURCC('R', '3', '2', 'C'), 4, 0, false},
      {FOURCC_YV12, 0, 1, true},                    {VL_FOURCC('I', '4', '2', '0'), 0, 1, false},
      {FOURCC_YV16, 0, 2, true},                    {VL_FOURCC('I', '4', '2', '2'), 0, 2, false},
  };
  for (const layout& l : layouts) {
    if (l.fourcc == fourcc) return &l;
  }
  return nullptr;
}

bool converted_frame::known(std::uint32_t fourcc) { return find(fourcc) != nullptr; }

bool converted_frame::planar(std::uint32_t fourcc) {
  const layout* l = find(fourcc);
  return l != nullptr && l->packed_bytes == 0;
}

void converted_frame::prepare(std::uint32_t fourcc, int w, int h) {
  layout_ = find(fourcc);
  d_ = picture_descriptor{};
  d_.width = w;
  d_.height = h;
  d_.fourcc = fourcc;
  const std::size_t rows = static_cast<std::size_t>(h);
  std::size_t offsets[3] = {};
  if (layout_->packed_bytes) {
    d_.stride[0] = static_cast<std::int32_t>(aligned(static_cast<std::size_t>(w) * layout_->packed_bytes));
    size_ = d_.stride[0] * rows;
  } else {
    const std::size_t chroma_rows = layout_->chroma_format == 1 ? (rows + 1) / 2 : rows;
    d_.stride[0] = static_cast<std::int32_t>(aligned(static_cast<std::size_t>(w)));
    d_.stride[1] = d_.stride[2] = static_cast<std::int32_t>(aligned(static_cast<std::size_t>(w + 1) / 2));
    offsets[1] = d_.stride[0] * rows;
    offsets[2] = offsets[1] + d_.stride[1] * chroma_rows;
    size_ = offsets[2] + d_.stride[2] * chroma_rows;
  }
  memory_ = std::make_unique<std::uint8_t[]>(size_ + row_alignment);
  base_ = memory_.get() + (row_alignment - reinterpret_cast<std::uintptr_t>(memory_.get()) % row_alignment);
  for (int i = 0; i < (layout_->packed_bytes ? 1 : 3); ++i) d_.plane[i] = base_ + offsets[i];
  mark();
}

void converted_frame::mark() { std::memset(base_, sentinel, size_); }

bool converted_frame::untouched() const {
  for (std::size_t i = 0; i < size_; ++i) {
    if (base_[i] != sentinel) return false;
  }
  return true;
}

picture_view converted_frame::view() const {
  picture_view v;
  v.width = d_.width;
  v.height = d_.height;
  if (layout_->packed_bytes) {
    v.packed_bytes_per_pixel = layout_->packed_bytes;
    v.planar_yuv = false;
    v.plane[0] = d_.plane[0];
    v.stride[0] = d_.stride[0];
    return v;
  }
  v.chroma_format = layout_->chroma_format;
  const int cb = layout_->y_v_u ? 2 : 1, cr = 3 - cb;
  v.plane[0] = d_.plane[0];
  v.plane[1] = d_.plane[cb];
  v.plane[2] = d_.plane[cr];
  for (int i = 0; i < 3; ++i) v.stride[i] = d_.stride[i == 0 ? 0 : i == 1 ? cb : cr];
  return v;
}

}  // namespace avcdec
