// Damaged streams decoded with every export switch on: whatever the bytes,
// the export writes and lists only inside each macroblock's part of its areas
// (the suite runs under AddressSanitizer and UndefinedBehaviorSanitizer in CI)
// and every list keeps the rules of an exported structure.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "support/conformance_streams.h"
#include "support/mbinfo_check.h"
#include "support/stream_driver.h"

namespace vl {
namespace {

// Fixtures of this repository: CAVLC and CABAC, P and B, MBAFF, 4:2:2 10-bit,
// 4:4:4 with transform bypass.
const char* const streams[] = {
    "streams/corner_422_10bit.264",          "unit/cabac_fixtures/cabac_p_mbaff.264",
    "unit/cabac_fixtures/cabac_lossless_444.264", "unit/b_fixtures/b_spatial_cabac.264",
    "unit/b_fixtures/b_temporal_cavlc.264",
};

TEST(mbinfo_damaged_streams, the_export_stays_inside_its_areas) {
  const std::filesystem::path root = std::filesystem::path(__FILE__).parent_path().parent_path();
  for (const char* name : streams) {
    const std::vector<std::uint8_t> clean = test::read_file(root / name);
    ASSERT_GT(clean.size(), 200u) << name;
    for (std::uint32_t seed = 1; seed <= 12; ++seed) {
      SCOPED_TRACE(std::string(name) + " seed " + std::to_string(seed));
      std::vector<std::uint8_t> data = clean;
      std::mt19937 rng(seed);
      // Damage past the parameter sets: bit flips, then one run of random bytes.
      std::uniform_int_distribution<std::size_t> pos(64, data.size() - 1);
      for (int i = 0; i < 24; ++i) data[pos(rng)] ^= static_cast<std::uint8_t>(1u << (rng() % 8));
      const std::size_t run = pos(rng);
      for (std::size_t i = run; i < data.size() && i < run + 16; ++i) data[i] = static_cast<std::uint8_t>(rng());
      video_stream* s = open_v264uz_Video_stream();
      test::drive_options o;
      o.threading = seed % 3 == 0 ? 1 : 0;  // some with slice threads
      o.on_configured = [](video_stream* v) { test::set_export(v, test::all_exports); };
      o.on_picture = [&](picture_object& p) {
        const std::vector<mbinfo_descriptor> list = test::descriptors(s);
        ASSERT_FALSE(list.empty());
        if (!test::find(list, MBINFO_MACROBLOCKS)) return;  // a picture without planes
        for (int k = 0; k < (p.field_picture ? 2 : 1); ++k)
          test::check_structure(list, k, p.sps.chroma_format_idc, false);
      };
      test::drive_stream(s, data, o);
      s->close(s);
    }
  }
}

}  // namespace
}  // namespace vl
