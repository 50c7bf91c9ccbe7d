/*
 * Answers a host's picture fetch in one of two ways, chosen by the frame's fourcc: zero gets the
 * decoder's own planes by pointer, a nonzero one gets a conversion into the host's planes.
 * Software-decoded pictures pass through prepare_handout first, while a held hardware picture
 * leaves early for the surface path. For a conversion, 4:4:4 and monochrome chroma is rebuilt in
 * the stream's chroma scratch, then the source descriptor and call flags are made, and the
 * information display goes last, over the finished frame. The scratch areas belong to the stream,
 * so a later call may overwrite or free them.
 */
#include "api/picture_output.h"

#include <algorithm>
#include <cstring>

#include "api/info_display.h"
#include "api/picture_access.h"
#include "api/picture_handout.h"
#include "api/stream_hw_path.h"
#include "api/stream_messages.h"
#include "colour/colour_converter.h"
#include "syntax/parameter_sets.h"

namespace vl {
namespace {

constexpr std::uint32_t output_flags_mask = OPT_OUTPUT_FLAGS;
// From this size on the glyphs are doubled, judged for each axis alone: a 1920x800 source gets sx
// 2 and sy 1.
constexpr std::int32_t info_display_large = 1024;

}  // namespace

std::uint32_t converter_call_flags(std::uint32_t output_flags, std::int32_t threading_setting, bool interlaced) {
  std::uint32_t flags = threading_setting == HOST_THREADING_NONE ? std::uint32_t{CC_FLAG_NO_THREADS} : 0u;
  if (interlaced) flags |= CC_FLAG_INTERLACED;
  // The tests form one chain, so a lower flag is dropped when a higher one is set: 0x600 gives
  // CC_DEINT_BLEND and no chroma filter. Blending has two roles, a mode of its own or the field
  // select of the interpolation.
  if (output_flags & OUTPUT_FIELD_INTERPOLATION) {
    flags |= CC_DEINT_FIELD_INTERP;
    if (output_flags & OUTPUT_FIELD_BLENDING) flags |= CC_FLAG_FIELD_SELECT;
  } else if (output_flags & OUTPUT_FIELD_BLENDING) {
    flags |= CC_DEINT_BLEND;
  } else if (output_flags & OUTPUT_CHROMA_FILTER) {
    flags |= CC_FLAG_CHROMA_FILTER;
  } else if (output_flags & OUTPUT_FIELD_SWAP) {
    flags |= CC_FLAG_FIELD_SWAP;
  }
  return flags;
}

namespace {

template <typename Sample>
void halve_rows(const std::uint8_t* src, std::int32_t src_stride, std::uint8_t* dst, std::int32_t dst_stride,
                std::int32_t w, std::int32_t h) {
  const std::int32_t pairs = w / 2;
  for (std::int32_t y = 0; y < h; ++y) {
    const auto* in = reinterpret_cast<const Sample*>(src + static_cast<std::ptrdiff_t>(y) * src_stride);
    auto* out = reinterpret_cast<Sample*>(dst + static_cast<std::ptrdiff_t>(y) * dst_stride);
    // The mean rounds halves up: 10 and 13 give 24 / 2 = 12. The sum is formed in int, so two
    // 16-bit samples cannot overflow it.
    for (std::int32_t i = 0; i < pairs; ++i) out[i] = static_cast<Sample>((in[2 * i] + in[2 * i + 1] + 1) / 2);
    if (w & 1) out[pairs] = in[2 * pairs];  // the last column of an odd width has no partner
  }
}

// 4:4:4 chroma halved horizontally into the chroma scratch (Cr plane, then Cb).
bool halve_chroma(stream_private& p, handout_picture& h, std::int32_t w, std::int32_t rows) {
  // An odd width keeps its last column, so the row holds (w + 1) / 2 samples: width 1921 at two
  // bytes needs 961 * 2 = 1922 bytes and gets a stride of 1936.
  const std::int32_t stride = scratch_stride(std::int64_t{(w + 1) / 2} * h.chroma_bytes);
  const std::size_t plane_bytes = (static_cast<std::size_t>(stride) * rows + 15) & ~std::size_t{15};
  std::uint8_t* area = stream_scratch(p, p.chroma_scratch, 2 * plane_bytes);
  if (area == nullptr) return false;
  std::uint8_t* out[2] = {area, area + plane_bytes};
  for (int k = 0; k < 2; ++k) {
    if (h.chroma_bytes == 1) {
      halve_rows<std::uint8_t>(h.plane[1 + k], h.stride[1 + k], out[k], stride, w, rows);
    } else {
      halve_rows<std::uint16_t>(h.plane[1 + k], h.stride[1 + k], out[k], stride, w, rows);
    }
    // Only the planes and strides are replaced. chroma_format still says 4:4:4, and source_fourcc
    // relies on its >= CHROMA_422 test to name the halved planes 4:2:2.
    h.plane[1 + k] = out[k];
    h.stride[1 + k] = stride;
  }
  return true;
}

// Neutral chroma of a 4:2:0 description of a monochrome picture: one plane
// serves as Cr and Cb.
bool grey_chroma(stream_private& p, handout_picture& h, std::int32_t w, std::int32_t rows) {
  // Both sizes round up, so an odd last column or row still has chroma: 5x3 luma gets 3x2 chroma.
  const std::int32_t cw = (w + 1) / 2, ch = (rows + 1) / 2;
  const std::int32_t stride = scratch_stride(std::int64_t{cw} * h.luma_bytes);
  std::uint8_t* area = stream_scratch(p, p.chroma_scratch, static_cast<std::size_t>(stride) * ch);
  if (area == nullptr) return false;
  // Neutral chroma is half the sample range: 128 at 8 bits, 512 at 10 bits. The wide case stores
  // 512 as the bytes 0x00 and 0x02, low byte first.
  const std::uint32_t grey = 1u << (h.luma_depth - 1);
  for (std::int32_t y = 0; y < ch; ++y) {
    std::uint8_t* row = area + static_cast<std::ptrdiff_t>(y) * stride;
    if (h.luma_bytes == 1) {
      std::memset(row, static_cast<int>(grey), static_cast<std::size_t>(cw));
    } else {
      for (std::int32_t x = 0; x < cw; ++x) {
        row[2 * x] = static_cast<std::uint8_t>(grey);
        row[2 * x + 1] = static_cast<std::uint8_t>(grey >> 8);
      }
    }
  }
  h.plane[1] = h.plane[2] = area;
  h.stride[1] = h.stride[2] = stride;
  return true;
}

// The converter's name of a hand-out: planar 4:2:0 for 4:0:0 and 4:2:0,
// planar 4:2:2 for 4:2:2 and halved 4:4:4.
std::uint32_t source_fourcc(const handout_picture& h) {
  const bool is_422 = h.chroma_format >= CHROMA_422;
  if (h.luma_bytes == 1) return is_422 ? FOURCC_YV16 : FOURCC_YV12;
  // The depth becomes the last two characters: 10 gives "W010" for 4:2:0 and "W210" for 4:2:2. The
  // clamp keeps a depth outside 9 to 12 from producing a name beyond that set.
  const int depth = std::clamp(h.luma_depth, 9, 12);
  return VL_FOURCC('W', is_422 ? '2' : '0', '0' + depth / 10, '0' + depth % 10);
}

void draw_display(stream_private& p, picture_object* picture, const picture_descriptor& src,
                  const picture_descriptor& dst, const handout_picture& h) {
  const info_glyph* glyphs[info_max_glyphs];
  const int n = info_glyph_list(query_first_slice_type(picture), query_picture_kind(picture),
                                query_output_order(picture), glyphs);
  const std::int32_t text = info_text_width(glyphs, n);
  const std::int32_t sx = src.width < info_display_large ? 1 : 2, sy = src.height < info_display_large ? 1 : 2;
  // The width is rounded up to a multiple of 16: a text width of 100 doubled to 200 becomes 208.
  const std::int32_t box_w = (sx * text + 15) & ~15, box_h = info_glyph_height * sy;
  // A picture smaller than the box in either direction goes without the display.
  if (box_w > src.width || box_h > src.height) return;

  const std::int32_t stride = scratch_stride(std::int64_t{src.width} * h.luma_bytes);
  // Each of the three planes gets the full luma stride and all box rows, which is enough for
  // chroma in 4:2:0 as well as 4:2:2.
  const std::size_t plane_bytes = static_cast<std::size_t>(stride) * box_h;
  std::uint8_t* area = stream_scratch(p, p.display_scratch, 3 * plane_bytes);
  if (area == nullptr) return;
  // As the source descriptor names it.
  const std::int32_t chroma_format = h.chroma_format >= CHROMA_422 ? CHROMA_422 : CHROMA_420;
  std::uint8_t* luma = area;
  std::uint8_t* cr = area + plane_bytes;
  std::uint8_t* cb = area + 2 * plane_bytes;
  draw_info_display(chroma_format, luma, cb, cr, glyphs, n, stride, stride, box_w, box_h, sx, sy, h.luma_depth,
                    h.luma_depth);

  // Copying the source descriptor keeps its fourcc, so the drawn box must have the same chroma
  // layout and sample size as the picture just converted.
  picture_descriptor box = src;
  box.width = box_w;
  box.height = box_h;
  box.plane[0] = luma;
  box.plane[1] = cr;
  box.plane[2] = cb;
  box.stride[0] = box.stride[1] = box.stride[2] = stride;
  // The result is dropped: a display that cannot be drawn does not change the answer for the
  // picture itself.
  colour_converter_convert(p.converter, &dst, &box, CC_FLAG_NO_THREADS);
}

}  // namespace

bool stream_output_converted(const picture_descriptor& frame, stream_private& p, picture_object* picture,
                             std::uint32_t output_flags) {
  // Work on a copy, because the fourcc may be replaced below and the host's descriptor must keep
  // the one it asked for.
  picture_descriptor dst = frame;
  handout_picture h;
  if (prepare_handout(p, picture, h) != handout_result::ok) return false;
  // The smaller size wins and nothing is scaled: a 1920x1080 picture for a 1280x720 frame is
  // described as its upper left 1280x720 samples.
  const std::int32_t w = std::min(h.width, frame.width), rows = std::min(h.height, frame.height);
  if (w <= 0 || rows < 0) return false;
  // Both helpers write the same chroma scratch, which works because a picture takes at most one of
  // them. They must run before the source descriptor copies the planes.
  if (h.chroma_format == CHROMA_444 && !halve_chroma(p, h, w, rows)) return false;
  if (h.chroma_format == CHROMA_400 && !grey_chroma(p, h, w, rows)) return false;
  if (h.plane[1] == nullptr || h.plane[2] == nullptr) return false;

  picture_descriptor src{};
  src.width = w;
  src.height = rows;
  src.fourcc = source_fourcc(h);
  for (int i = 0; i < 3; ++i) {
    src.plane[i] = h.plane[i];
    src.stride[i] = h.stride[i];
  }
  // The converter starts no threads of its own while the decoder decodes on
  // the calling thread.
  const std::int32_t threading = p.core && decoder_uses_workers(p.core) ? p.threading_setting : HOST_THREADING_NONE;
  const std::uint32_t flags =
      converter_call_flags(output_flags, threading, query_picture_kind(picture) != PICTURE_KIND_FRAME);
  const seq_parameter_set* sps = query_valid_sps(picture);
  // The range flag has a meaning only when the VUI and its video signal type were coded, so both
  // presence flags are tested first. Frame formats other than these two keep their fourcc.
  if (sps && sps->vui_parameters_present_flag && sps->vui.video_signal_type_present_flag &&
      sps->vui.video_full_range_flag) {
    if (dst.fourcc == VL_FOURCC('B', 'G', 'R', '4')) dst.fourcc = VL_FOURCC('R', '3', '2', 'C');
    if (dst.fourcc == VL_FOURCC('B', 'G', 'R', '3')) dst.fourcc = VL_FOURCC('R', '2', '4', 'C');
  }
  const bool converted = colour_converter_convert(p.converter, &dst, &src, flags) != 0;
  // The display has to follow the picture, since the conversion would otherwise write over it.
  if (converted && p.info_display) draw_display(p, picture, src, dst, h);
  return converted;
}

std::int32_t stream_get_picture(stream_private& p, std::int32_t value, void* pointer) {
  // The upper 16 bits ask for the next output picture instead of the current one, and the 0xF00
  // bits carry output flags.
  const auto v = static_cast<std::uint32_t>(value);
  // The decoder's next output picture may still be under way (just started,
  // or in a worker's hands): its samples are handed out only once decoded.
  message_picture mp(p, (v >> 16) != 0, next_output_use::decoded);
  picture_object* picture = mp.get();
  if (picture == nullptr || pointer == nullptr) return -1;
  auto* frame = static_cast<picture_descriptor*>(pointer);
  // The held picture was decoded by the hardware: its surface is converted.
  if (p.hw.held_output_slot) return stream_hw_get_picture(p, (v >> 16) != 0, frame);
  if (!query_has_planes(picture)) return 0;
  if (frame->fourcc != 0) {
    std::uint32_t output_flags = v & output_flags_mask;
    // The stored options are a fallback and are not merged: a fetch with 0x200 uses just that,
    // even if the options hold 0x400.
    if (output_flags == 0) output_flags = p.options_word & output_flags_mask;
    // The message answers 0 whether the converter made the frame or refused it.
    static_cast<void>(stream_output_converted(*frame, p, picture, output_flags));
    return 0;
  }
  handout_picture h;
  const handout_result r = prepare_handout(p, picture, h);
  if (r == handout_result::no_planes) return 0;
  // On either failure the host's frame is left as it was, since its fields are filled in only
  // below.
  if (r == handout_result::no_memory) return -1;
  frame->width = h.width;
  frame->height = h.height;
  frame->fourcc = own_layout_fourcc(h);
  for (int i = 0; i < 3; ++i) {
    // No samples are copied here: the host gets pointers into stream memory, in the order Y, Cr,
    // Cb.
    frame->plane[i] = h.plane[i];
    frame->stride[i] = h.stride[i];
  }
  return 0;
}

}  // namespace vl
