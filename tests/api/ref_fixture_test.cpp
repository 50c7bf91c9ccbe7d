// Picture order counts and reference lists of real streams against fixtures
// made from an independent reading of their headers (ffmpeg's trace_headers
// output and the standard's derivations, scripts/fixtures/make_ref_fixtures.py):
// one line per slice, in decoding order, rendered from each slice record as
// the slice saw its references when it was recorded.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <tuple>

#include "slice/slice_record.h"
#include "support/conformance_streams.h"
#include "support/stream_driver.h"
#include "support/test_names.h"

namespace vl {
namespace {

namespace fs = std::filesystem;

// Turns each slice of a decoded stream into one line of text and compares the lines with a fixture
// file. Every .txt file in ref_fixtures becomes one test, and stream_for finds its stream or gives
// the reason for skipping. While the stream is driven, render collects lines from each picture's
// slice records; they are sorted into decoding order before the comparison, because pictures
// arrive in output order.
const char* const type_names[] = {"P", "B", "I", "SP", "SI"};

char kind_letter(int kind) { return kind == STRUCTURE_FRAME ? 'F' : kind == STRUCTURE_TOP ? 'T' : 'B'; }

// The low two bits of the identity give the structure. A frame counts as long-term only with both
// bits of 0xC set, a field with its own bit: decode order 7 as a frame prints "7FL" with flags 0xC
// but "7F" with 0x4. A non-existing picture prints no number.
void entry(std::ostringstream& s, const ref_snapshot& e) {
  const int kind = e.identity & 3;
  if (e.flags & PIC_FLAG_NON_EXISTING) {
    s << 'N' << kind_letter(kind);
    return;
  }
  const std::uint32_t lt = kind == STRUCTURE_FRAME ? 0xCu : kind == STRUCTURE_TOP ? 0x4u : 0x8u;
  s << e.decode_order << kind_letter(kind);
  if ((e.flags & lt) == lt) s << 'L';
}

using line = std::tuple<std::uint32_t, int, int, std::string>;  // picture, structure order, slice, text

void render(const picture_object& p, std::vector<line>& out) {
  std::vector<int> kinds;
  if (!p.field_picture) {
    kinds = {STRUCTURE_FRAME};
  } else if (p.structure[STRUCTURE_TOP].first_field) {
    kinds = {STRUCTURE_TOP, STRUCTURE_BOTTOM};
  } else {
    // The field decoded first comes first, so its position can serve as a sort key.
    kinds = {STRUCTURE_BOTTOM, STRUCTURE_TOP};
  }
  for (std::size_t order = 0; order < kinds.size(); ++order) {
    const picture_structure& st = p.structure[kinds[order]];
    if (!structure_decoded(st)) continue;
    for (int i = 0; i < st.slice_count; ++i) {
      const slice_record& r = *st.slices[i];
      std::ostringstream s;
      s << "d=" << p.decode_order << " s=" << kind_letter(kinds[order]) << " t=" << type_names[r.header.slice_type]
        << " poc=" << st.poc;
      if (!st.field) s << '/' << p.structure[STRUCTURE_TOP].poc << '/' << p.structure[STRUCTURE_BOTTOM].poc;
      for (int l = 0; l < 2; ++l) {
        s << " l" << l << "=";
        // Lists longer than the snapshot are cut at its size; an unused list leaves "l1=" with
        // nothing after it.
        for (int k = 0; k < r.ref_count[l] && k < ref_snapshot_entries; ++k) {
          if (k) s << ',';
          entry(s, r.snapshot[l][k]);
        }
      }
      // The three numbers ahead of the text order the lines by picture, field and slice, as the
      // fixtures are.
      out.emplace_back(p.decode_order, static_cast<int>(order), i, s.str());
    }
  }
}

std::vector<fs::path> fixtures() {
  std::vector<fs::path> out;
  const fs::path dir = fs::path(__FILE__).parent_path() / "ref_fixtures";
  if (fs::exists(dir))
    for (const auto& e : fs::directory_iterator(dir))
      if (e.path().extension() == ".txt") out.push_back(e.path());
  // Directory order is unspecified; sorting keeps the test order stable.
  std::sort(out.begin(), out.end());
  return out;
}

// The crafted stream beside the fixture, else the corpus stream of its name
// (`why` says which is missing).
fs::path stream_for(const fs::path& fixture, std::string& why) {
  fs::path crafted = fixture;
  crafted.replace_extension(".264");
  if (fs::exists(crafted)) return crafted;
  const fs::path dir = test::conformance_dir();
  if (dir.empty()) {
    why = test::corpus_skip_message();
    return {};
  }
  for (const auto& e : fs::directory_iterator(dir / "streams"))
    if (e.path().stem() == fixture.stem()) return e.path();
  why = fixture.stem().string() + " is not in the conformance corpus at " + dir.string();
  return {};
}

class ref_fixture : public ::testing::TestWithParam<fs::path> {};

TEST_P(ref_fixture, order_counts_and_lists_match) {
  std::string why;
  const fs::path stream = stream_for(GetParam(), why);
  if (stream.empty()) GTEST_SKIP() << why;
  std::vector<std::string> expected;
  std::ifstream in(GetParam());
  for (std::string l; std::getline(in, l);)
    if (!l.empty() && l[0] != '#') expected.push_back(l);

  std::vector<line> lines;
  test::drive_options o;
  // Rendered inside the callback, while the picture still owns its slice records; only strings are
  // kept past the close.
  o.on_picture = [&](picture_object& p) { render(p, lines); };
  video_stream* s = open_v264uz_Video_stream();
  ASSERT_NE(s, nullptr);
  test::drive_stream(s, test::read_file(stream), o);
  s->close(s);
  std::sort(lines.begin(), lines.end());
  ASSERT_EQ(lines.size(), expected.size());
  int shown = 0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    EXPECT_EQ(std::get<3>(lines[i]), expected[i]) << "slice " << i;
    // Stops after five differing slices, since one early error can spoil the lists of all later
    // ones.
    if (std::get<3>(lines[i]) != expected[i] && ++shown >= 5) break;
  }
}

INSTANTIATE_TEST_SUITE_P(streams, ref_fixture, ::testing::ValuesIn(fixtures()), [](const auto& info) {
  return test::file_test_name(info.param.stem().string());
});
// Without fixture files the suite has no instances, which GoogleTest would otherwise report as a
// failure.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(ref_fixture);

}  // namespace
}  // namespace vl
