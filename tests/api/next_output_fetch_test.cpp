// The decoder's next output picture (CTRL_GET_PICTURE with a non-zero upper
// half of the value) fetched after every push, with and without workers: the
// fetch hands out a picture only once its decoding is over, so that what it
// shows equals the same picture at its output event; a picture still being
// decoded is refused and the host frame is left as it was. Run under
// ThreadSanitizer as well: the host's reads of a fetched picture's planes
// must never meet a worker's stores.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "../tools/avcdec/picture_view.h"
#include "md5.h"
#include "support/conformance_streams.h"
#include "support/stream_driver.h"

namespace vl {
namespace {

constexpr std::int32_t select_next_output = 0x10000;

struct stream_case {
  const char* name;
  bool corpus;  // from the shared conformance corpus, else tests/streams
  std::uint32_t options_word;  // 0: decoding order, the library's default
};

// The stream's file, or empty with `why` saying what is missing.
std::filesystem::path stream_path(const stream_case& c, std::string& why) {
  if (c.corpus) return test::conformance_stream(c.name, &why);
  const auto p = test::own_stream(c.name);
  if (!std::filesystem::exists(p)) why = "own stream missing: " + p.string();
  return std::filesystem::exists(p) ? p : std::filesystem::path{};
}

// MD5 over the rows of a picture handed out in the decoder's own layout.
std::string frame_md5(const picture_descriptor& f) {
  avcdec::picture_view v;
  if (!avcdec::view_from_descriptor(f, v)) return "no view";
  avcdec::md5 m;
  for (int i = 0; i < v.plane_count(); ++i)
    for (int y = 0; y < v.plane_height(i); ++y) m.update(v.plane[i] + y * v.stride[i], v.row_bytes(i));
  return m.hex_digest();
}

// The decode order number of the picture the next-output selector names now.
std::int64_t next_output_decode_order(video_stream* s) {
  decoder_core* core = stream_private_of(s)->core;
  picture_object* p = nullptr;
  if (!core->get_param(core, DEC_PARAM_OUTPUT_PICTURE, &p, 0) || p == nullptr) return -1;
  const std::int64_t order = p->decode_order;
  picture_release(p);
  return order;
}

struct fetch_record {
  std::size_t push;
  std::int64_t decode_order;
  std::string md5;
};

// How the host cuts the stream into pushes: 4 KiB pieces, or pieces that end
// just behind a start code, so that every push ends with a unit complete (and
// so also right where a picture was handed to a worker).
enum class pieces { kib4, units };

// The end of the piece that starts at `pos`: behind the next start code.
std::size_t behind_next_start_code(const std::vector<std::uint8_t>& d, std::size_t pos) {
  for (std::size_t i = pos; i + 2 < d.size(); ++i)
    if (d[i] == 0 && d[i + 1] == 0 && d[i + 2] == 1) return i + 3;
  return d.size();
}

class threaded_next_output : public ::testing::TestWithParam<std::tuple<stream_case, std::int32_t, pieces>> {};

TEST_P(threaded_next_output, fetch_after_every_push_equals_the_picture_at_its_output) {
  const auto& [stream, threading, cut] = GetParam();
  std::string why;
  const auto path = stream_path(stream, why);
  if (!stream.corpus) {
    ASSERT_FALSE(path.empty()) << why;
  }
  if (path.empty()) GTEST_SKIP() << why;
  const auto data = test::read_file(path);
  video_stream* s = open_v264uz_Video_stream();
  ASSERT_NE(s, nullptr);
  s->control(s, 4, CTRL_SET_WORKER_COUNT, nullptr, 0);

  std::map<std::int64_t, std::string> at_output;  // decode order -> MD5 at the output event
  std::vector<fetch_record> fetched;
  int refused = 0;
  test::drive_options o;
  o.threading = threading;
  o.piece = 4096;
  if (cut == pieces::units) o.push_end = [&](std::size_t pos) { return behind_next_start_code(data, pos); };
  o.options_word = stream.options_word;
  o.on_picture = [&](picture_object& p) {
    picture_descriptor f{};
    ASSERT_EQ(s->control(s, 0, CTRL_GET_PICTURE, &f, sizeof f), 0);
    ASSERT_TRUE(at_output.emplace(p.decode_order, frame_md5(f)).second) << "decode order " << p.decode_order;
  };
  o.before_push = [&](std::size_t pushes) {
    if (pushes == 0) return;
    picture_descriptor f{};
    const std::int32_t r = s->control(s, select_next_output, CTRL_GET_PICTURE, &f, sizeof f);
    if (r != 0) {
      ASSERT_EQ(r, -1);
      EXPECT_EQ(f.fourcc, 0u) << "push " << pushes;
      EXPECT_EQ(f.plane[0], nullptr) << "push " << pushes;
      ++refused;
      return;
    }
    ASSERT_NE(f.plane[0], nullptr) << "push " << pushes;
    fetched.push_back(fetch_record{pushes, next_output_decode_order(s), frame_md5(f)});
  };
  bool ok = false;
  test::drive_stream(s, data, o, &ok);
  s->close(s);
  ASSERT_TRUE(ok);
  ASSERT_FALSE(at_output.empty());
  EXPECT_FALSE(fetched.empty()) << "no fetch handed out a picture (" << refused << " refused)";
  int differing = 0;
  for (const fetch_record& r : fetched) {
    const auto it = at_output.find(r.decode_order);
    ASSERT_NE(it, at_output.end()) << "push " << r.push << ": picture " << r.decode_order << " was never output";
    if (it->second != r.md5) ++differing;
    EXPECT_EQ(r.md5, it->second) << "push " << r.push << ": picture " << r.decode_order;
  }
  EXPECT_EQ(differing, 0) << "of " << fetched.size() << " fetches (" << refused << " refused)";
}

INSTANTIATE_TEST_SUITE_P(
    streams, threaded_next_output,
    ::testing::Combine(::testing::Values(stream_case{"BA_MW_D.264", true, OPT_NO_DECODE_ORDER_OUTPUT},
                                         stream_case{"threads_cavlc_p.264", false, 0},
                                         stream_case{"threads_b_pyramid.264", false, OPT_NO_DECODE_ORDER_OUTPUT}),
                       ::testing::Values(THREADING_NONE, THREADING_SLICES, THREADING_PICTURES),
                       ::testing::Values(pieces::kib4, pieces::units)),
    [](const auto& info) {
      std::string n = std::get<0>(info.param).name;
      n = n.substr(0, n.find('.'));
      const std::int32_t mode = std::get<1>(info.param);
      n += mode == THREADING_SLICES ? "_slice_workers" : mode == THREADING_PICTURES ? "_picture_workers" : "_no_workers";
      return n + (std::get<2>(info.param) == pieces::units ? "_unit_pushes" : "_4k_pushes");
    });

}  // namespace
}  // namespace vl
