// The core's push and decode slots over crafted streams: parameter sets and SEI
// reach their slots and raise their change flags.
#include <gtest/gtest.h>

#include "decoder/decoder_core.h"
#include "decoder/picture_dispatch.h"
#include "support/annexb_stream.h"
#include "support/core_harness.h"
#include "support/header_writer.h"

namespace vl {
namespace {

using bytes = std::vector<std::uint8_t>;

using test::annexb_unit;
using test::concat;

// The stream ends with a bare start code because a unit is dispatched once the next start code
// shows where it stops. Without those last three bytes the delimiter would still be in reception
// and the stored header type would not be 9.
TEST(nal_unit_decode, parameter_sets_and_sei_reach_the_core) {
  test::core_harness c;
  test::sps_fields sf;
  sf.id = 2;
  test::pps_fields pf;
  pf.id = 7;
  pf.sps_id = 2;
  pf.pic_init_qp_minus26 = -3;
  // The header byte comes from the annexb_unit call, so this 0x06 is the payload type and 0x02 its
  // size. The first payload bit is 1, which reads as ue(0), the recovery count.
  const bytes sei{0x06, 0x02, 0x80, 0x80, 0x80};  // recovery point (cnt 0), then trailing bits
  const bytes stream = concat({annexb_unit(0x67, test::write_sps(sf)), annexb_unit(0x68, test::write_pps(pf)),
                               annexb_unit(0x06, sei), annexb_unit(0x09, {0x10}), bytes{0, 0, 1}});
  const std::uint32_t flags = c.push_polled(stream);
  EXPECT_EQ(flags, static_cast<std::uint32_t>(CORE_STATUS_SPS | CORE_STATUS_PPS | CORE_STATUS_SEI));
  EXPECT_EQ(c.state().store.sps[2].set_id, 2);
  EXPECT_EQ(c.state().store.sps[2].header.nal_unit_type, 7);
  // The header byte 0x67 is 0 11 00111 in binary: reference idc 3, type 7.
  EXPECT_EQ(c.state().store.sps[2].header.nal_ref_idc, 3);
  EXPECT_EQ(c.state().store.pps[7].set_id, 7);
  EXPECT_EQ(c.state().store.pps[7].pic_init_qp_minus26, -3);
  EXPECT_EQ(c.state().store.latest_pps, &c.state().store.pps[7]);
  EXPECT_EQ(c.state().pic.sei.recovery_point_received, 1);
  EXPECT_EQ(c.state().pic.sei.payloads.count, 1);
  EXPECT_EQ(c.state().nal.header.nal_unit_type, 9);
  EXPECT_EQ(c.state().nal.current->reader_count, 0);  // every unit was discarded
  EXPECT_EQ(c.state().nal.current->read, c.state().nal.current->write);
}

TEST(nal_unit_decode, slice_data_never_reaches_the_parameter_set_parsers) {
  test::core_harness c;
  test::sps_fields sf;
  ASSERT_EQ(c.push_polled(concat({annexb_unit(0x67, test::write_sps(sf)), bytes{0, 0, 1}})),
            static_cast<std::uint32_t>(CORE_STATUS_SPS));
  // A rejected SPS-looking slice and a zero-only unit change nothing.
  bytes slice = annexb_unit(0x41, {0x67, 0x64, 0x00, 0x28, 0xAC});
  // Read as slice fields, 0x67 0x64 starts with first macroblock 2, slice type 6 and PPS id 2, and
  // this core has been sent no PPS.
  const std::uint32_t flags = c.push_polled(concat({slice, bytes{0, 0, 0, 1, 0, 0}, bytes{0, 0, 1}}));
  EXPECT_EQ(flags, 0u);
  EXPECT_EQ(c.state().store.sps[0].set_id, 0);
}

TEST(nal_unit_decode, pending_host_data_becomes_current_after_the_unit) {
  test::core_harness c;
  c.push_polled(bytes{0, 0, 1, 0x09});  // an access unit delimiter is being received
  const std::uint8_t data[3] = {1, 2, 3};
  const host_data_value value{data, 3};
  // The delimiter is still open here, so the value waits in entry 1 and must not replace the data
  // of the current unit.
  ASSERT_EQ(c.core->set_param(c.core, DEC_PARAM_HOST_DATA, &value, 0), 1);
  EXPECT_EQ(c.state().nal.host_data[1].size, 3u);
  // 0x10 completes the delimiter and the start code ends it, which moves the waiting value to
  // entry 0 and empties entry 1.
  c.push_polled(bytes{0x10, 0, 0, 1});
  EXPECT_EQ(c.state().nal.host_data[0].size, 3u);
  EXPECT_EQ(c.state().nal.host_data[1].size, 0u);
}

}  // namespace
}  // namespace vl
