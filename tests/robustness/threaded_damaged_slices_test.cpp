// Multi-slice streams of our own, damaged the way the mutation fuzzing found
// races on: a copy of a picture's second slice that starts inside the first
// slice (macroblocks decoded already), the first slice of every picture
// dropped (a gap before the slices that follow), the first slice cut in half
// (failed macroblocks concealed at the end of the picture). With picture
// workers a row is announced to other pictures only when the rows above it
// are final and no macroblock is decoded twice. A damaged stream with frame_num
// gaps (inputs/frame_num_gaps_on_picture_workers.264, found by the mutation
// driver) reuses inferred frames that picture workers still read as
// references unless the gap waits for them. The ThreadSanitizer stage runs
// these tests with workers.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <utility>
#include <vector>

#include "slice/picture_object.h"
#include "support/conformance_streams.h"
#include "support/counting_lookup.h"
#include "support/nal_units.h"
#include "support/slice_units.h"
#include "support/stream_driver.h"
#include "support/test_names.h"

namespace vl {
namespace {

using bytes = std::vector<std::uint8_t>;

bytes own_stream(const char* name) {
  return test::read_file(std::filesystem::path(__FILE__).parent_path().parent_path() / "streams" / name);
}

enum class damage { overlap, drop_first, cut_first };

// Every picture (a run of units from a slice with first_mb_in_slice 0) damaged.
bytes damaged(const bytes& stream, damage d) {
  std::vector<std::vector<bytes>> pictures(1);
  for (const bytes& u : test::stored_units(stream)) {
    if (test::is_slice_unit(u) && test::first_mb_in_slice(u) == 0) pictures.emplace_back();
    pictures.back().push_back(u);
  }
  bytes out;
  for (std::size_t p = 0; p < pictures.size(); ++p) {
    std::vector<bytes> units = pictures[p];
    std::vector<std::size_t> slices;
    for (std::size_t i = 0; i < units.size(); ++i)
      if (test::is_slice_unit(units[i])) slices.push_back(i);
    if (p > 0 && slices.size() >= 2) {
      bytes& first = units[slices[0]];
      const bytes& second = units[slices[1]];
      if (d == damage::overlap) {
        bytes copy = test::with_first_mb_in_slice(second, test::first_mb_in_slice(second) / 2);
        units.push_back(std::move(copy));
      }
      if (d == damage::cut_first) first.resize(first.size() / 2);
      if (d == damage::drop_first) units.erase(units.begin() + static_cast<std::ptrdiff_t>(slices[0]));
    }
    for (const bytes& u : units) out.insert(out.end(), u.begin(), u.end());
  }
  return out;
}

// FNV-1a over the frame structure's planes.
std::uint64_t picture_digest(const picture_object& p) {
  const picture_structure& f = p.structure[STRUCTURE_FRAME];
  std::uint64_t h = 1469598103934665603ull;
  for (int c = 0; c < 3; ++c) {
    if (!f.plane[c]) continue;
    const std::int32_t row_bytes = c == 0 ? f.luma_width * f.luma_sample_bytes : f.chroma_width * f.chroma_sample_bytes;
    const std::int32_t rows = c == 0 ? f.luma_height : f.chroma_height;
    for (std::int32_t y = 0; y < rows; ++y)
      for (std::int32_t x = 0; x < row_bytes; ++x) h = (h ^ f.plane[c][std::ptrdiff_t{y} * f.pitch[c] + x]) * 1099511628211ull;
  }
  return h;
}

std::vector<std::uint64_t> decode(const bytes& data, std::int32_t threading, std::int32_t workers) {
  test::counter().reset();
  video_stream* s = open_v264uz_Video_stream_ex(test::counting_lookup, 0, 0);
  EXPECT_NE(s, nullptr);
  if (!s) return {};
  s->control(s, workers, CTRL_SET_WORKER_COUNT, nullptr, 0);
  std::vector<std::uint64_t> digests;
  test::drive_options o;
  o.threading = threading;
  o.on_picture = [&](picture_object& p) { digests.push_back(picture_digest(p)); };
  bool ok = false;
  test::drive_stream(s, data, o, &ok);
  EXPECT_TRUE(ok);
  s->close(s);
  EXPECT_EQ(test::counter().live(), 0);
  return digests;
}

struct mode {
  std::int32_t threading, workers;
};
constexpr mode worker_modes[] = {{2, 2}, {2, 4}, {1, 3}};

class threaded_damaged_slices : public ::testing::TestWithParam<const char*> {};

// A slice that starts on a macroblock decoded already ends there, with or
// without picture workers: the pictures are those of the undamaged stream.
// (Slice workers may decode the two slices side by side, so which of them
// claims a macroblock first is theirs to decide.)
TEST_P(threaded_damaged_slices, a_slice_over_decoded_macroblocks_ends_there) {
  const bytes stream = own_stream(GetParam());
  ASSERT_FALSE(stream.empty());
  const std::vector<std::uint64_t> undamaged = decode(stream, 0, 1);
  const bytes data = damaged(stream, damage::overlap);
  EXPECT_EQ(decode(data, 0, 1), undamaged);
  for (const mode m : {worker_modes[0], worker_modes[1]})
    EXPECT_EQ(decode(data, m.threading, m.workers), undamaged) << m.threading << " " << m.workers;
  EXPECT_EQ(decode(data, 1, 3).size(), undamaged.size());
}

// Gaps and failed macroblocks: every picture comes out with every worker
// setting, nothing is left allocated.
TEST_P(threaded_damaged_slices, gaps_and_failed_macroblocks_give_every_picture) {
  const bytes stream = own_stream(GetParam());
  ASSERT_FALSE(stream.empty());
  for (const damage d : {damage::drop_first, damage::cut_first}) {
    const bytes data = damaged(stream, d);
    const std::size_t pictures = decode(data, 0, 1).size();
    EXPECT_GT(pictures, 0u);
    for (const mode m : worker_modes)
      EXPECT_EQ(decode(data, m.threading, m.workers).size(), pictures) << m.threading << " " << m.workers;
  }
}

// Inferred frames of one gap leave the DPB at once and the next gap takes
// them again: the gap waits for the picture workers that read them.
TEST(threaded_damaged_streams, frame_num_gaps_reuse_no_frame_a_worker_reads) {
  const bytes data =
      test::read_file(std::filesystem::path(__FILE__).parent_path() / "inputs" / "frame_num_gaps_on_picture_workers.264");
  ASSERT_FALSE(data.empty());
  const std::size_t pictures = decode(data, 0, 1).size();
  EXPECT_GT(pictures, 0u);
  for (const mode m : worker_modes)
    EXPECT_EQ(decode(data, m.threading, m.workers).size(), pictures) << m.threading << " " << m.workers;
}

INSTANTIATE_TEST_SUITE_P(streams, threaded_damaged_slices,
                         ::testing::Values("threads_cavlc_p.264", "threads_b_pyramid.264"), test::stream_names{});

}  // namespace
}  // namespace vl
