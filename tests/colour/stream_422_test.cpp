// End to end: decoded 4:2:2 pictures (10-bit, 10-bit handed out at 8 bits,
// 8-bit field pairs) and 4:4:4 pictures fetched through CTRL_GET_PICTURE into
// host frames of every destination family with every output flag, each equal
// to the reference model applied to the decoder's own planes (the 4:4:4
// chroma halved over pairs of columns as the stream hands it on).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "colour_model_422.h"
#include "support/conformance_streams.h"
#include "support/crafted_stream.h"
#include "support/stream_fixture.h"
#include "vl_hb_dec_avc.h"

namespace vl::test::colour {
namespace {

using namespace vl::detail;

// The decoder's own picture as a model source: Y, then Cb from plane 2 and Cr
// from plane 1, 4:4:4 chroma halved with (a + b + 1) / 2.
source_picture own_picture(const picture_descriptor& own) {
  source_picture s{};
  const std::uint32_t f = own.fourcc;
  const bool deep = (f & 0xFF) == 'W', full = f == FOURCC_YV24 || (deep && ((f >> 8) & 0xFF) == '4');
  s.width = own.width, s.height = own.height, s.kind = CC_SOURCE_422;
  s.depth = deep ? ((f >> 16) & 0xFF) * 10 - '0' * 10 + ((f >> 24) & 0xFF) - '0' : 8;
  s.fourcc = deep ? VL_FOURCC('W', '2', '0' + s.depth / 10, '0' + s.depth % 10) : std::uint32_t{FOURCC_YV16};
  auto at = [&](int k, int r, int x) {
    const std::uint8_t* row = static_cast<const std::uint8_t*>(own.plane[k]) + static_cast<std::ptrdiff_t>(r) * own.stride[k];
    return deep ? row[2 * x] | row[2 * x + 1] << 8 : row[x];
  };
  for (int r = 0; r < s.height; ++r) {
    for (int x = 0; x < s.width; ++x) s.y.push_back(at(0, r, x));
    for (int x = 0; x < s.width / 2; ++x) {
      s.u.push_back(full ? (at(2, r, 2 * x) + at(2, r, 2 * x + 1) + 1) / 2 : at(2, r, x));
      s.v.push_back(full ? (at(1, r, 2 * x) + at(1, r, 2 * x + 1) + 1) / 2 : at(1, r, x));
    }
  }
  return s;
}

struct output_case {
  std::uint32_t flags;  // CTRL_GET_PICTURE output flags
  int mode, interlaced_mode;
  std::uint32_t field_select;
};

const output_case outputs[] = {{0, 0, 1, 0},     {0x100, 2, 2, 0}, {0x300, 2, 2, 1},
                               {0x200, 3, 3, 0}, {0x400, 4, 5, 0}, {0x800, 6, 6, 0}};

const char* const families[] = {"YUY2", "BGRA", "R565", "I420", "YV16", "P210", "P010", "Y210", "v210"};

struct stream_422 : stream_test {
  // Decodes `bytes` and checks every picture; answers the pictures seen.
  int check(const std::vector<std::uint8_t>& bytes, bool interlaced, int want_depth, bool want_444) {
    return decode_with(s, bytes, [&] {
      picture_descriptor own{};
      ASSERT_EQ(control(CTRL_GET_PICTURE, 0, &own, sizeof own), 0);
      const bool own_444 = own.fourcc == FOURCC_YV24 || ((own.fourcc & 0xFF) == 'W' && ((own.fourcc >> 8) & 0xFF) == '4');
      ASSERT_EQ(own_444, want_444);
      const source_picture src = own_picture(own);
      ASSERT_EQ(src.depth, want_depth);
      for (const char* family : families)
        for (const output_case& o : outputs) {
          const std::uint32_t f = fourcc_of(family);
          auto got = make_dest(f, src.width, src.height, false), want = make_dest(f, src.width, src.height, false);
          picture_descriptor frame{};
          frame.width = src.width, frame.height = src.height, frame.fourcc = f;
          for (int k = 0; k < 3; ++k) frame.plane[k] = got->planes[k].first, frame.stride[k] = got->planes[k].stride;
          ASSERT_EQ(control(CTRL_GET_PICTURE, static_cast<std::int32_t>(o.flags), &frame, sizeof frame), 0);
          model_convert_422(src, {f, interlaced ? o.interlaced_mode : o.mode, o.field_select, false}, *want);
          ASSERT_EQ(compare_dest(*want, *got), "") << family << " flags " << std::hex << o.flags;
        }
    });
  }
};

std::filesystem::path streams_dir() { return std::filesystem::path(__FILE__).parent_path().parent_path() / "streams"; }

TEST_F(stream_422, ten_bit_pictures) {
  start();
  EXPECT_EQ(check(read_file(streams_dir() / "corner_422_10bit.264"), false, 10, false), 7);
}

TEST_F(stream_422, ten_bit_pictures_handed_out_at_eight_bits) {
  start(OPT_NO_DECODE_ORDER_OUTPUT, 1);
  EXPECT_EQ(check(read_file(streams_dir() / "corner_422_10bit.264"), false, 8, false), 7);
}

TEST_F(stream_422, halved_444_pictures) {
  start();
  EXPECT_EQ(check(read_file(streams_dir() / "corner_444.264"), false, 8, true), 7);
}

TEST_F(stream_422, eight_bit_field_pairs) {
  crafted_stream c;
  c.sps.profile_idc = 122;
  c.sps.chroma_format_idc = 2;
  c.sps.width_mbs_minus1 = 3;
  c.sps.height_map_units_minus1 = 1;
  c.sps.frame_mbs_only_flag = 0;
  c.field_order = 1;
  c.pictures = 2;
  start();
  EXPECT_EQ(check(c.bytes(), true, 8, false), 2);
}

}  // namespace
}  // namespace vl::test::colour
