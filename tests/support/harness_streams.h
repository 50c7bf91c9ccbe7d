// Streams decoded through the slice harness (slice_harness.h) and compared
// picture by picture with an MD5 file in the format of the conformance corpus
// ("INDEX MD5" lines after a comment line).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "md5.h"
#include "support/conformance_streams.h"
#include "support/fixture_md5.h"
#include "support/nal_units.h"
#include "support/slice_harness.h"

namespace vl::test {

struct harness_result {
  std::vector<std::string> md5;  // per finished picture
  int incomplete = 0;            // pictures with macroblocks left undecoded
  int failed = 0;                // pictures with a macroblock whose reconstruction failed
};

// What a test adds to the harness: a change of each slice's set-up input (the
// reference lists of P and B slices), a look at each finished picture after
// its MD5 is taken, and where the loop filter runs.
struct harness_hooks {
  std::function<void(slice_setup_input&)> adjust_input;
  std::function<void(const harness_picture&)> picture_done;
  bool deferred_deblocking = false;  // every slice deblocked by the pass over its picture
};

// Every NAL unit of `stream` through a slice harness on processor features
// `cpu`.
inline harness_result decode_through_harness(const std::filesystem::path& stream, std::uint32_t cpu,
                                             const harness_hooks& hooks = {}) {
  harness_result r;
  slice_harness h;
  h.set_cpu_features(cpu);
  h.deferred_deblocking = hooks.deferred_deblocking;
  h.adjust_input = hooks.adjust_input;
  h.on_picture = [&](const harness_picture& p) {
    const std::vector<std::uint8_t> bytes = p.cropped();
    avcdec::md5 m;
    m.update(bytes.data(), bytes.size());
    r.md5.push_back(m.hex_digest());
    r.incomplete += p.decoded_mbs() != p.width_mbs * p.height_mbs;
    r.failed += (p.flag_summary & MB_FLAG_RECON_FAILED) != 0;
    if (hooks.picture_done) hooks.picture_done(p);
  };
  for (const auto& unit : reference_units(read_file(stream))) h.push_unit(unit);
  h.finish();
  return r;
}

// Expects every picture of `stream` complete and equal to its line of
// `md5_file` (both must exist).
inline void expect_stream_md5(const std::filesystem::path& stream, const std::filesystem::path& md5_file,
                              std::uint32_t cpu, const harness_hooks& hooks = {}) {
  ASSERT_TRUE(std::filesystem::exists(stream)) << stream;
  ASSERT_TRUE(std::filesystem::exists(md5_file)) << md5_file;
  const std::vector<std::string> expected = expected_md5(md5_file);
  const harness_result got = decode_through_harness(stream, cpu, hooks);
  EXPECT_EQ(got.incomplete, 0);
  EXPECT_EQ(got.failed, 0);
  ASSERT_EQ(got.md5.size(), expected.size());
  for (std::size_t i = 0; i < got.md5.size(); ++i) EXPECT_EQ(got.md5[i], expected[i]) << "picture " << i;
}

}  // namespace vl::test
