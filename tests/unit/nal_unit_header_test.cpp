/*
 * Checks how a unit's first bytes become header fields, from the single header byte to the
 * three-byte extension of types 14 and 20. Each test passes raw bytes through one helper, which
 * pads them, sets up a bit reader and returns the parser's result. The header record belongs to
 * the test and is not cleared between calls, so fields the parser leaves alone stay visible.
 */
#include "syntax/nal_unit_header.h"

#include <gtest/gtest.h>

#include "platform/bit_reader.h"
#include "support/rbsp_writer.h"

namespace vl {
namespace {

// The padded copy has to outlive the reader that points into it, so both are locals of this call.
int parse(const std::vector<std::uint8_t>& bytes, nal_unit_header& h) {
  const test::padded_unit u(bytes);
  bit_reader br{};
  bitreader_init(br, u.data(), u.length);
  return parse_nal_header(br, h);
}

TEST(nal_unit_header, plain_types_set_the_extension_defaults) {
  nal_unit_header h{};
  h.priority_id = 9;
  // 0x65 is 0 11 00101 in binary, so idc 3 and type 5, the IDR slice type that sets idr_flag. The
  // priority of 9 set above shows which field gets no default.
  ASSERT_EQ(parse({0x65, 0x88}, h), 1);
  EXPECT_EQ(h.forbidden_zero_bit, 0);
  EXPECT_EQ(h.nal_ref_idc, 3);
  EXPECT_EQ(h.nal_unit_type, 5);
  EXPECT_EQ(h.idr_flag, 1);
  EXPECT_EQ(h.no_inter_layer_pred_flag, 1);
  EXPECT_EQ(h.output_flag, 1);
  EXPECT_EQ(h.priority_id, 9);  // kept
  ASSERT_EQ(parse({0xE1, 0x80}, h), 1);
  EXPECT_EQ(h.forbidden_zero_bit, 1);  // stored, not tested
  EXPECT_EQ(h.nal_unit_type, 1);
  EXPECT_EQ(h.idr_flag, 0);
}

TEST(nal_unit_header, extension_of_types14_and20) {
  // svc_extension_flag 1, idr_flag 1, priority_id 33, no_inter_layer_pred 0, dependency_id 5,
  // quality_id 9, temporal_id 6, use_ref_base 1, discardable 1, output 0, reserved 3.
  const auto ext = test::rbsp_writer()
                       .u(1, 1).u(1, 1).u(6, 33).u(1, 0).u(3, 5).u(4, 9).u(3, 6).u(1, 1).u(1, 1).u(1, 0).u(2, 3)
                       .data();
  // 0x40 puts reference idc 2 before the type, giving 0x4E and 0x54. The fields above add up to
  // exactly 24 bits, the least the extension needs.
  for (std::uint8_t type : {14, 20}) {
    std::vector<std::uint8_t> bytes{static_cast<std::uint8_t>(0x40 | type)};
    bytes.insert(bytes.end(), ext.begin(), ext.end());
    nal_unit_header h{};
    ASSERT_EQ(parse(bytes, h), 1);
    EXPECT_EQ(h.svc_extension_flag, 1);
    EXPECT_EQ(h.idr_flag, 1);
    EXPECT_EQ(h.priority_id, 33);
    EXPECT_EQ(h.no_inter_layer_pred_flag, 0);
    EXPECT_EQ(h.dependency_id, 5);
    EXPECT_EQ(h.quality_id, 9);
    EXPECT_EQ(h.temporal_id, 6);
    EXPECT_EQ(h.use_ref_base_pic_flag, 1);
    EXPECT_EQ(h.discardable_flag, 1);
    EXPECT_EQ(h.output_flag, 0);
    EXPECT_EQ(h.reserved_three_2bits, 3);
  }
}

TEST(nal_unit_header, too_short_units_fail) {
  nal_unit_header h{};
  EXPECT_EQ(parse({}, h), 0);
  EXPECT_EQ(parse({0x00, 0x00}, h), 0);              // only zero bytes: no RBSP at all
  EXPECT_EQ(parse({0x74, 0x80, 0x80}, h), 0);        // type 20 with 16 bits left
  EXPECT_EQ(parse({0x6E, 0x80, 0x80, 0x80}, h), 1);  // type 14 with 24 bits
}

}  // namespace
}  // namespace vl
