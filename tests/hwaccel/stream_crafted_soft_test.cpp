// Crafted streams through a host over the soft device for what needs the
// whole stream: a sequence that grows after the set-up (its pictures are not
// sent to a decoder made for the smaller one; a host that drains the stream
// and sets up again gets them all, one that sets up again at once loses the
// old pictures still waiting for output), CTRL_RESET or CTRL_END_OF_STREAM
// in the middle of a stream (every surface free at once, and the restarted
// picture keys never find the surfaces of the pictures before), and the
// crafted streams of the submission tests end to end.
#include <gtest/gtest.h>

#include "support/hw_crafted_streams.h"
#include "support/softgpu/hardware_host.h"

namespace vl::test::softgpu {
namespace {

std::vector<std::uint8_t> small_then_large() {
  using crafted_detail::pic;
  pcm_skip_stream a = crafted_detail::idr_opened(crafted_detail::base_sps(true, 4, 2));
  a.pictures.push_back(pic(coded_picture::P_SKIP, 1, 2));
  a.pictures.push_back(pic(coded_picture::P_SKIP, 2, 4));
  pcm_skip_stream b = a;
  b.sps = crafted_detail::base_sps(true, 8, 6);
  b.pictures[0].pattern = 3;
  b.pictures[0].idr_pic_id = 1;
  std::vector<std::uint8_t> out = a.bytes();
  const std::vector<std::uint8_t> more = b.bytes();
  out.insert(out.end(), more.begin(), more.end());
  return out;
}

void expect_no_faults(const host_result& r) {
  for (const std::string& f : r.findings) ADD_FAILURE() << f;
  for (const std::string& f : r.device_findings) ADD_FAILURE() << "protocol: " << f;
  for (const std::string& f : r.leftovers) ADD_FAILURE() << "left over: " << f;
}

// The pictures of a sequence larger than the decoder are not sent to it: a
// host that keeps its decoder gets them without a surface. A second set-up
// releases the first decoder with the surfaces of the pictures still waiting
// for output. A host that drains the stream before it sets up again gets every
// picture, in either order and with pieces of any size. One that sets up again
// at the header event loses, in display order, exactly the old pictures still
// waiting (here all three): they come out without a surface and their frames
// stay unwritten, while the new sequence is whole; in decoding order every old
// picture was out before that event. Nothing is left over.
TEST(stream_crafted, a_larger_sequence_needs_a_new_set_up_after_the_old_pictures) {
  using when = host_options::new_sequence;
  struct set_up_case {
    const char* what;
    when how;
    std::uint32_t order, piece;
    std::vector<int> lost;
  };
  const std::uint32_t display = OPT_NO_DECODE_ORDER_OUTPUT;
  const set_up_case cases[] = {
      {"kept", when::ignore, display, 4096, {3, 4, 5}},
      {"drained, decode order, 4 KiB pieces", when::drain_and_set_up, 0, 4096, {}},
      {"drained, decode order, random pieces", when::drain_and_set_up, 0, 0, {}},
      {"drained, display order, 4 KiB pieces", when::drain_and_set_up, display, 4096, {}},
      {"drained, display order, random pieces", when::drain_and_set_up, display, 0, {}},
      {"at once, display order", when::set_up_at_once, display, 4096, {0, 1, 2}},
      {"at once, decode order", when::set_up_at_once, 0, 4096, {}},
  };
  const std::vector<std::uint8_t> data = small_then_large();
  const reference_run by_decode = run_reference(data, reference_options{0, {}});
  const reference_run by_display = run_reference(data, reference_options{display, {}});
  for (const set_up_case& c : cases) {
    SCOPED_TRACE(c.what);
    soft_world world;
    host_options o;
    o.options_word = c.order;
    o.piece = c.piece;
    o.on_new_sequence = c.how;
    const host_result r = run_hardware_host(data, c.order ? by_display : by_decode, world, o);
    ASSERT_TRUE(r.hardware_path);
    EXPECT_EQ(r.later_set_up_answers, c.how == when::ignore ? std::vector<std::int32_t>{} : std::vector<std::int32_t>{0});
    EXPECT_EQ(r.outputs, 6);
    EXPECT_EQ(r.missing_surfaces, static_cast<int>(c.lost.size()));
    EXPECT_EQ(r.frame_mismatches, static_cast<int>(c.lost.size()));
    EXPECT_EQ(r.bad_outputs, c.lost);
    expect_no_faults(r);
  }
}

// The same short stream twice, with CTRL_RESET or CTRL_END_OF_STREAM between
// the two: right after the message every surface is free (the host returned
// each hand-out), and the second stream decodes over all of them. After the
// reset its picture keys start at 0 again, while the surfaces still hold the
// pictures of the first part; the end of stream drops the pictures still
// waiting without handing them out.
TEST(stream_crafted, a_reset_or_end_of_stream_in_the_middle_frees_every_surface) {
  const std::vector<std::uint8_t> part = two_idrs_with_fields().bytes;
  std::vector<std::uint8_t> data = part;
  data.insert(data.end(), part.begin(), part.end());
  const std::size_t units_in_part = annexb_units(part).size();
  for (std::int32_t message : {static_cast<std::int32_t>(CTRL_RESET), static_cast<std::int32_t>(CTRL_END_OF_STREAM)})
    for (std::uint32_t order : {0u, static_cast<std::uint32_t>(OPT_NO_DECODE_ORDER_OUTPUT)}) {
      SCOPED_TRACE(message == CTRL_RESET ? "reset" : "end of stream");
      SCOPED_TRACE(order ? "display order" : "decode order");
      reference_options ro;
      ro.before_unit = [&](video_stream* s, std::size_t u) {
        if (u != units_in_part) return;
        s->control(s, 0, message, nullptr, 0);
        s->control(s, 0, CTRL_CONFIGURE, nullptr, 0);
      };
      ro.options_word = order;
      const reference_run r0 = run_reference(data, ro);
      soft_world world;
      host_options o;
      o.options_word = order;
      // The second part begins with its first unit's 4-byte start code.
      o.reset_at = part.size() + 1;
      o.reset_message = message;
      const host_result r = run_hardware_host(data, r0, world, o);
      ASSERT_TRUE(r.hardware_path);
      EXPECT_EQ(r.outputs, static_cast<int>(r0.outputs.size()));
      EXPECT_TRUE(r.bad_outputs.empty());
      expect_no_faults(r);
    }
}

// Two sequences of one size under different SPS ids (the second redefines PPS
// 0 over SPS 1), in display order: the first sequence's two B pictures (no
// references) still wait for output when the second sequence's parameter sets
// arrive, and are output only once its IDR picture has flushed them. The
// stream's reference entries and its test of a picture still waiting must
// cover them across the change of SPS id, or their surfaces go back to the
// pool and the second sequence's pictures overwrite them before the host
// takes them. Every picture comes out whole, with pieces of any size.
TEST(stream_crafted, pictures_of_an_earlier_sps_id_keep_their_surfaces_until_output) {
  using crafted_detail::pic;
  pcm_skip_stream a = crafted_detail::idr_opened(crafted_detail::base_sps(true), crafted_detail::implicit_pps());
  a.pictures.push_back(pic(coded_picture::I_PCM, 1, 16, 1));
  a.pictures.push_back(pic(coded_picture::B_SKIP, 2, 4, 0, 0));
  a.pictures.push_back(pic(coded_picture::B_SKIP, 2, 8, 0, 0));
  sps_fields sps1 = a.sps;
  sps1.id = 1;
  pps_fields pps0_over_sps1 = a.pps;
  pps0_over_sps1.sps_id = 1;
  pcm_skip_stream b = crafted_detail::idr_opened(sps1, pps0_over_sps1, crafted_detail::idr_of(pic(coded_picture::I_PCM, 0, 0, 2), 1));
  b.pictures.push_back(pic(coded_picture::I_PCM, 1, 8, 3));
  b.pictures.push_back(pic(coded_picture::B_SKIP, 2, 4, 0, 0));
  std::vector<std::uint8_t> data = a.bytes();
  const std::size_t second_sps = annexb_units(data).size();
  const std::vector<std::uint8_t> more = b.bytes();
  data.insert(data.end(), more.begin(), more.end());

  const std::uint32_t display = OPT_NO_DECODE_ORDER_OUTPUT;
  reference_options ro{display, {}};
  int waiting_at_second_sps = -1;
  ro.before_unit = [&](video_stream* s, std::size_t u) {
    if (u != second_sps) return;
    waiting_at_second_sps = 0;
    for (std::uint32_t key : {2u, 3u}) waiting_at_second_sps += picture_kept(s, key) ? 1 : 0;
  };
  const reference_run ref = run_reference(data, ro);
  ASSERT_TRUE(ref.ok);
  ASSERT_EQ(ref.outputs.size(), 7u);
  ASSERT_EQ(waiting_at_second_sps, 2) << "the first sequence's B pictures are output before the second starts";
  for (std::uint32_t piece : {4096u, 0u}) {
    SCOPED_TRACE(piece ? "4 KiB pieces" : "random pieces");
    soft_world world;
    host_options o;
    o.options_word = display;
    o.piece = piece;
    const host_result r = run_hardware_host(data, ref, world, o);
    ASSERT_TRUE(r.hardware_path);
    EXPECT_TRUE(r.later_set_up_answers.empty()) << "one size: the host keeps its decoder";
    EXPECT_EQ(r.outputs, 7);
    EXPECT_EQ(r.missing_surfaces, 0);
    EXPECT_TRUE(r.bad_outputs.empty());
    expect_no_faults(r);
  }
}

class stream_crafted_case : public ::testing::TestWithParam<crafted_entry> {};

TEST_P(stream_crafted_case, decodes_through_a_host_bit_exactly) {
  const crafted_case c = GetParam().make();
  for (std::uint32_t order : {0u, static_cast<std::uint32_t>(OPT_NO_DECODE_ORDER_OUTPUT)}) {
    SCOPED_TRACE(order ? "display order" : "decode order");
    const reference_run ref = run_reference(c.bytes, reference_options{order, {}});
    soft_world world;
    host_options o;
    o.options_word = order;
    o.piece = 0;
    const host_result r = run_hardware_host(c.bytes, ref, world, o);
    ASSERT_TRUE(r.hardware_path);
    EXPECT_EQ(r.outputs, GetParam().outputs);
    EXPECT_EQ(r.outputs, static_cast<int>(ref.outputs.size()));
    EXPECT_TRUE(r.bad_outputs.empty());
    expect_no_faults(r);
  }
}

INSTANTIATE_TEST_SUITE_P(streams, stream_crafted_case, ::testing::ValuesIn(crafted_streams()), crafted_entry_name);

}  // namespace
}  // namespace vl::test::softgpu
