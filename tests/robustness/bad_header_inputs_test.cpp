// Crafted bad inputs through the decoder core's push path and the slice header
// parser: each is rejected, reads and writes only inside its
// buffers (the suite runs under AddressSanitizer and UndefinedBehaviorSanitizer
// in CI) and leaves the stored valid parameter sets as they were.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "decoder/decoder_core.h"
#include "support/annexb_stream.h"
#include "support/core_harness.h"
#include "support/header_writer.h"
#include "syntax/sei.h"

namespace vl {
namespace {

using bytes = std::vector<std::uint8_t>;
using test::rbsp_writer;

// Feeds malformed parameter sets, SEI messages and slice headers to the decoder and checks that
// nothing already accepted is disturbed. Parameter sets and SEI go through the core's push path,
// against a harness that first stores good sets and keeps byte copies of them for comparison.
// Slice headers go straight to the parser with a stub activation callback, so that a test can pair
// a header with a doctored picture set. A separate group covers sets that parse correctly but
// cannot fit the picture, which are caught by the fit check.
constexpr std::uint64_t overlong = 0xFFFFFFFFull;  // a code with 32 leading zeros

// The id is set before the change runs, so a case can replace it. Slot 5 is not used by the
// harness, which makes a set that was wrongly kept visible there.
bytes sps_unit(const std::function<void(test::sps_fields&)>& change) {
  test::sps_fields f;
  f.id = 5;
  change(f);
  return test::annexb_unit(0x67, test::write_sps(f));
}

// Slot 9 plays the same part for picture sets, apart from slots 0 and 1, which hold the good ones.
bytes pps_unit(const std::function<void(test::pps_fields&)>& change) {
  test::pps_fields f;
  f.id = 9;
  change(f);
  return test::annexb_unit(0x68, test::write_pps(f));
}

// n counts from the start code and has to be below the size of the unit, because resize would
// otherwise append zeros instead of truncating.
bytes cut(bytes b, std::size_t n) {
  b.resize(n);
  return b;
}

// Starts a core holding sequence set 0 and picture sets 0 and 1, the second with the other entropy
// coding mode, and remembers their exact bytes.
struct core_with_valid_sets : test::core_harness {
  core_with_valid_sets() {
    test::sps_fields sf;
    test::pps_fields pf;
    push(test::annexb_unit(0x67, test::write_sps(sf)));
    push(test::annexb_unit(0x68, test::write_pps(pf)));
    pf.id = 1;
    pf.entropy_coding_mode_flag = 1;
    push(test::annexb_unit(0x68, test::write_pps(pf)));
    // A unit is finished only when the next start code arrives, so this one completes the last
    // picture set.
    push({0, 0, 1});
    // Drops the change flags raised by the good sets, so that later checks see only what the bad
    // unit raises.
    core->status_and_clear(core);
    // Raw copies keep the padding bytes too, which the memcmp below needs; member-wise assignment
    // need not preserve them.
    std::memcpy(static_cast<void*>(&sps0), &state().store.sps[0], sizeof sps0);
    std::memcpy(static_cast<void*>(&pps0), &state().store.pps[0], sizeof pps0);
    std::memcpy(static_cast<void*>(&pps1), &state().store.pps[1], sizeof pps1);
  }
  bool valid_sets_intact() {
    return std::memcmp(&sps0, &state().store.sps[0], sizeof sps0) == 0 &&
           std::memcmp(&pps0, &state().store.pps[0], sizeof pps0) == 0 &&
           std::memcmp(&pps1, &state().store.pps[1], sizeof pps1) == 0;
  }
  seq_parameter_set sps0;
  pic_parameter_set pps0, pps1;
};

// One stream and the state expected after it. The stream may hold more than one unit, and the last
// is left open for the test to close.
struct bad_unit {
  const char* what;
  bytes stream;
  std::uint32_t flags;  // change flags the unit raises (a rejected set raises none)
  int sps5_valid;       // whether slot 5 / slot 9 hold a set afterwards
  int pps9_valid;
};

std::vector<bad_unit> bad_units() {
  const auto sei = [](const bytes& body) { return test::annexb_unit(0x06, body); };
  // Payload type 5 with a size of 41 bytes: the 16-byte UUID and a descriptor whose fields add up
  // to 200 bits, or 25 bytes.
  bytes transform_on{0x05, 16 + 25};
  transform_on.insert(transform_on.end(), payload_transform_uuid, payload_transform_uuid + 16);
  const bytes descriptor = rbsp_writer().u(16, 0).u(5, 0x1F).u(26, 0).u(1, 0).u(32, 0xFFFFFFFF).u(24, 0).u(24, 0xFFFFFF)
                               .u(24, 0).u(16, 0xFFFF).u(16, 0).u(16, 0).data();
  transform_on.insert(transform_on.end(), descriptor.begin(), descriptor.end());
  transform_on.push_back(0x80);
  // An SEI type continues for as long as bytes are 0xFF, so this one runs to the end of the unit
  // without ever finishing.
  bytes huge_type(2000, 0xFF);
  // Type 6 with a size of 3 * 255 + 16 = 781 bytes, in a body that is only 40 bytes long.
  bytes big_payload{0x06, 0xFF, 0xFF, 0xFF, 0x10};
  big_payload.resize(40, 0x11);
  return {
      {"SPS id overlong", sps_unit([](auto& f) { f.id = overlong; }), 0, 0, 0},
      {"SPS id 32", sps_unit([](auto& f) { f.id = 32; }), 0, 0, 0},
      {"SPS reserved bits", sps_unit([](auto& f) { f.constraint_bits = 0x03; }), 0, 0, 0},
      {"SPS chroma_format_idc overlong", sps_unit([](auto& f) { f.chroma_format_idc = overlong; }), 0, 0, 0},
      {"SPS bit depth 13", sps_unit([](auto& f) { f.bit_depth_luma_minus8 = 5; }), 0, 0, 0},
      {"SPS log2_max_frame_num overlong", sps_unit([](auto& f) { f.log2_max_frame_num_minus4 = overlong; }), 0, 0, 0},
      {"SPS 256 offsets in a cycle",
       sps_unit([](auto& f) {
         // The offset list exists only for order count type 1, and its count may be at most 255,
         // so 256 entries is one too many.
         f.pic_order_cnt_type = 1;
         f.offset_for_ref_frame.assign(256, -3);
       }),
       0, 0, 0},
      {"SPS cycle count overlong",
       sps_unit([](auto& f) {
         f.pic_order_cnt_type = 1;
         f.num_ref_frames_in_cycle = overlong;
       }),
       0, 0, 0},
      {"SPS width 65537 macroblocks and more", sps_unit([](auto& f) { f.width_mbs_minus1 = 70000; }), 0, 0, 0},
      {"SPS max_num_ref_frames 17", sps_unit([](auto& f) { f.max_num_ref_frames = 17; }), 0, 0, 0},
      {"SPS scaling list delta 128",
       sps_unit([](auto& f) { f.scaling_matrix = [](rbsp_writer& w) { w.u(1, 1).se(128); }; }), 0, 0, 0},
      {"SPS truncated", cut(sps_unit([](auto&) {}), 10), 0, 0, 0},
      {"SPS of three bytes", test::annexb_unit(0x67, {0x64, 0x00, 0x80}), 0, 0, 0},
      {"SPS with a bad VUI is kept without it",
       sps_unit([](auto& f) { f.vui = [](rbsp_writer& w) { w.u(5, 0).u(1, 1).ue(32); }; }), CORE_STATUS_SPS, 1, 0},
      {"PPS id 256", pps_unit([](auto& f) { f.id = 256; }), 0, 0, 0},
      {"PPS id overlong", pps_unit([](auto& f) { f.id = overlong; }), 0, 0, 0},
      {"PPS sps id 32", pps_unit([](auto& f) { f.sps_id = 32; }), 0, 0, 0},
      {"PPS 9 slice groups", pps_unit([](auto& f) { f.num_slice_groups_minus1 = 8; }), 0, 0, 0},
      {"PPS map type 7",
       pps_unit([](auto& f) {
         // The map type is coded only when there is more than one slice group, so the count has to
         // be raised for the 7 to be read; 6 is the highest type.
         f.num_slice_groups_minus1 = 1;
         f.slice_groups = [](rbsp_writer& w) { w.ue(7); };
       }),
       0, 0, 0},
      {"PPS map of 65537 units",
       pps_unit([](auto& f) {
         f.num_slice_groups_minus1 = 1;
         f.slice_groups = [](rbsp_writer& w) { w.ue(6).ue(65536); };
       }),
       0, 0, 0},
      {"PPS map larger than the unit",
       pps_unit([](auto& f) {
         // Eight groups need 3 bits per id, so 36001 units claim 108003 bits while just one id is
         // written. The size has to be compared with what remains in the unit.
         f.num_slice_groups_minus1 = 7;
         f.slice_groups = [](rbsp_writer& w) { w.ue(6).ue(36000).u(3, 1); };
       }),
       0, 0, 0},
      {"PPS map id above the group count",
       pps_unit([](auto& f) {
         // Three groups take 2-bit ids, which can express 3 although the highest group is 2. The
         // first of the two units carries that value.
         f.num_slice_groups_minus1 = 2;
         f.slice_groups = [](rbsp_writer& w) { w.ue(6).ue(1).u(2, 3).u(2, 0); };
       }),
       0, 0, 0},
      {"PPS run lengths of 2^32 - 2 parse (checked at activation)",
       pps_unit([](auto& f) {
         // These values are legal syntax, so the set is stored and raises its flag; whether the
         // runs fit can be judged only against a sequence set.
         f.num_slice_groups_minus1 = 1;
         f.slice_groups = [](rbsp_writer& w) { w.ue(0).ue(0xFFFFFFFE).ue(0xFFFFFFFE); };
       }),
       CORE_STATUS_PPS, 0, 1},
      {"PPS change rate of 2^32 - 1 parses (checked at activation)",
       pps_unit([](auto& f) {
         f.num_slice_groups_minus1 = 1;
         f.slice_groups = [](rbsp_writer& w) { w.ue(4).u(1, 0).ue(0xFFFFFFFE); };
       }),
       CORE_STATUS_PPS, 0, 1},
      {"PPS l0 default 32", pps_unit([](auto& f) { f.num_ref_idx_l0_default_minus1 = 32; }), 0, 0, 0},
      {"PPS qp overlong", pps_unit([](auto& f) { f.pic_init_qp_minus26 = INT64_C(-0x80000000); }), 0, 0, 0},
      {"PPS truncated", cut(pps_unit([](auto&) {}), 6), 0, 0, 0},
      {"SEI size past the unit", sei({0x06, 0x40, 0x12, 0x80}), 0, 0, 0},
      {"SEI size bytes running out", sei({0x05, 0xFF, 0xFF, 0xFF}), 0, 0, 0},
      {"SEI type bytes running out", sei(huge_type), 0, 0, 0},
      {"SEI buffering period for sps 32", sei({0x00, 0x02, 0x04, 0x30, 0x80}), 0, 0, 0},
      {"SEI recovery point running past its payload", sei({0x06, 0x01, 0x20, 0x80}), 0, 0, 0},
      {"SEI transform switched on, then a payload past the unit",
       [&] {
         // Two units in one stream: the first is valid and raises the SEI flag, and the flag must
         // be the only one left after the second is refused.
         bytes s = sei(transform_on);
         const bytes next = sei(big_payload);
         s.insert(s.end(), next.begin(), next.end());
         return s;
       }(),
       CORE_STATUS_SEI, 0, 0},
      {"unit of zero bytes", {0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 3, 0}, 0, 0, 0},
      {"type 20 unit too short for its extension", test::annexb_unit(0x74, {0x80}), 0, 0, 0},
      {"type 14 unit too short for its extension", test::annexb_unit(0x6E, {0x01}), 0, 0, 0},
  };
}

TEST(bad_header_inputs, rejected_and_valid_sets_intact) {
  for (const bad_unit& c : bad_units()) {
    // A new core for each case keeps slots 5 and 9 empty beforehand, so their state afterwards
    // comes from this stream alone.
    core_with_valid_sets core;
    bytes stream = c.stream;
    stream.insert(stream.end(), {0, 0, 1});
    core.push(stream);
    EXPECT_EQ(core.state().pic.change_flags, c.flags) << c.what;
    EXPECT_TRUE(core.valid_sets_intact()) << c.what;
    // Comparing two truth values covers both directions: a set that should be refused must not be
    // in the slot, and one that should be kept must be.
    EXPECT_EQ(core.state().store.sps[5].set_id == 5, c.sps5_valid != 0) << c.what;
    EXPECT_EQ(core.state().store.pps[9].set_id == 9, c.pps9_valid != 0) << c.what;
    // No reader may still hold the current buffer once the units have been handled, including
    // after an early refusal.
    EXPECT_EQ(core.state().nal.current->reader_count, 0) << c.what;
  }
}

// The rest of a bad stream after a rejected unit still decodes.
TEST(bad_header_inputs, decoding_goes_on_after_every_bad_unit) {
  // One core takes the bad streams back to back, so damage that builds up from one to the next
  // would show. Id 7 is used by none of them, so finding it proves the final set was parsed.
  core_with_valid_sets core;
  bytes stream;
  for (const bad_unit& c : bad_units()) stream.insert(stream.end(), c.stream.begin(), c.stream.end());
  test::sps_fields f;
  f.id = 7;
  const bytes good = test::annexb_unit(0x67, test::write_sps(f));
  stream.insert(stream.end(), good.begin(), good.end());
  stream.insert(stream.end(), {0, 0, 1});
  core.push(stream);
  EXPECT_EQ(core.state().store.sps[7].set_id, 7);
  EXPECT_TRUE(core.valid_sets_intact());
}

// Slice group parameters that no picture of the sequence can use are refused
// when the set is activated; a change rate of 2^32 neither divides by zero nor
// hangs the slice header.
TEST(bad_header_inputs, slice_groups_outside_the_picture_refused_at_activation) {
  core_with_valid_sets core;
  const struct {
    const char* what;
    std::function<void(rbsp_writer&)> map;
    int groups_minus1;
  } maps[] = {
      {"run of 2^32 - 1", [](rbsp_writer& w) { w.ue(0).ue(0xFFFFFFFE).ue(0); }, 1},
      {"rectangle past the picture", [](rbsp_writer& w) { w.ue(2).ue(0).ue(8160); }, 1},
      {"change rate 2^32", [](rbsp_writer& w) { w.ue(4).u(1, 1).ue(0xFFFFFFFE); }, 1},
      {"box-out with 4 groups", [](rbsp_writer& w) { w.ue(3).u(1, 1).ue(0); }, 3},
      {"explicit map of another size",
       [](rbsp_writer& w) {
         // Declares 100 map units with one bit each, consistent in itself but not the size of the
         // picture, which has 120 * 68 = 8160 units. The rectangle case above uses 8160 for a
         // similar reason, since the last valid address is 8159.
         w.ue(6).ue(99);
         for (int i = 0; i < 100; ++i) w.u(1, 0);
       },
       1},
  };
  for (const auto& m : maps) {
    test::pps_fields f;
    f.id = 9;
    f.num_slice_groups_minus1 = static_cast<std::uint64_t>(m.groups_minus1);
    f.slice_groups = m.map;
    core.push(test::annexb_unit(0x68, test::write_pps(f)));
    core.push({0, 0, 1});
    // The set has to get through the parser first; otherwise the fit check would be looking at
    // whatever the slot held before.
    ASSERT_EQ(core.state().store.pps[9].set_id, 9) << m.what;
    EXPECT_EQ(pps_slice_groups_fit(core.state().store.pps[9], core.state().store.sps[0]), 0) << m.what;
  }
}

// The change receives both the header fields and the picture set because some syntax is present
// only if the set enables it, and writer and parser must agree on that.
struct bad_slice {
  const char* what;
  std::function<void(test::slice_fields&, pic_parameter_set&)> change;
};

TEST(bad_header_inputs, bad_slice_headers_leave_the_previous_header) {
  const bad_slice cases[] = {
      {"first_mb_in_slice overlong", [](auto& f, auto&) { f.first_mb = overlong; }},
      {"first_mb_in_slice beyond the picture", [](auto& f, auto&) { f.first_mb = 120 * 68; }},
      {"slice_type overlong", [](auto& f, auto&) { f.slice_type = overlong; }},
      {"pps id 256", [](auto& f, auto&) { f.pps_id = 256; }},
      {"idr_pic_id overlong",
       [](auto& f, auto&) {
         f.idr = true;
         f.idr_pic_id = overlong;
       }},
      {"list-1 default of 2^32 - 1 from the set",
       [](auto& f, auto& p) {
         // slice_type 1 is a B slice, and no override is requested here, so the bad list-1 count
         // comes from the set instead of the header bits.
         p.num_ref_idx_l1_default_active_minus1 = -1;
         f.slice_type = 1;
       }},
      {"override count overlong",
       [](auto& f, auto&) {
         f.slice_type = 0;
         f.override_refs = true;
         f.l0_minus1 = overlong;
       }},
      {"modification idc 259",
       [](auto& f, auto&) {
         f.slice_type = 0;
         // Valid codes are small and 3 ends the list. 259 is 0x103, so keeping only its low byte
         // would turn it into that end code.
         f.list_modification = [](rbsp_writer& w) { w.u(1, 1).ue(259); };
       }},
      {"modification difference overlong",
       [](auto& f, auto&) {
         f.slice_type = 0;
         // The closing 3 is written properly, which leaves the difference as the only bad element.
         f.list_modification = [](rbsp_writer& w) { w.u(1, 1).ue(0).ue(overlong).ue(3); };
       }},
      {"weight 128",
       [](auto& f, auto& p) {
         // The set's flag and the writer's flag go together: with only one of them, the parser
         // would not look for a weight table where it was written.
         p.weighted_pred_flag = 1;
         f.weighted_pred = true;
         f.slice_type = 0;
         // Both denominators are 0 and the luma flag is 1, so the weight is read next; 128 is one
         // above the largest allowed value, 127.
         f.weights = [](rbsp_writer& w) { w.ue(0).ue(0).u(1, 1).se(128).se(0); };
       }},
      {"weight denominator overlong",
       [](auto& f, auto& p) {
         p.weighted_pred_flag = 1;
         f.weighted_pred = true;
         f.slice_type = 0;
         f.weights = [](rbsp_writer& w) { w.ue(overlong); };
       }},
      {"memory management operation 7",
       [](auto& f, auto&) { f.marking = [](rbsp_writer& w) { w.ue(7); }; }},
      {"memory management operation overlong",
       [](auto& f, auto&) { f.marking = [](rbsp_writer& w) { w.ue(overlong); }; }},
      {"slice_qp_delta overlong", [](auto& f, auto&) { f.qp_delta = INT64_C(-0x80000000); }},
      {"slice_qp_delta 2^31 - 1", [](auto& f, auto&) { f.qp_delta = INT64_C(0x7FFFFFFF); }},
      {"beta overlong", [](auto& f, auto&) { f.beta = INT64_C(-0x80000000); }},
      {"change cycle past Ceil(PicSizeInMapUnits / rate)",
       [](auto& f, auto& p) {
         p.num_slice_groups_minus1 = 1;
         p.slice_group_map_type = 4;
         // The rate is 99 + 1 = 100, so 8160 map units give Ceil(81.6) = 82 as the largest cycle.
         // 83 is the first value beyond it and still fits the 7-bit field.
         p.slice_group_change_rate_minus1 = 99;
         f.change_cycle = true;
         f.change_cycle_bits = 7;
         f.change_cycle_value = 83;
         f.slice_data = false;
         f.qp_delta = 0;
       }},
      {"header truncated in the reference list modification",
       [](auto& f, auto&) {
         f.slice_type = 0;
         f.slice_data = false;
         // The list opens with code 0 but has neither the difference that belongs to it nor the
         // closing 3.
         f.list_modification = [](rbsp_writer& w) { w.u(1, 1).ue(0); };
       }},
  };
  for (const auto& c : cases) {
    core_with_valid_sets core;
    const seq_parameter_set& sps = core.state().store.sps[0];
    pic_parameter_set pps;
    // The case edits this copy, so the set stored in the core stays as it was and the final
    // comparison remains meaningful.
    std::memcpy(static_cast<void*>(&pps), &core.state().store.pps[0], sizeof pps);
    test::slice_fields f;
    c.change(f, pps);
    // The callback is a plain function pointer and its lambda cannot capture, so the two sets
    // reach it through the void pointer. The owner and both sets must outlive the parse call.
    struct owner_t {
      const seq_parameter_set* sps;
      const pic_parameter_set* pps;
    } owner{&sps, &pps};
    const slice_activation act{[](void* o, const slice_header& first, const seq_parameter_set** s,
                                  const pic_parameter_set** p) {
                                 auto* w = static_cast<owner_t*>(o);
                                 // Only id 0 is offered; returning false tells the parser that the
                                 // named set cannot be activated.
                                 if (first.pic_parameter_set_id != 0) return false;
                                 *s = w->sps;
                                 *p = w->pps;
                                 // The activation check of clause 7.4.2.2 is not asked here, so
                                 // that the header parser meets the raw set.
                                 return true;
                               },
                               &owner};
    slice_header& committed = core.state().pic.header;
    // A marker in the core's live header. If the parser wrote into it before knowing the whole
    // header was good, the 77 would be lost.
    committed.frame_num = 77;
    const bytes rbsp = test::write_slice_header(f);
    bytes padded = rbsp;
    // The reader is given the unpadded length, so the padding is not part of the header; it keeps
    // reads just past the end inside the allocation.
    padded.insert(padded.end(), nal_buffer_pad_bytes, nal_buffer_pad_value);
    bit_reader br{};
    bitreader_init(br, padded.data(), rbsp.size());
    nal_unit_header nh{};
    // A nonzero nal_ref_idc makes the reference marking syntax present, without which the memory
    // management cases would not reach their bad operation.
    nh.nal_ref_idc = 1;
    nh.nal_unit_type = 1;
    EXPECT_EQ(parse_slice_header(br, nh, act, committed), 0) << c.what;
    EXPECT_EQ(committed.frame_num, 77u) << c.what;
    // No slice has been committed to this core, so the id must still be the -1 that means none.
    EXPECT_EQ(committed.pic_parameter_set_id, -1) << c.what;
    EXPECT_TRUE(core.valid_sets_intact()) << c.what;
  }
}

}  // namespace
}  // namespace vl
