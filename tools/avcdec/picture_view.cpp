/*
 * Describes pictures as picture_view, a set of plane pointers, strides and format fields that owns
 * no samples. view_from_descriptor does this for a picture descriptor. converted_frame does it for
 * memory of its own, laid out by a table keyed on FOURCC. prepare must come before mark,
 * untouched, view and the first-row methods, which use the layout and memory it sets up. A view
 * points into that memory, so it should not be used after the next prepare.
 */
#include "picture_view.h"

#include <cstring>

namespace avcdec {

// Answers false for an unknown format, an empty size or a missing plane. v is reset and filled
// along the way, so its contents count only after true.
bool view_from_descriptor(const picture_descriptor& d, picture_view& v, int chroma_format_idc) {
  v = picture_view{};
  // The first character sits in the lowest byte.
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
    // For "W210" the second character gives 4:2:2 and the last two give 10 bits, stored in two
    // bytes per sample.
    v.chroma_format = c[1] == '0' ? 1 : c[1] == '2' ? 2 : 3;
    v.bit_depth = (c[2] - '0') * 10 + (c[3] - '0');
    v.bytes_per_sample = 2;
    // The digit tests let 00 to 19 through, so the depth is narrowed to 9 to 16 here.
    if (v.bit_depth < 9 || v.bit_depth > 16) return false;
  } else {
    return false;
  }
  v.width = d.width;
  v.height = d.height;
  if (v.width <= 0 || v.height <= 0 || d.plane[0] == nullptr) return false;
  // "W0.." covers 4:0:0 too, with grey chroma planes or none: the sequence says which.
  if (v.chroma_format == 1 && v.bytes_per_sample == 2 &&
      (chroma_format_idc == 0 || d.plane[1] == nullptr || d.plane[2] == nullptr)) {
    v.chroma_format = 0;
  }
  v.plane[0] = d.plane[0];
  v.stride[0] = d.stride[0];
  if (v.chroma_format != 0) {
    if (d.plane[1] == nullptr || d.plane[2] == nullptr) return false;
    // The descriptor has Cr before Cb while a view has Cb in plane 1, so planes and strides are
    // crossed together.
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

// Rounds up to a multiple of row_alignment: 64 stays 64, 65 becomes 128. The mask works only while
// row_alignment is a power of two.
std::size_t aligned(std::size_t n) { return (n + row_alignment - 1) & ~(row_alignment - 1); }

enum class layout_kind { packed, planar, semi_planar, v210 };

// The array of 5 admits only literals of four characters and their terminator.
constexpr std::uint32_t fourcc_of(const char (&n)[5]) { return VL_FOURCC(n[0], n[1], n[2], n[3]); }

}  // namespace

struct converted_layout {
  std::uint32_t fourcc;
  layout_kind kind;
  int bytes;          // packed: per pixel; planar and semi-planar: per sample
  int chroma_format;  // planar and semi-planar: 1 or 2
  bool y_v_u;         // planar chroma order Y, V, U
};

namespace {

using k = layout_kind;
// The one list of conversion targets: known, planar, prepare and the help text all draw on it, and
// the help shows it in this order. v210 has 0 bytes because its row size comes from groups of
// pixels.
constexpr converted_layout layouts[] = {
    {fourcc_of("YUY2"), k::packed, 2, 0, false},      {fourcc_of("YUYV"), k::packed, 2, 0, false},
    {fourcc_of("YuYv"), k::packed, 2, 0, false},      {fourcc_of("UYVY"), k::packed, 2, 0, false},
    {fourcc_of("UyVy"), k::packed, 2, 0, false},      {fourcc_of("R565"), k::packed, 2, 0, false},
    {fourcc_of("R555"), k::packed, 2, 0, false},      {fourcc_of("BGR3"), k::packed, 3, 0, false},
    {fourcc_of("R24C"), k::packed, 3, 0, false},      {fourcc_of("BGRA"), k::packed, 4, 0, false},
    {fourcc_of("BGR4"), k::packed, 4, 0, false},      {fourcc_of("ARGB"), k::packed, 4, 0, false},
    {fourcc_of("argb"), k::packed, 4, 0, false},      {fourcc_of("R32C"), k::packed, 4, 0, false},
    {fourcc_of("AYUV"), k::packed, 4, 0, false},      {fourcc_of("VUYA"), k::packed, 4, 0, false},
    {fourcc_of("Y210"), k::packed, 4, 0, false},      {fourcc_of("Y216"), k::packed, 4, 0, false},
    {fourcc_of("v210"), k::v210, 0, 0, false},        {fourcc_of("YV12"), k::planar, 1, 1, true},
    {fourcc_of("I420"), k::planar, 1, 1, false},      {fourcc_of("YV16"), k::planar, 1, 2, true},
    {fourcc_of("I422"), k::planar, 1, 2, false},      {fourcc_of("P010"), k::semi_planar, 2, 1, false},
    {fourcc_of("P016"), k::semi_planar, 2, 1, false}, {fourcc_of("P210"), k::semi_planar, 2, 2, false},
    {fourcc_of("P216"), k::semi_planar, 2, 2, false},
};

const converted_layout* find(std::uint32_t fourcc) {
  for (const converted_layout& l : layouts) {
    if (l.fourcc == fourcc) return &l;
  }
  return nullptr;
}

}  // namespace

bool converted_frame::known(std::uint32_t fourcc) { return find(fourcc) != nullptr; }

bool converted_frame::planar(std::uint32_t fourcc) {
  const converted_layout* l = find(fourcc);
  return l != nullptr && l->kind == layout_kind::planar;
}

std::string converted_frame::known_list() {
  std::string out;
  for (const converted_layout& l : layouts) {
    if (!out.empty()) out += ' ';
    for (int i = 0; i < 4; ++i) out += static_cast<char>(l.fourcc >> (8 * i));
  }
  return out;
}

// Needs a FOURCC that known() accepts, as the layout is used at once. Works out strides and plane
// offsets, allocates, and leaves every byte marked.
void converted_frame::prepare(std::uint32_t fourcc, int w, int h) {
  layout_ = find(fourcc);
  d_ = picture_descriptor{};
  d_.width = w;
  d_.height = h;
  d_.fourcc = fourcc;
  const auto width = static_cast<std::size_t>(w), rows = static_cast<std::size_t>(h);
  // Odd heights round up, so 5 rows of 4:2:0 have 3 chroma rows; 4:2:2 keeps all rows.
  const std::size_t chroma_rows = layout_->chroma_format == 1 ? (rows + 1) / 2 : rows;
  std::size_t offsets[3] = {};
  int planes = 1;
  switch (layout_->kind) {
    case layout_kind::packed:
      d_.stride[0] = static_cast<std::int32_t>(aligned(width * layout_->bytes));
      size_ = d_.stride[0] * rows;
      break;
    case layout_kind::v210:
      // Six pixels take 16 bytes and a partial group takes a whole one: a width of 1280 needs 214
      // groups, 3424 bytes, aligned to 3456.
      d_.stride[0] = static_cast<std::int32_t>(aligned((width + 5) / 6 * 16));
      size_ = d_.stride[0] * rows;
      break;
    case layout_kind::semi_planar:
      planes = 2;
      d_.stride[0] = static_cast<std::int32_t>(aligned(width * 2));
      // One chroma position is a pair of two-byte samples, 4 bytes. A width of 5 has 3 pairs, 12
      // bytes before alignment.
      d_.stride[1] = static_cast<std::int32_t>(aligned((width + 1) / 2 * 4));
      offsets[1] = d_.stride[0] * rows;
      size_ = offsets[1] + d_.stride[1] * chroma_rows;
      break;
    case layout_kind::planar:
      planes = 3;
      d_.stride[0] = static_cast<std::int32_t>(aligned(width));
      d_.stride[1] = d_.stride[2] = static_cast<std::int32_t>(aligned((width + 1) / 2));
      // For I420 at 100x50 the strides are 128 and 64, so the chroma planes start at 6400 and 8000
      // and the size is 9600.
      offsets[1] = d_.stride[0] * rows;
      offsets[2] = offsets[1] + d_.stride[1] * chroma_rows;
      size_ = offsets[2] + d_.stride[2] * chroma_rows;
      break;
  }
  memory_ = std::make_unique<std::uint8_t[]>(size_ + row_alignment);
  // Moves forward by 1 to 64 bytes, a full 64 when the address is already aligned, which is why
  // row_alignment extra bytes are allocated. As strides are multiples of 64, every row of every
  // plane is then aligned too.
  base_ = memory_.get() + (row_alignment - reinterpret_cast<std::uintptr_t>(memory_.get()) % row_alignment);
  for (int i = 0; i < planes; ++i) d_.plane[i] = base_ + offsets[i];
  mark();
}

void converted_frame::mark() { std::memset(base_, sentinel, size_); }

// Looks at the row padding as well, since mark fills it; a single changed byte anywhere answers
// false.
bool converted_frame::untouched() const {
  for (std::size_t i = 0; i < size_; ++i) {
    if (base_[i] != sentinel) return false;
  }
  return true;
}

// Sets the sample bytes of row 0 in the first plane and leaves its padding alone; first_row_is
// compares the same bytes.
void converted_frame::mark_first_row(std::uint8_t value) { std::memset(base_, value, view().row_bytes(0)); }

bool converted_frame::first_row_is(std::uint8_t value) const {
  const std::size_t n = view().row_bytes(0);
  for (std::size_t i = 0; i < n; ++i) {
    if (base_[i] != value) return false;
  }
  return true;
}

picture_view converted_frame::view() const {
  picture_view v;
  v.width = d_.width;
  v.height = d_.height;
  v.plane[0] = d_.plane[0];
  v.stride[0] = d_.stride[0];
  switch (layout_->kind) {
    case layout_kind::packed:
      v.packed_bytes_per_pixel = layout_->bytes;
      v.planar_yuv = false;
      return v;
    case layout_kind::v210:
      v.v210 = true;
      v.planar_yuv = false;
      return v;
    case layout_kind::semi_planar:
      v.chroma_format = layout_->chroma_format;
      v.semi_planar = true;
      v.planar_yuv = false;
      v.bytes_per_sample = 2;
      v.bit_depth = 16;
      v.plane[1] = d_.plane[1];
      v.stride[1] = d_.stride[1];
      return v;
    case layout_kind::planar: break;
  }
  v.chroma_format = layout_->chroma_format;
  v.layout_cr_first = layout_->y_v_u;
  // Finds Cb by the stored order: YV12 has it in plane 2, I420 in plane 1. The view then has Cb
  // first either way, and layout_cr_first lets write_planes restore the stored order for raw
  // output.
  const int cb = layout_->y_v_u ? 2 : 1, cr = 3 - cb;
  v.plane[1] = d_.plane[cb];
  v.plane[2] = d_.plane[cr];
  v.stride[1] = d_.stride[cb];
  v.stride[2] = d_.stride[cr];
  return v;
}

}  // namespace avcdec
