// Streams decoded picture by picture against their expected MD5 files, one
// table for every stream the unit suite decodes whole:
// - through the internal slice path (the slice harness in place of picture
//   management): the intra, CABAC and deblocking fixtures beside this file
//   (intra_fixtures/, cabac_fixtures/, deblock_fixtures/, each with its
//   make_fixtures.py) and conformance streams; P pictures predict from the
//   small frame buffer of the harness (frame_dpb.h); the streams with the loop
//   filter on are decoded with the filter in the macroblock loop and again
//   with every slice left to the deferred pass;
// - through the public API: the B-slice fixtures (b_fixtures/: spatial and
//   temporal direct with CAVLC and CABAC, implicit weights, B pictures as
//   references, MBAFF frames), no picture marked suspect.
// Every case runs on one kernel tier; a fixture or stream that is missing is
// skipped, saying so.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/cpu_features.h"
#include "support/conformance_streams.h"
#include "support/fixture_md5.h"
#include "support/frame_dpb.h"
#include "support/harness_streams.h"
#include "support/stream_driver.h"

namespace vl::test {
namespace {

enum class path { harness, harness_with_references, api };

constexpr std::uint32_t tier_plain = 0, tier_mmx = 0x200, tier_sse2 = 0x2200;

struct stream_case {
  const char* name;    // a fixture (NAME.264 and NAME.md5 in `folder`), or a corpus stream with its extension
  const char* folder;  // fixture folder beside this file, or null for the conformance corpus
  path through;
  std::uint32_t cpu;   // processor features of the kernel tier
  bool deferred;       // every slice deblocked by the pass over its picture
};

std::string case_name(const testing::TestParamInfo<stream_case>& info) {
  const stream_case& c = info.param;
  std::string n = c.name;
  n = n.substr(0, n.find('.'));
  n += c.cpu & 0x2000 ? "_sse2" : c.cpu ? "_mmx" : "_plain";
  if (c.deferred) n += "_deferred";
  if (c.through == path::api) n += "_api";
  return n;
}

// The setting of the stream's processor features for a tier.
const char* tier_setting(std::uint32_t cpu) {
  return cpu & 0x2000 ? "mmx mmxext sse sse2" : cpu ? "mmx mmxext" : "plain";
}

void expect_api_md5(const std::filesystem::path& stream, const std::filesystem::path& md5_file, std::uint32_t cpu) {
  const std::vector<std::string> want = expected_md5(md5_file);
  ASSERT_FALSE(want.empty());
  setenv(cpu_feature_setting_variable, tier_setting(cpu), 1);
  video_stream* s = open_v264uz_Video_stream();
  unsetenv(cpu_feature_setting_variable);
  ASSERT_NE(s, nullptr);
  std::vector<std::string> got;
  std::uint32_t flags = 0;
  drive_options o;
  o.on_picture = [&](picture_object& p) {
    got.push_back(stored_md5(p));
    for (const picture_structure& st : p.structure)
      if (structure_decoded(st)) flags |= static_cast<std::uint32_t>(st.marking);
  };
  drive_stream(s, read_file(stream), o);
  s->close(s);
  EXPECT_EQ(got, want);
  EXPECT_EQ(flags & STRUCT_FLAG_SUSPECT, 0u);
}

class stream_md5 : public testing::TestWithParam<stream_case> {};

TEST_P(stream_md5, decodes_bit_exactly) {
  const stream_case& c = GetParam();
  std::filesystem::path stream, md5_file;
  if (c.folder) {
    const auto dir = std::filesystem::path(__FILE__).parent_path() / c.folder;
    stream = dir / (std::string(c.name) + ".264");
    md5_file = dir / (std::string(c.name) + ".md5");
  } else {
    std::string why;
    stream = conformance_stream(c.name, &why);
    if (stream.empty()) GTEST_SKIP() << why;
    md5_file = stream.parent_path().parent_path() / "expected" / (stream.stem().string() + ".md5");
  }
  if (c.through == path::api) {
    expect_api_md5(stream, md5_file, c.cpu);
    return;
  }
  frame_dpb dpb;
  harness_hooks hooks;
  hooks.deferred_deblocking = c.deferred;
  if (c.through == path::harness_with_references) {
    hooks.adjust_input = [&](slice_setup_input& in) { in.references = dpb.record_for(*in.header, *in.sps); };
    hooks.picture_done = [&](const harness_picture& p) { dpb.picture_done(p); };
  }
  expect_stream_md5(stream, md5_file, c.cpu, hooks);
}

std::vector<stream_case> cases() {
  std::vector<stream_case> out;
  auto add = [&](const char* name, const char* folder, path through, std::initializer_list<std::uint32_t> tiers,
                 bool deferred = false) {
    for (const std::uint32_t cpu : tiers) out.push_back({name, folder, through, cpu, deferred});
  };
  // Intra fixtures and CAVLC intra streams without the loop filter.
  for (const char* f : {"intra_8x8_cqm", "intra_mbaff", "intra_444"})
    add(f, "intra_fixtures", path::harness, {tier_plain, tier_sse2});
  for (const char* f : {"intra_mbaff_422", "intra_400", "lossless_444", "lossless_422"})
    add(f, "intra_fixtures", path::harness, {tier_plain});
  add("intra_422_10bit", "intra_fixtures", path::harness, {tier_plain, tier_mmx, tier_sse2});
  add("lossless_420_10bit", "intra_fixtures", path::harness, {tier_sse2});
  for (const char* s : {"NL1_Sony_D.jsv", "SVA_NL1_B.264", "NLMQ1_JVC_C.264", "CVPCMNL1_SVA_C.264"})
    add(s, nullptr, path::harness, {tier_plain});
  add("NL1_Sony_D.jsv", nullptr, path::harness, {tier_mmx});
  add("NLMQ1_JVC_C.264", nullptr, path::harness, {tier_sse2});
  // P-slice streams and the CABAC fixtures, with the harness's frame buffer.
  for (const char* s : {"NLMQ2_JVC_C.264", "SVA_NL2_E.264"})
    add(s, nullptr, path::harness_with_references, {tier_plain, tier_mmx, tier_sse2});
  for (const char* f : {"cabac_8x8_cqm", "cabac_mbaff", "cabac_420_10bit", "cabac_444", "cabac_p_mbaff", "cabac_p_10bit"})
    add(f, "cabac_fixtures", path::harness_with_references, {tier_plain, tier_sse2});
  for (const char* f : {"cabac_aq", "cabac_mbaff_422", "cabac_422_10bit", "cabac_400", "cabac_lossless_444",
                        "cabac_p_422", "cabac_p_444", "cabac_p_400", "cavlc_p_mbaff"})
    add(f, "cabac_fixtures", path::harness_with_references, {tier_plain});
  add("cabac_p", "cabac_fixtures", path::harness_with_references, {tier_plain, tier_mmx, tier_sse2});
  add("PPH10I3_Panasonic_A.264", nullptr, path::harness_with_references, {tier_plain, tier_sse2});
  // The loop filter in the macroblock loop and in the deferred pass.
  for (const bool deferred : {false, true}) {
    for (const char* f : {"deblock_420", "deblock_8x8", "deblock_mbaff", "deblock_mbaff_422", "deblock_422_10bit",
                          "deblock_444", "deblock_400"})
      add(f, "deblock_fixtures", path::harness, {tier_plain, tier_mmx, tier_sse2}, deferred);
    for (const char* s : {"BA1_Sony_D.jsv", "SVA_BA1_B.264", "BAMQ1_JVC_C.264", "BASQP1_Sony_C.jsv"})
      add(s, nullptr, path::harness, {tier_plain, tier_mmx, tier_sse2}, deferred);
  }
  // B-slice fixtures through the public API.
  for (const char* f : {"b_spatial_cavlc", "b_temporal_cavlc", "b_spatial_cabac", "b_temporal_cabac", "b_implicit_cabac",
                        "b_implicit_cavlc", "b_mbaff_temporal", "b_mbaff_spatial"})
    add(f, "b_fixtures", path::api, {tier_plain, tier_mmx, tier_sse2});
  return out;
}

INSTANTIATE_TEST_SUITE_P(streams, stream_md5, testing::ValuesIn(cases()), case_name);

}  // namespace
}  // namespace vl::test
