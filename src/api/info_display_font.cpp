// The font of the picture information display: letters and digits drawn on a
// 6 x 10 grid, laid into 12-row glyphs at column 1 (letters of a word 9
// columns apart).
#include <algorithm>
#include <array>

#include "api/info_display.h"

namespace vl {
namespace {

// `compose` reads columns 0 to 5 of all ten rows, so a drawing has to supply each of them. A
// character other than '#' counts as background.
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

// The index is the digit drawn, so the entries must stay in numeric order from 0 to 9.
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

// Six columns of drawing and three blank ones between the letters of a word.
constexpr int letter_advance = 9;

// `Width` must be at least 9N - 2 for N letters, 43 for a five-letter word, because ink past the
// right edge would land in the next row of the flat array. The array starts at zero, so only ink
// has to be written.
template <int Width, std::size_t N>
constexpr std::array<std::uint8_t, Width * info_glyph_height> compose(const std::array<const letter*, N>& word) {
  std::array<std::uint8_t, Width * info_glyph_height> px{};
  for (std::size_t k = 0; k < N; ++k) {
    for (int r = 0; r < 10; ++r) {
      for (int c = 0; c < 6; ++c) {
        // The top left pixel of R in FRAME has k = 1, r = 0 and c = 0, which gives index 48 + 1 +
        // 9 = 58: row 1, column 10.
        if (word[k]->rows[r][c] == '#') px[(r + 1) * Width + 1 + static_cast<int>(k) * letter_advance + c] = 255;
      }
    }
  }
  return px;
}

// Draws a bar two rows thick. With `Width` 8 it sets indexes 41 to 46 and 49 to 54.
template <int Width>
constexpr std::array<std::uint8_t, Width * info_glyph_height> minus_sign() {
  std::array<std::uint8_t, Width * info_glyph_height> px{};
  for (int r = 5; r <= 6; ++r) {
    for (int c = 1; c < Width - 1; ++c) px[r * Width + c] = 255;
  }
  return px;
}

// The width given to `compose` must equal the width in the glyph record that points at the bitmap:
// drawing steps from row to row by the record's width, so a mismatch would shear the picture.
constexpr auto px_p = compose<10>(std::array{&P});
constexpr auto px_b = compose<10>(std::array{&B});
constexpr auto px_i = compose<10>(std::array{&I});
constexpr auto px_frame = compose<48>(std::array{&F, &R, &A, &M, &E});
constexpr auto px_field = compose<48>(std::array{&F, &I, &E, &L, &D});
constexpr auto px_mbaff = compose<48>(std::array{&M, &B, &A, &F, &F});
constexpr auto px_poc = compose<28>(std::array{&P, &O, &C});
constexpr auto px_minus = minus_sign<8>();

// The deduced outer array needs elements of one type, which holds because each digit is composed
// at the same width.
template <std::size_t... D>
constexpr auto digit_pixels(std::index_sequence<D...>) {
  return std::array{compose<8>(std::array{&digits[D]})...};
}
constexpr auto px_digits = digit_pixels(std::make_index_sequence<10>{});

// The records store bare pointers. They stay valid because the bitmaps are namespace-scope
// constants that live as long as the program.
const info_glyph slice_type_glyphs[3] = {
    {px_p.data(), 10, info_glyph_height}, {px_b.data(), 10, info_glyph_height}, {px_i.data(), 10, info_glyph_height}};
const info_glyph structure_glyphs[3] = {{px_frame.data(), 48, info_glyph_height},
                                        {px_field.data(), 48, info_glyph_height},
                                        {px_mbaff.data(), 48, info_glyph_height}};
const info_glyph label_glyph{px_poc.data(), 28, info_glyph_height};
const info_glyph minus_glyph{px_minus.data(), 8, info_glyph_height};

// Indexes match those of `px_digits`, so a digit's value selects its own record without a search.
template <std::size_t... D>
constexpr std::array<info_glyph, 10> digit_glyphs(std::index_sequence<D...>) {
  return {info_glyph{px_digits[D].data(), 8, info_glyph_height}...};
}
const std::array<info_glyph, 10> digit_glyph_table = digit_glyphs(std::make_index_sequence<10>{});

}  // namespace

const info_glyph& info_slice_type_glyph(std::int32_t slice_type) {
  // Types 0 and 3 reach the default, as does a value outside the known range, so the lookup has an
  // answer for any input.
  switch (slice_type) {
    case 1: return slice_type_glyphs[1];
    case 2:
    case 4: return slice_type_glyphs[2];  // I, SI
    default: return slice_type_glyphs[0];  // P, SP
  }
}

// An out-of-range structure shows the nearest entry: -1 gives FRAME and 7 gives MBAFF.
const info_glyph& info_structure_glyph(std::int32_t structure) { return structure_glyphs[std::clamp(structure, 0, 2)]; }
const info_glyph& info_label_glyph() { return label_glyph; }
// Clamping works on the signed value, so -1 becomes 0 before the conversion to an unsigned index.
const info_glyph& info_digit_glyph(int digit) { return digit_glyph_table[static_cast<std::size_t>(std::clamp(digit, 0, 9))]; }
const info_glyph& info_minus_glyph() { return minus_glyph; }

}  // namespace vl
