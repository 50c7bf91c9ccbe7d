// Streams decoded through the API with slice workers and picture workers give
// the pictures of the decoding without workers, also when the threading mode
// and the worker count change in the middle of the stream or between resets;
// stopping or closing in the middle of a picture ends every worker and frees
// every block (counting lookup); the colour converter starts no threads of its
// own while the decoder runs without workers.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "colour/colour_converter.h"
#include "decoder/sequence_context.h"
#include "support/conformance_streams.h"
#include "support/counting_lookup.h"
#include "support/stream_driver.h"

namespace vl {
namespace {

// The path is built from this source file's own name: two levels up from tests/api, then streams.
// The tests therefore need the source tree in place when they run.
std::filesystem::path own_stream(const char* name) {
  return std::filesystem::path(__FILE__).parent_path().parent_path() / "streams" / name;
}

// FNV-1a over the samples of the frame structure's planes.
std::uint64_t picture_digest(const picture_object& p) {
  const picture_structure& f = p.structure[STRUCTURE_FRAME];
  std::uint64_t h = 1469598103934665603ull;
  // Walks bytes rather than samples and steps by the pitch, so padding at the end of a row never
  // enters the digest. A null plane adds nothing.
  const auto rows = [&](const std::uint8_t* plane, std::int32_t pitch, std::int32_t bytes, std::int32_t height) {
    if (!plane) return;
    for (std::int32_t y = 0; y < height; ++y)
      for (std::int32_t x = 0; x < bytes; ++x) h = (h ^ plane[std::ptrdiff_t{y} * pitch + x]) * 1099511628211ull;
  };
  // The width is multiplied by the sample size so that both bytes of a deep sample count.
  rows(f.plane[0], f.pitch[0], f.luma_width * f.luma_sample_bytes, f.luma_height);
  for (int c = 1; c < 3; ++c) rows(f.plane[c], f.pitch[c], f.chroma_width * f.chroma_sample_bytes, f.chroma_height);
  return h;
}

// What one run leaves for comparison: a digest per picture in the order the pictures come out, and
// the threading that was really in use.
struct decoded {
  std::vector<std::uint64_t> digests;
  std::set<std::pair<std::int32_t, std::uint32_t>> worker_sets;  // (mode in use, workers) seen while decoding
};

// Decodes all of `data` on an already open stream, so one stream can go through many settings in
// turn. The worker count is set before drive_stream, the mode travels in its options. A failed run
// is reported but still returns the digests gathered so far.
decoded decode(video_stream* s, const std::vector<std::uint8_t>& data, std::int32_t threading, std::int32_t workers,
               std::function<void(std::size_t)> before_push = {}, std::uint32_t piece = 4096) {
  decoded d;
  s->control(s, workers, CTRL_SET_WORKER_COUNT, nullptr, 0);
  test::drive_options o;
  o.threading = threading;
  o.piece = piece;
  decoder_state& core = stream_private_of(s)->core->state;
  const auto note_workers = [&] {
    // Samples only while a picture is in progress. Without a pool the count is noted as 0,
    // whatever created_count holds.
    if (core.pic.current_context)
      d.worker_sets.insert({threading_in_use(core), core.pool.workers ? core.pool.created_count : 0});
  };
  // The workers are noted before the caller's hook runs, because the hook may change the settings.
  o.before_push = [&](std::size_t pushes) {
    note_workers();
    if (before_push) before_push(pushes);
  };
  o.on_picture = [&](picture_object& p) {
    d.digests.push_back(picture_digest(p));
    note_workers();
  };
  bool ok = false;
  test::drive_stream(s, data, o, &ok);
  EXPECT_TRUE(ok);
  return d;
}

class threaded_stream : public ::testing::TestWithParam<const char*> {
 protected:
  // The counter is reset before the stream opens, so that live() covers just this test's blocks.
  // The reference comes from mode 0 with one worker, on the same stream the tests go on using.
  void SetUp() override {
    const auto path = own_stream(GetParam());
    ASSERT_TRUE(std::filesystem::exists(path)) << path;
    data = test::read_file(path);
    test::counter().reset();
    s = open_v264uz_Video_stream_ex(test::counting_lookup, 0, 0);
    ASSERT_NE(s, nullptr);
    reference = decode(s, data, 0, 1).digests;
    // An empty reference would equal an empty result and let the comparisons pass without decoding
    // anything.
    ASSERT_FALSE(reference.empty());
  }
  // The stream must be closed before the count is read. `s` is null when opening failed or the
  // test closed it itself.
  void TearDown() override {
    if (s) s->close(s);
    EXPECT_EQ(test::counter().live(), 0);
    test::counter().reset();
  }
  std::vector<std::uint8_t> data;
  std::vector<std::uint64_t> reference;
  video_stream* s = nullptr;
};

TEST_P(threaded_stream, every_mode_and_count_gives_the_pictures_without_workers) {
  for (std::int32_t mode : {THREADING_SLICES, THREADING_PICTURES}) {
    for (std::int32_t workers : {2, 4, 16}) {
      const decoded d = decode(s, data, mode, workers);
      EXPECT_EQ(d.digests, reference) << mode << " " << workers;
      // Exactly one pair may appear: going from 16 workers in one mode to 2 in the next must leave
      // no picture running with the old setting, nor fall back to fewer workers.
      EXPECT_EQ(d.worker_sets, (std::set<std::pair<std::int32_t, std::uint32_t>>{{mode, workers}}));
    }
  }
}

TEST_P(threaded_stream, settings_changed_between_pushes_apply_at_picture_boundaries) {
  // Pairs of mode and worker count. Every third push takes the next one: push 3 gives {1, 3}, push
  // 6 gives {0, 1}, and push 21 wraps round to {2, 4}.
  const std::pair<std::int32_t, std::int32_t> cycle[] = {{2, 4}, {1, 3}, {0, 1}, {2, 16}, {1, 16}, {2, 2}, {1, 2}};
  const auto change = [&](std::size_t pushes) {
    if (pushes % 3 != 0) return;
    const auto& [mode, workers] = cycle[(pushes / 3) % std::size(cycle)];
    s->control(s, workers, CTRL_SET_WORKER_COUNT, nullptr, 0);
    s->control(s, mode, CTRL_SET_THREADING_MODE, nullptr, 0);
  };
  // Pieces of 997 bytes put a change about every 3 KB of input, without regard to where pictures
  // begin.
  const decoded d = decode(s, data, 2, 4, change, 997);
  EXPECT_EQ(d.digests, reference);
  // Equal digests alone would also result if the changes were ignored; several distinct pairs show
  // that they took effect.
  EXPECT_GE(d.worker_sets.size(), 3u);
}

TEST_P(threaded_stream, resets_between_settings_and_in_the_middle_of_the_stream) {
  const std::vector<std::uint8_t> half(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(data.size() / 2));
  const std::pair<std::int32_t, std::int32_t> settings[] = {{1, 4}, {2, 16}, {0, 1}, {2, 3}, {1, 16}};
  for (const auto& [mode, workers] : settings) {
    // The digests of the half stream are dropped. It is run so that the full decoding has to start
    // from a stream whose input broke off at an arbitrary byte.
    decode(s, half, mode, workers);
    const decoded d = decode(s, data, mode, workers);  // drive_stream resets first
    EXPECT_EQ(d.digests, reference) << mode << " " << workers;
  }
}

TEST_P(threaded_stream, stop_or_close_in_the_middle_of_a_picture_ends_every_worker) {
  for (std::int32_t mode : {THREADING_SLICES, THREADING_PICTURES}) {
    for (std::size_t cut : {data.size() / 3, data.size() / 2 + 101, data.size() - 7}) {
      for (bool close_at_once : {false, true}) {
        // A second stream beside the fixture's, using the same counting lookup, so its blocks show
        // up in the final count.
        video_stream* t = open_v264uz_Video_stream_ex(test::counting_lookup, 0, 0);
        ASSERT_NE(t, nullptr);
        t->control(t, 16, CTRL_SET_WORKER_COUNT, nullptr, 0);
        t->control(t, 0, CTRL_RESET, nullptr, 0);
        t->control(t, mode, CTRL_SET_THREADING_MODE, nullptr, 0);
        t->control(t, 0, CTRL_CONFIGURE, nullptr, 0);
        for (std::size_t pos = 0; pos < cut;) {
          // push_bytes answers how many bytes it took, and the position moves by that rather than
          // by the amount offered.
          const std::int32_t used =
              t->push_bytes(t, data.data() + pos, static_cast<std::uint32_t>(std::min<std::size_t>(cut - pos, 1500)));
          if (used < 0) break;
          pos += static_cast<std::size_t>(used);
        }
        if (!close_at_once) {
          t->stop(t);
          // stop has to end the pool by itself, before close could do it. With close_at_once,
          // close meets the workers still in place.
          EXPECT_EQ(stream_private_of(t)->core->state.pool.workers, nullptr);
        }
        t->close(t);
      }
    }
  }
  // Only the stream of the fixture is left.
  s->close(s);
  // Keeps TearDown from closing the stream a second time.
  s = nullptr;
  EXPECT_EQ(test::counter().live(), 0);
}

INSTANTIATE_TEST_SUITE_P(streams, threaded_stream,
                         ::testing::Values("threads_cavlc_p.264", "threads_cabac_intra.264", "threads_b_pyramid.264",
                                           "threads_mbaff.264"),
                         [](const auto& info) {
                           // Test names may hold only letters, digits and underscores, so the name
                           // is cut at the dot: "threads_cavlc_p.264" becomes "threads_cavlc_p".
                           std::string n = info.param;
                           return n.substr(0, n.find('.'));
                         });

// A stream larger than 512 x 512 converted to BGRA: the converter splits it
// into strips on threads of its own only while the decoder runs workers.
TEST(threaded_output, converter_threads_follow_the_decoder_workers) {
  std::string why;
  const auto path = test::conformance_stream("test8b43.264", &why);
  if (path.empty()) GTEST_SKIP() << why;
  const auto data = test::read_file(path);
  // Mode, worker count, and whether converter threads are expected. Four workers in mode 0 and a
  // single worker in mode 2 must both leave the converter without threads.
  for (const auto& [mode, workers, expect_threads] :
       {std::tuple{0, 4, false}, std::tuple{2, 1, false}, std::tuple{2, 4, true}}) {
    video_stream* s = open_v264uz_Video_stream();
    ASSERT_NE(s, nullptr);
    colour_converter_state& cc = *stream_private_of(s)->converter->state;
    // A converter limited to one thread cannot show the expected threads, so that case is passed
    // over.
    if (expect_threads && cc.thread_count < 2) {
      s->close(s);
      continue;
    }
    s->control(s, workers, CTRL_SET_WORKER_COUNT, nullptr, 0);
    std::vector<std::uint8_t> bgra;
    test::drive_options o;
    o.threading = mode;
    o.on_picture = [&](picture_object&) {
      // Only the first picture is converted; the filled buffer serves as the mark that it was
      // done.
      if (!bgra.empty()) return;
      bgra.resize(std::size_t{960} * 544 * 4);
      picture_descriptor frame{};
      frame.width = 960;
      frame.height = 544;
      frame.fourcc = VL_FOURCC('B', 'G', 'R', 'A');
      frame.plane[0] = bgra.data();
      frame.stride[0] = 960 * 4;
      EXPECT_EQ(s->control(s, 0, CTRL_GET_PICTURE, &frame, sizeof frame), 0);
    };
    test::drive_stream(s, data, o);
    EXPECT_FALSE(bgra.empty());
    // Read before close, while the converter's state still belongs to an open stream.
    EXPECT_EQ(cc.workers[0].loop != nullptr, expect_threads) << mode << " " << workers;
    s->close(s);
  }
}

}  // namespace
}  // namespace vl
