/*
 * Maps FOURCCs to format classes, and classes and call flags to the source kind and mode that pick
 * a driver. The tables and range tests all depend on the numbering of format_index.
 */
#include "colour/colour_formats.h"

namespace vl::detail {

namespace {

struct fourcc_class {
  std::uint32_t fourcc;
  format_index index;
};

// Matching is case-sensitive: "UYVY" and "UyVy" are different classes, while "ARGB" and "argb"
// share one. "I420" and "YV12" also share one, so the index alone does not tell their chroma plane
// order.
constexpr fourcc_class fourcc_classes[] = {
    {make_fourcc("I420"), fmt_yv12},         {make_fourcc("YV12"), fmt_yv12},
    {make_fourcc("I422"), fmt_yv16},         {make_fourcc("YV16"), fmt_yv16},
    {make_fourcc("UYVY"), fmt_uyvy},         {make_fourcc("UyVy"), fmt_uyvy_clamped},
    {make_fourcc("YUY2"), fmt_yuy2},         {make_fourcc("YUYV"), fmt_yuy2},
    {make_fourcc("YuYv"), fmt_yuy2_clamped}, {make_fourcc("VUYA"), fmt_vuya},
    {make_fourcc("AYUV"), fmt_ayuv},         {make_fourcc("BGRA"), fmt_bgra},
    {make_fourcc("BGR4"), fmt_bgra},         {make_fourcc("R32C"), fmt_r32c},
    {make_fourcc("ARGB"), fmt_argb},         {make_fourcc("argb"), fmt_argb},
    {make_fourcc("BGR3"), fmt_bgr3},         {make_fourcc("R565"), fmt_r565},
    {make_fourcc("R555"), fmt_r555},         {make_fourcc("P210"), fmt_p210},
    {make_fourcc("P216"), fmt_p216},         {make_fourcc("Y210"), fmt_y210},
    {make_fourcc("Y216"), fmt_y216},         {make_fourcc("P010"), fmt_p010},
    {make_fourcc("P016"), fmt_p016},         {make_fourcc("v210"), fmt_v210},
    {make_fourcc("R24C"), fmt_r24c},         {make_fourcc("W009"), fmt_w009},
    {make_fourcc("W010"), fmt_w010},         {make_fourcc("W011"), fmt_w011},
    {make_fourcc("W012"), fmt_w012},         {make_fourcc("W209"), fmt_w209},
    {make_fourcc("W210"), fmt_w210},         {make_fourcc("W211"), fmt_w211},
    {make_fourcc("W212"), fmt_w212},
};

}  // namespace

format_index fourcc_to_format_index(std::uint32_t fourcc) {
  for (const auto& c : fourcc_classes)
    if (c.fourcc == fourcc) return c.index;
  return fmt_unknown;
}

// Counts storage, not significant bits: "W009" at index 23 has 1.5 samples per pixel in 16-bit
// words, hence 24.
const std::uint8_t format_bits_per_pixel[format_count] = {
    12, 16, 12, 16, 16, 16, 16, 32, 32, 32, 32, 32, 24, 16, 16, 32,
    32, 32, 32, 24, 24, 32, 24, 24, 24, 24, 24, 32, 32, 32, 32};

// Counts significant bits, so "W009" has 9 here. "R565" is listed with 6, its widest component.
const std::uint8_t format_bits_per_component[format_count] = {
    8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 6, 5, 10,
    16, 10, 16, 10, 16, 10, 8, 9, 10, 11, 12, 9, 10, 11, 12};

// Deinterlacing outranks the other flags, and the chroma filter outranks field swap. So 0x401
// gives field interpolation with field_select 1, 0x300 the interlaced chroma filter, and 0x900
// field swap, the interlaced bit having no effect.
cc_mode cc_mode_from_flags(std::uint32_t flags, std::uint32_t* field_select) {
  *field_select = 0;
  const std::uint32_t deint = flags & CC_DEINT_MASK;
  if (deint == CC_DEINT_FIELD_INTERP) {
    if (flags & CC_FLAG_FIELD_SELECT) *field_select = 1;
    return CC_MODE_FIELD_INTERP;
  }
  if (deint == CC_DEINT_BLEND) return CC_MODE_BLEND;
  const bool interlaced = (flags & CC_FLAG_INTERLACED) != 0;
  if (flags & CC_FLAG_CHROMA_FILTER) return interlaced ? CC_MODE_CHROMA_FILTER_INTERLACED : CC_MODE_CHROMA_FILTER;
  if (flags & CC_FLAG_FIELD_SWAP) return CC_MODE_FIELD_SWAP;
  return interlaced ? CC_MODE_INTERLACED : CC_MODE_PROGRESSIVE;
}

// The exchanged-chroma class 2 and fmt_unknown match neither test and give CC_SOURCE_NONE.
cc_source_kind cc_source_kind_of(int source_index) {
  if (source_index == fmt_yv12 || (source_index >= fmt_w009 && source_index <= fmt_w012))
    return CC_SOURCE_420;
  if (source_index == fmt_yv16 || (source_index >= fmt_w209 && source_index <= fmt_w212))
    return CC_SOURCE_422;
  return CC_SOURCE_NONE;
}

}  // namespace vl::detail
