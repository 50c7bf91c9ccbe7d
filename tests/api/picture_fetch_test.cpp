// CTRL_GET_PICTURE on decoded pictures: the decoder's own layouts (FOURCC,
// cropped size, plane starts and strides, 8-bit hand-out of deeper samples,
// depth mixes) and the converted path, whose output must equal the colour
// converter's own output for the same picture.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "../tools/avcdec/picture_view.h"
#include "api/info_display.h"
#include "api/picture_access.h"
#include "api/picture_output.h"
#include "api/stream_messages.h"
#include "api/video_stream.h"
#include "colour/colour_converter.h"
#include "support/counting_lookup.h"
#include "support/crafted_stream.h"
#include "support/stream_fixture.h"
#include "vl_hb_dec_avc.h"

namespace vl {
namespace {

// The case tables fill this by position, so the member order is part of their meaning: {1, 2, 2,
// 11, 9, 2, 0, 1, 0} is 10-bit 4:2:0, 11 by 9 macroblocks, left crop 2 and top crop 1. Members
// left out of an entry keep the defaults. A new member belongs at the end, or the existing entries
// shift.
struct geometry {
  std::uint64_t chroma_format_idc = 1;
  std::uint64_t luma_minus8 = 0, chroma_minus8 = 0;
  std::uint64_t width_mbs = 11, height_mbs = 9;
  // Counted in the stream's crop units, not in samples. A unit is 2x2 luma samples for 4:2:0, 2x1
  // for 4:2:2 and 1x1 for 4:4:4, so a right crop of 3 in 4:2:0 takes 6 columns and 176 becomes
  // 170.
  std::uint64_t crop_left = 0, crop_right = 0, crop_top = 0, crop_bottom = 0;
  bool full_range = false;
};

// Turns a geometry into stream headers. Plain 8-bit 4:2:0 is written as profile 100; other formats
// and depths go out as 244, which admits them all. Sizes are stored minus one, so width_mbs and
// height_mbs must be at least 1 or the subtraction wraps.
test::crafted_stream stream_of(const geometry& g) {
  test::crafted_stream c;
  c.sps.profile_idc = g.chroma_format_idc == 1 && g.luma_minus8 == 0 && g.chroma_minus8 == 0 ? 100 : 244;
  c.sps.chroma_format_idc = g.chroma_format_idc;
  c.sps.bit_depth_luma_minus8 = g.luma_minus8;
  c.sps.bit_depth_chroma_minus8 = g.chroma_minus8;
  c.sps.width_mbs_minus1 = g.width_mbs - 1;
  c.sps.height_map_units_minus1 = g.height_mbs - 1;
  c.sps.crop = g.crop_left + g.crop_right + g.crop_top + g.crop_bottom != 0;
  c.sps.crop_left = g.crop_left;
  c.sps.crop_right = g.crop_right;
  c.sps.crop_top = g.crop_top;
  c.sps.crop_bottom = g.crop_bottom;
  if (g.full_range) {
    // Writes the VUI bits in the order the H.264 syntax fixes, bit count first and value second.
    // The signal type block must be announced by its present flag before the range flag can follow
    // the 3-bit video format; the zeros after it switch off the remaining optional parts.
    c.sps.vui = [](test::rbsp_writer& w) {
      w.u(1, 0).u(1, 0);
      w.u(1, 1).u(3, 5).u(1, 1).u(1, 0);  // video_full_range_flag
      w.u(1, 0).u(1, 0).u(1, 0).u(1, 0).u(1, 0).u(1, 0);
    };
  }
  return c;
}

// The stored picture as the queries give it.
struct stored_picture {
  std::uint8_t* plane[3];  // Y, Cb, Cr
  std::int32_t pitch[3];
  int width[3], height[3];  // samples of the whole stored plane
  int bytes[3];
  int depth[3];

  // Relies on the plane and pitch queries being numbered consecutively in the order Y, Cb, Cr.
  // Each plane takes its sample size from its own depth, so a picture with 8-bit luma and 10-bit
  // chroma has 1-byte and 2-byte planes side by side.
  explicit stored_picture(picture_object* p, const geometry& g) {
    for (int i = 0; i < 3; ++i) {
      plane[i] = static_cast<std::uint8_t*>(const_cast<void*>(query_address(p, PQ_LUMA_PLANE + i)));
      pitch[i] = query_word(p, PQ_LUMA_PITCH + i);
      const bool luma = i == 0;
      depth[i] = 8 + static_cast<int>(luma ? g.luma_minus8 : g.chroma_minus8);
      bytes[i] = depth[i] > 8 ? 2 : 1;
      // Chroma is half as wide except in 4:4:4, and half as high only below 4:2:2. For 4:0:0 this
      // still yields chroma sizes, which is harmless because loops over the planes stop at
      // planes().
      const int sx = !luma && g.chroma_format_idc != 3 ? 1 : 0, sy = !luma && g.chroma_format_idc < 2 ? 1 : 0;
      width[i] = static_cast<int>(g.width_mbs * 16) >> sx;
      height[i] = static_cast<int>(g.height_mbs * 16) >> sy;
    }
  }
  int planes(const geometry& g) const { return g.chroma_format_idc == 0 ? 1 : 3; }
  // A repeatable hash of plane and position, cut to the sample depth, so that neighbouring samples
  // and different planes rarely agree and a shifted or swapped plane shows up. For plane 0, x 1, y
  // 0 it gives 75 at 8 bits and 587 at 10 bits. The unsigned products are meant to wrap.
  static std::uint32_t pattern(int i, int x, int y, int depth) {
    const std::uint32_t h = (static_cast<std::uint32_t>(x) * 37u + static_cast<std::uint32_t>(y) * 101u + i * 53u) *
                            2654435761u;
    return (h >> 9) & ((1u << depth) - 1);
  }
  // Samples deeper than 8 bits are stored low byte first. The row offset is computed as ptrdiff_t
  // because the pitch is signed.
  std::uint32_t get(int i, int x, int y) const {
    const std::uint8_t* s = plane[i] + static_cast<std::ptrdiff_t>(y) * pitch[i] + x * bytes[i];
    return bytes[i] == 1 ? s[0] : static_cast<std::uint32_t>(s[0] | s[1] << 8);
  }
  // Overwrites the decoded samples of the whole stored plane, cropped margins included, so a fetch
  // that starts at the wrong row or column reads different values. It has to run before the
  // picture is fetched, since a reduced or converted hand-out is computed from the samples at that
  // moment.
  void fill(const geometry& g) {
    for (int i = 0; i < planes(g); ++i) {
      for (int y = 0; y < height[i]; ++y) {
        for (int x = 0; x < width[i]; ++x) {
          std::uint8_t* s = plane[i] + static_cast<std::ptrdiff_t>(y) * pitch[i] + x * bytes[i];
          const std::uint32_t v = pattern(i, x, y, depth[i]);
          s[0] = static_cast<std::uint8_t>(v);
          if (bytes[i] == 2) s[1] = static_cast<std::uint8_t>(v >> 8);
        }
      }
    }
  }
};

// The same sample reading as stored_picture::get, but for any plane and stride, so it serves
// handed-out planes and the sources of converter_source.
std::uint32_t read_sample(const std::uint8_t* plane, std::int32_t stride, int bytes, int x, int y) {
  const std::uint8_t* s = plane + static_cast<std::ptrdiff_t>(y) * stride + x * bytes;
  return bytes == 1 ? s[0] : static_cast<std::uint32_t>(s[0] | s[1] << 8);
}

struct picture_fetch : test::stream_test {
  // The descriptor's fourcc on entry chooses the path: zero asks for the decoder's own layout,
  // anything else for a conversion into the planes the caller supplies. The value carries output
  // flags in its 0xF00 bits and the choice of picture above them.
  std::int32_t get_picture(picture_descriptor& frame, std::int32_t value = 0) {
    return control(CTRL_GET_PICTURE, value, &frame, sizeof frame);
  }
};

// Expected results for one geometry. The crop offsets here are already in luma samples, unlike
// those in geometry: a left crop of 2 units in 4:2:0 appears as crop_x 4, and the width as 176 - 4
// = 172.
struct own_layout_case {
  const char* name;
  geometry g;
  std::int32_t layout_option;
  std::uint32_t fourcc;
  int width, height;
  int crop_x, crop_y;  // luma samples
};

TEST_F(picture_fetch, own_layouts_describe_the_cropped_planes) {
  const own_layout_case cases[] = {
      {"8-bit 4:2:0, right and bottom crop", {1, 0, 0, 11, 9, 0, 3, 0, 2}, 0, FOURCC_YV12, 170, 140, 0, 0},
      {"8-bit 4:0:0", {0, 0, 0, 11, 9}, 0, FOURCC_Y800, 176, 144, 0, 0},
      {"8-bit 4:2:2, left and top crop", {2, 0, 0, 11, 9, 1, 0, 1, 0}, 0, FOURCC_YV16, 174, 143, 2, 1},
      {"8-bit 4:4:4, left crop", {3, 0, 0, 11, 9, 1, 0, 0, 0}, 0, FOURCC_YV24, 175, 144, 1, 0},
      {"10-bit 4:2:0, left 2 and top 1", {1, 2, 2, 11, 9, 2, 0, 1, 0}, 0, FOURCC_W010, 172, 142, 4, 2},
      {"9-bit 4:2:2", {2, 1, 1, 11, 9}, 0, FOURCC_W209, 176, 144, 0, 0},
      {"10-bit 4:4:4", {3, 2, 2, 11, 9, 0, 0, 0, 1}, 0, FOURCC_W410, 176, 143, 0, 0},
      {"10-bit 4:0:0", {0, 2, 0, 11, 9}, 0, FOURCC_W010, 176, 144, 0, 0},
      {"10-bit 4:2:0 as 8 bits", {1, 2, 2, 11, 9, 2, 0, 1, 0}, 1, FOURCC_YV12, 172, 142, 4, 2},
      {"9-bit 4:4:4 as 8 bits", {3, 1, 1, 11, 9}, 1, FOURCC_YV24, 176, 144, 0, 0},
      {"8-bit 4:2:0 with the 8-bit option", {1, 0, 0, 11, 9}, 1, FOURCC_YV12, 176, 144, 0, 0},
      {"10-bit luma, 8-bit chroma: chroma widened", {1, 2, 0, 11, 9, 1, 0, 0, 0}, 0, FOURCC_W010, 174, 144, 2, 0},
      {"8-bit luma, 10-bit chroma: chroma reduced", {2, 0, 2, 11, 9}, 0, FOURCC_YV16, 176, 144, 0, 0},
  };
  for (const own_layout_case& c : cases) {
    SCOPED_TRACE(c.name);
    start(OPT_NO_DECODE_ORDER_OUTPUT, c.layout_option);
    // The callback runs while the picture is current. An ASSERT inside it leaves only the lambda,
    // not the test, so the remaining cases still run; the check of the returned count catches a
    // picture that never arrived.
    const int seen = test::decode_with(s, stream_of(c.g).bytes(), [&] {
      picture_object* picture = priv().current_picture;
      ASSERT_NE(picture, nullptr);
      stored_picture stored(picture, c.g);
      stored.fill(c.g);
      picture_descriptor frame{};
      // Marker values in members the fetch must not write; they are compared again after the call.
      frame.reserved = 77;
      frame.extra[0] = 99;
      ASSERT_EQ(get_picture(frame), 0);
      EXPECT_EQ(frame.fourcc, c.fourcc);
      EXPECT_EQ(frame.width, c.width);
      EXPECT_EQ(frame.height, c.height);
      EXPECT_EQ(frame.reserved, 77u);
      EXPECT_EQ(frame.extra[0], 99u);
      // The expected FOURCC decides the output sample size for all planes together, while the
      // stored size can differ from plane to plane. That difference is what forces some planes
      // through a copy.
      const bool out8 = c.fourcc == FOURCC_YV12 || c.fourcc == FOURCC_YV16 || c.fourcc == FOURCC_YV24 ||
                        c.fourcc == FOURCC_Y800;
      const int luma_depth = 8 + static_cast<int>(c.g.luma_minus8);
      for (int i = 0; i < stored.planes(c.g); ++i) {
        // The stored order is Y, Cb, Cr, but the descriptor holds Cr in plane 1 and Cb in plane 2.
        const int out_plane = i == 0 ? 0 : i == 1 ? 2 : 1;  // Y, Cr, Cb
        const int sx = i && c.g.chroma_format_idc != 3 ? 1 : 0, sy = i && c.g.chroma_format_idc < 2 ? 1 : 0;
        const int x0 = c.crop_x >> sx, y0 = c.crop_y >> sy;
        // Rounds up, so an odd luma size would keep its last chroma sample.
        const int w = (c.width + sx) >> sx, h = (c.height + sy) >> sy;
        // A plane whose stored sample size already matches the output is handed out in place, as a
        // pointer into the stored picture at the crop origin with the stored pitch. Only the
        // others are rewritten: deep planes for 8-bit output, and 8-bit chroma beside deep luma.
        const bool passed_through = out8 ? stored.bytes[i] == 1 : !(i && stored.bytes[i] == 1);
        if (passed_through) {
          EXPECT_EQ(frame.plane[out_plane],
                    stored.plane[i] + static_cast<std::ptrdiff_t>(y0) * stored.pitch[i] + x0 * stored.bytes[i])
              << "plane " << i;
          EXPECT_EQ(frame.stride[out_plane], stored.pitch[i]);
        }
        const int out_bytes = out8 ? 1 : 2;
        for (int y = 0; y < h; ++y) {
          for (int x = 0; x < w; ++x) {
            const std::uint32_t v = stored.get(i, x0 + x, y0 + y);
            std::uint32_t want = v;
            if (out8 && stored.depth[i] > 8) {
              const int d = stored.depth[i];
              // Reduction rounds to nearest and then clamps. At 10 bits this is (v + 2) >> 2: 587
              // gives 147, while 1023 would give 256 and is held at 255.
              want = std::min<std::uint32_t>(255, (v + (1u << (d - 9))) >> (d - 8));
            } else if (!out8 && stored.bytes[i] == 1) {
              // Widened chroma is shifted up to the luma depth with zero low bits: beside 10-bit
              // luma, 75 becomes 300.
              want = v << (luma_depth - 8);
            }
            ASSERT_EQ(read_sample(frame.plane[out_plane], frame.stride[out_plane], out_bytes, x, y), want)
                << "plane " << i << " at " << x << "," << y;
          }
        }
      }
    });
    EXPECT_EQ(seen, 1);
  }
}

TEST_F(picture_fetch, upper_value_bits_select_the_next_output_picture) {
  start();
  test::crafted_stream c;
  c.pictures = 2;
  int n = 0;
  test::decode_with(s, c.bytes(), [&] {
    picture_descriptor current{}, next{};
    ASSERT_EQ(get_picture(current), 0);
    const std::int32_t uses = priv().current_picture->use_count;
    ASSERT_EQ(get_picture(next, 0x10000), 0);  // the picture the last poll took: the current one
    EXPECT_EQ(next.plane[0], current.plane[0]);
    // Fetching through the selector must not leave an extra reference on the picture, or its use
    // count would grow with each call.
    EXPECT_EQ(priv().current_picture->use_count, uses);
    ++n;
  });
  EXPECT_EQ(n, 2);
}

// A field pair whose second field has not come yet is still being decoded:
// as the next output picture its samples are refused and the frame keeps what
// it held, while the information messages answer for it; once it is complete
// the same selector hands it out.
TEST_F(picture_fetch, next_output_picture_under_way_is_refused_until_decoded) {
  start();
  test::crafted_stream c;
  c.sps.frame_mbs_only_flag = 0;
  // With frame_mbs_only_flag 0 a map unit spans two macroblock rows, so 5 units make a frame 10
  // macroblocks high.
  c.sps.height_map_units_minus1 = 4;
  c.pictures = 2;
  c.field_order = 1;
  // Everything but the end of the stream: the second picture's bottom field
  // is not a complete unit yet, its top field is decoded.
  test::push_all(s, c.bytes());
  ASSERT_NE(core().pic.current_picture, nullptr);
  picture_descriptor frame{};
  // An impossible width as a marker: if it survives, the refused call wrote nothing there.
  frame.width = -3;
  EXPECT_EQ(get_picture(frame, 0x10000), -1);
  EXPECT_EQ(frame.width, -3);
  EXPECT_EQ(frame.fourcc, 0u);
  EXPECT_EQ(frame.plane[0], nullptr);
  picture_info_record* info = nullptr;
  // The information messages select the next output picture with the value 1, where the picture
  // fetch uses 0x10000.
  ASSERT_EQ(control(CTRL_GET_PICTURE_INFO, 1, &info), 0);
  EXPECT_EQ(info->word[1], 2);  // the P picture under way
  EXPECT_NE(control(CTRL_GET_STATUS, 1), -1);

  int complete = 0;
  // Empty pushes signal the end of the data and drain the decoder, one result per call that
  // returns 1. The guard bounds the loop should the decoder never stop reporting pictures.
  for (int guard = 0; guard < 100 && s->push_bytes(s, nullptr, 0) == 1; ++guard) {
    // Decode order counts from 0, so 1 is the second picture, the one refused above. Other results
    // are passed over, and the count below requires it to come out exactly once.
    if (priv().current_picture == nullptr || priv().current_picture->decode_order != 1) continue;
    picture_descriptor next{};
    ASSERT_EQ(get_picture(next, 0x10000), 0);
    EXPECT_NE(next.plane[0], nullptr);
    ++complete;
  }
  EXPECT_EQ(complete, 1);
}

TEST_F(picture_fetch, picture_without_samples_and_without_a_picture) {
  picture_descriptor frame{};
  start();
  EXPECT_EQ(get_picture(frame), -1);
  // Called directly, control takes the value before the message code; the fixture's wrapper takes
  // them the other way round.
  ASSERT_EQ(s->control(s, 0, CTRL_RESET_PARSE_ONLY, nullptr, 0), 0);
  const int seen = test::decode_with(s, stream_of({}).bytes(), [&] {
    picture_descriptor f{};
    f.width = -3;
    // Success here does not mean the frame was filled. Only the untouched descriptor tells the
    // caller that there were no samples, in contrast to the -1 given when there is no picture at
    // all.
    EXPECT_EQ(get_picture(f), 0);  // parse-only pictures have no sample planes
    EXPECT_EQ(f.width, -3);
    EXPECT_EQ(f.fourcc, 0u);
  });
  EXPECT_GE(seen, 1);
}

// An independent source description of a fetched own-layout picture for the
// converter: 4:0:0 gets grey chroma, 4:4:4 chroma halved (the last column of
// an odd width kept), sizes limited to the host frame.
struct converter_source {
  picture_descriptor d{};
  std::vector<std::uint8_t> chroma;

  converter_source(const picture_descriptor& own, int host_w, int host_h) {
    d = own;
    // The limits must be applied before grey or halve runs, because both size their buffers from
    // d. Cutting the size without moving the plane pointers keeps the top-left part.
    d.width = std::min(own.width, host_w);
    d.height = std::min(own.height, host_h);
    const char layout = static_cast<char>(own.fourcc >> 8);  // "W<layout>.."
    const bool deep = (own.fourcc & 0xFF) == 'W';
    const int bytes = deep ? 2 : 1;
    if (own.fourcc == FOURCC_Y800) {
      grey();
      d.fourcc = FOURCC_YV12;
    } else if (own.fourcc == FOURCC_YV24 || (deep && layout == '4')) {
      halve(bytes);
      // For deep samples only the second character changes, turning W410 into W210, so the depth
      // digits stay as they were.
      d.fourcc = deep ? (own.fourcc & ~0xFF00u) | (std::uint32_t{'2'} << 8) : std::uint32_t{FOURCC_YV16};
    }
  }
  // 128 is the neutral chroma value at 8 bits. Both chroma planes can share one buffer because
  // their contents are identical and only read.
  void grey() {
    const int cw = (d.width + 1) / 2, ch = (d.height + 1) / 2;
    chroma.assign(static_cast<std::size_t>(cw * ch) + 64, 128);
    d.plane[1] = d.plane[2] = chroma.data();
    d.stride[1] = d.stride[2] = cw;
  }
  // Averages horizontal pairs into two planes laid one after the other in a single vector. Rows
  // are padded to a multiple of 16 bytes: an 8-bit width of 175 gives 88 samples and a stride of
  // 96.
  void halve(int bytes) {
    const int cw = (d.width + 1) / 2;
    const int stride = (cw * bytes + 15) & ~15;
    chroma.assign(static_cast<std::size_t>(2 * stride * d.height) + 64, 0);
    for (int k = 1; k <= 2; ++k) {
      std::uint8_t* out = chroma.data() + (k - 1) * stride * d.height;
      for (int y = 0; y < d.height; ++y) {
        for (int i = 0; i < cw; ++i) {
          const std::uint32_t a = read_sample(d.plane[k], d.stride[k], bytes, 2 * i, y);
          // At an odd width the last column has no partner and is paired with itself, so it passes
          // unchanged: for width 175, i 87 reads column 174 twice. Elsewhere the mean rounds up,
          // 10 and 13 giving 12.
          const std::uint32_t b = 2 * i + 1 < d.width ? read_sample(d.plane[k], d.stride[k], bytes, 2 * i + 1, y) : a;
          const std::uint32_t v = (a + b + 1) / 2;
          std::uint8_t* o = out + y * stride + i * bytes;
          o[0] = static_cast<std::uint8_t>(v);
          if (bytes == 2) o[1] = static_cast<std::uint8_t>(v >> 8);
        }
      }
      // Redirected only after the plane has been read, since the loop above still takes its input
      // through d.
      d.plane[k] = out;
      d.stride[k] = stride;
    }
  }
};

struct convert_case {
  const char* name;
  geometry g;
  const char* fourcc;
  int host_w, host_h;  // 0: the picture's size
  std::uint32_t output_flags;  // the message value's 0xF00 bits
  std::uint32_t options;       // options word bits beyond display order
  std::uint32_t call_flags;    // what the direct call gets
  const char* direct_fourcc;   // the destination the direct call names (null: the same)
};

// Each picture is converted twice, once through the stream's message and once by calling the
// converter on a source built independently here. The two host frames must then agree byte for
// byte, so no expected colours need to be written down.
TEST_F(picture_fetch, converted_output_equals_the_converters_own) {
  const geometry yuv420{1, 0, 0, 11, 9, 0, 3, 0, 2};
  const geometry deep420{1, 2, 2, 11, 9, 2, 0, 1, 0};
  const geometry yuv422{2, 0, 0, 11, 9, 1, 0, 1, 0};
  const geometry yuv444_odd{3, 0, 0, 11, 9, 1, 0, 0, 0};
  const geometry deep444{3, 2, 2, 11, 9};
  const geometry mono{0, 0, 0, 11, 9};
  geometry full_range = yuv420;
  full_range.full_range = true;
  const convert_case cases[] = {
      {"4:2:0 to YUY2", yuv420, "YUY2", 0, 0, 0, 0, 0, nullptr},
      {"4:2:0 to UYVY", yuv420, "UYVY", 0, 0, 0, 0, 0, nullptr},
      {"4:2:0 to BGRA", yuv420, "BGRA", 0, 0, 0, 0, 0, nullptr},
      {"4:2:0 to ARGB", yuv420, "ARGB", 0, 0, 0, 0, 0, nullptr},
      {"4:2:0 to R32C", yuv420, "R32C", 0, 0, 0, 0, 0, nullptr},
      {"4:2:0 to YV12", yuv420, "YV12", 0, 0, 0, 0, 0, nullptr},
      {"4:2:0 to I420", yuv420, "I420", 0, 0, 0, 0, 0, nullptr},
      {"10-bit 4:2:0 to YUY2", deep420, "YUY2", 0, 0, 0, 0, 0, nullptr},
      {"10-bit 4:2:0 to BGRA", deep420, "BGRA", 0, 0, 0, 0, 0, nullptr},
      {"10-bit 4:2:0 to YV12", deep420, "YV12", 0, 0, 0, 0, 0, nullptr},
      {"4:2:2 to YUY2", yuv422, "YUY2", 0, 0, 0, 0, 0, nullptr},
      {"4:2:2 to UyVy, chroma filter by value", yuv422, "UyVy", 0, 0, 0x400, 0, CC_FLAG_CHROMA_FILTER, nullptr},
      {"4:2:2 to YuYv, chroma filter by options", yuv422, "YuYv", 0, 0, 0, 0x400, CC_FLAG_CHROMA_FILTER, nullptr},
      {"4:4:4 odd width to YUY2 (halved chroma)", yuv444_odd, "YUY2", 0, 0, 0, 0, 0, nullptr},
      {"10-bit 4:4:4 to UYVY", deep444, "UYVY", 0, 0, 0, 0, 0, nullptr},
      {"4:0:0 to YUY2 (grey chroma)", mono, "YUY2", 0, 0, 0, 0, 0, nullptr},
      {"4:0:0 to BGRA", mono, "BGRA", 0, 0, 0, 0, 0, nullptr},
      {"smaller host frame: top-left part", yuv420, "BGRA", 64, 32, 0, 0, 0, nullptr},
      {"full range turns BGR4 into R32C", full_range, "BGR4", 0, 0, 0, 0, 0, "R32C"},
      {"limited range keeps BGR4", yuv420, "BGR4", 0, 0, 0, 0, 0, nullptr},
      {"field blending flag on a 4:2:0 planar copy", yuv420, "YV12", 0, 0, 0x200, 0, CC_DEINT_BLEND, nullptr},
  };
  for (const convert_case& c : cases) {
    SCOPED_TRACE(c.name);
    // The chroma filter can be requested in two ways, and 0x400 is the same bit in both: in the
    // options word set here or in the value of the fetch. Both cases expect the same converter
    // flag.
    start(OPT_NO_DECODE_ORDER_OUTPUT | c.options);
    const std::uint32_t fourcc = VL_FOURCC(c.fourcc[0], c.fourcc[1], c.fourcc[2], c.fourcc[3]);
    const char* df = c.direct_fourcc ? c.direct_fourcc : c.fourcc;
    const std::uint32_t direct_fourcc = VL_FOURCC(df[0], df[1], df[2], df[3]);
    const int seen = test::decode_with(s, stream_of(c.g).bytes(), [&] {
      stored_picture stored(priv().current_picture, c.g);
      stored.fill(c.g);
      picture_descriptor own{};
      // The own layout is fetched first because it supplies both the default host size and the
      // planes for the direct conversion.
      ASSERT_EQ(get_picture(own), 0);
      const int w = c.host_w ? c.host_w : own.width, h = c.host_h ? c.host_h : own.height;
      avcdec::converted_frame via_stream, direct;
      via_stream.prepare(fourcc, w, h);
      direct.prepare(direct_fourcc, w, h);
      ASSERT_EQ(get_picture(via_stream.descriptor(), static_cast<std::int32_t>(c.output_flags)), 0);
      converter_source src(own, w, h);
      ASSERT_EQ(colour_converter_convert(priv().converter, &direct.descriptor(), &src.d, c.call_flags), 1);
      // Ensures the message really wrote its frame; a return of 0 alone does not prove it, as
      // refused conversions answer 0 too.
      ASSERT_FALSE(via_stream.untouched());
      const avcdec::picture_view a = via_stream.view(), b = direct.view();
      for (int i = 0; i < a.plane_count(); ++i) {
        for (int y = 0; y < a.plane_height(i); ++y) {
          // Only the bytes of visible samples are compared, row by row with each frame's own
          // stride, so padding may differ.
          ASSERT_EQ(std::memcmp(a.plane[i] + y * a.stride[i], b.plane[i] + y * b.stride[i], a.row_bytes(i)), 0)
              << "plane " << i << " row " << y;
        }
      }
    });
    EXPECT_EQ(seen, 1);
  }
}

TEST_F(picture_fetch, refused_conversion_answers_zero_and_leaves_the_frame) {
  start();
  test::decode_with(s, stream_of({}).bytes(), [&] {
    // The fill byte makes any write visible, since the whole buffer is compared at the end. It is
    // sized for 4 bytes per pixel, enough for the BGRA request below.
    std::vector<std::uint8_t> memory(176 * 144 * 4, 0x5C);
    picture_descriptor frame{};
    frame.width = 176;
    frame.height = 144;
    frame.plane[0] = memory.data();
    frame.stride[0] = 176 * 4;
    for (std::uint32_t fourcc : {VL_FOURCC('X', 'X', 'X', 'X'), VL_FOURCC('W', '0', '1', '0'), VL_FOURCC('W', '2', '1', '2')}) {
      frame.fourcc = fourcc;
      EXPECT_EQ(get_picture(frame), 0);
    }
    frame.fourcc = VL_FOURCC('B', 'G', 'R', 'A');
    frame.width = 8;  // narrower than the converter takes
    EXPECT_EQ(get_picture(frame), 0);
    EXPECT_EQ(memory, std::vector<std::uint8_t>(memory.size(), 0x5C));
  });
}

// Scratch allocations of the hand-out fail: the own layout of a reduced
// picture answers -1, a conversion that needs the chroma scratch is not done,
// a display box that cannot get its scratch is skipped; nothing leaks.
TEST(picture_fetch_memory, failed_scratch_allocations) {
  test::counter().reset();
  video_stream* s = open_v264uz_Video_stream_ex(test::counting_lookup, 0, 0);
  ASSERT_NE(s, nullptr);
  ASSERT_EQ(s->control(s, 0, CTRL_RESET, nullptr, 0), 0);
  s->control(s, OPT_NO_DECODE_ORDER_OUTPUT | 0x2000, CTRL_SET_OPTIONS, nullptr, 0);
  // Layout option 1 asks for 8-bit output, which makes the 10-bit 4:4:4 picture need the output
  // scratch.
  s->control(s, 1, CTRL_SET_BUFFER_LAYOUT_OPTION, nullptr, 0);
  ASSERT_EQ(s->control(s, 0, CTRL_CONFIGURE, nullptr, 0), 0);
  // Arms a failure for the very next allocation, counted from the moment of the call. Anything
  // allocated between arming and the tested call would use it up; setting fail_at to 0 disarms it.
  const auto fail_next = [] { test::counter().fail_at = test::counter().calls + 1; };
  const int seen = test::decode_with(s, stream_of({3, 2, 2, 11, 9}).bytes(), [&] {
    picture_descriptor own{};
    fail_next();
    EXPECT_EQ(s->control(s, 0, CTRL_GET_PICTURE, &own, sizeof own), -1);  // 10-bit as 8 bits needs the scratch
    EXPECT_EQ(own.fourcc, 0u);
    test::counter().fail_at = 0;
    // The retry shows that the failure left the stream usable. It also leaves the output scratch
    // allocated and supplies the size for the frames below.
    ASSERT_EQ(s->control(s, 0, CTRL_GET_PICTURE, &own, sizeof own), 0);
    EXPECT_EQ(own.fourcc, FOURCC_YV24);

    avcdec::converted_frame frame;
    frame.prepare(VL_FOURCC('Y', 'U', 'Y', '2'), own.width, own.height);
    // The output scratch is large enough now; the next allocation is the 4:4:4 chroma scratch.
    fail_next();
    EXPECT_EQ(s->control(s, 0, CTRL_GET_PICTURE, &frame.descriptor(), sizeof(picture_descriptor)), 0);
    EXPECT_TRUE(frame.untouched());
    // With the chroma scratch in place the display box is the next allocation: skipped, the picture converted.
    test::counter().fail_at = 0;
    avcdec::converted_frame plain;
    plain.prepare(VL_FOURCC('Y', 'U', 'Y', '2'), own.width, own.height);
    // The reference picture is made with the display switched off. This call also obtains the
    // chroma scratch that failed before, which leaves the display box as the next allocation.
    stream_private_of(s)->info_display = 0;
    ASSERT_EQ(s->control(s, 0, CTRL_GET_PICTURE, &plain.descriptor(), sizeof(picture_descriptor)), 0);
    stream_private_of(s)->info_display = 1;
    fail_next();
    ASSERT_EQ(s->control(s, 0, CTRL_GET_PICTURE, &frame.descriptor(), sizeof(picture_descriptor)), 0);
    test::counter().fail_at = 0;
    EXPECT_FALSE(frame.untouched());
    const avcdec::picture_view a = frame.view(), b = plain.view();
    for (int y = 0; y < a.plane_height(0); ++y) {
      // Comparing plane 0 is enough, since YUY2 packs luma and chroma together. Equality means the
      // box was left out without disturbing the picture.
      ASSERT_EQ(std::memcmp(a.plane[0] + y * a.stride[0], b.plane[0] + y * b.stride[0], a.row_bytes(0)), 0) << y;
    }
  });
  EXPECT_EQ(seen, 1);
  // The stream must be closed before the live count is taken, as its own memory is counted too.
  s->close(s);
  EXPECT_EQ(test::counter().live(), 0);
}

struct flags_case {
  std::uint32_t output_flags;
  std::int32_t threading;
  bool interlaced;
  std::uint32_t expect;
};

// The lowest set output bit picks the mode: 0x600 gives blending and drops the chroma filter, and
// 0xC00 gives the filter and drops the field swap. The exception is 0x200 beside 0x100, which adds
// field selection to interpolation. The thread and interlace flags are added independently of that
// choice, and only a threading value of 0 turns threads off.
TEST(converter_call_flags, follow_the_output_flags_first_match) {
  const flags_case cases[] = {
      {0, -1, false, 0},
      {0, 0, false, CC_FLAG_NO_THREADS},
      {0x100, 2, false, CC_DEINT_FIELD_INTERP},
      {0x300, 0, false, CC_DEINT_FIELD_INTERP | CC_FLAG_FIELD_SELECT | CC_FLAG_NO_THREADS},
      {0x600, 1, false, CC_DEINT_BLEND},
      {0x400, -1, true, CC_FLAG_CHROMA_FILTER | CC_FLAG_INTERLACED},
      {0xC00, -1, false, CC_FLAG_CHROMA_FILTER},
      {0x800, 0, true, CC_FLAG_FIELD_SWAP | CC_FLAG_NO_THREADS | CC_FLAG_INTERLACED},
  };
  for (const flags_case& c : cases) {
    EXPECT_EQ(converter_call_flags(c.output_flags, c.threading, c.interlaced), c.expect) << std::hex << c.output_flags;
  }
}

}  // namespace
}  // namespace vl
