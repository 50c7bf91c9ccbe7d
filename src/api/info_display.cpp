/*
 * Turns a picture's slice type, structure and order count into a list of font glyphs and paints
 * them as a text box into raw sample planes. The glyph bitmaps are built at compile time from
 * string drawings, and the lookups return references to static records, so the pointers in a list
 * stay valid while the program runs. The list has to be built before it is drawn; drawing measures
 * it again to find where the text must stop.
 */
#include "api/info_display.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <array>

#include "syntax/parameter_sets.h"
#include "syntax/slice_header.h"

namespace vl {

namespace {

// `x` counts samples, not bytes. With 2 bytes per sample the low byte comes first: value 1023 at x
// = 3 puts 0xFF into row[6] and 0x03 into row[7].
void put_sample(std::uint8_t* row, std::int32_t x, std::int32_t bytes, std::uint32_t value) {
  if (bytes == 1) {
    row[x] = static_cast<std::uint8_t>(value);
  } else {
    row[2 * x] = static_cast<std::uint8_t>(value);
    row[2 * x + 1] = static_cast<std::uint8_t>(value >> 8);
  }
}

void fill_rows(std::uint8_t* plane, std::int32_t stride, std::int32_t w, std::int32_t h, std::int32_t bytes,
               std::uint32_t value) {
  for (std::int32_t y = 0; y < h; ++y) {
    // The stride is in bytes even for 16-bit samples. Bytes of a row past its `w` samples are left
    // untouched.
    std::uint8_t* row = plane + static_cast<std::ptrdiff_t>(y) * stride;
    for (std::int32_t x = 0; x < w; ++x) put_sample(row, x, bytes, value);
  }
}

}  // namespace

// Writes at most 14 entries, three fixed glyphs, a sign and the 10 digits of 2^31, which keeps `n`
// inside the 16 places of `out`.
int info_glyph_list(std::int32_t slice_type, std::int32_t structure, std::int32_t order_count,
                    const info_glyph* (&out)[info_max_glyphs]) {
  int n = 0;
  out[n++] = &info_slice_type_glyph(slice_type);
  out[n++] = &info_structure_glyph(structure);
  out[n++] = &info_label_glyph();
  if (order_count < 0) out[n++] = &info_minus_glyph();
  // The magnitude in 64 bits: -2^31 has no 32-bit opposite.
  std::int64_t magnitude = order_count < 0 ? -std::int64_t{order_count} : order_count;
  int digits[10];
  int d = 0;
  // Digits come out lowest first and are emitted in reverse: 120 is stored as 0, 2, 1 and shown as
  // 1, 2, 0. The loop body runs once even for 0, so that count still shows a digit.
  do {
    digits[d++] = static_cast<int>(magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  while (d > 0) out[n++] = &info_digit_glyph(digits[--d]);
  return n;
}

std::int32_t info_text_width(const info_glyph* const* glyphs, int count) {
  std::int32_t w = 0;
  // No gap follows the last glyph. Type, structure, label and one digit give 10 + 4 + 48 + 4 + 28
  // + 4 + 8 = 106; an empty list gives 0.
  for (int i = 0; i < count; ++i) w += glyphs[i]->width + (i + 1 < count ? info_glyph_gap : 0);
  return w;
}

void draw_info_display(std::int32_t chroma_format_idc, std::uint8_t* luma, std::uint8_t* cb, std::uint8_t* cr,
                       const info_glyph* const* glyphs, int count, std::int32_t luma_stride,
                       std::int32_t chroma_stride, std::int32_t box_width, std::int32_t box_height, std::int32_t sx,
                       std::int32_t sy, std::int32_t luma_depth, std::int32_t chroma_depth) {
  const std::int32_t lb = luma_depth == 8 ? 1 : 2, cbytes = chroma_depth == 8 ? 1 : 2;
  // For depth 10 ink is 1023 and grey is 512, the chroma value that carries no colour.
  const std::uint32_t ink = (1u << luma_depth) - 1, grey = (1u << chroma_depth) / 2;
  fill_rows(luma, luma_stride, box_width, box_height, lb, 0);
  if (chroma_format_idc != CHROMA_400 && cb && cr) {
    // Relies on the format constants rising from 4:2:0 to 4:4:4: the first two formats halve the
    // width, but only 4:2:0 halves the height.
    const std::int32_t cw = chroma_format_idc < CHROMA_444 ? box_width / 2 : box_width;
    const std::int32_t ch = chroma_format_idc < CHROMA_422 ? box_height / 2 : box_height;
    fill_rows(cb, chroma_stride, cw, ch, cbytes, grey);
    fill_rows(cr, chroma_stride, cw, ch, cbytes, grey);
  }
  const std::int32_t limit = std::min(box_width, sx * info_text_width(glyphs, count));
  std::int32_t drawn = 0;  // samples of the row that the glyphs reached
  // A glyph row is drawn only if all its `sy` copies fit. With sy = 2 and a box 21 high, rows 0 to
  // 9 are drawn and the last two are dropped.
  for (std::int32_t r = 0; r < info_glyph_height && (r + 1) * sy <= box_height; ++r) {
    std::uint8_t* row = luma + static_cast<std::ptrdiff_t>(r) * sy * luma_stride;
    std::int32_t x = 0;
    for (int g = 0; g < count; ++g) {
      const info_glyph& glyph = *glyphs[g];
      const std::int32_t advance = glyph.width + (g + 1 < count ? info_glyph_gap : 0);
      // A glyph that would pass the limit, its gap included, is dropped whole together with those
      // after it. With sx = 1 and a box 100 wide, the text of width 106 stops after the label at x
      // = 98 and loses its digit.
      if (x + sx * advance > limit) break;
      const std::uint8_t* src = glyph.pixels + static_cast<std::ptrdiff_t>(r) * glyph.width;
      for (std::int32_t c = 0; c < glyph.width; ++c) {
        const std::uint32_t v = src[c] ? ink : 0;
        for (std::int32_t k = 0; k < sx; ++k) put_sample(row, x + c * sx + k, lb, v);
      }
      x += sx * advance;
    }
    drawn = std::max(drawn, x);
    // Repeats the finished row instead of drawing it again. `drawn` counts samples, hence the
    // factor `lb`; the rest of each row keeps the background from the first fill.
    for (std::int32_t k = 1; k < sy; ++k) {
      std::memcpy(row + static_cast<std::ptrdiff_t>(k) * luma_stride, row, static_cast<std::size_t>(drawn) * lb);
    }
  }
}

// The font of the picture information display: letters and digits drawn on a
// 6 x 10 grid, laid into 12-row glyphs at column 1 (letters of a word 9
// columns apart).

namespace {

struct letter {
  const char* rows[10];  // 6 columns each; '#' is ink
};

constexpr letter A{{"..##..", ".####.", "##..##", "##..##", "##..##", "######", "##..##", "##..##", "##..##", "##..##"}};
constexpr letter B{{"#####.", "##..##", "##..##", "##..##", "#####.", "##..##", "##..##", "##..##", "##..##", "#####."}};
constexpr letter C{{".####.", "##..##", "##....", "##....", "##....", "##....", "##....", "##....", "##..##", ".####."}};
constexpr letter D{{"####..", "##.##.", "##..##", "##..##", "##..##", "##..##", "##..##", "##..##", "##.##.", "####.."}};
constexpr letter E{{"######", "##....", "##....", "##....", "#####.", "##....", "##....", "##....", "##....", "######"}};
constexpr letter F{{"######", "##....", "##....", "##....", "#####.", "##....", "##....", "##....", "##....", "##...."}};
constexpr letter I{{".####.", "..##..", "..##..", "..##..", "..##..", "..##..", "..##..", "..##..", "..##..", ".####."}};
constexpr letter L{{"##....", "##....", "##....", "##....", "##....", "##....", "##....", "##....", "##....", "######"}};
constexpr letter M{{"#....#", "##..##", "######", "#.##.#", "#....#", "#....#", "#....#", "#....#", "#....#", "#....#"}};
constexpr letter O{{".####.", "##..##", "##..##", "##..##", "##..##", "##..##", "##..##", "##..##", "##..##", ".####."}};
constexpr letter P{{"#####.", "##..##", "##..##", "##..##", "#####.", "##....", "##....", "##....", "##....", "##...."}};
constexpr letter R{{"#####.", "##..##", "##..##", "##..##", "#####.", "####..", "##.##.", "##..##", "##..##", "##..##"}};

constexpr letter digits[10] = {
    {{".####.", "##..##", "##..##", "##.###", "######", "###.##", "##..##", "##..##", "##..##", ".####."}},
    {{"..##..", ".###..", "####..", "..##..", "..##..", "..##..", "..##..", "..##..", "..##..", "######"}},
    {{".####.", "##..##", "....##", "....##", "...##.", "..##..", ".##...", "##....", "##....", "######"}},
    {{".####.", "##..##", "....##", "....##", "..###.", "....##", "....##", "....##", "##..##", ".####."}},
    {{"...##.", "..###.", ".####.", "##.##.", "##.##.", "######", "...##.", "...##.", "...##.", "...##."}},
    {{"######", "##....", "##....", "#####.", "....##", "....##", "....##", "....##", "##..##", ".####."}},
    {{".####.", "##..##", "##....", "##....", "#####.", "##..##", "##..##", "##..##", "##..##", ".####."}},
    {{"######", "....##", "....##", "...##.", "...##.", "..##..", "..##..", ".##...", ".##...", ".##..."}},
    {{".####.", "##..##", "##..##", "##..##", ".####.", "##..##", "##..##", "##..##", "##..##", ".####."}},
    {{".####.", "##..##", "##..##", "##..##", "##..##", ".#####", "....##", "....##", "##..##", ".####."}},
};

constexpr int letter_advance = 9;

// Places letter k at column 1 + 9k and moves the drawing down one row, so rows 0 and 11 stay
// blank. The fifth letter of a 48-wide word ends at column 1 + 36 + 5 = 42.
template <int Width, std::size_t N>
constexpr std::array<std::uint8_t, Width * info_glyph_height> compose(const std::array<const letter*, N>& word) {
  std::array<std::uint8_t, Width * info_glyph_height> px{};
  for (std::size_t k = 0; k < N; ++k) {
    for (int r = 0; r < 10; ++r) {
      for (int c = 0; c < 6; ++c) {
        if (word[k]->rows[r][c] == '#') px[(r + 1) * Width + 1 + static_cast<int>(k) * letter_advance + c] = 255;
      }
    }
  }
  return px;
}

// Inks the two middle rows and leaves the outer columns blank. At width 8 that is columns 1 to 6,
// the same span as a digit.
template <int Width>
constexpr std::array<std::uint8_t, Width * info_glyph_height> minus_sign() {
  std::array<std::uint8_t, Width * info_glyph_height> px{};
  for (int r = 5; r <= 6; ++r) {
    for (int c = 1; c < Width - 1; ++c) px[r * Width + c] = 255;
  }
  return px;
}

constexpr auto px_p = compose<10>(std::array{&P});
constexpr auto px_b = compose<10>(std::array{&B});
constexpr auto px_i = compose<10>(std::array{&I});
constexpr auto px_frame = compose<48>(std::array{&F, &R, &A, &M, &E});
constexpr auto px_field = compose<48>(std::array{&F, &I, &E, &L, &D});
constexpr auto px_mbaff = compose<48>(std::array{&M, &B, &A, &F, &F});
constexpr auto px_poc = compose<28>(std::array{&P, &O, &C});
constexpr auto px_minus = minus_sign<8>();

// Expands to one 8-wide bitmap per index, in order, so `px_digits[7]` holds the digit 7.
template <std::size_t... D>
constexpr auto digit_pixels(std::index_sequence<D...>) {
  return std::array{compose<8>(std::array{&digits[D]})...};
}
constexpr auto px_digits = digit_pixels(std::make_index_sequence<10>{});

const info_glyph slice_type_glyphs[3] = {
    {px_p.data(), 10, info_glyph_height}, {px_b.data(), 10, info_glyph_height}, {px_i.data(), 10, info_glyph_height}};
const info_glyph structure_glyphs[3] = {{px_frame.data(), 48, info_glyph_height},
                                        {px_field.data(), 48, info_glyph_height},
                                        {px_mbaff.data(), 48, info_glyph_height}};
const info_glyph label_glyph{px_poc.data(), 28, info_glyph_height};
const info_glyph minus_glyph{px_minus.data(), 8, info_glyph_height};

template <std::size_t... D>
constexpr std::array<info_glyph, 10> digit_glyphs(std::index_sequence<D...>) {
  return {info_glyph{px_digits[D].data(), 8, info_glyph_height}...};
}
const std::array<info_glyph, 10> digit_glyph_table = digit_glyphs(std::make_index_sequence<10>{});

}  // namespace

const info_glyph& info_slice_type_glyph(std::int32_t slice_type) {
  switch (slice_type) {
    case SLICE_B: return slice_type_glyphs[1];
    case SLICE_I:
    case SLICE_SI: return slice_type_glyphs[2];
    default: return slice_type_glyphs[0];  // P, SP
  }
}

const info_glyph& info_structure_glyph(std::int32_t structure) {
  // The explicit type makes the value and both bounds one type, as `std::clamp` needs. Clamping
  // keeps an unknown structure inside the three entries.
  return structure_glyphs[std::clamp<std::int32_t>(structure, PICTURE_KIND_FRAME, PICTURE_KIND_MBAFF)];
}
const info_glyph& info_label_glyph() { return label_glyph; }
// The clamp must come before the cast, since a negative digit would turn into a huge index.
const info_glyph& info_digit_glyph(int digit) { return digit_glyph_table[static_cast<std::size_t>(std::clamp(digit, 0, 9))]; }
const info_glyph& info_minus_glyph() { return minus_glyph; }

}  // namespace vl
