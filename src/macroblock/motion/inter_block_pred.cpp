// Prediction of one block from one reference: positions, in-place or
// edge-extended sources, kernel calls.
#include "macroblock/motion/inter_block_pred.h"

#include "syntax/parameter_sets.h"

namespace vl {

namespace {

// Depths above 8 take two bytes per sample, so depth 8 gives 1 and depths 9 and 10 both give 2.
int sample_bytes_for(int depth) { return depth > 8 ? 2 : 1; }

// A one-byte plane can be widened for two-byte kernels, but a two-byte plane has no way down to
// one-byte kernels and is refused.
plane_access access_for(int plane_bytes, int kernel_bytes) {
  if (plane_bytes == kernel_bytes) return plane_access::direct;
  if (plane_bytes == 1 && kernel_bytes == 2) return plane_access::widened;
  return plane_access::refused;
}

void fetch_clamped(plane_access access, int bytes, int depth, std::uint8_t* dst, const std::uint8_t* origin,
                   std::ptrdiff_t pitch, int width, int height, int x, int y, int n, int m) {
  // Widening is tested first because `bytes` is the kernel's sample size: it is 2 here as well,
  // and the 16-bit fetch would read pairs of the plane's one-byte samples as single samples.
  if (access == plane_access::widened)
    fetch_ref_block_widened(dst, origin, pitch, width, height, x, y, n, m, depth);
  else if (bytes == 2)
    fetch_ref_block_clamped_16bit(dst, origin, pitch, width, height, x, y, n, m);
  else
    fetch_ref_block_clamped(dst, origin, pitch, width, height, x, y, n, m);
}

// A luma-shaped plane (luma, or a chroma plane of 4:4:4) at quarter-sample
// position (xq, yq).
struct luma_plane {
  const std::uint8_t* origin;
  std::ptrdiff_t pitch;
  int width, height;
  int depth;
  plane_access access;
};

void predict_luma_plane(const luma_plane& p, int xq, int yq, int w, int h, const luma_interp_group& group,
                        std::uint8_t* dst, std::uint8_t* scratch) {
  const luma_window win = luma_window_of(xq, yq, w, h, p.width, p.height);
  const int bytes = sample_bytes_for(p.depth);
  const luma_interp_fn kernel = group[static_cast<std::size_t>(win.entry)];
  if (!win.inside || p.access != plane_access::direct) {
    // The copy takes the full six-tap margin whatever the fraction: a 16x16 block needs 21x21
    // samples, at most 42 bytes of each 64-byte row and all 21 scratch rows.
    fetch_clamped(p.access, bytes, p.depth, scratch, p.origin, p.pitch, p.width, p.height, win.x - 2, win.y - 2,
                  w + 5, h + 5);
    // Steps over the two margin rows and two margin samples to the block's own first sample: 130
    // bytes in for 8-bit samples, 132 for 16-bit.
    kernel(dst, scratch + 2 * fetch_pitch + 2 * bytes, fetch_pitch, h);
  } else {
    kernel(dst, p.origin + win.y * p.pitch + win.x * bytes, p.pitch, h);
  }
}

bool plane_usable(const std::uint8_t* origin, int width, int height) {
  return origin != nullptr && width > 0 && height > 0;
}

}  // namespace

reference_access reference_access_of(const inter_reference& ref, const inter_format& f) {
  // Starts as unreadable, so each early return below still reports the access kinds but permits no
  // read.
  reference_access a{access_for(ref.luma_sample_bytes, sample_bytes_for(f.luma_depth)),
                     access_for(ref.chroma_sample_bytes, sample_bytes_for(f.chroma_depth)), false, false};
  if (a.luma == plane_access::refused || !plane_usable(ref.plane[0], ref.luma_width, ref.luma_height)) return a;
  // Monochrome slices are settled before the chroma planes are looked at, so absent chroma planes
  // do not make the reference unreadable.
  if (f.chroma_format == CHROMA_400) {
    a.readable = true;
    a.in_place = a.luma == plane_access::direct;
    return a;
  }
  if (a.chroma == plane_access::refused || !plane_usable(ref.plane[1], ref.chroma_width, ref.chroma_height) ||
      !plane_usable(ref.plane[2], ref.chroma_width, ref.chroma_height))
    return a;
  a.readable = true;
  // 4:4:4 stays readable with `in_place` false; predict_luma_plane then decides plane by plane
  // whether a copy is needed.
  a.in_place = f.chroma_format != CHROMA_444 && a.luma == plane_access::direct && a.chroma == plane_access::direct &&
               ref.pitch[1] == ref.pitch[2];
  return a;
}

bool reads_in_place(const inter_reference& ref, const inter_format& f) { return reference_access_of(ref, f).in_place; }

bool predict_block(const inter_reference& ref, const inter_block& b, const inter_format& f,
                  const inter_interp_kernels& k, const inter_dest& dst, std::uint8_t* scratch) {
  const reference_access a = reference_access_of(ref, f);
  if (!a.readable) return false;
  predict_block_with(ref, a, b, f, k, dst, scratch);
  return true;
}

void predict_block_with(const inter_reference& ref, const reference_access& a, const inter_block& b,
                        const inter_format& f, const inter_interp_kernels& k, const inter_dest& dst,
                        std::uint8_t* scratch) {
  const int cf = f.chroma_format;
  const plane_access luma_access = a.luma;
  const plane_access chroma_access = a.chroma;
  // Positions become quarter samples: x = 8 with mv.x = -5 gives 27, which is full sample 6 and
  // fraction 3.
  const int xq = b.mv.x + 4 * b.x;
  const int yq = b.mv.y + 4 * b.y;
  const int w = b.width, h = b.height;
  predict_luma_plane({ref.plane[0], ref.pitch[0], ref.luma_width, ref.luma_height, f.luma_depth, luma_access}, xq,
                     yq, w, h, *k.luma, dst.y, scratch);
  if (cf == CHROMA_400) return;

  if (cf == CHROMA_444) {
    // Both planes reuse the luma position and the same scratch, since each kernel call has
    // consumed its copy before the next fetch overwrites it.
    for (int c = 1; c <= 2; ++c)
      predict_luma_plane(
          {ref.plane[c], ref.pitch[c], ref.chroma_width, ref.chroma_height, f.chroma_depth, chroma_access}, xq, yq,
          w, h, *k.plane444, c == 1 ? dst.cb : dst.cr, scratch);
    return;
  }

  // In 4:2:0 the luma quarter-sample position reads as chroma eighths: xq 27 and row 10 give
  // chroma sample (3, 1), fractions 3 and 2, and weight record 3 + 8 * 2 = 19.
  const chroma_window win =
      chroma_window_of(xq, yq + b.chroma_offset, w, h, cf, ref.chroma_width, ref.chroma_height);
  const chroma_weight_record* weights = f.chroma_weights + win.weights;
  const int bytes = sample_bytes_for(f.chroma_depth);
  // The chroma kernel takes one pitch for both planes, so differing pitches force the copy even
  // when the window lies inside.
  if (!win.inside || chroma_access != plane_access::direct || ref.pitch[1] != ref.pitch[2]) {
    std::uint8_t* cb = scratch;
    // Cr shares the rows with Cb, 32 bytes along; the widest copy is 9 samples, 18 bytes at 16
    // bits, so the two never overlap.
    std::uint8_t* cr = scratch + fetch_pitch / 2;
    for (int c = 1; c <= 2; ++c)
      fetch_clamped(chroma_access, bytes, f.chroma_depth, c == 1 ? cb : cr, ref.plane[c], ref.pitch[c],
                    ref.chroma_width, ref.chroma_height, win.x, win.y, win.w + 1, win.h + 1);
    k.chroma(dst.cb, dst.cr, cb, cr, fetch_pitch, win.h, weights);
  } else {
    const std::ptrdiff_t at = win.y * static_cast<std::ptrdiff_t>(ref.pitch[1]) + win.x * bytes;
    k.chroma(dst.cb, dst.cr, ref.plane[1] + at, ref.plane[2] + at, ref.pitch[1], win.h, weights);
  }
}

namespace detail {

bool wait_for_reference_rows(const inter_reference& ref, int bound, std::int16_t& awaited) {
  if (!ref.row_done_events || ref.mb_rows <= 0) return false;
  // Turns a luma row into a macroblock row, 67 giving row 4, and holds bounds below the picture to
  // its last row, which has the last event.
  const int row = clamp_position(bound >> 4, 0, ref.mb_rows - 1);
  event_wait(&ref.row_done_events[row], -1);
  // Keeps the bound, not the macroblock row, because the inline caller compares bounds; its clamp
  // to 32,767 makes the narrowing lossless. A failed call leaves `awaited` untouched.
  awaited = static_cast<std::int16_t>(bound);
  return true;
}

}  // namespace detail

}  // namespace vl
