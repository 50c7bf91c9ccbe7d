/*
 * Checks the two helpers with which the stream tests compare pictures: the MD5 sum, and the view
 * that maps a picture descriptor to planes in Y, Cb, Cr order. No stream is decoded; the texts
 * have known digests and the descriptor is filled by hand.
 */
#include <gtest/gtest.h>

#include <string>

#include "../tools/avcdec/md5.h"
#include "../tools/avcdec/picture_view.h"

namespace {

TEST(avcdec_md5, rfc_1321_vectors) {
  const std::pair<std::string, const char*> cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const auto& [text, digest] : cases) {
    avcdec::md5 whole;
    whole.update(text.data(), text.size());
    EXPECT_EQ(whole.hex_digest(), digest) << text;
    avcdec::md5 pieces;  // the same bytes in uneven pieces
    // MD5 works on 64-byte blocks and 7 does not divide 64, so in the 80-byte text the piece of
    // bytes 63 to 69 straddles a block boundary. The empty text makes no update call at all.
    for (std::size_t i = 0; i < text.size(); i += 7) pieces.update(text.data() + i, std::min<std::size_t>(7, text.size() - i));
    EXPECT_EQ(pieces.hex_digest(), digest) << text;
  }
}

TEST(avcdec_view, own_layouts_map_to_y_cb_cr) {
  std::uint8_t planes[3][4] = {};
  picture_descriptor d{};
  d.width = 16;
  d.height = 8;
  d.plane[0] = planes[0];
  d.plane[1] = planes[1];  // Cr
  d.plane[2] = planes[2];  // Cb
  d.stride[0] = 32;
  d.stride[1] = 16;
  // The chroma strides differ so that a swap shows: the view's plane 1 must be Cb, with stride 17.
  d.stride[2] = 17;
  avcdec::picture_view v;
  d.fourcc = FOURCC_YV12;
  ASSERT_TRUE(avcdec::view_from_descriptor(d, v));
  EXPECT_EQ(v.plane[1], planes[2]);
  EXPECT_EQ(v.stride[1], 17);
  EXPECT_EQ(v.plane_width(1), 8);
  EXPECT_EQ(v.plane_height(1), 4);
  d.fourcc = FOURCC_W210;
  ASSERT_TRUE(avcdec::view_from_descriptor(d, v));
  EXPECT_EQ(v.chroma_format, 2);
  EXPECT_EQ(v.bit_depth, 10);
  // 4:2:2 at 10 bits: 16 / 2 = 8 samples of 2 bytes make 16 bytes a row, and the chroma keeps all
  // 8 rows.
  EXPECT_EQ(v.row_bytes(1), 16u);
  EXPECT_EQ(v.plane_height(1), 8);
  d.fourcc = FOURCC_Y800;
  ASSERT_TRUE(avcdec::view_from_descriptor(d, v));
  EXPECT_EQ(v.plane_count(), 1);
  d.fourcc = FOURCC_W010;
  // A monochrome picture must be accepted without chroma pointers.
  d.plane[1] = d.plane[2] = nullptr;
  ASSERT_TRUE(avcdec::view_from_descriptor(d, v));
  EXPECT_EQ(v.chroma_format, 0);
  d.fourcc = VL_FOURCC('Y', 'U', 'Y', '2');
  EXPECT_FALSE(avcdec::view_from_descriptor(d, v));
}

}  // namespace
