// The core's push and decode slots over crafted streams: parameter sets and SEI
// reach their slots and raise their change flags.
#include <gtest/gtest.h>

#include "decoder/decoder_core.h"
#include "decoder/picture_dispatch.h"
#include "support/header_writer.h"

namespace vl {
namespace {

using bytes = std::vector<std::uint8_t>;

struct core_setup {
  core_setup() {
    core = decoder_create(nullptr);
    EXPECT_NE(core, nullptr);
    EXPECT_EQ(core->init(core), 1);
  }
  ~core_setup() { decoder_destroy(&core); }

  // Pushes like the stream does: decode each reported unit, push the rest again.
  std::uint32_t push(const bytes& data) {
    std::uint32_t flags = 0;
    std::size_t pos = 0;
    while (pos < data.size()) {
      std::uint32_t taken = 0;
      const int ready =
          core->push_bytes(core, data.data() + pos, static_cast<std::uint32_t>(data.size() - pos), &taken);
      pos += taken;
      if (ready) {
        core->decode_nal_unit(core);
        flags |= core->status(core);
      }
      if (!ready && taken == 0) break;
    }
    return flags;
  }

  decoder_state& s() { return core->state; }
  decoder_core* core = nullptr;
};

bytes unit(std::uint8_t header, const bytes& rbsp) {
  bytes u{0, 0, 0, 1, header};
  const bytes escaped = test::escape_rbsp(rbsp);
  u.insert(u.end(), escaped.begin(), escaped.end());
  return u;
}

bytes cat(std::initializer_list<bytes> parts) {
  bytes out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

TEST(nal_unit_decode, parameter_sets_and_sei_reach_the_core) {
  core_setup c;
  test::sps_fields sf;
  sf.id = 2;
  test::pps_fields pf;
  pf.id = 7;
  pf.sps_id = 2;
  pf.pic_init_qp_minus26 = -3;
  const bytes sei{0x06, 0x02, 0x80, 0x80, 0x80};  // recovery point (cnt 0), then trailing bits
  const bytes stream = cat({unit(0x67, test::write_sps(sf)), unit(0x68, test::write_pps(pf)), unit(0x06, sei),
                            unit(0x09, {0x10}), bytes{0, 0, 1}});
  const std::uint32_t flags = c.push(stream);
  EXPECT_EQ(flags, static_cast<std::uint32_t>(CORE_STATUS_SPS | CORE_STATUS_PPS | CORE_STATUS_SEI));
  EXPECT_EQ(c.s().store.sps[2].set_id, 2);
  EXPECT_EQ(c.s().store.sps[2].header.nal_unit_type, 7);
  EXPECT_EQ(c.s().store.sps[2].header.nal_ref_idc, 3);
  EXPECT_EQ(c.s().store.pps[7].set_id, 7);
  EXPECT_EQ(c.s().store.pps[7].pic_init_qp_minus26, -3);
  EXPECT_EQ(c.s().store.latest_pps, &c.s().store.pps[7]);
  EXPECT_EQ(c.s().pic.sei.recovery_point_received, 1);
  EXPECT_EQ(c.s().pic.sei.payloads.count, 1);
  EXPECT_EQ(c.s().nal.header.nal_unit_type, 9);
  EXPECT_EQ(c.s().nal.current->reader_count, 0);  // every unit was discarded
  EXPECT_EQ(c.s().nal.current->read, c.s().nal.current->write);
}

TEST(nal_unit_decode, slice_data_never_reaches_the_parameter_set_parsers) {
  core_setup c;
  test::sps_fields sf;
  ASSERT_EQ(c.push(cat({unit(0x67, test::write_sps(sf)), bytes{0, 0, 1}})),
            static_cast<std::uint32_t>(CORE_STATUS_SPS));
  // A rejected SPS-looking slice and a zero-only unit change nothing.
  bytes slice = unit(0x41, {0x67, 0x64, 0x00, 0x28, 0xAC});
  const std::uint32_t flags = c.push(cat({slice, bytes{0, 0, 0, 1, 0, 0}, bytes{0, 0, 1}}));
  EXPECT_EQ(flags, 0u);
  EXPECT_EQ(c.s().store.sps[0].set_id, 0);
}

TEST(nal_unit_decode, pending_host_data_becomes_current_after_the_unit) {
  core_setup c;
  c.push(bytes{0, 0, 1, 0x09});  // an access unit delimiter is being received
  const std::uint8_t data[3] = {1, 2, 3};
  const host_data_value value{data, 3};
  ASSERT_EQ(c.core->set_param(c.core, DEC_PARAM_HOST_DATA, &value, 0), 1);
  EXPECT_EQ(c.s().nal.host_data[1].size, 3u);
  c.push(bytes{0x10, 0, 0, 1});
  EXPECT_EQ(c.s().nal.host_data[0].size, 3u);
  EXPECT_EQ(c.s().nal.host_data[1].size, 0u);
}

}  // namespace
}  // namespace vl
