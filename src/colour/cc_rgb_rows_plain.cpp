// YUV to RGB row kernels, plain form.
#include <cstddef>
#include <cstdint>

#include "colour/cc_rgb_rows.h"

namespace vl::detail {

namespace {

// Components stay int so that sums can be clamped before narrowing; both conversions below return
// them already within 0..255.
struct rgb {
  int r, g, b;
};

// Limits a sum before it is narrowed to a byte: 300 becomes 255, where a bare cast would wrap it
// to 44.
constexpr int clamp255(int x) { return x < 0 ? 0 : (x > 255 ? 255 : x); }

// Scales luma and chroma in one sum and rounds once. Blue carries 13 fraction bits where red and
// green carry 14, so it has its own luma coefficient and rounding term.
constexpr rgb full_range(int Y, int U, int V) {
  const int y = Y - 16, u = U - 128, v = V - 128;
  return {clamp255((rgb_full_y * y + rgb_full_v_r * v + rgb_round_14) >> 14),
          clamp255((rgb_full_y * y - rgb_full_v_g * v - rgb_full_u_g * u + rgb_round_14) >> 14),
          clamp255((rgb_full_y_b * y + rgb_full_u_b * u + rgb_round_13) >> 13)};
}

// The green chroma term is rounded as a positive quantity and then subtracted.
constexpr rgb video_range(int Y, int U, int V) {
  // Luma is neither offset nor scaled here, so only the chroma term is in fixed point and needs
  // rounding.
  const int u = U - 128, v = V - 128;
  return {clamp255(Y + ((rgb_video_v_r * v + rgb_round_14) >> 14)),
          clamp255(Y - ((rgb_video_v_g * v + rgb_video_u_g * u + rgb_round_14) >> 14)),
          clamp255(Y + ((rgb_video_u_b * u + rgb_round_14) >> 14))};
}

template <rgb_layout L>
void store_pixel(std::uint8_t* d, rgb c) {
  const auto r = static_cast<std::uint8_t>(c.r), g = static_cast<std::uint8_t>(c.g),
             b = static_cast<std::uint8_t>(c.b);
  if constexpr (L == rgb_layout::bgra || L == rgb_layout::r32c) {
    d[0] = b, d[1] = g, d[2] = r, d[3] = 255;
  } else if constexpr (L == rgb_layout::argb) {
    d[0] = 255, d[1] = r, d[2] = g, d[3] = b;
  } else if constexpr (L == rgb_layout::bgr3 || L == rgb_layout::r24c) {
    d[0] = b, d[1] = g, d[2] = r;
  } else {
    // With r 255, g 128, b 64 the 565 word is 0xF800 | 0x400 | 8 = 0xFC08, stored as bytes 08, FC;
    // the 555 word is 0x7E08, its top bit clear.
    const unsigned w = L == rgb_layout::r565
                           ? ((c.r << 8) & 0xF800) | ((c.g << 3) & 0x7E0) | (c.b >> 3)
                           : ((c.r << 7) & 0x7C00) | ((c.g << 2) & 0x3E0) | (c.b >> 3);
    d[0] = static_cast<std::uint8_t>(w), d[1] = static_cast<std::uint8_t>(w >> 8);
  }
}

template <rgb_layout L>
void yuv_to_rgb_plain(const cc_yuv_row_args* a) {
  constexpr std::ptrdiff_t bpp = rgb_bytes_per_pixel(L);
  // An odd last pixel is not written: width 5 gives two pairs, pixels 0 to 3.
  const std::ptrdiff_t pairs = a->width >> 1;
  for (std::ptrdiff_t p = 0; p < pairs; ++p) {
    const int U = a->u[p], V = a->v[p];
    for (std::ptrdiff_t x = 2 * p; x < 2 * p + 2; ++x) {
      const rgb c = rgb_video_range(L) ? video_range(a->y[x], U, V) : full_range(a->y[x], U, V);
      store_pixel<L>(a->dst + x * bpp, c);
    }
  }
}

}  // namespace

// Each wrapper fixes the layout so that cc_yuv_row_kernels can hold an ordinary function address.
void cc_row_yuv_to_bgra_plain(const cc_yuv_row_args* a) { yuv_to_rgb_plain<rgb_layout::bgra>(a); }
void cc_row_yuv_to_argb_plain(const cc_yuv_row_args* a) { yuv_to_rgb_plain<rgb_layout::argb>(a); }
void cc_row_yuv_to_r32c_plain(const cc_yuv_row_args* a) { yuv_to_rgb_plain<rgb_layout::r32c>(a); }
void cc_row_yuv_to_bgr3_plain(const cc_yuv_row_args* a) { yuv_to_rgb_plain<rgb_layout::bgr3>(a); }
void cc_row_yuv_to_r24c_plain(const cc_yuv_row_args* a) { yuv_to_rgb_plain<rgb_layout::r24c>(a); }
void cc_row_yuv_to_r565_plain(const cc_yuv_row_args* a) { yuv_to_rgb_plain<rgb_layout::r565>(a); }
void cc_row_yuv_to_r555_plain(const cc_yuv_row_args* a) { yuv_to_rgb_plain<rgb_layout::r555>(a); }

}  // namespace vl::detail
