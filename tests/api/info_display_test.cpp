// The picture information display: font sizes, the glyph list of an order
// count and the drawing at both scales and sample sizes.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "api/info_display.h"

namespace vl {
namespace {

// Gathers the glyphs in a fixed order: three slice types, three structures, the label, the minus
// sign, then digits 0 to 9.
std::vector<const info_glyph*> all_glyphs() {
  std::vector<const info_glyph*> g;
  for (int t = 0; t < 3; ++t) g.push_back(&info_slice_type_glyph(t));
  for (int t = 0; t < 3; ++t) g.push_back(&info_structure_glyph(t));
  g.push_back(&info_label_glyph());
  g.push_back(&info_minus_glyph());
  for (int d = 0; d < 10; ++d) g.push_back(&info_digit_glyph(d));
  return g;
}

TEST(info_display, font_sizes_and_margins) {
  EXPECT_EQ(info_slice_type_glyph(0).width, 10);
  EXPECT_EQ(info_structure_glyph(2).width, 48);
  EXPECT_EQ(info_label_glyph().width, 28);
  EXPECT_EQ(info_digit_glyph(7).width, 8);
  EXPECT_EQ(info_minus_glyph().width, 8);
  EXPECT_EQ(&info_slice_type_glyph(3), &info_slice_type_glyph(0));  // SP shows as P
  EXPECT_EQ(&info_slice_type_glyph(4), &info_slice_type_glyph(2));  // SI shows as I
  std::vector<const std::uint8_t*> distinct;
  for (const info_glyph* g : all_glyphs()) {
    ASSERT_EQ(g->height, 12);
    int ink = 0;
    for (int y = 0; y < 12; ++y) {
      for (int x = 0; x < g->width; ++x) {
        const std::uint8_t v = g->pixels[y * g->width + x];
        ASSERT_TRUE(v == 0 || v == 255);
        // The top and bottom rows and the left column must be blank; the right column is not
        // checked.
        if (y == 0 || y == 11 || x == 0) {
          EXPECT_EQ(v, 0) << "margin at " << x << "," << y;
        }
        ink += v != 0;
      }
    }
    EXPECT_GT(ink, 4);
    // Width 8 picks out the minus sign and the ten digits. Each is compared over its 96 bytes with
    // those gathered before it, so two equal shapes fail.
    if (g->width != 8) continue;
    for (const std::uint8_t* d : distinct) EXPECT_NE(std::memcmp(d, g->pixels, 12 * 8), 0);  // all digits differ
    distinct.push_back(g->pixels);
  }
  // The minus sign is a bar in rows 5 and 6.
  const info_glyph& minus = info_minus_glyph();
  for (int y = 0; y < 12; ++y) EXPECT_EQ(minus.pixels[y * 8 + 3] != 0, y == 5 || y == 6) << y;
}

TEST(info_display, glyph_list_and_text_width) {
  const info_glyph* g[info_max_glyphs];
  // Three fixed glyphs (type, structure, label) come before the number: -12 adds a minus sign and
  // two digits, which makes six.
  ASSERT_EQ(info_glyph_list(0, 0, -12, g), 6);
  EXPECT_EQ(g[0], &info_slice_type_glyph(0));
  EXPECT_EQ(g[1], &info_structure_glyph(0));
  EXPECT_EQ(g[2], &info_label_glyph());
  EXPECT_EQ(g[3], &info_minus_glyph());
  EXPECT_EQ(g[4], &info_digit_glyph(1));
  EXPECT_EQ(g[5], &info_digit_glyph(2));
  // Gaps lie between glyphs only, so six glyphs have five gaps of 4 and the width is 110 + 20 =
  // 130.
  EXPECT_EQ(info_text_width(g, 6), 10 + 48 + 28 + 8 + 8 + 8 + 5 * 4);
  ASSERT_EQ(info_glyph_list(2, 1, 0, g), 4);
  EXPECT_EQ(g[3], &info_digit_glyph(0));
  // INT32_MIN is -2147483648, whose magnitude does not fit in an int32_t, so plain negation would
  // overflow. Its ten digits fill entries 4 to 13, from 2 to 8.
  ASSERT_EQ(info_glyph_list(1, 2, INT32_MIN, g), 3 + 1 + 10);
  EXPECT_EQ(g[4], &info_digit_glyph(2));
  EXPECT_EQ(g[13], &info_digit_glyph(8));
}

// Reads sample (x, y) of a plane of 1- or 2-byte samples.
std::uint32_t sample(const std::vector<std::uint8_t>& plane, int stride, int bytes, int x, int y) {
  // The stride counts bytes while x counts samples; two-byte samples are stored low byte first.
  const std::uint8_t* p = plane.data() + y * stride + x * bytes;
  return bytes == 1 ? p[0] : static_cast<std::uint32_t>(p[0] | p[1] << 8);
}

struct draw_case {
  int depth;
  int scale;
};

TEST(info_display, draws_glyphs_at_their_scale_and_depth) {
  for (const draw_case c : {draw_case{8, 1}, draw_case{8, 2}, draw_case{10, 1}, draw_case{10, 2}}) {
    const info_glyph* g[info_max_glyphs];
    const int n = info_glyph_list(2, 0, -12, g);
    const int text = info_text_width(g, n);
    // The box width is the scaled text width rounded up to a multiple of 16: 130 gives 144 at
    // scale 1, and 260 gives 272 at scale 2.
    const int box_w = (c.scale * text + 15) & ~15, box_h = 12 * c.scale;
    const int bytes = c.depth == 8 ? 1 : 2;
    const int stride = box_w * bytes + 32;
    // The 32 spare bytes in each row and the extra row below keep the 0x77 fill unless the drawing
    // leaves its box.
    std::vector<std::uint8_t> y(static_cast<std::size_t>(stride) * (box_h + 1), 0x77);
    std::vector<std::uint8_t> cb(y.size(), 0x77), cr(y.size(), 0x77);
    draw_info_display(1, y.data(), cb.data(), cr.data(), g, n, stride, stride, box_w, box_h, c.scale, c.scale,
                      c.depth, c.depth);
    // Ink is the largest sample value of the depth: 255 at 8 bits, 1023 at 10.
    const std::uint32_t ink = (1u << c.depth) - 1;
    for (int row = 0; row < box_h; ++row) {
      int x = 0;
      for (int k = 0; k < n; ++k) {
        for (int col = 0; col < g[k]->width; ++col) {
          // Dividing the row by the scale repeats each font row; the loop over r does the same for
          // columns, so at scale 2 a font pixel covers 2 x 2 samples.
          const std::uint32_t want = g[k]->pixels[(row / c.scale) * g[k]->width + col] ? ink : 0;
          for (int r = 0; r < c.scale; ++r) {
            ASSERT_EQ(sample(y, stride, bytes, x + col * c.scale + r, row), want)
                << "depth " << c.depth << " scale " << c.scale << " glyph " << k << " at " << col << "," << row;
          }
        }
        // The gap is scaled with the glyphs and left out after the last one, matching
        // info_text_width.
        x += c.scale * (g[k]->width + (k + 1 < n ? info_glyph_gap : 0));
      }
      // The columns that the rounding added must be cleared to 0, not left at the fill.
      for (; x < box_w; ++x) ASSERT_EQ(sample(y, stride, bytes, x, row), 0u);
      EXPECT_EQ(y[static_cast<std::size_t>(row) * stride + box_w * bytes], 0x77);  // nothing past the box
    }
    // In 4:2:0 the chroma box is half as wide and half as high. It holds the neutral value, 128 at
    // 8 bits and 512 at 10, so the text shows without colour.
    for (int row = 0; row < box_h / 2; ++row) {
      for (int x = 0; x < box_w / 2; ++x) {
        ASSERT_EQ(sample(cb, stride, bytes, x, row), 1u << (c.depth - 1));
        ASSERT_EQ(sample(cr, stride, bytes, x, row), 1u << (c.depth - 1));
      }
    }
    EXPECT_EQ(cb[static_cast<std::size_t>(box_h / 2) * stride], 0x77);
    EXPECT_EQ(y[static_cast<std::size_t>(box_h) * stride], 0x77);
  }
}

TEST(info_display, glyphs_stop_at_the_box_edge) {
  const info_glyph* g[info_max_glyphs];
  const int n = info_glyph_list(2, 0, 5, g);  // I FRAME POC 5: 10 + 48 + 28 + 8 + 12 = 106
  const int stride = 64;
  std::vector<std::uint8_t> y(stride * 12, 0x77);
  // Chroma format 0 comes with null chroma planes and a zero chroma stride, so the drawing has to
  // work from luma alone.
  draw_info_display(0, y.data(), nullptr, nullptr, g, n, stride, 0, 64, 12, 1, 1, 8, 8);
  // Only the type and structure glyphs fit in 64 columns (10 + 4 + 48 + 4 = 66 passes): the type alone is drawn.
  bool ink_past_type = false;
  for (int row = 0; row < 12; ++row) {
    // Column 14 is where a second glyph would start, after 10 columns of type and a gap of 4. The
    // buffer began as 0x77, so zeros here also show that the background was cleared up to the box
    // edge.
    for (int x = 14; x < 64; ++x) ink_past_type |= y[row * stride + x] != 0;
  }
  EXPECT_FALSE(ink_past_type);
  EXPECT_NE(std::memcmp(y.data() + 5 * stride, std::vector<std::uint8_t>(10, 0).data(), 10), 0);
}

}  // namespace
}  // namespace vl
