// The macroblock information export through the public API: real streams
// decode to the same pictures with every export switch on, and their
// descriptor lists hold consistent entries; crafted CAVLC pictures give the
// entries, modes, motion and values derived here by hand from the standard;
// the list's order, and its allocation failures.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "macroblock/entropy/cavlc_lookup.h"
#include "macroblock/entropy/mb_type_tables.h"
#include "support/cavlc_writer.h"
#include "support/conformance_streams.h"
#include "support/counting_lookup.h"
#include "support/crafted_stream.h"
#include "support/fixture_md5.h"
#include "support/mbinfo_check.h"
#include "support/stream_builder.h"
#include "support/stream_driver.h"
#include "support/test_names.h"
#include "vl_hb_dec_avc.h"

namespace vl {
namespace {

using test::all_exports;
using test::at;
using test::descriptors;
using test::find;
using test::set_export;

// ---- Real streams ----

struct stream_case {
  const char* name;
  bool fixture = false;  // a file of this repository's tests, else of the conformance corpus
};

void PrintTo(const stream_case& c, std::ostream* os) { *os << c.name; }

// The stream of a case; empty, with `why`, for a corpus stream that is not
// there.
std::filesystem::path stream_path(const stream_case& c, std::string& why) {
  if (!c.fixture) return test::conformance_stream(c.name, &why);
  return std::filesystem::path(__FILE__).parent_path().parent_path() / c.name;
}

class mbinfo_streams : public ::testing::TestWithParam<stream_case> {};

std::vector<std::string> decode_md5(const std::vector<std::uint8_t>& data, std::uint32_t bits, int* checked,
                                    std::int32_t threading = -1) {
  video_stream* s = open_v264uz_Video_stream();
  std::vector<std::string> md5;
  test::drive_options o;
  o.threading = threading;
  o.on_configured = [&](video_stream* v) { set_export(v, bits); };
  o.on_picture = [&](picture_object& p) {
    md5.push_back(test::stored_md5(p));
    if (bits != all_exports) return;
    const std::vector<mbinfo_descriptor> list = descriptors(s);
    ASSERT_FALSE(list.empty());
    const auto* h = at<mbinfo_header_record>(find(list, MBINFO_HEADER));
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->frame_width, 16 * p.width_mbs);
    EXPECT_EQ(h->frame_height, 16 * p.height_mbs);
    for (int k = 0; k < (p.field_picture ? 2 : 1); ++k) *checked += test::check_structure(list, k, p.sps.chroma_format_idc, true);
    if (p.field_picture) {
      // The bottom field's entries follow the top field's.
      const mbinfo_descriptor* top = find(list, MBINFO_MACROBLOCKS, 0);
      const mbinfo_descriptor* bottom = find(list, MBINFO_MACROBLOCKS, 1);
      ASSERT_TRUE(top && bottom);
      EXPECT_EQ(at<mbinfo_macroblock_entry>(bottom), at<mbinfo_macroblock_entry>(top) + top->count);
    }
  };
  test::drive_stream(s, data, o);
  s->close(s);
  return md5;
}

// With the library's threading (picture threads) and slice threads.
// Intra CAVLC, CAVLC P and B with MBAFF and field pictures, CABAC B, CABAC
// MBAFF, 4:0:0 with the 8x8 transform, 10-bit High 10 Intra, I_PCM; 4:2:2
// and 4:4:4 fixtures (10-bit, MBAFF, transform bypass) of this repository.
TEST_P(mbinfo_streams, every_switch_on_gives_the_same_pictures) {
  std::string why;
  const auto path = stream_path(GetParam(), why);
  if (path.empty()) GTEST_SKIP() << why;
  ASSERT_TRUE(std::filesystem::exists(path)) << path;
  const std::vector<std::uint8_t> data = test::read_file(path);
  int checked = 0;
  const std::vector<std::string> plain = decode_md5(data, 0, &checked);
  const std::vector<std::string> exported = decode_md5(data, all_exports, &checked);
  ASSERT_FALSE(plain.empty());
  EXPECT_EQ(exported, plain);
  EXPECT_GT(checked, 0);
  // Slice threads export the macroblocks of a picture side by side.
  EXPECT_EQ(decode_md5(data, all_exports, &checked, 1), plain);
  // The levels-only and scaled-only paths keep the samples too.
  checked = 0;
  EXPECT_EQ(decode_md5(data, 0x1 | 0x4, &checked), plain);
  EXPECT_EQ(decode_md5(data, 0x1 | 0x8, &checked), plain);
}

INSTANTIATE_TEST_SUITE_P(conformance, mbinfo_streams,
                         ::testing::Values(stream_case{"BA1_Sony_D.jsv"}, stream_case{"FRExt2_Panasonic.avc"},
                                           stream_case{"Cisco_Men_whisper_640x320_CABAC_Bframe_9.264"},
                                           stream_case{"FREXT01_JVC_D.264"}, stream_case{"HPCVMOLQ_BRCM_B.264"},
                                           stream_case{"PPH10I1_Panasonic_A.264"},
                                           stream_case{"QCIF_2P_I_allIPCM.264"},
                                           stream_case{"streams/corner_422_10bit.264", true},
                                           stream_case{"streams/corner_444.264", true},
                                           stream_case{"unit/cabac_fixtures/cabac_p_422.264", true},
                                           stream_case{"unit/cabac_fixtures/cabac_mbaff_422.264", true},
                                           stream_case{"unit/cabac_fixtures/cabac_p_444.264", true},
                                           stream_case{"unit/cabac_fixtures/cabac_lossless_444.264", true},
                                           stream_case{"unit/deblock_fixtures/deblock_p_422_10bit.264", true}),
                         [](const auto& info) {
                           return test::file_test_name(std::filesystem::path(info.param.name).filename().string());
                         });

// ---- Crafted pictures ----

// The standard's 4x4 inverse transform (8.5.12.2) of raster coefficients d
// (row i, column j at 4i + j), rows first.
std::vector<int> inverse_4x4(const int* d) {
  int f[16], r[16];
  for (int i = 0; i < 4; ++i) {
    const int* x = d + 4 * i;
    const int e0 = x[0] + x[2], e1 = x[0] - x[2], e2 = (x[1] >> 1) - x[3], e3 = x[1] + (x[3] >> 1);
    f[4 * i] = e0 + e3, f[4 * i + 1] = e1 + e2, f[4 * i + 2] = e1 - e2, f[4 * i + 3] = e0 - e3;
  }
  for (int j = 0; j < 4; ++j) {
    const int g0 = f[j] + f[8 + j], g1 = f[j] - f[8 + j];
    const int g2 = (f[4 + j] >> 1) - f[12 + j], g3 = f[4 + j] + (f[12 + j] >> 1);
    r[j] = g0 + g3, r[4 + j] = g1 + g2, r[8 + j] = g1 - g2, r[12 + j] = g0 - g3;
  }
  std::vector<int> out(16);
  for (int i = 0; i < 16; ++i) out[i] = (r[i] + 32) >> 6;
  return out;
}

// Top-left sample of luma 4x4 block b in the standard's order (6.4.3).
int block_x(int b) { return 8 * ((b / 4) % 2) + 4 * (b % 2); }
int block_y(int b) { return 8 * (b / 8) + 4 * ((b / 2) % 2); }

// Intra coded_block_pattern codeNum of a pattern (Table 9-4, 4:2:0), found by
// searching the table the decoder reads.
std::uint64_t intra_cbp_code(std::uint32_t cbp) {
  for (std::uint64_t c = 0; c < 48; ++c)
    if (cbp_mapping_tables[0][c] == cbp) return c;
  return 0;
}

// 2 x 1 macroblocks, 4:2:0, CAVLC, pic_init_qp 26. Picture 0 (IDR, slice QP
// 28): macroblock 0 Intra_16x16 DC prediction with mb_qp_delta -2 and DC
// levels 4, 2 (zig-zag positions 0, 1); macroblock 1 I_NxN, block 0 rem mode 1 and the others predicted,
// luma pattern 1 with level 3 at scan position 1 of block 0. Picture 1 (P,
// QP 26): P_L0_16x16 with mvd (4, -2) and no residual, then a P_Skip.
std::vector<std::uint8_t> crafted_ip() {
  test::sps_fields sps = test::small_sps();
  sps.height_map_units_minus1 = 0;
  test::stream_builder b;
  b.sps(sps).pps({});
  test::slice_fields i0 = test::small_slice(SLICE_I + 5, 0, 0, true, true);
  i0.qp_delta = 2;
  i0.data = [](test::rbsp_writer& w) {
    int dc[16] = {4, 2};
    const int none[16] = {};
    w.ue(3).ue(0).se(-2);  // I_16x16_2_0_0, chroma DC, QP 26
    test::write_cavlc_block(w, coeff_token_table(0), dc, 16, false);
    w.ue(0);  // I_NxN
    w.u(1, 0).u(3, 1);
    for (int k = 1; k < 16; ++k) w.u(1, 1);
    w.ue(0).ue(intra_cbp_code(1)).se(0);
    int ac[16] = {0, 3};
    test::write_cavlc_block(w, coeff_token_table(0), ac, 16, false);
    for (int k = 1; k < 4; ++k) test::write_cavlc_block(w, coeff_token_table(k == 3 ? 0 : 1), none, 16, false);
  };
  b.slice(i0);
  test::slice_fields p1 = test::small_slice(SLICE_P, 1, 2);
  p1.data = [](test::rbsp_writer& w) {
    w.ue(0).ue(0).se(4).se(-2).ue(0);  // skip run 0, P_L0_16x16, mvd, pattern 0
    w.ue(1);                           // one skipped macroblock ends the slice
  };
  b.slice(p1);
  return b.bytes();
}

struct crafted_fixture : ::testing::Test {
  video_stream* s = nullptr;
  void SetUp() override { s = open_v264uz_Video_stream(); }
  void TearDown() override { s->close(s); }
  // Every output picture's list, copied while the picture is current.
  std::vector<std::vector<mbinfo_descriptor>> lists;
  std::vector<std::vector<std::uint8_t>> luma;
  void run(const std::vector<std::uint8_t>& data, std::uint32_t bits, const std::function<void()>& check) {
    test::drive_options o;
    o.on_configured = [&](video_stream* v) { set_export(v, bits); };
    o.on_picture = [&](picture_object& p) {
      lists.push_back(descriptors(s));
      luma.emplace_back(p.plane[0], p.plane[0] + 16 * p.pitch[0]);
      if (check) check();
    };
    test::drive_stream(s, data, o);
  }
};

TEST_F(crafted_fixture, intra_entries_modes_and_values) {
  run(crafted_ip(), all_exports, [&] {
    if (lists.size() != 1) return;
    const std::vector<mbinfo_descriptor>& l = lists[0];
    const auto* mb = at<mbinfo_macroblock_entry>(find(l, MBINFO_MACROBLOCKS));
    const auto* pred = at<mbinfo_block_entry>(find(l, MBINFO_PREDICTION_BLOCKS));
    const auto* res = at<mbinfo_block_entry>(find(l, MBINFO_RESIDUAL_BLOCKS));
    const auto* modes = at<std::uint8_t>(find(l, MBINFO_PRED_MODES));
    const auto* levels = at<std::int16_t>(find(l, MBINFO_LEVELS));
    const auto* scaled = at<std::int16_t>(find(l, MBINFO_SCALED));
    const auto* resid = at<std::int16_t>(find(l, MBINFO_RESIDUALS));
    ASSERT_TRUE(mb && pred && res && modes && levels && scaled && resid);

    // Macroblock 0: Intra_16x16, QP after its delta, 16 luma 4x4 blocks.
    EXPECT_EQ(mb[0].mb_address, 0);
    EXPECT_EQ(mb[0].x, 0);
    EXPECT_EQ(mb[0].qp, 26);
    EXPECT_EQ(mb[0].prediction_blocks, 3);
    EXPECT_EQ(pred[0].width, 16);
    EXPECT_EQ(modes[0], 0);  // DC in kernel order
    EXPECT_EQ(pred[1].kind, 2u);
    EXPECT_EQ(pred[1].width, 8);
    EXPECT_EQ(mb[0].residual_blocks, 16);
    // DC matrix c(0, 0) = 4, c(row 0, column 1) = 2: the levels lie on the
    // blocks at column 0 and 1 of row 0. After the Hadamard, f = 4 + 2 H(1, j)
    // in block column j: 6, 6, 2, 2, scaled with LevelScale4x4(26 % 6, 0, 0) =
    // 16 x 13 at qP / 6 = 4: (f x 208 + 2) >> 2.
    EXPECT_EQ(levels[0], 4);
    EXPECT_EQ(levels[16], 2);  // block 1: column 1, row 0
    EXPECT_EQ(levels[32], 0);
    for (int b = 0; b < 16; ++b) {
      const mbinfo_block_entry& r = res[b];
      EXPECT_EQ(r.kind, 0u);
      EXPECT_EQ(r.x, block_x(b));
      EXPECT_EQ(r.y, block_y(b));
      const int f = block_x(b) < 8 ? 6 : 2;
      const int dc_scaled = (f * 208 + 2) >> 2;
      EXPECT_EQ(scaled[r.index], dc_scaled) << b;
      int d[16] = {dc_scaled};
      const std::vector<int> want = inverse_4x4(d);
      for (int i = 0; i < 16; ++i) EXPECT_EQ(resid[r.index + i], want[i]);
    }

    // Macroblock 1: I_NxN modes by the prediction rule, one coded block.
    EXPECT_EQ(mb[1].x, 16);
    EXPECT_EQ(mb[1].qp, 26);
    ASSERT_EQ(mb[1].prediction_blocks, 18);
    const int want_modes[16] = {1, 2, 1, 1, 2, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
    const mbinfo_block_entry* p1 = pred + mb[1].first_prediction_block;
    for (int b = 0; b < 16; ++b) {
      EXPECT_EQ(p1[b].x, block_x(b));
      EXPECT_EQ(p1[b].width, 4);
      EXPECT_EQ(modes[p1[b].index], want_modes[b]) << b;
    }
    ASSERT_EQ(mb[1].residual_blocks, 1);
    const mbinfo_block_entry& r = res[mb[1].first_residual_block];
    EXPECT_EQ(r.index, 384u);
    // Level 3 at zig-zag position 1 (row 0, column 1): LevelScale 16 x 16 at qP / 6 = 4.
    EXPECT_EQ(levels[r.index + 1], 3);
    EXPECT_EQ(scaled[r.index + 1], ((3 << 4) * 256 + 8) >> 4);
    int d[16] = {0, ((3 << 4) * 256 + 8) >> 4};
    const std::vector<int> want = inverse_4x4(d);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(resid[r.index + i], want[i]) << i;
  });
  ASSERT_EQ(lists.size(), 2u);
  // DC prediction without neighbours (128) plus the residual of every block.
  const int dc[16] = {(6 * 208 + 2) >> 2};
  EXPECT_EQ(luma[0][0], 128 + inverse_4x4(dc)[0]);
}

TEST_F(crafted_fixture, inter_entries_motion_and_slices) {
  std::int32_t first_store = -1;
  run(crafted_ip(), all_exports, [&] {
    const std::vector<mbinfo_descriptor>& l = lists.back();
    const auto* st = at<mbinfo_structure_record>(find(l, MBINFO_STRUCTURE));
    ASSERT_NE(st, nullptr);
    if (lists.size() == 1) {
      first_store = st->store_index;
      EXPECT_EQ(st->flags, 3u << 2);  // a reference frame
      return;
    }
    const auto* mb = at<mbinfo_macroblock_entry>(find(l, MBINFO_MACROBLOCKS));
    const auto* pred = at<mbinfo_block_entry>(find(l, MBINFO_PREDICTION_BLOCKS));
    const auto* mv = at<std::int16_t>(find(l, MBINFO_MOTION_VECTORS));
    const auto* mvd = at<std::int16_t>(find(l, MBINFO_MVD));
    const auto* ref = at<std::int8_t>(find(l, MBINFO_REF_IDX));
    ASSERT_TRUE(mb && pred && mv && mvd && ref);
    EXPECT_EQ(mb[0].qp, 26);
    ASSERT_EQ(mb[0].prediction_blocks, 1);
    EXPECT_EQ(mb[0].residual_blocks, 0);
    EXPECT_EQ(pred[0].width, 16);
    EXPECT_EQ(pred[0].kind, 0x8u);
    EXPECT_EQ(pred[0].index, 0u);
    // No neighbour: the prediction is 0, the vector the difference.
    EXPECT_EQ(mv[0], 4);
    EXPECT_EQ(mv[1], -2);
    EXPECT_EQ(mvd[0], 4);
    EXPECT_EQ(mvd[1], -2);
    EXPECT_EQ(ref[0], 0);
    // P_Skip with B unavailable: vector 0 (8.4.1.1), reference 0.
    const mbinfo_block_entry& skip = pred[mb[1].first_prediction_block];
    EXPECT_EQ(mb[1].prediction_blocks, 1);
    EXPECT_EQ(skip.kind, 0x8u);
    EXPECT_EQ(skip.index, 32u);
    EXPECT_EQ(mv[2 * 32], 0);
    EXPECT_EQ(mv[2 * 32 + 1], 0);
    EXPECT_EQ(ref[32], 0);
    const mbinfo_descriptor* sd = find(l, MBINFO_SLICES);
    ASSERT_NE(sd, nullptr);
    ASSERT_EQ(sd->count, 1u);
    EXPECT_EQ(sd->size_value, sizeof(mbinfo_slice_entry));
    const auto* slice = at<mbinfo_slice_entry>(sd);
    EXPECT_EQ(slice->inter, 1u);
    EXPECT_EQ(slice->count[0], 1u);
    EXPECT_EQ(slice->count[1], 0u);
    EXPECT_EQ(slice->list[0][0].store_index, first_store);
    EXPECT_EQ(slice->list[0][0].top_poc, 0);
    EXPECT_EQ(slice->list[0][0].flags, 3u << 2);
  });
  EXPECT_EQ(lists.size(), 2u);
}

// A P slice of three references to two frames: both frames fill an entry of
// list 0 each, frame 1 first (descending PicNum), while the count says 3.
TEST_F(crafted_fixture, distinct_references_share_an_entry) {
  test::sps_fields sps = test::small_sps();
  sps.height_map_units_minus1 = 0;
  test::stream_builder b;
  b.sps(sps).pps({});
  const auto skips = [](test::rbsp_writer& w) { w.ue(2); };
  test::slice_fields i0 = test::small_slice(SLICE_I + 5, 0, 0, true, true);
  i0.data = [](test::rbsp_writer& w) {
    const int none[16] = {};
    for (int m = 0; m < 2; ++m) {
      w.ue(3).ue(0).se(0);
      test::write_cavlc_block(w, coeff_token_table(0), none, 16, false);
    }
  };
  b.slice(i0);
  test::slice_fields p1 = test::small_slice(SLICE_P, 1, 2);
  p1.data = skips;
  b.slice(p1);
  test::slice_fields p2 = test::small_slice(SLICE_P, 2, 4);
  p2.override_refs = true;
  p2.l0_minus1 = 2;
  p2.data = skips;
  b.slice(p2);
  std::vector<std::int32_t> stores;
  run(b.bytes(), all_exports, [&] {
    const std::vector<mbinfo_descriptor>& l = lists.back();
    stores.push_back(at<mbinfo_structure_record>(find(l, MBINFO_STRUCTURE))->store_index);
    if (lists.size() != 3) return;
    const auto* slice = at<mbinfo_slice_entry>(find(l, MBINFO_SLICES));
    ASSERT_NE(slice, nullptr);
    EXPECT_EQ(slice->count[0], 3u);
    EXPECT_EQ(slice->list[0][0].store_index, stores[1]);
    EXPECT_EQ(slice->list[0][0].frame_num, 1u);
    EXPECT_EQ(slice->list[0][0].top_poc, 2);
    EXPECT_EQ(slice->list[0][1].store_index, stores[0]);
    EXPECT_EQ(slice->list[0][1].frame_num, 0u);
    EXPECT_EQ(slice->list[0][2].store_index, 0);  // unused
    EXPECT_EQ(slice->list[0][2].flags, 0u);
  });
  EXPECT_EQ(lists.size(), 3u);
}

// A macroblock that no slice of the picture decodes reads as not decoded,
// though the store's previous picture had it.
TEST_F(crafted_fixture, undecoded_macroblocks_read_as_such) {
  std::vector<std::uint8_t> data = crafted_ip();
  test::stream_builder b;
  test::slice_fields p2 = test::small_slice(SLICE_P, 2, 4);
  p2.first_mb = 1;
  p2.data = [](test::rbsp_writer& w) { w.ue(1); };
  b.slice(p2);
  data.insert(data.end(), b.bytes().begin(), b.bytes().end());
  run(data, all_exports, [&] {
    if (lists.size() != 3) return;
    const auto* mb = at<mbinfo_macroblock_entry>(find(lists.back(), MBINFO_MACROBLOCKS));
    ASSERT_NE(mb, nullptr);
    EXPECT_EQ(mb[0].mb_address, 0);
    EXPECT_EQ(mb[0].slice_number, -1);
    EXPECT_EQ(mb[0].prediction_blocks, 0);
    EXPECT_EQ(mb[1].slice_number, 0);
  });
  EXPECT_EQ(lists.size(), 3u);
}

TEST_F(crafted_fixture, descriptor_order_and_header) {
  const std::vector<std::uint32_t> order = {
      MBINFO_HEADER,          MBINFO_SPS,           MBINFO_STRUCTURE,       MBINFO_PPS,
      MBINFO_SCALING_HEADERS, MBINFO_SCALING_VALUES, MBINFO_SLICES,         MBINFO_MACROBLOCKS,
      MBINFO_PREDICTION_BLOCKS, MBINFO_RESIDUAL_BLOCKS, MBINFO_MOTION_VECTORS, MBINFO_MVD,
      MBINFO_REF_IDX,         MBINFO_PRED_MODES,    MBINFO_LEVELS,          MBINFO_SCALED,
      MBINFO_RESIDUALS};
  run(crafted_ip(), all_exports, [&] {
    const std::vector<mbinfo_descriptor>& l = lists.back();
    std::vector<std::uint32_t> types;
    for (const mbinfo_descriptor& d : l) types.push_back(d.type);
    ASSERT_EQ(types, order);
    const auto* h = at<mbinfo_header_record>(&l[0]);
    EXPECT_EQ(h->frame_height, 16);
    EXPECT_EQ(h->frame_width, 32);
    EXPECT_EQ(h->luma_bit_depth, 8);
    EXPECT_EQ(h->chroma_format_idc, 1);
    EXPECT_EQ(h->frame_duration, 0);
    EXPECT_EQ(l[0].size_value, 32u);
    EXPECT_EQ(l[0].count, 1u);
    // Size values per macroblock (2 of them), a count only for the macroblocks.
    const std::uint32_t per_mb[] = {28, 36, 48, 64, 64, 16, 18, 768, 768, 768};
    for (int i = 0; i < 10; ++i) EXPECT_EQ(l[7 + i].size_value, 2 * per_mb[i]) << i;
    EXPECT_EQ(l[7].count, 2u);
    // Flat 4x4 lists: 6 headers of 16 weights of 16.
    EXPECT_EQ(l[4].count, 6u);
    const auto* sh = at<mbinfo_scaling_header>(&l[4]);
    EXPECT_EQ(sh[4].kind, 1u);  // inter Cb
    EXPECT_EQ(sh[4].width, 4);
    EXPECT_EQ(sh[4].offset, 4u * 16 / 2);
    EXPECT_EQ(l[5].size_value, 96u);
    EXPECT_EQ(at<std::int16_t>(&l[5])[95], 16);
  });
  EXPECT_EQ(lists.size(), 2u);
}

TEST_F(crafted_fixture, only_the_areas_asked_for_are_listed) {
  run(crafted_ip(), 0x1 | 0x20, nullptr);
  ASSERT_EQ(lists.size(), 2u);
  EXPECT_EQ(lists[0].size(), 13u);
  EXPECT_NE(find(lists[0], MBINFO_REF_IDX), nullptr);
  EXPECT_EQ(find(lists[0], MBINFO_PRED_MODES), nullptr);
  EXPECT_EQ(find(lists[0], MBINFO_LEVELS), nullptr);
  // Without residual values no residual block entry is written.
  EXPECT_EQ(at<mbinfo_macroblock_entry>(find(lists[0], MBINFO_MACROBLOCKS))[0].residual_blocks, 0);
}

TEST_F(crafted_fixture, without_the_run_switch_nothing_is_made) {
  run(crafted_ip(), 0x3E, nullptr);
  ASSERT_EQ(lists.size(), 2u);
  EXPECT_EQ(lists[0].size(), 7u);  // header, SPS, and the structure's own five
  EXPECT_EQ(find(lists[0], MBINFO_MACROBLOCKS), nullptr);
}

TEST(mbinfo_memory, failed_allocations_answer_minus_one_or_drop_the_slices) {
  test::counter().reset();
  video_stream* s = open_v264uz_Video_stream_ex(test::counting_lookup, 0, 0);
  ASSERT_NE(s, nullptr);
  int pictures = 0;
  test::drive_options o;
  o.on_configured = [&](video_stream* v) { set_export(v, all_exports); };
  o.on_picture = [&](picture_object&) {
    ++pictures;
    list_record r{};
    if (pictures == 1) {
      // The list record itself, then its descriptor array.
      for (int fail = 1; fail <= 2; ++fail) {
        test::counter().fail_at = test::counter().calls + fail;
        EXPECT_EQ(s->control(s, 0, CTRL_GET_MACROBLOCK_INFO, &r, 0), -1) << fail;
      }
      // The slice entries (the record and the array are kept): the list is
      // made without them.
      test::counter().fail_at = test::counter().calls + 2;
      ASSERT_EQ(s->control(s, 0, CTRL_GET_MACROBLOCK_INFO, &r, 0), 0);
      const auto* d = static_cast<const mbinfo_descriptor*>(r.entries);
      EXPECT_EQ(d[6].type, static_cast<std::uint32_t>(MBINFO_SLICES));
      EXPECT_EQ(d[6].count, 0u);
      EXPECT_EQ(d[6].pointer, nullptr);
      test::counter().fail_at = 0;
    }
    ASSERT_EQ(s->control(s, 0, CTRL_GET_MACROBLOCK_INFO, &r, 0), 0);
    EXPECT_EQ(static_cast<const mbinfo_descriptor*>(r.entries)[6].count, 1u);
  };
  test::drive_stream(s, crafted_ip(), o);
  EXPECT_EQ(pictures, 2);
  s->close(s);
  EXPECT_EQ(test::counter().live(), 0);
}

TEST(mbinfo_memory, no_current_picture_answers_minus_one) {
  video_stream* s = open_v264uz_Video_stream();
  list_record r{};
  EXPECT_EQ(s->control(s, 0, CTRL_GET_MACROBLOCK_INFO, &r, 0), -1);
  EXPECT_EQ(s->control(s, 0, CTRL_GET_MACROBLOCK_INFO, nullptr, 0), -1);
  s->close(s);
}

}  // namespace
}  // namespace vl
