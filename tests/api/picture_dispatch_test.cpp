// Picture boundaries, fields, the reconstruction gate, redundant and switching
// slices, parse-only output and the picture-start postponement, on crafted
// streams through the public API and the decoder core.
#include <gtest/gtest.h>

#include "decoder/decoder_core.h"
#include "decoder/picture_slots.h"
#include "decoder/sequence_context.h"
#include "slice/slice_record.h"
#include "support/pcm_skip_stream.h"
#include "support/stream_builder.h"
#include "support/stream_driver.h"
#include "support/stream_fixture.h"

namespace vl {
namespace {

using test::small_slice;
using test::small_sps;
using test::stream_builder;

using dispatch_fixture = test::stream_test;

// Both parities share one helper: `poc` goes to `small_slice` unchanged, and `bottom` only selects
// the parity flag. Callers pair these slices with `small_sps(false)`, since field slices need a
// sequence that is not limited to frame macroblocks.
test::slice_fields field_slice(std::uint64_t frame_num, std::uint64_t poc, bool bottom, bool idr = false) {
  test::slice_fields f = small_slice(SLICE_I, frame_num, poc, true, idr, false);
  f.field_pic = 1;
  f.bottom_field = bottom ? 1 : 0;
  return f;
}

TEST_F(dispatch_fixture, field_pairs_are_one_picture_and_a_repeated_field_is_dropped) {
  stream_builder b;
  b.sps(small_sps(false)).pps({});
  b.slice(field_slice(0, 0, false, true)).slice(field_slice(0, 1, true));
  // The second picture gets a top field (count 4), another top field with the same frame_num
  // (count 6), then the bottom field (count 5). The repeat has to vanish without closing the
  // picture, so that the bottom field still pairs with the first top field.
  b.slice(field_slice(1, 4, false)).slice(field_slice(1, 6, false)).slice(field_slice(1, 5, true));
  int pairs = 0;
  test::drive_options o;
  o.on_picture = [&](picture_object& p) {
    EXPECT_TRUE(p.field_picture);
    EXPECT_TRUE(structure_decoded(p.structure[STRUCTURE_TOP]));
    EXPECT_TRUE(structure_decoded(p.structure[STRUCTURE_BOTTOM]));
    // One slice in the top field shows that the repeated field was not added to the first one as a
    // further slice.
    EXPECT_EQ(p.structure[STRUCTURE_TOP].slice_count, 1);
    ++pairs;
  };
  const auto out = test::drive_stream(s, b.bytes(), o);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(pairs, 2);
  EXPECT_EQ(out[0].output_poc, 0);
  // The picture's count is the lower of its two fields, min(4, 5) = 4. Had the repeated top field
  // replaced the first, it would be min(6, 5) = 5.
  EXPECT_EQ(out[1].output_poc, 4);
}

TEST_F(dispatch_fixture, a_lone_field_is_output_as_one_picture) {
  stream_builder b;
  b.sps(small_sps(false)).pps({});
  b.slice(field_slice(0, 0, false, true));
  // The frame cannot complete the open top field, so its arrival has to close that picture with
  // one field only and start a second one.
  b.slice(small_slice(SLICE_I, 1, 4, true, false, false));  // a frame follows
  const auto out = test::drive_stream(s, b.bytes(), {});
  ASSERT_EQ(out.size(), 2u);
  EXPECT_TRUE(out[0].field_picture);
  EXPECT_FALSE(out[1].field_picture);
}

TEST_F(dispatch_fixture, skip_mode_1_outputs_b_pictures_without_reconstruction) {
  stream_builder b;
  b.idr_opening();
  b.slice(small_slice(SLICE_P, 1, 8));
  // The fourth argument false makes the B pictures non-reference, so no later picture predicts
  // from them and leaving out their reconstruction harms nothing else.
  b.slice(small_slice(SLICE_B, 2, 4, false));
  b.slice(small_slice(SLICE_P, 2, 16));
  b.slice(small_slice(SLICE_B, 3, 12, false));
  test::drive_options o;
  o.configure_value = 1;
  const auto out = test::drive_stream(s, b.bytes(), o);
  ASSERT_EQ(out.size(), 5u);
  for (const auto& p : out) {
    const bool reconstructed = p.status & STREAM_STATUS_RECONSTRUCTED;
    EXPECT_EQ(reconstructed, p.first_slice_type != SLICE_B) << p.output_poc;
  }
  // The default options give display order: counts are decoded as 8, 4, 16, 12 after the IDR
  // picture and come out as 4, 8, 12, 16. The B pictures therefore keep their places in the output
  // although they have no reconstructed samples.
  EXPECT_EQ(out[1].output_poc, 4);
  EXPECT_EQ(out[4].output_poc, 16);
}

TEST_F(dispatch_fixture, pictures_beyond_the_gate_are_managed_without_planes) {
  test::sps_fields wide = small_sps();
  wide.width_mbs_minus1 = 256;  // 257 macroblocks, 4,112 samples
  // A single row keeps the picture at 257 macroblocks, far below the 65,536 of a 256 x 256 picture
  // that passes the gate, so the width alone is what trips it.
  wide.height_map_units_minus1 = 0;
  stream_builder b;
  b.idr_opening(wide);
  b.slice(small_slice(SLICE_P, 1, 2));
  test::drive_options o;
  o.on_picture = [](picture_object& p) {
    EXPECT_TRUE(p.flags & PIC_FLAG_NOT_RECONSTRUCTED);
    // Starting from -1 tells a query that really stored 0 from one that left the variable alone.
    std::int32_t planes = -1;
    EXPECT_EQ(picture_query(&p, 22, &planes, nullptr), 1);
    EXPECT_EQ(planes, 0);
    EXPECT_EQ(p.plane[0], nullptr);
  };
  const auto out = test::drive_stream(s, b.bytes(), o);
  // Both pictures still come out: the gate withholds sample planes and reconstruction, not the
  // picture's decoding order, marking or output.
  ASSERT_EQ(out.size(), 2u);
  EXPECT_FALSE(out[0].status & STREAM_STATUS_RECONSTRUCTED);
}

TEST_F(dispatch_fixture, separate_colour_planes_are_managed_and_suspect) {
  test::sps_fields sps = small_sps();
  // The separate_colour_plane_flag is only present in the sequence parameter set when
  // chroma_format_idc is 3, so the two settings belong together.
  sps.chroma_format_idc = 3;
  sps.separate_colour_plane_flag = 1;
  stream_builder b;
  b.sps(sps).pps({});
  // The three slices differ only in colour_plane_id. That difference must not count as a picture
  // boundary, hence three slices in one structure and a single output picture.
  for (std::uint32_t plane = 0; plane < 3; ++plane) {
    test::slice_fields f = small_slice(SLICE_I, 0, 0, true, true);
    f.separate_colour_plane = true;
    f.colour_plane_id = plane;
    b.slice(f);
  }
  test::drive_options o;
  o.on_picture = [](picture_object& p) {
    EXPECT_TRUE(p.flags & PIC_FLAG_NOT_RECONSTRUCTED);
    EXPECT_EQ(p.plane[0], nullptr);
    EXPECT_EQ(p.structure[STRUCTURE_FRAME].slice_count, 3);
  };
  const auto out = test::drive_stream(s, b.bytes(), o);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_TRUE(out[0].status & STREAM_STATUS_SUSPECT);
  EXPECT_FALSE(out[0].status & STREAM_STATUS_RECONSTRUCTED);
}

TEST_F(dispatch_fixture, a_pool_above_33_stores_drops_every_slice) {
  stream_builder b;
  b.idr_opening();
  s->control(s, 0, CTRL_RESET, nullptr, 0);
  // The minimum is set between the reset and the configure message, so that it is in place when
  // the stream's first sequence is activated.
  s->control(s, 40, CTRL_SET_MIN_PICTURE_BUFFERS, nullptr, 0);
  s->control(s, 0, CTRL_CONFIGURE, nullptr, 0);
  const auto& bytes = b.bytes();
  // The push must report all bytes as taken even though the slices in them are dropped; a refused
  // pool is not an input error.
  EXPECT_EQ(s->push_bytes(s, bytes.data(), static_cast<std::uint32_t>(bytes.size())),
            static_cast<std::int32_t>(bytes.size()));
  // An empty push returns 1 as long as there is still work to do, so it is repeated until the
  // decoder has nothing left.
  while (s->push_bytes(s, nullptr, 0) == 1) {
  }
  EXPECT_EQ(core().pic.current_picture, nullptr);
  // The sequence does get a context, but one without a single store. With no store to decode into,
  // no picture starts and no decode order number is used up.
  ASSERT_NE(core().pic.current_context, nullptr);
  EXPECT_EQ(core().pic.current_context->store_count, 0);
  EXPECT_EQ(core().pic.decode_order_counter, 0u);
}

TEST_F(dispatch_fixture, redundant_slices_are_dropped_while_the_primary_is_there) {
  test::pps_fields pps;
  // With this flag in the picture parameter set every slice header carries redundant_pic_cnt, so
  // each slice below that uses the set must write it too. This includes `next`; otherwise the
  // header would be parsed one element out of step.
  pps.redundant_pic_cnt_present_flag = 1;
  stream_builder b;
  b.sps(small_sps()).pps(pps);
  test::slice_fields primary = small_slice(SLICE_I, 0, 0, true, true);
  primary.redundant_pic_cnt_present = true;
  test::slice_fields redundant = primary;
  // Count 0 is the primary slice and 1 a redundant copy of the same macroblocks. The copy must
  // leave no record, so the picture still has one slice.
  redundant.redundant_pic_cnt = 1;
  b.slice(primary).slice(redundant);
  test::slice_fields next = small_slice(SLICE_P, 1, 2);
  next.redundant_pic_cnt_present = true;
  b.slice(next);
  test::drive_options o;
  o.on_picture = [](picture_object& p) { EXPECT_EQ(p.structure[STRUCTURE_FRAME].slice_count, 1); };
  EXPECT_EQ(test::drive_stream(s, b.bytes(), o).size(), 2u);
}

TEST_F(dispatch_fixture, switching_slices_in_a_reconstructed_picture_stay_undecoded) {
  stream_builder b;
  b.idr_opening();
  test::slice_fields p0 = small_slice(SLICE_P, 1, 2);
  test::slice_fields sp = p0;
  sp.slice_type = SLICE_SP;
  // Macroblock 2 is the start of the second row of the 2 x 2 picture, so the P slice and the SP
  // slice belong to one picture.
  sp.first_mb = 2;
  b.slice(p0).slice(sp);
  b.slice(small_slice(SLICE_SP, 2, 4));  // a picture that starts with an SP slice
  std::vector<picture_object*> seen;
  test::drive_options o;
  // In decoding order the output index equals the decode order number, which lets `out[1]` below
  // stand for the picture that mixes P and SP slices.
  o.options_word = 0;
  o.on_picture = [&](picture_object& p) {
    const picture_structure& st = p.structure[STRUCTURE_FRAME];
    // The SP slice is recorded but excluded from reconstruction, while the P slice beside it is
    // reconstructed. The picture therefore keeps its planes and is only marked suspect.
    if (p.decode_order == 1) {
      ASSERT_EQ(st.slice_count, 2);
      EXPECT_FALSE(st.slices[0]->no_reconstruct);
      EXPECT_TRUE(st.slices[1]->no_reconstruct);
      EXPECT_TRUE(st.marking & STRUCT_FLAG_SUSPECT);
      EXPECT_FALSE(p.flags & PIC_FLAG_NOT_RECONSTRUCTED);
    }
    if (p.decode_order == 2) {
      // Here the first slice is already a switching slice, so the whole picture goes without
      // reconstruction instead of one slice of it.
      EXPECT_TRUE(p.flags & PIC_FLAG_NOT_RECONSTRUCTED);
    }
  };
  const auto out = test::drive_stream(s, b.bytes(), o);
  ASSERT_EQ(out.size(), 3u);
  EXPECT_TRUE(out[1].status & STREAM_STATUS_SUSPECT);
}

TEST_F(dispatch_fixture, parse_only_hands_out_each_picture_when_it_starts) {
  stream_builder b;
  b.idr_opening();
  b.slice(small_slice(SLICE_P, 1, 8));
  b.slice(small_slice(SLICE_B, 2, 4, false));
  test::drive_options o;
  o.parse_only = true;
  o.on_picture = [](picture_object& p) {
    std::int32_t planes = -1;
    EXPECT_TRUE(picture_query(&p, 22, &planes, nullptr));
    EXPECT_EQ(planes, 0);
    EXPECT_EQ(p.mb_records, nullptr);
  };
  const auto out = test::drive_stream(s, b.bytes(), o);
  // In this mode the list holds start events besides output events. Entries without
  // STREAM_STATUS_OUTPUT are the start events, and they must follow decoding order 0, 1, 2
  // although the B picture (count 4) is displayed before the P picture (count 8).
  std::vector<std::uint32_t> started;
  for (const auto& p : out)
    if (!(p.status & STREAM_STATUS_OUTPUT)) started.push_back(p.decode_order);
  EXPECT_EQ(started, (std::vector<std::uint32_t>{0, 1, 2}));
}

TEST_F(dispatch_fixture, end_of_stream_message_empties_the_dpb) {
  stream_builder b;
  b.idr_opening();
  b.slice(small_slice(SLICE_P, 1, 2));
  b.slice(small_slice(SLICE_P, 2, 4));
  test::drive_options o;
  o.piece = 1 << 20;
  s->control(s, 0, CTRL_RESET, nullptr, 0);
  s->control(s, OPT_NO_DECODE_ORDER_OUTPUT, CTRL_SET_OPTIONS, nullptr, 0);
  s->control(s, 0, CTRL_CONFIGURE, nullptr, 0);
  const auto& bytes = b.bytes();
  std::size_t pos = 0;
  // A push may take fewer bytes than offered, so the position moves on by the return value. No
  // empty push follows, which leaves the emptying of the picture buffer to the end-of-stream
  // message alone.
  while (pos < bytes.size())
    pos +=
        static_cast<std::size_t>(s->push_bytes(s, bytes.data() + pos, static_cast<std::uint32_t>(bytes.size() - pos)));
  ASSERT_NE(core().pic.current_context, nullptr);
  EXPECT_EQ(s->control(s, 0, CTRL_END_OF_STREAM, nullptr, 0), 0);
  const sequence_context& c = *core().pic.current_context;
  EXPECT_EQ(c.dpb.count, 0);
  EXPECT_TRUE(c.display_queue.empty());
  // With picture threads the pictures held back for the workers stay in the
  // hold queue until the next picture starts.
  for (int i = 0; i < c.store_count; ++i) {
    // Each entry in the hold queue accounts for one use of its store. A store with no entry must
    // have a use count of 0; any surplus would be a reference that was not given back and would
    // keep the store from being reused.
    int held = 0;
    for (int k = 0; k < c.hold_queue.count; ++k) held += c.hold_queue.item[k] == &c.stores[i];
    EXPECT_EQ(c.stores[i].use_count, held) << i;
  }
  EXPECT_EQ(stream_private_of(s)->current_picture, nullptr);
}

TEST_F(dispatch_fixture, nine_slices_take_a_record_beyond_the_picture_block) {
  test::sps_fields sps = small_sps();
  // Three by three macroblocks give nine slices of one macroblock each, the smallest square
  // picture that can hold more than eight slices.
  sps.width_mbs_minus1 = 2;
  sps.height_map_units_minus1 = 2;
  stream_builder b;
  b.sps(sps).pps({});
  for (std::uint64_t mb = 0; mb < 9; ++mb) {
    test::slice_fields f = small_slice(SLICE_I, 0, 0, true, true);
    f.first_mb = mb;
    b.slice(f);
  }
  test::drive_options o;
  o.on_picture = [](picture_object& p) {
    const picture_structure& st = p.structure[STRUCTURE_FRAME];
    ASSERT_EQ(st.slice_count, 9);
    // The ninth record has to lie outside the half-open range from `block` to `block +
    // block_bytes`, meaning it was allocated apart from the picture's own memory, and still be
    // reachable through the same pointer list.
    const auto* lo = static_cast<const std::uint8_t*>(p.block);
    const auto* r8 = reinterpret_cast<const std::uint8_t*>(st.slices[8]);
    EXPECT_TRUE(r8 < lo || r8 >= lo + p.block_bytes);
    EXPECT_EQ(st.slices[8]->header.first_mb_in_slice, 8);
  };
  EXPECT_EQ(test::drive_stream(s, b.bytes(), o).size(), 1u);
}

TEST_F(dispatch_fixture, a_structure_holds_no_more_slices_than_macroblocks) {
  stream_builder b;
  b.sps(small_sps()).pps({});
  // The six slices are identical, so nothing in them marks a new picture. The first four fill the
  // bound of 2 x 2 = 4 macroblocks and the last two are dropped.
  for (int i = 0; i < 6; ++i) b.slice(small_slice(SLICE_I, 0, 0, true, true));  // 2 x 2 macroblocks
  test::drive_options o;
  o.on_picture = [](picture_object& p) { EXPECT_EQ(p.structure[STRUCTURE_FRAME].slice_count, 4); };
  EXPECT_EQ(test::drive_stream(s, b.bytes(), o).size(), 1u);
}

// `small_sps` with a picture of `width` x `height` macroblocks.
test::sps_fields sps_of_size(int width, int height) {
  test::sps_fields sps = small_sps();
  // The syntax elements hold the size less one: 40 x 30 macroblocks are written as 39 and 29.
  sps.width_mbs_minus1 = static_cast<std::uint64_t>(width - 1);
  sps.height_map_units_minus1 = static_cast<std::uint64_t>(height - 1);
  return sps;
}

// An I slice of one I_PCM macroblock of a picture `width` macroblocks wide
// (sample pattern 0).
test::slice_fields pcm_slice(int mb, int width, bool idr) {
  test::slice_fields f = small_slice(SLICE_I, 0, 0, true, idr);
  f.first_mb = static_cast<std::uint64_t>(mb);
  // The writer runs when the stream builder writes the slice, after this function has returned, so
  // it captures `mb` and `width` by value.
  f.data = [mb, width](test::rbsp_writer& w) { test::write_pcm_macroblock(w, 0, mb, width); };
  return f;
}

// Counts the samples of the picture that differ from the I_PCM pattern.
long pcm_mismatches(const picture_object& p) {
  long bad = 0;
  const int w = p.width_mbs * 16, h = p.height_mbs * 16;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) bad += p.plane[0][y * p.pitch[0] + x] != test::pcm_pattern_sample(0, 0, x, y);
  for (int c = 1; c < 3; ++c)
    for (int y = 0; y < h / 2; ++y)
      for (int x = 0; x < w / 2; ++x) bad += p.plane[c][y * p.pitch[c] + x] != test::pcm_pattern_sample(0, c, x, y);
  return bad;
}

// One way of feeding and decoding the same stream. The push size matters as much as the threading:
// an I_PCM macroblock carries 384 sample bytes, so with pieces of 61 bytes each slice is spread
// over several pushes.
struct many_slices_case {
  const char* what;
  std::int32_t threading;
  std::uint32_t input_options;
  std::uint32_t piece;
};

// More slices than one chunk of record pointers and than the readers an input
// buffer holds in its record: every slice is recorded, read and reconstructed.
TEST_F(dispatch_fixture, a_slice_per_macroblock_beyond_the_first_chunks) {
  constexpr int width = 40, height = 30;  // 1,200 macroblocks
  stream_builder b;
  b.sps(sps_of_size(width, height)).pps({});
  for (int mb = 0; mb < width * height; ++mb) b.slice(pcm_slice(mb, width, true));
  const many_slices_case cases[] = {
      {"calling thread", THREADING_NONE, 0, 4096},
      {"escaped copy kept", THREADING_NONE, input_option_keep_escaped, 61},
      {"slice threads", THREADING_SLICES, 0, 65536},
      {"picture threads, escaped copy", THREADING_PICTURES, input_option_keep_escaped, 4096}};
  // All runs use the same stream object, so each one also has to start cleanly from what the run
  // before it left behind.
  for (const many_slices_case& c : cases) {
    SCOPED_TRACE(c.what);
    test::drive_options o;
    o.threading = c.threading;
    o.piece = c.piece;
    o.on_configured = [&](video_stream*) {
      const std::uint32_t v = c.input_options;
      ASSERT_EQ(decoder_set_param(core(), DEC_PARAM_INPUT_OPTIONS, &v), 1);
    };
    // Counting the callbacks makes sure that the checks inside them ran; without a picture they
    // would pass unnoticed.
    int pictures = 0;
    o.on_picture = [&](picture_object& p) {
      ++pictures;
      const picture_structure& st = p.structure[STRUCTURE_FRAME];
      ASSERT_EQ(st.slice_count, width * height);
      // Macroblock i must be in record i, which shows that order survives the step from one chunk
      // of record pointers to the next.
      for (int i = 0; i < st.slice_count; ++i) ASSERT_EQ(st.slices[i]->header.first_mb_in_slice, i);
      EXPECT_EQ(st.marking & STRUCT_FLAG_SUSPECT, 0);
      EXPECT_EQ(pcm_mismatches(p), 0);
    };
    EXPECT_EQ(test::drive_stream(s, b.bytes(), o).size(), 1u);
    EXPECT_EQ(pictures, 1);
  }
}

// Slices that repeat or go back in first_mb_in_slice count against the same
// bound: no structure records more slices than it has macroblocks.
TEST_F(dispatch_fixture, repeated_first_macroblocks_count_against_the_macroblocks) {
  stream_builder b;
  b.sps(sps_of_size(40, 30)).pps({});
  for (int i = 0; i < 3000; ++i) {
    test::slice_fields f = small_slice(SLICE_I, 0, 0, true, true);
    // Every seventh slice goes back to macroblock 0 and the others mostly count down: i = 1 gives
    // 1198, i = 7 gives 0, i = 8 gives 1191. As frame_num and order count stay the same, none of
    // these jumps may start a new picture, and of 3,000 slices the first 1,200 are kept.
    f.first_mb = static_cast<std::uint64_t>(i % 7 == 0 ? 0 : 1199 - i % 1200);
    b.slice(f);
  }
  test::drive_options o;
  o.on_picture = [](picture_object& p) { EXPECT_EQ(p.structure[STRUCTURE_FRAME].slice_count, 1200); };
  EXPECT_EQ(test::drive_stream(s, b.bytes(), o).size(), 1u);
}

// A type-6 set for a 256 x 256 macroblock picture (65,536 map units, the
// largest picture the reconstruction gate admits) is kept, activated, and
// copied whole into the picture's structure.
TEST_F(dispatch_fixture, a_type6_map_of_the_largest_reconstructed_picture) {
  constexpr int units = 256 * 256, last_row = units - 256;
  test::sps_fields sps = sps_of_size(256, 256);
  // Profile 66 (Baseline) allows slice groups, and level 6 has room for a frame of 65,536
  // macroblocks, which level 5.2 does not.
  sps.profile_idc = 66;
  sps.level_idc = 60;
  test::pps_fields pps;
  pps.num_slice_groups_minus1 = 1;
  pps.slice_groups = [](test::rbsp_writer& w) {
    // Map type 6 sends the number of map units less one and then a group number for each unit. Two
    // groups need one bit per unit: the units from 65,280 on, the last row, are group 1 and all
    // others group 0.
    w.ue(6).ue(units - 1);
    for (int i = 0; i < units; ++i) w.u(1, i >= last_row ? 1 : 0);
  };
  stream_builder b;
  b.sps(sps).pps(pps);
  // One slice for each group, starting at the first macroblock of that group: 0 and 65,280.
  for (const int first_mb : {0, last_row}) {
    test::slice_fields f = small_slice(SLICE_I, 0, 0, true, true);
    f.first_mb = first_mb;
    b.slice(f);
  }
  int pictures = 0;
  test::drive_options o;
  o.on_picture = [&](picture_object& p) {
    ++pictures;
    const picture_structure& st = p.structure[STRUCTURE_FRAME];
    EXPECT_EQ(st.slice_count, 2);
    ASSERT_NE(st.pps.slice_group_id, nullptr);
    // The structure's copy of the parameter set must point at the structure's own map. A pointer
    // into the stored set would change under the picture once a new set with the same id arrives.
    EXPECT_EQ(st.pps.slice_group_id, st.slice_group_map);
    // Differences are summed up so that a broken map gives one failure instead of up to 65,536.
    int wrong = 0;
    for (int i = 0; i < units; ++i) wrong += st.pps.slice_group_id[i] != (i >= last_row ? 1 : 0);
    EXPECT_EQ(wrong, 0);
  };
  EXPECT_EQ(test::drive_stream(s, b.bytes(), o).size(), 1u);
  EXPECT_EQ(pictures, 1);
}

TEST_F(dispatch_fixture, a_new_geometry_between_two_fields_starts_a_new_picture) {
  stream_builder b;
  b.sps(small_sps(false)).pps({});
  b.slice(field_slice(0, 0, false, true));
  test::sps_fields larger = small_sps(false);
  larger.width_mbs_minus1 = 5;
  b.sps(larger).pps({});
  // Same frame_num and opposite parity would make this the second field of the open picture. Only
  // the change of width from 2 to 6 macroblocks separates them, as a picture cannot hold fields of
  // two sizes.
  test::slice_fields second = field_slice(0, 1, true);
  second.first_mb = 10;  // valid in the new geometry only
  b.slice(second);
  std::vector<std::int32_t> widths;
  test::drive_options o;
  o.on_picture = [&](picture_object& p) {
    widths.push_back(p.width_mbs);
    // Each picture keeps a single field with one slice; which parity it is differs between the
    // two, hence the sum.
    EXPECT_EQ(p.structure[STRUCTURE_TOP].slice_count + p.structure[STRUCTURE_BOTTOM].slice_count, 1);
  };
  EXPECT_EQ(test::drive_stream(s, b.bytes(), o).size(), 2u);
  EXPECT_EQ(widths, (std::vector<std::int32_t>{2, 6}));
}

// Pairs a setting with the filter flag expected on the slices of a reference P picture and of a
// non-reference B picture. Setting 1 filters both, 2 only the reference picture, and 0 neither.
struct deblock_case {
  std::int32_t setting;  // CTRL_SET_DEBLOCKING
  int reference_p, non_reference_b;
};

// The fixture itself takes no parameter, so the parameter interface is added beside it; this gives
// the test both the stream and `GetParam()`.
class deblock_flags : public dispatch_fixture, public ::testing::WithParamInterface<deblock_case> {};

TEST_P(deblock_flags, follow_the_setting_and_the_reference_marking) {
  stream_builder b;
  b.idr_opening();
  b.slice(small_slice(SLICE_P, 1, 8));
  b.slice(small_slice(SLICE_B, 2, 4, false));
  test::drive_options o;
  o.deblocking = GetParam().setting;
  o.on_picture = [&](picture_object& p) {
    const slice_record& r = *p.structure[STRUCTURE_FRAME].slices[0];
    const int expected = r.header.slice_type == SLICE_B ? GetParam().non_reference_b : GetParam().reference_p;
    if (r.header.slice_type != SLICE_I) {
      EXPECT_EQ(r.deblock, expected) << r.header.slice_type;
    }
    // Without slice groups no slice waits for a later deblocking pass, whatever the setting.
    EXPECT_EQ(r.deferred_deblock, 0);
  };
  EXPECT_EQ(test::drive_stream(s, b.bytes(), o).size(), 3u);
}

INSTANTIATE_TEST_SUITE_P(settings, deblock_flags,
                         ::testing::Values(deblock_case{1, 1, 1}, deblock_case{2, 1, 0}, deblock_case{0, 0, 0}),
                         [](const ::testing::TestParamInfo<deblock_case>& info) {
                           return "setting_" + std::to_string(info.param.setting);
                         });

TEST_F(dispatch_fixture, slice_groups_defer_deblocking_of_filtered_slices) {
  test::pps_fields pps;
  pps.num_slice_groups_minus1 = 1;
  // Map type 4 (raster scan), slice_group_change_direction_flag 0, change rate 1.
  pps.slice_groups = [](test::rbsp_writer& w) { w.ue(4).u(1, 0).ue(0); };
  stream_builder b;
  b.sps(small_sps()).pps(pps);
  test::slice_fields filtered = small_slice(SLICE_I, 0, 0, true, true);
  filtered.change_cycle = true;
  // The length of slice_group_change_cycle depends on the picture size and change rate:
  // Ceil(Log2(4 / 1 + 1)) = 3 bits for 4 map units at rate 1. Another length would shift the slice
  // data behind it.
  filtered.change_cycle_bits = 3;
  test::slice_fields unfiltered = filtered;
  unfiltered.first_mb = 2;
  unfiltered.disable_deblocking = 1;
  b.slice(filtered).slice(unfiltered);
  test::drive_options o;
  o.on_picture = [](picture_object& p) {
    const picture_structure& st = p.structure[STRUCTURE_FRAME];
    ASSERT_EQ(st.slice_count, 2);
    EXPECT_EQ(st.slices[0]->deferred_deblock, 1);
    // Every slice of a picture with slice groups waits for the pass (one with
    // idc 1 is set up there and filters nothing).
    EXPECT_EQ(st.slices[1]->deferred_deblock, 1);
  };
  EXPECT_EQ(test::drive_stream(s, b.bytes(), o).size(), 1u);
}

// Decoder-core level: the first slice of a picture hands the previous one over
// and the start of the new picture waits for one call.
TEST(picture_start, waits_one_call_after_handing_the_previous_picture_over) {
  decoder_core* core = decoder_create(nullptr);
  ASSERT_NE(core, nullptr);
  ASSERT_EQ(core->init(core), 1);
  const std::int32_t one = 1;
  core->set_param(core, DEC_PARAM_RECONSTRUCT, &one, 0);
  stream_builder b;
  // The access unit delimiter at the end supplies the start code that completes the P slice; the P
  // slice in turn ends the IDR picture.
  b.idr_opening().slice(small_slice(SLICE_P, 1, 2)).aud();
  const auto& bytes = b.bytes();
  decoder_state& st = core->state;
  std::size_t pos = 0;
  int slices = 0;
  bool checked = false;
  while (pos < bytes.size()) {
    std::uint32_t used = 0;
    // A non-zero return means that a whole unit is ready and must be decoded before more input is
    // pushed. `used` can be less than what was offered, so the rest is offered again in the next
    // round.
    const int ready = core->push_bytes(core, bytes.data() + pos, static_cast<std::uint32_t>(bytes.size() - pos), &used);
    pos += used;
    if (!ready) continue;
    // Looked up before decoding, while the read position is still at the unit's header byte. Type
    // 1 is a slice of a non-IDR picture, so the IDR slice (type 5) does not count and only the P
    // slice triggers the checks.
    const bool slice_unit = st.nal.current->write > st.nal.current->read &&
                            (st.nal.current->read[0] & 0x1F) == 1;
    core->decode_nal_unit(core);
    slices += slice_unit;
    if (slice_unit && !checked) {
      EXPECT_EQ(st.pic.resume, dispatch_resume::picture_start);
      EXPECT_EQ(st.pic.current_picture, nullptr);
      // Each call returns and clears one group of status bits: parameter sets first, then the
      // completed picture, then the started one. Reading them in another order would not match.
      EXPECT_EQ(core->status_and_clear(core), std::uint32_t{CORE_STATUS_SPS | CORE_STATUS_PPS});
      EXPECT_EQ(core->status_and_clear(core), std::uint32_t{CORE_STATUS_PICTURE_COMPLETE});
      EXPECT_EQ(core->status_and_clear(core), std::uint32_t{CORE_STATUS_PICTURE_STARTED});
      // The value 7 shows that the push really stores 0. While a picture start is pending, the
      // push reports work ready and takes no input, so the offered byte stays with the caller and
      // `pos` must not move.
      used = 7;
      EXPECT_EQ(core->push_bytes(core, bytes.data() + pos, 1, &used), 1);
      EXPECT_EQ(used, 0u);
      // This second call carries out the postponed start from the slice header parsed before;
      // frame_num 1 identifies the new picture as the P picture.
      core->decode_nal_unit(core);
      EXPECT_EQ(st.pic.resume, dispatch_resume::none);
      ASSERT_NE(st.pic.current_picture, nullptr);
      EXPECT_EQ(st.pic.current_picture->frame_num, 1u);
      checked = true;
    }
  }
  // Guards against a stream in which no P slice was seen, where all the checks in the loop would
  // have been skipped.
  EXPECT_TRUE(checked);
  EXPECT_EQ(slices, 1);
  decoder_destroy(&core);
}

}  // namespace
}  // namespace vl
