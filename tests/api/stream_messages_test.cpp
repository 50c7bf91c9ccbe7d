// Control messages answered from the decoder's own records: every code with
// and without a core, the sequence information of the latest SPS (parse-only
// mode), the stream state, the parameter-set copies, the SEI list and the
// save and restore round trip.
#include <gtest/gtest.h>

#include <cstring>

#include "api/stream_messages.h"
#include "api/video_stream.h"
#include "support/annexb_stream.h"
#include "support/header_writer.h"
#include "support/stream_fixture.h"
#include "syntax/parameter_sets.h"
#include "vl_hb_dec_avc.h"

namespace vl {
namespace {

using test::byte_vector;

// The values one coded VUI carries, given to vui_writer. The sides sar_w and sar_h reach the
// stream only when aspect_idc is 255, and units and scale only when timing is set. The tables fill
// it by position, so the order of the fields must stay as it is.
struct vui_spec {
  int aspect_idc = -1;  // -1: no aspect ratio information
  std::uint32_t sar_w = 0, sar_h = 0;
  bool full_range = false;
  bool timing = false;
  std::uint32_t units = 0, scale = 0;
};

// Builds the hook that writes the VUI into an SPS. The spec is captured by value, so the hook
// stays valid after the caller's spec is gone. The bits follow the VUI syntax order of H.264,
// where each presence flag comes directly before the fields it governs. A flag written without its
// fields, or the reverse, would shift everything after it.
test::syntax_hook vui_writer(vui_spec v) {
  return [v](test::rbsp_writer& w) {
    w.u(1, v.aspect_idc >= 0);
    if (v.aspect_idc >= 0) {
      w.u(8, static_cast<std::uint32_t>(v.aspect_idc));
      // 255 is the extended aspect ratio, the one value where the sides are coded explicitly
      // instead of being looked up from a table.
      if (v.aspect_idc == 255) w.u(16, v.sar_w).u(16, v.sar_h);
    }
    w.u(1, 0);  // overscan
    w.u(1, v.full_range);
    // The full range bit lives in the video signal group, so the group is written only for it:
    // video format 5 (unspecified), full range 1 and no colour description.
    if (v.full_range) w.u(3, 5).u(1, 1).u(1, 0);
    w.u(1, 0);  // chroma location
    w.u(1, v.timing);
    // The last bit is the fixed frame rate flag, left at 0.
    if (v.timing) w.u(32, v.units).u(32, v.scale).u(1, 0);
    w.u(1, 0).u(1, 0);  // no HRD
    w.u(1, 0).u(1, 0);  // pic_struct_present_flag, bitstream_restriction_flag
  };
}

// The header byte carries the reference importance and the unit type: 0x67 is importance 3 with
// type 7 (SPS), and 0x68 below is the same importance with type 8 (PPS).
byte_vector sps_unit(const test::sps_fields& f) { return test::annexb_unit(0x67, test::write_sps(f)); }
byte_vector pps_unit(const test::pps_fields& f = {}) { return test::annexb_unit(0x68, test::write_pps(f)); }

// Starts each test with a plain reset, because a core that has not been reset consumes no bytes.
// Tests that need reconstruction send CTRL_CONFIGURE themselves, and tests that need parse-only
// mode call parse_only_with.
struct message_fixture : test::stream_test {
  void SetUp() override {
    test::stream_test::SetUp();
    ASSERT_EQ(control(CTRL_RESET), 0);
  }
  // Parse-only mode: sequence information comes from the latest SPS.
  void parse_only_with(const byte_vector& data) {
    // The mode is chosen before the push so that the units are parsed under it. A failed assertion
    // here leaves this helper but not the test that called it.
    ASSERT_EQ(control(CTRL_RESET_PARSE_ONLY), 0);
    test::push_units(s, data);
  }
};

struct code_case {
  std::uint32_t code;
  std::int32_t value;
  std::int32_t answer;  // with a core, no picture, a valid answer pointer
};

// Every message code in a reset stream without any picture or parameter set,
// and the same codes without a core (every one answers -1).
TEST_F(message_fixture, every_code_without_a_picture_and_without_a_core) {
  // The rows run in order on one stream, so state carries over from row to row. Input options are
  // set to 0 before the reference information is asked for, and the SEI list is asked for after
  // the parse-only reset.
  const code_case cases[] = {
      {CTRL_RESET, 0, 0},
      {CTRL_CONFIGURE, 0, 0},
      {CTRL_SET_OPTIONS, OPT_NO_DECODE_ORDER_OUTPUT, 0},
      {CTRL_GET_STATUS, 0, 0},
      {CTRL_GET_STATUS, 1, -1},
      {CTRL_GET_SEQUENCE_INFO, 0, -1},
      {CTRL_GET_STREAM_STATE, 0, -1},
      {CTRL_GET_PICTURE_INFO, 0, -1},
      {CTRL_GET_PICTURE, 0, -1},
      {CTRL_GET_PICTURE, 0x10000, -1},
      {CTRL_SET_HOST_DATA, 0, 0},
      {CTRL_GET_USER_DATA, 0, -1},
      {CTRL_END_OF_STREAM, 0, 0},
      {CTRL_GET_PICTURE_INFO_EX, 0, -1},
      {CTRL_GET_STATUS_AND_CLEAR, 0, 0},
      {CTRL_GET_SEQUENCE_INFO_EX, 1, -1},
      {CTRL_SET_THREADING_MODE, 0, 0},
      {CTRL_SET_WORKER_COUNT, 2, 0},
      {CTRL_SET_DEBLOCKING, 1, 0},
      {CTRL_SAVE_STATE, 0, 0},
      {CTRL_RESTORE_STATE, 0, -1},  // the pair names no blob
      {CTRL_SET_MIN_PICTURE_BUFFERS, 4, 0},
      {CTRL_SET_MOTION_VECTOR_MASK, 1, 0},
      {CTRL_GET_REQUIRED_PICTURE_BUFFERS, 0, 0},
      {CTRL_SET_RESERVED_17, 5, 0},
      {CTRL_SET_BUFFER_LAYOUT_OPTION, 0, 0},
      {CTRL_SET_RESERVED_20, 5, 0},
      {CTRL_GET_ACTIVE_SPS, 0, -1},
      {CTRL_GET_ACTIVE_PPS, 0, -1},
      {CTRL_SET_INPUT_OPTIONS, 0, 0},
      {CTRL_GET_PICTURE_ACCEL_DATA, 0, -1},
      {CTRL_GET_REFERENCE_INFO, 0, -1},  // input options 0
      {CTRL_SET_EXPORT_OPTIONS, 0, 0},
      {CTRL_GET_EXPORT_OPTIONS, 0, 0},
      {CTRL_GET_MACROBLOCK_INFO, 0, -1},
      {CTRL_GET_USER_DATA_UNREGISTERED, 0, -1},
      {CTRL_RESET_PARSE_ONLY, 0, 0},
      {CTRL_SET_WORKER_COUNT_ALT, 2, 0},
      {CTRL_GET_SEI_LIST, 0, -1},
      {CTRL_SET_THREADING_MODE_ALT, 0, 0},
      {CTRL_GET_TIMING_SEI, 0, -1},
      {CTRL_SOFT_RESET, 0, 0},
      {CTRL_SET_HW_ACCELERATION, 0, -1},
      {CTRL_SET_HW_ACCELERATION, 2, -1},
      {CTRL_GET_HW_SURFACE, 0, -1},
      {0x101B4, 0, -1},
      {0x10011, 0, -1},
  };
  // The pass without a core comes second and hides the core by clearing the pointer. The checks
  // inside use EXPECT, not ASSERT, so a failing row can't leave the function before the pointer is
  // put back.
  for (int with_core = 1; with_core >= 0; --with_core) {
    decoder_core* const core = priv().core;
    if (!with_core) priv().core = nullptr;
    for (const code_case& c : cases) {
      // Cleared anew for each row, so both state messages see a null blob of size 0. Saving then
      // answers 0 because it reports the size needed, while restoring has nothing to read and
      // answers -1.
      alignas(16) std::uint8_t answer[256] = {};
      std::uint32_t export_words[4] = {};
      void* pointer = c.code == CTRL_SET_EXPORT_OPTIONS ? static_cast<void*>(export_words) : answer;
      const std::int32_t expected = with_core ? c.answer : -1;
      EXPECT_EQ(control(c.code, c.value, pointer, sizeof answer), expected)
          << std::hex << "code " << c.code << " value " << c.value << (with_core ? " with" : " without") << " a core";
    }
    // Must happen before the checks below and before the fixture shuts down, since both need the
    // stream to have its core again.
    priv().core = core;
  }
  // Messages that write through the pointer refuse a null one.
  for (std::uint32_t code : {CTRL_GET_SEQUENCE_INFO, CTRL_GET_STREAM_STATE, CTRL_GET_PICTURE_INFO, CTRL_GET_PICTURE,
                             CTRL_SAVE_STATE, CTRL_RESTORE_STATE, CTRL_GET_ACTIVE_SPS, CTRL_GET_SEI_LIST}) {
    // The core is back at this point. Saving answered 0 in the table with a valid pointer, so its
    // -1 here comes from the null one.
    EXPECT_EQ(control(code, 0, nullptr), -1) << std::hex << code;
  }
}

// One SPS in coded form and the sequence record expected from it. Sizes are in macroblocks minus
// 1, and the crop values are in crop units, whose size in samples depends on the chroma format and
// on frame or field coding.
struct sequence_case {
  const char* name;
  std::uint64_t width_mbs_minus1, height_map_units_minus1;
  std::uint32_t frame_mbs_only;
  std::uint64_t chroma_format_idc;
  std::uint64_t crop_left, crop_right, crop_top, crop_bottom;
  vui_spec vui;
  bool vui_present;
  std::uint32_t options;
  // Words 0 and 1 hold the cropped width and height, word 2 the coded aspect_idc or 0 when there
  // is none, words 7 and 8 the reduced display ratio, and words 9 and 10 the rate as numerator and
  // denominator.
  std::int32_t expect[11];
};

// The height is map units times 16, doubled when fields are allowed, less the crop. For 1080p that
// is 68 * 16 = 1088, less 4 crop units of 2 lines, which gives 1080. In the field crop row 34 * 32
// = 1088 and a unit is 4 lines, so 2 units suffice. In 4:4:4 a unit is one sample: 176 - 1 - 2 =
// 173 and 144 - 3 - 4 = 137.
TEST_F(message_fixture, sequence_information_of_the_latest_sps) {
  // The ratio is the size times the sample ratio, reduced: 704 * 12 to 576 * 11 is 8448 to 6336,
  // and dividing by 2112 gives 4:3. Timing counts fields, so 50/1 becomes 50/2 unless
  // OPT_FIELD_RATE is set. Doubling 0x80000000 would overflow 32 bits, so the scale is halved
  // instead, 60001 / 2 = 30000, and the denominator reads as INT32_MIN. Without timing, the rows
  // with 576 or 144 lines expect 50/2 and the others 60000/2002.
  const sequence_case cases[] = {
      {"1080p, no VUI", 119, 67, 1, 1, 0, 0, 0, 4, {}, false, 0,
       {1920, 1080, 0, 0, 0x3FFFF, 1, 0, 16, 9, 60000, 2002}},
      {"VUI timing 50/1 counts fields", 119, 67, 1, 1, 0, 0, 0, 4, {-1, 0, 0, false, true, 1, 50}, true, 0,
       {1920, 1080, 0, 0, 0x3FFFF, 1, 0, 16, 9, 50, 2}},
      {"field rate kept", 119, 67, 1, 1, 0, 0, 0, 4, {-1, 0, 0, false, true, 1, 50}, true, OPT_FIELD_RATE,
       {1920, 1080, 0, 0, 0x3FFFF, 1, 0, 16, 9, 50, 1}},
      {"576 lines without timing", 44, 35, 1, 1, 0, 0, 0, 0, {}, false, 0,
       {720, 576, 0, 0, 0x3FFFF, 1, 0, 5, 4, 50, 2}},
      {"interlaced 576 lines, SAR 12:11", 43, 17, 0, 1, 0, 0, 0, 0, {2}, true, 0,
       {704, 576, 2, 0, 0x3FFFF, 1, 0, 4, 3, 50, 2}},
      {"field crop units double", 119, 33, 0, 1, 0, 0, 0, 2, {}, false, 0,
       {1920, 1080, 0, 0, 0x3FFFF, 1, 0, 16, 9, 60000, 2002}},
      {"4:4:4 crops by one sample", 10, 8, 1, 3, 1, 2, 3, 4, {}, false, 0,
       {173, 137, 0, 0, 0x3FFFF, 1, 0, 173, 137, 60000, 2002}},
      {"extended SAR with zero sides counts 1:1", 10, 8, 1, 1, 0, 0, 0, 0, {255, 0, 0}, true, 0,
       {176, 144, 255, 0, 0x3FFFF, 1, 0, 11, 9, 50, 2}},
      {"extended SAR 4:3", 10, 8, 1, 1, 0, 0, 0, 0, {255, 4, 3}, true, 0,
       {176, 144, 255, 0, 0x3FFFF, 1, 0, 44, 27, 50, 2}},
      {"SAR 2:1 (idc 16)", 10, 8, 1, 0, 0, 0, 0, 0, {16}, true, 0,
       {176, 144, 16, 0, 0x3FFFF, 1, 0, 22, 9, 50, 2}},
      {"reserved idc leaves the ratio", 10, 8, 1, 1, 0, 0, 0, 0, {100}, true, 0,
       {176, 144, 100, 0, 0x3FFFF, 1, 0, 11, 9, 50, 2}},
      {"timing with num_units_in_tick above 2^31 halves the scale", 10, 8, 1, 1, 0, 0, 0, 0,
       {-1, 0, 0, false, true, 0x80000000u, 60001}, true, 0,
       {176, 144, 0, 0, 0x3FFFF, 1, 0, 11, 9, 30000, INT32_MIN}},
  };
  for (const sequence_case& c : cases) {
    test::sps_fields f;
    f.constraint_bits = 0xA0;  // constraint_set0 and constraint_set2
    // The High profile, 100, does not allow 4:4:4, so that row is coded as profile 244.
    f.profile_idc = c.chroma_format_idc == 3 ? 244 : 100;
    f.width_mbs_minus1 = c.width_mbs_minus1;
    f.height_map_units_minus1 = c.height_map_units_minus1;
    f.frame_mbs_only_flag = c.frame_mbs_only;
    f.chroma_format_idc = c.chroma_format_idc;
    // The crop flag is set only when some offset is not zero, so the uncropped rows also cover an
    // SPS without crop fields.
    f.crop = c.crop_left + c.crop_right + c.crop_top + c.crop_bottom != 0;
    f.crop_left = c.crop_left;
    f.crop_right = c.crop_right;
    f.crop_top = c.crop_top;
    f.crop_bottom = c.crop_bottom;
    if (c.vui_present) f.vui = vui_writer(c.vui);
    parse_only_with(sps_unit(f));
    // The options go in after the reset and before the query, because the rate words depend on
    // OPT_FIELD_RATE at the time of the answer.
    control(CTRL_SET_OPTIONS, static_cast<std::int32_t>(c.options));
    sequence_info_record* record = nullptr;
    ASSERT_EQ(control(CTRL_GET_SEQUENCE_INFO_EX, 0, &record), 0) << c.name;
    // The answer points into the stream's own storage and is not a copy for the caller. The next
    // query therefore overwrites it, and the words are compared before the short form is asked
    // for.
    ASSERT_EQ(record, &priv().sequence_info);
    for (int i = 0; i < 11; ++i) {
      // Word 6 is checked against the constraint bits set above for every row, so the table's
      // entry at that index is not used.
      const std::int32_t want = i == 6 ? 0xA0 : c.expect[i];
      EXPECT_EQ(record->word[i], want) << c.name << " word " << i;
    }
    // The short form writes words 0 to 6 only.
    record->word[7] = record->word[9] = -5;
    // The second query answers in the same storage, so a -5 still found afterwards shows that the
    // word was left alone.
    ASSERT_EQ(control(CTRL_GET_SEQUENCE_INFO, 0, &record), 0);
    EXPECT_EQ(record->word[7], -5) << c.name;
    EXPECT_EQ(record->word[9], -5) << c.name;
    control(CTRL_SET_OPTIONS, 0);
  }
}

TEST_F(message_fixture, sequence_information_needs_a_valid_set) {
  sequence_info_record* record = nullptr;
  test::sps_fields bad;
  bad.bit_depth_luma_minus8 = 9;  // out of range: the slot keeps set id -1
  parse_only_with(sps_unit(bad));
  EXPECT_EQ(control(CTRL_GET_SEQUENCE_INFO, 0, &record), -1);
  EXPECT_EQ(record, &priv().sequence_info);  // the address is written before the checks
  // Reconstructing without a picture: nothing to answer from.
  ASSERT_EQ(control(CTRL_RESET), 0);
  // Configuring turns reconstruction on. The SPS pushed next is valid, yet both forms of the query
  // fail, because outside parse-only mode a parameter set alone is not enough.
  ASSERT_EQ(control(CTRL_CONFIGURE), 0);
  test::push_units(s, sps_unit({}));
  EXPECT_EQ(control(CTRL_GET_SEQUENCE_INFO, 0, &record), -1);
  EXPECT_EQ(control(CTRL_GET_SEQUENCE_INFO, 1, &record), -1);
}

// Ids 7 and 12 are used so that an answer read from slot 0 by mistake would fail. The first query
// runs before any set has arrived and must answer -1.
TEST_F(message_fixture, parameter_set_copies_without_a_picture_are_the_latest_sets) {
  const void* set = nullptr;
  EXPECT_EQ(control(CTRL_GET_ACTIVE_SPS, 0, &set), -1);
  test::sps_fields sf;
  sf.id = 7;
  test::pps_fields pf;
  pf.id = 12;
  pf.sps_id = 7;
  // A negative offset shows that the signed value survives coding, parsing and the copy.
  pf.chroma_qp_index_offset = -3;
  test::push_units(s, test::concat({sps_unit(sf), pps_unit(pf)}));
  ASSERT_EQ(control(CTRL_GET_ACTIVE_SPS, 0, &set), 0);
  EXPECT_EQ(static_cast<const seq_parameter_set*>(set)->set_id, 7);
  EXPECT_EQ(static_cast<const seq_parameter_set*>(set)->pic_width_in_mbs_minus1, 119);
  ASSERT_EQ(control(CTRL_GET_ACTIVE_PPS, 0, &set), 0);
  EXPECT_EQ(static_cast<const pic_parameter_set*>(set)->set_id, 12);
  EXPECT_EQ(static_cast<const pic_parameter_set*>(set)->chroma_qp_index_offset, -3);
  // A value asks for the next output picture; without one, the latest sets answer.
  EXPECT_EQ(control(CTRL_GET_ACTIVE_PPS, 1, &set), 0);

  // A failed parse leaves the latest slot without a valid set.
  test::sps_fields bad;
  bad.id = 3;
  bad.bit_depth_luma_minus8 = 9;
  // SPS 7 is still valid, but the query looks at the slot written last, which is 3, and does not
  // fall back to an older set.
  test::push_units(s, sps_unit(bad));
  // Cleared so that a write on failure would show. Unlike the sequence information query, this one
  // leaves the caller's pointer untouched when it fails.
  set = nullptr;
  EXPECT_EQ(control(CTRL_GET_ACTIVE_SPS, 0, &set), -1);
  EXPECT_EQ(set, nullptr);
}

TEST_F(message_fixture, stream_state_in_parse_only_mode_follows_the_nal_header) {
  stream_state_record* record = nullptr;
  const byte_vector sets = test::concat({sps_unit({}), pps_unit()});
  test::slice_fields idr;
  idr.idr = true;
  test::slice_fields non_idr;
  non_idr.frame_num = 1;
  // 0x65 has unit type 5, an IDR slice, and 0x41 below has type 1, a non-IDR slice. That
  // difference decides between an answer and -1.
  const byte_vector idr_slice = test::annexb_unit(0x65, test::write_slice_header(idr));
  const byte_vector slice = test::annexb_unit(0x41, test::write_slice_header(non_idr));

  parse_only_with(test::concat({sets, idr_slice}));
  // A stale value is planted so that the comparison of all seven words also shows that the record
  // is rewritten. The expected record has just word 5 set, for the IDR picture.
  priv().stream_state.word[2] = 9;
  ASSERT_EQ(control(CTRL_GET_STREAM_STATE, 0, &record), 0);
  ASSERT_EQ(record, &priv().stream_state);
  const stream_state_record want{{0, 0, 0, 0, 0, 1, 0}};
  EXPECT_EQ(std::memcmp(record, &want, sizeof want), 0);

  parse_only_with(test::concat({sets, slice}));
  EXPECT_EQ(control(CTRL_GET_STREAM_STATE, 0, &record), -1);  // not IDR, slice type counts as 0
}

TEST_F(message_fixture, sei_list_in_parse_only_mode_lists_the_access_unit_payloads) {
  list_record* list = nullptr;
  parse_only_with(sps_unit({}));
  EXPECT_EQ(control(CTRL_GET_SEI_LIST, 0, &list), -1);
  // Payload type 5 starts with a 16-byte UUID, so 20 bytes leave 4 bytes of user data. The list
  // must report the whole payload, UUID included.
  const byte_vector uuid(20, 0x5A);
  test::push_units(s, test::sei_unit({{5, uuid}, {6, {0x84}}}));
  ASSERT_EQ(control(CTRL_GET_SEI_LIST, 0, &list), 0);
  ASSERT_EQ(list, &priv().sei_list);
  // This has to be an ASSERT, since reading the second entry of a shorter list would run past its
  // end.
  ASSERT_EQ(list->count, 2);
  const auto* entries = static_cast<const sei_list_entry*>(list->entries);
  EXPECT_EQ(entries[0].payload_type, 5);
  EXPECT_EQ(entries[0].size, 20);
  EXPECT_EQ(std::memcmp(entries[0].payload, uuid.data(), uuid.size()), 0);
  EXPECT_EQ(entries[1].payload_type, 6);
  EXPECT_EQ(entries[1].size, 1);
}

// Saves a stream with changed settings, checks the blob's layout, offers damaged blobs that must
// be refused, and then restores the good one. The blob is a 4-byte count, an image of that many
// bytes, and a 4-byte decoder state length, which is 0 here.
TEST_F(message_fixture, save_and_restore_round_trip) {
  control(CTRL_SET_OPTIONS, OPT_NO_DECODE_ORDER_OUTPUT | OPT_INFO_DISPLAY);
  control(CTRL_SET_WORKER_COUNT, 3);
  control(CTRL_SET_THREADING_MODE, 1);
  priv().status_word = 0x900;

  // A null blob asks for the size. The answer has to exceed 8, the two length words, or the image
  // would be empty.
  state_blob_pair pair{nullptr, 0};
  ASSERT_EQ(control(CTRL_SAVE_STATE, 0, &pair), 0);
  const std::uint32_t size = pair.size;
  ASSERT_GT(size, 8u);
  priv().current_picture = reinterpret_cast<picture_object*>(&pair);  // only its address is saved
  ASSERT_EQ(control(CTRL_SAVE_STATE, 0, &pair), 0);
  EXPECT_EQ(pair.size, size + sizeof(void*));
  // Put back to null before the real save, as the address does not belong to a picture and the
  // restore at the end must yield null.
  priv().current_picture = nullptr;

  // The 16 extra bytes are a guard area: the first of them must still be 0xEE after a save that
  // fills exactly size bytes.
  std::vector<std::uint8_t> blob(size + 16, 0xEE);
  pair = state_blob_pair{blob.data(), size - 1};
  EXPECT_EQ(control(CTRL_SAVE_STATE, 0, &pair), -1);  // too small: nothing written
  EXPECT_EQ(blob[0], 0xEE);
  EXPECT_EQ(pair.size, size);
  pair = state_blob_pair{blob.data(), size};
  ASSERT_EQ(control(CTRL_SAVE_STATE, 0, &pair), 0);
  // The length starts at 1, so that the 0 found later must have come from the blob.
  std::uint32_t count = 0, decoder_length = 1;
  std::memcpy(&count, blob.data(), 4);
  EXPECT_EQ(count, size - 8);
  std::memcpy(&decoder_length, blob.data() + 4 + count, 4);
  EXPECT_EQ(decoder_length, 0u);
  EXPECT_EQ(blob[size], 0xEE);

  // Blobs that do not fit their pair change nothing.
  control(CTRL_SET_OPTIONS, 0);
  // The live settings now differ from the saved ones, so a refused restore that had already
  // written part of the image would show.
  control(CTRL_SET_WORKER_COUNT, 1);
  const std::vector<std::uint8_t> good(blob.begin(), blob.begin() + size);
  struct bad_blob {
    const char* name;
    std::uint32_t pair_size;
    std::uint32_t count;
    std::uint32_t decoder_length;
  };
  // Each row breaks one length rule. The wrapping count is 0xFFFFFFFC: adding the 4 bytes of the
  // count word gives 0 in 32 bits, which a check by plain addition would accept. A decoder state
  // length of 1 fails because no byte follows that word.
  for (const bad_blob& b : {bad_blob{"pair shorter than the blob", size - 1, count, 0},
                            bad_blob{"count past the pair", size, size, 0},
                            bad_blob{"count wraps", size, 0xFFFFFFFCu, 0},
                            bad_blob{"count below the image", size, 2, 0},
                            bad_blob{"decoder state past the pair", size, count, 1},
                            bad_blob{"pair of three bytes", 3, count, 0}}) {
    std::vector<std::uint8_t> copy = good;
    std::memcpy(copy.data(), &b.count, 4);
    // With a changed count the second length word would lie elsewhere, even beyond the vector when
    // count equals size, so it is written only for the true count.
    if (b.count == count) std::memcpy(copy.data() + 4 + count, &b.decoder_length, 4);
    pair = state_blob_pair{copy.data(), b.pair_size};
    EXPECT_EQ(control(CTRL_RESTORE_STATE, 0, &pair), -1) << b.name;
    EXPECT_EQ(priv().options_word, 0u) << b.name;
    // A refused blob must leave the core running, whereas a successful restore stops it.
    EXPECT_TRUE(decoder_initialised(priv().core->state)) << b.name;
  }
  std::vector<std::uint8_t> not_ours = good;
  // Offset 5 is the second byte of the image. All lengths stay correct, so the refusal shows that
  // the image's content is checked as well.
  not_ours[5] ^= 1;
  pair = state_blob_pair{not_ours.data(), size};
  EXPECT_EQ(control(CTRL_RESTORE_STATE, 0, &pair), -1);

  pair = state_blob_pair{blob.data(), size};
  ASSERT_EQ(control(CTRL_RESTORE_STATE, 0, &pair), 0);
  EXPECT_EQ(priv().options_word, static_cast<std::uint32_t>(OPT_NO_DECODE_ORDER_OUTPUT | OPT_INFO_DISPLAY));
  EXPECT_EQ(priv().worker_count_setting, 3);
  EXPECT_EQ(priv().threading_setting, 1);
  EXPECT_EQ(priv().info_display, 1);
  EXPECT_EQ(priv().status_word, 0x900u);
  EXPECT_EQ(priv().current_picture, nullptr);
  // The core is left stopped until the next reset, which keeps the settings.
  EXPECT_FALSE(decoder_initialised(priv().core->state));
  const byte_vector sps = sps_unit({});
  // With the core stopped the push takes 0 bytes.
  EXPECT_EQ(s->push_bytes(s, sps.data(), static_cast<std::uint32_t>(sps.size())), 0);
  ASSERT_EQ(control(CTRL_RESET), 0);
  EXPECT_EQ(priv().status_word, 0u);
  EXPECT_EQ(priv().worker_count_setting, 3);
  // The reset hands the restored settings to the core: threading setting 1 becomes slice
  // threading, and the saved option switches decode order output off.
  EXPECT_EQ(priv().core->state.settings.threading_mode, THREADING_SLICES);
  EXPECT_EQ(priv().core->state.settings.decode_order_output, 0);
}

// Divides until the remainder is 0: 1920 and 1080 leave 840, then 240, 120 and 0, so the answer is
// 120. A zero argument gives back the other one, the sign is dropped, and the last case needs
// 64-bit arithmetic.
TEST(stream_helpers, euclid_gcd) {
  EXPECT_EQ(euclid_gcd(1920, 1080), 120);
  EXPECT_EQ(euclid_gcd(0, 7), 7);
  EXPECT_EQ(euclid_gcd(7, 0), 7);
  EXPECT_EQ(euclid_gcd(0, 0), 0);
  EXPECT_EQ(euclid_gcd(-12, 18), 6);
  EXPECT_EQ(euclid_gcd(std::int64_t{1} << 40, std::int64_t{3} << 38), std::int64_t{1} << 38);
}

}  // namespace
}  // namespace vl
