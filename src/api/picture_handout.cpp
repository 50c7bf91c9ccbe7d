/*
 * Readies a decoded picture for the host: it finds the cropped planes in the picture's own memory
 * and converts those whose sample size does not suit the output. `prepare_handout` first describes
 * the picture, then picks a step per plane, and finally rewrites the description to point at the
 * converted rows. A plane that needs no conversion is not copied, so the result may point into the
 * picture, the stream's scratch area or both. The next conversion on the same stream reuses that
 * area and overwrites the earlier rows.
 */
#include "api/picture_handout.h"

#include <algorithm>

#include "api/picture_access.h"
#include "colour/cc_depth_rows.h"
#include "colour/colour_formats.h"
#include "platform/aligned_alloc.h"
#include "platform/cpu_features.h"
#include "syntax/parameter_sets.h"

namespace vl {
namespace {

// `prepare_handout` rounds its chroma offsets to 64 as well; the planes start aligned only while
// both values agree.
constexpr std::size_t scratch_alignment = 64;
// Bytes allocated beyond what a request needs (the SIMD row kernels complete
// their last step past the row end).
constexpr std::size_t scratch_slack = 1024;

void reduce_row(const std::uint8_t* src, std::uint8_t* dst, std::int32_t count, std::int32_t depth, bool sse2) {
  const detail::cc_shift_row_args a{src, dst, count};
  // Tested for each row, since cropping can move its start: 4 columns of 16-bit samples shift it
  // by 8 bytes and send an otherwise aligned row to the plain code.
  if (sse2 && (reinterpret_cast<std::uintptr_t>(src) & 15) == 0) {
    detail::cc_row_shift_to_8bit_sse2(&a, static_cast<std::uint32_t>(depth));
  } else {
    detail::cc_row_shift_to_8bit_plain(&a, static_cast<std::uint32_t>(depth));
  }
}

// Scales 8-bit samples to the luma depth, low byte first. With 10-bit luma the shift is 2, so 128
// becomes 512, stored as 0x00, 0x02.
void widen_row(const std::uint8_t* src, std::uint8_t* dst, std::int32_t count, std::int32_t shift) {
  for (std::int32_t i = 0; i < count; ++i) {
    const auto v = static_cast<std::uint16_t>(src[i] << shift);
    dst[2 * i] = static_cast<std::uint8_t>(v);
    dst[2 * i + 1] = static_cast<std::uint8_t>(v >> 8);
  }
}

enum class plane_step { keep, reduce, widen };

// One plane converted row by row into `dst` (rows `dst_stride` apart).
void convert_plane(std::uint8_t*& plane, std::int32_t& stride, std::uint8_t* dst, std::int32_t dst_stride,
                   std::int32_t w, std::int32_t h, plane_step step, std::int32_t depth, std::int32_t shift, bool sse2) {
  // `plane` and `stride` are references and are replaced only after the loop, which still needs
  // the old stride. Callers must not pass `keep`, because anything but `reduce` widens.
  const std::uint8_t* src = plane;
  for (std::int32_t y = 0; y < h; ++y) {
    const std::uint8_t* s = src + static_cast<std::ptrdiff_t>(y) * stride;
    std::uint8_t* d = dst + static_cast<std::ptrdiff_t>(y) * dst_stride;
    if (step == plane_step::reduce) {
      reduce_row(s, d, w, depth, sse2);
    } else {
      widen_row(s, d, w, shift);
    }
  }
  plane = dst;
  stride = dst_stride;
}

}  // namespace

crop_window sps_crop_window(const seq_parameter_set& sps) {
  crop_window c{};
  const std::int64_t full_w = std::int64_t{sps.pic_width_in_mbs_minus1 + 1} * 16;
  const std::int64_t full_h = std::int64_t{sps_frame_height_in_mbs(sps)} * 16;
  if (sps.frame_cropping_flag) {
    const std::int32_t chroma_type = sps_chroma_array_type(sps);
    const std::int64_t unit_x = chroma_type == CHROMA_420 || chroma_type == CHROMA_422 ? 2 : 1;
    // Units are doubled for streams that may hold fields, and again for 4:2:0. A 4:2:0 frame-only
    // stream of 1088 rows with a bottom offset of 4 loses 2 * 4 = 8 rows and shows 1080.
    const std::int64_t unit_y = (2 - sps.frame_mbs_only_flag) * (chroma_type == CHROMA_420 ? 2 : 1);
    const std::int64_t l = unit_x * sps.frame_crop_left_offset, r = unit_x * sps.frame_crop_right_offset;
    const std::int64_t t = unit_y * sps.frame_crop_top_offset, b = unit_y * sps.frame_crop_bottom_offset;
    // A window that would leave no row or column is ignored as a whole, and the full coded size is
    // used instead.
    if (l >= 0 && r >= 0 && t >= 0 && b >= 0 && l + r < full_w && t + b < full_h) {
      c.left = static_cast<std::int32_t>(l);
      c.right = static_cast<std::int32_t>(r);
      c.top = static_cast<std::int32_t>(t);
      c.bottom = static_cast<std::int32_t>(b);
    }
  }
  c.width = static_cast<std::int32_t>(full_w - c.left - c.right);
  c.height = static_cast<std::int32_t>(full_h - c.top - c.bottom);
  return c;
}

bool describe_stored_picture(picture_object* picture, handout_picture& out) {
  out = handout_picture{};
  if (picture == nullptr || !query_has_planes(picture)) return false;
  const seq_parameter_set* sps = query_valid_sps(picture);
  if (sps == nullptr) return false;
  const crop_window crop = sps_crop_window(*sps);
  out.width = crop.width;
  out.height = crop.height;
  out.chroma_format = std::clamp<std::int32_t>(sps->chroma_format_idc, CHROMA_400, CHROMA_444);
  out.luma_depth = 8 + sps->bit_depth_luma_minus8;
  out.chroma_depth = 8 + sps->bit_depth_chroma_minus8;
  out.luma_bytes = sps->bit_depth_luma_minus8 != 0 ? 2 : 1;
  out.chroma_bytes = sps->bit_depth_chroma_minus8 != 0 ? 2 : 1;
  // The decoder's own layouts hand out Y, Cr, Cb.
  const int components[3] = {0, 2, 1};
  for (int i = 0; i < 3; ++i) {
    out.plane[i] = query_plane(picture, components[i]);
    out.stride[i] = query_pitch(picture, components[i]);
  }
  if (out.plane[0] == nullptr) return false;
  // Moves the start to the first visible sample: whole rows by stride, columns by bytes per
  // sample. Chroma moves by the same crop shifted down to its own resolution.
  out.plane[0] += static_cast<std::ptrdiff_t>(crop.top) * out.stride[0] + std::ptrdiff_t{crop.left} * out.luma_bytes;
  const std::ptrdiff_t top = crop.top >> out.chroma_shift_y(), left = crop.left >> out.chroma_shift_x();
  for (int i = 1; i < 3; ++i) {
    if (out.plane[i]) out.plane[i] += top * out.stride[i] + left * out.chroma_bytes;
  }
  return true;
}

handout_result prepare_handout(stream_private& p, picture_object* picture, handout_picture& h) {
  if (!describe_stored_picture(picture, h)) return handout_result::no_planes;
  const bool to_8bit = query_8bit_output(picture);
  const bool has_chroma = h.chroma_format != CHROMA_400 && h.plane[1] != nullptr && h.plane[2] != nullptr;
  plane_step luma = plane_step::keep, chroma = plane_step::keep;
  // The steps leave luma and chroma with equal bytes per sample. A 10-bit luma with 8-bit chroma
  // widens the chroma, or reduces the luma if 8-bit output is asked for; 8-bit luma with 10-bit
  // chroma reduces the chroma.
  if (h.luma_bytes == 2 && to_8bit) luma = plane_step::reduce;
  if (has_chroma && h.chroma_bytes == 2 && (to_8bit || h.luma_bytes == 1)) chroma = plane_step::reduce;
  if (has_chroma && h.chroma_bytes == 1 && h.luma_bytes == 2 && !to_8bit) chroma = plane_step::widen;
  if (luma == plane_step::keep && chroma == plane_step::keep) return handout_result::ok;

  const std::int32_t cw = h.chroma_width(), ch = h.chroma_height();
  const std::int32_t luma_stride = luma == plane_step::reduce ? scratch_stride(h.width) : 0;
  const std::int32_t chroma_out_bytes = chroma == plane_step::widen ? 2 : 1;
  const std::int32_t chroma_stride = chroma == plane_step::keep ? 0 : scratch_stride(std::int64_t{cw} * chroma_out_bytes);
  const std::size_t luma_size = static_cast<std::size_t>(luma_stride) * static_cast<std::size_t>(h.height);
  const std::size_t chroma_size = static_cast<std::size_t>(chroma_stride) * static_cast<std::size_t>(ch);
  std::uint8_t* area = stream_scratch(p, p.output_scratch, luma_size + 2 * chroma_size + 64);
  // Nothing has been converted yet, so `h` still describes the stored planes.
  if (area == nullptr) return handout_result::no_memory;
  const bool sse2 = (p.cpu_feature_mask & CPU_FEATURE_SSE2) != 0;
  if (luma == plane_step::reduce) {
    convert_plane(h.plane[0], h.stride[0], area, luma_stride, h.width, h.height, luma, h.luma_depth, 0, sse2);
    h.luma_depth = 8;
    h.luma_bytes = 1;
  }
  if (chroma != plane_step::keep) {
    // Each chroma plane starts on a 64-byte boundary past the luma plane.
    std::uint8_t* c0 = area + ((luma_size + 63) & ~std::size_t{63});
    std::uint8_t* c1 = c0 + ((chroma_size + 63) & ~std::size_t{63});
    // Matters only for widening. In that case luma was kept, so `luma_depth` is still the stored
    // depth and not the 8 set above.
    const std::int32_t shift = h.luma_depth - 8;
    convert_plane(h.plane[1], h.stride[1], c0, chroma_stride, cw, ch, chroma, h.chroma_depth, shift, sse2);
    convert_plane(h.plane[2], h.stride[2], c1, chroma_stride, cw, ch, chroma, h.chroma_depth, shift, sse2);
    h.chroma_depth = chroma == plane_step::widen ? h.luma_depth : 8;
    h.chroma_bytes = chroma_out_bytes;
  }
  return handout_result::ok;
}

// Expects a description with `chroma_format` from 0 to 3, as it indexes the table. Deeper samples
// get a code made from layout and depth: 4:2:0 at 10 bits gives W010, 4:2:2 at 12 bits W212.
// Monochrome shares '0' with 4:2:0, and depths above 12 are named as 12.
std::uint32_t own_layout_fourcc(const handout_picture& h) {
  if (h.luma_bytes == 1) {
    static constexpr std::uint32_t eight_bit[4] = {FOURCC_Y800, FOURCC_YV12, FOURCC_YV16, FOURCC_YV24};
    return eight_bit[h.chroma_format];
  }
  const char layout = h.chroma_format == CHROMA_444 ? '4' : h.chroma_format == CHROMA_422 ? '2' : '0';
  const int depth = std::clamp(h.luma_depth, 9, 12);
  return VL_FOURCC('W', layout, '0' + depth / 10, '0' + depth % 10);
}

// Keeps the block while it is large enough. Otherwise the old block is freed before the new one is
// requested, so its contents are lost and pointers into it become invalid. When the size would
// overflow or the allocation fails, the answer is null and the area is left empty.
std::uint8_t* stream_scratch(stream_private& p, stream_scratch_area& area, std::size_t bytes) {
  if (area.data != nullptr && area.capacity >= bytes) return area.data;
  stream_scratch_free(p, area);
  if (bytes > SIZE_MAX - scratch_slack) return nullptr;
  area.data = static_cast<std::uint8_t*>(host_aligned_alloc(p.alloc, bytes + scratch_slack, scratch_alignment));
  if (area.data != nullptr) area.capacity = bytes + scratch_slack;
  return area.data;
}

// Clearing both fields marks the area as empty, so a later request allocates anew instead of
// returning the freed block.
void stream_scratch_free(stream_private& p, stream_scratch_area& area) {
  host_aligned_free(p.release, area.data);
  area.data = nullptr;
  area.capacity = 0;
}

}  // namespace vl
