// Packed YUV row kernels, plain form.
#include <array>
#include <cstddef>
#include <cstdint>

#include "colour/cc_pack_rows.h"
#include "colour/cc_word_io.h"

namespace vl::detail {

namespace {

// Maps each byte to the nearest value in Lo..Hi; with 16 and 235, an entry of 7 gives 16 and an
// entry of 250 gives 235.
template <int Lo, int Hi>
constexpr std::array<std::uint8_t, 256> make_clamp_table() {
  std::array<std::uint8_t, 256> t{};
  for (int x = 0; x < 256; ++x) t[x] = static_cast<std::uint8_t>(x < Lo ? Lo : (x > Hi ? Hi : x));
  return t;
}

// Both tables are built at compile time. A byte of 238 becomes 235 as luma but passes unchanged as
// chroma.
constexpr auto luma_clamp = make_clamp_table<16, 235>();
constexpr auto chroma_clamp = make_clamp_table<16, 240>();

template <yuv_pack P>
void pack_plain(const cc_yuv_row_args* a) {
  constexpr bool clamped = P == yuv_pack::yuy2_clamped || P == yuv_pack::uyvy_clamped;
  // Runs from the last pair to the first. A width of 7 visits i = 2, 1, 0 and skips pixel 6; a
  // width below 2 starts at a negative i and writes nothing.
  for (std::ptrdiff_t i = (a->width >> 1) - 1; i >= 0; --i) {
    std::uint8_t y0 = a->y[2 * i], y1 = a->y[2 * i + 1], u = a->u[i], v = a->v[i];
    // Clamping before the layout is chosen lets a clamped format share the store order of its
    // unclamped twin.
    if constexpr (clamped) {
      y0 = luma_clamp[y0], y1 = luma_clamp[y1], u = chroma_clamp[u], v = chroma_clamp[v];
    }
    // A pair takes 8 bytes where each pixel carries its own chroma and 4 where the two share it,
    // so pair 3 starts at byte 24 or 12.
    std::uint8_t* d = a->dst + (P == yuv_pack::ayuv || P == yuv_pack::vuya ? 8 : 4) * i;
    if constexpr (P == yuv_pack::yuy2 || P == yuv_pack::yuy2_clamped) {
      d[0] = y0, d[1] = u, d[2] = y1, d[3] = v;
    } else if constexpr (P == yuv_pack::uyvy || P == yuv_pack::uyvy_clamped) {
      d[0] = u, d[1] = y0, d[2] = v, d[3] = y1;
    } else if constexpr (P == yuv_pack::ayuv) {
      d[0] = 255, d[1] = y0, d[2] = u, d[3] = v, d[4] = 255, d[5] = y1, d[6] = u, d[7] = v;
    } else {
      d[0] = v, d[1] = u, d[2] = y0, d[3] = 255, d[4] = v, d[5] = u, d[6] = y1, d[7] = 255;
    }
  }
}

}  // namespace

void cc_row_pack_yuy2_plain(const cc_yuv_row_args* a) { pack_plain<yuv_pack::yuy2>(a); }
void cc_row_pack_uyvy_plain(const cc_yuv_row_args* a) { pack_plain<yuv_pack::uyvy>(a); }
void cc_row_pack_yuy2_clamped_plain(const cc_yuv_row_args* a) { pack_plain<yuv_pack::yuy2_clamped>(a); }
void cc_row_pack_uyvy_clamped_plain(const cc_yuv_row_args* a) { pack_plain<yuv_pack::uyvy_clamped>(a); }
void cc_row_pack_ayuv_plain(const cc_yuv_row_args* a) { pack_plain<yuv_pack::ayuv>(a); }
void cc_row_pack_vuya_plain(const cc_yuv_row_args* a) { pack_plain<yuv_pack::vuya>(a); }

void cc_row_pack_y210_plain(const cc_yuv16_row_args* a) {
  auto* d = static_cast<std::uint8_t*>(a->dst);
  // count is twice the width, so count >> 2 is the number of pairs: a count of 12 gives 3 pairs
  // and 24 output bytes.
  for (std::ptrdiff_t i = 0; i < (a->count >> 2); ++i) {
    cc_put_le16(d + 8 * i, a->y[2 * i]);
    cc_put_le16(d + 8 * i + 2, a->u[i]);
    cc_put_le16(d + 8 * i + 4, a->y[2 * i + 1]);
    cc_put_le16(d + 8 * i + 6, a->v[i]);
  }
}

void cc_row_pack_y216_plain(const cc_yuv16_row_args* a) { cc_row_pack_y210_plain(a); }

void cc_row_pack_v210_plain(const cc_yuv16_row_args* a) {
  // Here count is the number of luma samples itself, not twice the width as in the y210 kernel.
  const std::ptrdiff_t n = a->count;
  // With fewer than 2 samples there is no chroma sample to repeat, as last_c would be -1.
  if (n < 2) return;
  const std::ptrdiff_t last_y = n - 1, last_c = (n >> 1) - 1;
  std::ptrdiff_t iy = 0, ic = 0;
  // Reads past the row end repeat its last luma sample or chroma pair.
  auto Y = [&] { return a->y[iy > last_y ? last_y : iy++]; };
  // Limits the index without advancing it; the group loop moves ic on by 3, whereas Y advances iy
  // itself.
  auto take_c = [&](const std::uint16_t* row, std::ptrdiff_t k) { return row[k > last_c ? last_c : k]; };
  auto* d = static_cast<std::uint8_t*>(a->dst);
  // Rounds up to whole groups of 16 bytes. For n = 8 there are 2 groups; the second takes luma
  // samples 6 and 7, then sample 7 four more times, and chroma sample 3 three times.
  const std::ptrdiff_t groups = (n + 5) / 6;
  for (std::ptrdiff_t g = 0; g < groups; ++g, ic += 3) {
    const std::uint32_t u0 = take_c(a->u, ic), v0 = take_c(a->v, ic);
    const std::uint32_t u1 = take_c(a->u, ic + 1), v1 = take_c(a->v, ic + 1);
    const std::uint32_t u2 = take_c(a->u, ic + 2), v2 = take_c(a->v, ic + 2);
    // Each call advances iy, so the order matters. Separate declarators are evaluated left to
    // right, while calls placed in one argument list would have no fixed order.
    const std::uint32_t y0 = Y(), y1 = Y(), y2 = Y(), y3 = Y(), y4 = Y(), y5 = Y();
    cc_put_le32(d + 16 * g, cc_v210_pack_word(u0, y0, v0));
    cc_put_le32(d + 16 * g + 4, cc_v210_pack_word(y1, u1, y2));
    cc_put_le32(d + 16 * g + 8, cc_v210_pack_word(v1, y3, u2));
    cc_put_le32(d + 16 * g + 12, cc_v210_pack_word(y4, v2, y5));
  }
}

void cc_row_pack_v210_forward(const cc_yuv16_row_args* a) { cc_row_pack_v210_plain(a); }

}  // namespace vl::detail
