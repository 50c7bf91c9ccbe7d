// Streams whose later sequence keeps more pictures at once than the decoder
// made at the set-up has surfaces, through a host over the soft device: the
// stream ref 1 then ref 16 with B pyramids (tests/streams/surfaces_ref1_ref16,
// made by x264) and a crafted 4-then-5 reference stream, with and without an
// IDR picture opening its second sequence. Such a sequence does not fit the
// decoder, like a larger one: a host that keeps its decoder gets the new
// sequence's pictures without a surface, and one that drains the stream and
// sets up again gets every picture from the device. Every push ends (a push
// that makes no progress for a while is taken as the hang it is, and the pool
// is nudged so that the run can end and report), every picture comes out, and
// each picture the device decoded is the software decoder's, in DXVA2 over the
// host's manager and over the library's own device, and in DXVA1, in decoding
// and display order.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "decoder/dpb.h"
#include "hwaccel/gpu_decoder.h"
#include "platform/os_wrappers.h"
#include "support/conformance_streams.h"
#include "support/hw_crafted_streams.h"
#include "support/softgpu/hardware_host.h"

namespace vl::test::softgpu {
namespace {

std::filesystem::path own_stream(const char* name) {
  return std::filesystem::path(__FILE__).parent_path().parent_path() / "streams" / name;
}

// The pictures a sequence keeps at once: its DPB and the one being decoded.
int compute_needed(const seq_parameter_set& sps) { return compute_dpb_size(sps) + 1; }

// VUI with only bitstream_restriction: max_dec_frame_buffering `frames`.
syntax_hook dpb_frames_vui(std::uint32_t frames) {
  return [frames](rbsp_writer& w) {
    for (int i = 0; i < 8; ++i) w.u(1, 0);  // aspect ratio ... pic_struct_present_flag
    w.u(1, 1);                              // bitstream_restriction_flag
    w.u(1, 1).ue(2).ue(1).ue(16).ue(16).ue(0).ue(frames);
  };
}

// A sequence of `refs` reference frames (its DPB as large) whose pictures
// are all references: I_PCM pictures of changing patterns between skipped P
// pictures, frame_num and order counts going on from `first_frame`.
pcm_skip_stream reference_frames(std::uint32_t refs, int pictures, bool idr, int first_frame, int pattern) {
  pcm_skip_stream s;
  s.sps = crafted_detail::base_sps(true, 4, 2);
  s.sps.max_num_ref_frames = refs;
  s.sps.vui = dpb_frames_vui(refs);
  for (int i = 0; i < pictures; ++i) {
    const int n = first_frame + i;
    const auto kind = i == 0 && idr ? coded_picture::I_PCM : i % 2 ? coded_picture::P_SKIP : coded_picture::I_PCM;
    coded_picture c = crafted_detail::pic(kind, static_cast<std::uint64_t>(idr ? i : n) % 16,
                                          static_cast<std::uint64_t>(2 * (idr ? i : n)) % 256, pattern + i);
    c.idr = i == 0 && idr;
    c.idr_pic_id = pattern;
    s.pictures.push_back(c);
  }
  return s;
}

// Four reference frames, then five: after an IDR picture of its own, or
// (damaged: its IDR picture lost) going on from the first sequence's frames.
std::vector<std::uint8_t> four_then_five(bool idr) {
  std::vector<std::uint8_t> out = reference_frames(4, 7, true, 0, 0).bytes();
  const std::vector<std::uint8_t> more = reference_frames(5, 9, idr, 7, 1).bytes();
  out.insert(out.end(), more.begin(), more.end());
  return out;
}

enum class stream_kind { ref1_ref16, four_five, four_five_damaged };
enum class device { manager, own, dxva1 };
using when = host_options::new_sequence;

struct bound_case {
  stream_kind stream;
  device form;
  std::uint32_t order;
  when how;
};

std::string describe(const bound_case& c) {
  std::string n = c.stream == stream_kind::ref1_ref16  ? "ref1_ref16"
                  : c.stream == stream_kind::four_five ? "four_five"
                                                       : "four_five_damaged";
  n += c.form == device::manager ? "_dxva2" : c.form == device::own ? "_own_device" : "_dxva1";
  n += c.order ? "_display" : "_decode";
  n += c.how == when::ignore ? "_kept" : "_drained";
  return n;
}

std::string case_name(const ::testing::TestParamInfo<bound_case>& info) { return describe(info.param); }
void PrintTo(const bound_case& c, std::ostream* os) { *os << describe(c); }

std::vector<bound_case> all_cases() {
  std::vector<bound_case> out;
  for (stream_kind k : {stream_kind::ref1_ref16, stream_kind::four_five, stream_kind::four_five_damaged})
    for (device f : {device::manager, device::own, device::dxva1})
      for (std::uint32_t order : {0u, static_cast<std::uint32_t>(OPT_NO_DECODE_ORDER_OUTPUT)})
        for (when how : {when::ignore, when::drain_and_set_up}) {
          // Draining ends the damaged stream's first sequence, whose frames
          // its second one goes on from.
          if (k == stream_kind::four_five_damaged && how != when::ignore) continue;
          out.push_back({k, f, order, how});
        }
  return out;
}

std::vector<std::uint8_t> stream_bytes(stream_kind k) {
  if (k == stream_kind::ref1_ref16) return read_file(own_stream("surfaces_ref1_ref16.264"));
  return four_then_five(k == stream_kind::four_five);
}

// The key of the first picture of the later sequence (its SPS keeps more
// reference frames).
std::uint32_t later_sequence_key(const reference_run& ref) {
  for (const reference_structure& st : ref.structures)
    if (st.sps.max_num_ref_frames != ref.structures.front().sps.max_num_ref_frames) return st.picture_key;
  return ~0u;
}

// Runs the host on a thread of its own. A push that makes no progress for
// `stall` is a hang: the pool's semaphore is then released once in a while
// so that the blocked take finds no surface and the run ends and reports.
struct guarded_run {
  host_result result;
  bool hung = false;
};

guarded_run run_guarded(const std::vector<std::uint8_t>& data, const reference_run& ref, soft_world& world,
                        host_options o, std::chrono::seconds stall = std::chrono::seconds(10)) {
  guarded_run g;
  std::atomic<video_stream*> stream{nullptr};
  std::atomic<std::size_t> pushes{0};
  std::mutex m;
  std::condition_variable cv;
  bool done = false;
  o.before_push = [&](video_stream* s, std::size_t n) {
    stream = s;
    pushes = n + 1;
  };
  std::thread host([&] {
    g.result = run_hardware_host(data, ref, world, o);
    std::lock_guard<std::mutex> hold(m);
    done = true;
    cv.notify_all();
  });
  std::unique_lock<std::mutex> hold(m);
  std::size_t seen = 0;
  auto last_progress = std::chrono::steady_clock::now();
  while (!cv.wait_for(hold, std::chrono::milliseconds(200), [&] { return done; })) {
    const auto now = std::chrono::steady_clock::now();
    if (pushes != seen) {
      seen = pushes;
      last_progress = now;
    } else if (now - last_progress > stall) {
      g.hung = true;
      if (video_stream* s = stream) {
        if (const gpu_decoder* d = stream_gpu_decoder(s))
          semaphore_release(const_cast<os_handle*>(&d->decoder_pool.semaphore), nullptr);
      }
    }
  }
  hold.unlock();
  host.join();
  return g;
}

class surface_bound : public ::testing::TestWithParam<bound_case> {};

TEST_P(surface_bound, no_push_waits_for_the_decoder_and_every_picture_comes_out) {
  const bound_case& c = GetParam();
  const std::vector<std::uint8_t> data = stream_bytes(c.stream);
  ASSERT_FALSE(data.empty()) << "tests/streams/surfaces_ref1_ref16.264 missing";
  const reference_run ref = run_reference(data, reference_options{c.order, {}});
  ASSERT_TRUE(ref.ok);
  ASSERT_FALSE(ref.structures.empty());
  const std::uint32_t later = later_sequence_key(ref);
  ASSERT_NE(later, ~0u);

  soft_world world;
  host_options o;
  o.options_word = c.order;
  o.on_new_sequence = c.how;
  o.own_device = c.form == device::own;
  o.mode = c.form == device::dxva1 ? GPU_MODE_DXVA1 : GPU_MODE_DXVA2;
  // DXVA2 asks for no surfaces (the set-up makes what the first sequence
  // needs); DXVA1 asks for exactly that.
  if (c.form == device::dxva1)
    o.requested_surfaces = static_cast<std::uint32_t>(compute_needed(ref.structures.front().sps));
  const guarded_run g = run_guarded(data, ref, world, o);
  const host_result& r = g.result;
  EXPECT_FALSE(g.hung) << "a push waited for a surface that only the decoder could return";
  ASSERT_TRUE(r.hardware_path);
  EXPECT_EQ(r.outputs, static_cast<int>(ref.outputs.size()));

  // Kept: the later sequence's pictures come out without a surface (their
  // frames stay unwritten, and so does every DXVA1 frame). Drained and set
  // up again: every picture through the device.
  std::vector<int> lost;
  if (c.how == when::ignore)
    for (std::size_t i = 0; i < ref.outputs.size(); ++i)
      if (ref.outputs[i].picture_key >= later) lost.push_back(static_cast<int>(i));
  EXPECT_EQ(r.bad_outputs, lost);
  EXPECT_EQ(r.missing_surfaces, static_cast<int>(lost.size()));
  EXPECT_EQ(r.surface_mismatches, 0);
  EXPECT_EQ(r.frame_mismatches, c.form == device::dxva1 ? 0 : static_cast<int>(lost.size()));
  EXPECT_EQ(r.later_set_up_answers, c.how == when::ignore ? std::vector<std::int32_t>{} : std::vector<std::int32_t>{0});
  for (std::size_t i = 0; i < r.findings.size() && i < 8; ++i) ADD_FAILURE() << r.findings[i];
  for (const std::string& f : r.device_findings) ADD_FAILURE() << "protocol: " << f;
  for (const std::string& f : r.leftovers) ADD_FAILURE() << "left over: " << f;
}

INSTANTIATE_TEST_SUITE_P(streams, surface_bound, ::testing::ValuesIn(all_cases()), case_name);

// The fixture is what the cases above take it for (its pictures are checked
// against the MD5s it was made with by the conformance harness): its first
// sequence keeps two pictures at once, its second seventeen.
TEST(surface_bound_fixture, the_second_sequence_needs_seventeen_surfaces) {
  const reference_run ref = run_reference(read_file(own_stream("surfaces_ref1_ref16.264")));
  ASSERT_TRUE(ref.ok);
  EXPECT_EQ(ref.outputs.size(), 70u);
  EXPECT_EQ(compute_needed(ref.structures.front().sps), 2);
  EXPECT_EQ(compute_needed(ref.structures.back().sps), 17);
}

}  // namespace
}  // namespace vl::test::softgpu
