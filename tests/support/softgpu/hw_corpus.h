// The corpus streams the hardware path takes, and the checks of a clean run
// of the soft host, for the whole-stream tests over the soft devices.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "support/conformance_streams.h"
#include "support/hw_crafted_streams.h"
#include "support/softgpu/hardware_host.h"

namespace vl::test::softgpu {

inline std::vector<std::string> corpus_files() {
  std::vector<std::string> out;
  for (const auto& p : conformance_streams()) out.push_back(p.filename().string());
  return out;
}

// The hardware path takes the stream: 4:2:0 with 8-bit samples, as its
// expected checksums' first line says (every such corpus stream has profile_idc
// 66, 77 or 100).
inline bool expected_accepted(const std::string& file) {
  std::ifstream f(conformance_dir() / "expected" / (file.substr(0, file.find('.')) + ".md5"));
  std::string first;
  std::getline(f, first);
  return first.find(" chroma 420 ") != std::string::npos && first.find(" depth 8 8") != std::string::npos;
}

inline std::vector<std::string> accepted_files() {
  std::vector<std::string> out;
  for (const std::string& f : corpus_files())
    if (expected_accepted(f)) out.push_back(f);
  return out;
}

// The software decode a host run with `options_word` is compared with: the
// bits that ask for processed hand-outs do not change the pictures.
inline reference_run reference_for(const std::vector<std::uint8_t>& stream, std::uint32_t options_word) {
  reference_options ro;
  ro.options_word = options_word & ~std::uint32_t{OPT_HW_PROCESS};
  return run_reference(stream, ro);
}

// Calls body(stream bytes, run, reference) for every crafted stream of the
// hardware path and every run of `runs` (each with `what` and `options_word`).
template <typename Runs, typename Body>
void over_crafted_streams(const Runs& runs, Body body) {
  for (const crafted_entry& e : crafted_streams()) {
    SCOPED_TRACE(e.name);
    const crafted_case stream = e.make();
    for (const auto& r : runs) {
      SCOPED_TRACE(r.what);
      const reference_run ref = reference_for(stream.bytes, r.options_word);
      ASSERT_TRUE(ref.ok);
      body(stream.bytes, r, ref);
    }
  }
}

// Every output came, every hand-out and frame was as expected, and neither
// the verifying decoder, the protocol checker nor the lifetime auditor found
// anything.
inline void expect_clean(const host_result& r, const reference_run& ref) {
  EXPECT_EQ(r.outputs, static_cast<int>(ref.outputs.size()));
  EXPECT_EQ(r.surface_mismatches, 0);
  EXPECT_EQ(r.missing_surfaces, 0);
  EXPECT_EQ(r.frame_mismatches, 0);
  EXPECT_EQ(r.processed_mismatches, 0);
  if (!r.bad_outputs.empty()) ADD_FAILURE() << "first differing output: " << r.bad_outputs.front();
  for (std::size_t i = 0; i < r.findings.size() && i < 8; ++i) ADD_FAILURE() << r.findings[i];
  for (const std::string& f : r.device_findings) ADD_FAILURE() << "protocol: " << f;
  for (const std::string& f : r.leftovers) ADD_FAILURE() << "left over: " << f;
}

}  // namespace vl::test::softgpu
