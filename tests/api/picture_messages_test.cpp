// Control messages about a decoded picture: status of the next picture, the
// sequence and picture information records, the stream state, host data, the
// SEI lists, the timing list, the accelerator record, reference entries, the
// macroblock information, and the information display of a converted picture.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "../tools/avcdec/picture_view.h"
#include "api/info_display.h"
#include "api/picture_access.h"
#include "api/video_stream.h"
#include "slice/picture_object.h"
#include "support/crafted_stream.h"
#include "support/stream_fixture.h"
#include "vl_hb_dec_avc.h"

namespace vl {
namespace {

using test::byte_vector;

// Each test decodes a crafted stream through decode_with and sends control messages from its
// callback, while priv().current_picture still points at the picture being handed over. The
// answers are compared with three sources: the picture object itself, the private stream fields
// the records live in, and literal values that follow from the crafted parameters. A failed ASSERT
// inside a callback leaves only that callback, so most tests also count the callbacks and check
// the count after decoding. Tests that need several streams or option sets call start() again
// before each one.
struct picture_messages : test::stream_test {};

// Fills the payload with the tag and then overwrites one byte with the size, so that payloads of
// different tag or length differ. The modulo keeps the index inside short payloads: size 20 marks
// byte 16, size 16 marks byte 0. The size must be at least 1.
byte_vector uuid_payload(std::uint8_t tag, std::size_t size) {
  byte_vector b(size, tag);
  b[16 % size] = static_cast<std::uint8_t>(size);
  return b;
}

TEST_F(picture_messages, status_and_information_of_frames) {
  start();
  test::crafted_stream c;
  c.pictures = 3;
  c.sps.constraint_bits = 0x40;
  int n = 0;
  test::decode_with(s, c.bytes(), [&] {
    picture_object* picture = priv().current_picture;
    ASSERT_NE(picture, nullptr);
    // Status of the next output picture: the stored word is not touched.
    const std::uint32_t stored = priv().status_word;
    const std::int32_t uses = picture->use_count;
    // The expected word starts from the bits common to all three pictures, and the picture's own
    // queries add the two that may vary. PQ_NOT_RECONSTRUCTED is a negative, so a zero answer sets
    // the reconstructed bit.
    std::uint32_t want = 0x200901;
    if (query_word(picture, PQ_SUSPECT)) want |= STREAM_STATUS_SUSPECT;
    if (!query_word(picture, PQ_NOT_RECONSTRUCTED)) want |= STREAM_STATUS_RECONSTRUCTED;
    EXPECT_EQ(control(CTRL_GET_STATUS, 1), static_cast<std::int32_t>(want));
    // With value 1 even the clearing message only reports on the picture, so the stored word must
    // still equal the copy taken before both calls.
    EXPECT_EQ(control(CTRL_GET_STATUS_AND_CLEAR, 1), static_cast<std::int32_t>(want));
    EXPECT_EQ(priv().status_word, stored);
    EXPECT_EQ((stored & STREAM_STATUS_KEY_PICTURE) != 0, n == 0);
    EXPECT_EQ(picture->use_count, uses);  // the status message dropped its reference again

    picture_info_record* info = nullptr;
    // A marker the decoder would not write here: it must survive the short message, while the EX
    // message below replaces it with 8.
    priv().picture_info.word[12] = -7;
    ASSERT_EQ(control(CTRL_GET_PICTURE_INFO, 0, &info), 0);
    ASSERT_EQ(info, &priv().picture_info);
    EXPECT_EQ(info->word[0], picture->output_poc);
    const std::int32_t type = n == 0 ? 1 : 2;  // I, then P
    EXPECT_EQ(info->word[1], type);
    EXPECT_EQ(info->word[2], type);
    EXPECT_EQ(info->word[12], -7);  // the short form writes words 0 to 7
    ASSERT_EQ(control(CTRL_GET_PICTURE_INFO_EX, 0, &info), 0);
    // Starting from a zeroed record makes the memcmp check the unnamed words too: whatever is not
    // set here must come back as 0.
    picture_info_record frame{};
    frame.word[0] = picture->output_poc;
    frame.word[1] = frame.word[2] = type;
    frame.word[12] = 8;
    frame.word[22] = 1;  // progressive frame
    EXPECT_EQ(std::memcmp(info, &frame, sizeof frame), 0);

    sequence_info_record* seq = nullptr;
    ASSERT_EQ(control(CTRL_GET_SEQUENCE_INFO_EX, 0, &seq), 0);
    EXPECT_EQ(seq->word[0], 1920);
    EXPECT_EQ(seq->word[1], 1088);
    EXPECT_EQ(seq->word[6], 0x40);

    stream_state_record* state = nullptr;
    // Only the first of the three pictures gets a stream state; for the other two the message
    // answers -1 and `state` stays null.
    EXPECT_EQ(control(CTRL_GET_STREAM_STATE, 0, &state), n == 0 ? 0 : -1);
    if (n == 0) {
      EXPECT_EQ(state->word[5], 1);
    }
    ++n;
  });
  EXPECT_EQ(n, 3);
}

struct picture_code_case {
  std::uint32_t code;
  std::int32_t value;
  std::int32_t answer;  // at the IDR picture, input options 0x40
};

// Sends the whole table at one and the same picture, so no message may change what a later row
// depends on. The use count is compared after each row, because a query that kept a reference
// would stop the picture from returning to its pool.
TEST_F(picture_messages, every_query_code_with_a_picture) {
  const picture_code_case cases[] = {
      {CTRL_GET_SEQUENCE_INFO, 0, 0},
      {CTRL_GET_SEQUENCE_INFO_EX, 1, 0},
      {CTRL_GET_STREAM_STATE, 0, 0},
      {CTRL_GET_PICTURE_INFO, 0, 0},
      {CTRL_GET_PICTURE_INFO_EX, 1, 0},
      {CTRL_GET_PICTURE, 0, 0},
      {CTRL_GET_PICTURE, 0x10000, 0},
      {CTRL_GET_USER_DATA, 0, -1},  // the host passed no data along
      {CTRL_GET_REQUIRED_PICTURE_BUFFERS, 0, 0},
      {CTRL_GET_ACTIVE_SPS, 0, 0},
      {CTRL_GET_ACTIVE_PPS, 1, 0},
      {CTRL_GET_PICTURE_ACCEL_DATA, 0, 0},
      {CTRL_GET_REFERENCE_INFO, 0, 0},
      {CTRL_GET_EXPORT_OPTIONS, 0, 0},
      {CTRL_GET_MACROBLOCK_INFO, 0, 0},  // the export is off: the list without areas
      {CTRL_GET_USER_DATA_UNREGISTERED, 0, -1},
      {CTRL_GET_SEI_LIST, 0, -1},
      {CTRL_GET_TIMING_SEI, 0, 0},
      {CTRL_SAVE_STATE, 0, 0},
      {CTRL_GET_HW_SURFACE, 0, -1},
      {0x101B4, 0, -1},
  };
  start(OPT_NO_DECODE_ORDER_OUTPUT, 0, 0x40);
  test::crafted_stream c;
  int n = 0;
  test::decode_with(s, c.bytes(), [&] {
    picture_object* picture = priv().current_picture;
    ASSERT_NE(picture, nullptr);
    EXPECT_NE(priv().status_word & STREAM_STATUS_KEY_PICTURE, 0u);
    const std::int32_t uses = picture->use_count;
    for (const picture_code_case& k : cases) {
      // A fresh zeroed buffer for each row keeps one answer from leaking into the next. For
      // CTRL_SAVE_STATE the zeros read as a blob pair with a null address, which asks for the size
      // only.
      alignas(16) std::uint8_t answer[256] = {};
      EXPECT_EQ(control(k.code, k.value, answer, sizeof answer), k.answer) << std::hex << k.code << " " << k.value;
      EXPECT_EQ(picture->use_count, uses) << std::hex << k.code;
    }
    state_blob_pair pair{nullptr, 0};
    ASSERT_EQ(control(CTRL_SAVE_STATE, 0, &pair), 0);
    // Hiding the picture for one size query shows what it adds to the saved state: exactly one
    // pointer. The pointer has to be put back before the soft reset, which otherwise would find no
    // picture to release.
    priv().current_picture = nullptr;
    state_blob_pair without{nullptr, 0};
    ASSERT_EQ(control(CTRL_SAVE_STATE, 0, &without), 0);
    priv().current_picture = picture;
    EXPECT_EQ(pair.size, without.size + sizeof(void*));
    // A soft reset releases the picture.
    EXPECT_EQ(control(CTRL_SOFT_RESET), 0);
    EXPECT_EQ(priv().current_picture, nullptr);
    // The local pointer is still read after the reset; only the stream's own reference is gone,
    // hence one less than before.
    EXPECT_EQ(picture->use_count, uses - 1);
    ++n;
  });
  EXPECT_EQ(n, 1);
}

struct field_case {
  int order;
  std::int32_t words[4];  // 13, 14, 20, 22
};

// Decodes two field pairs in each field order. Of the four tabulated words only word 14 tells the
// orders apart: 1 for order 1 and 0 for order 2.
TEST_F(picture_messages, picture_information_of_field_pairs) {
  for (const field_case& fc : {field_case{1, {0, 1, 0, 0}}, field_case{2, {0, 0, 0, 0}}}) {
    start();
    test::crafted_stream c;
    c.sps.frame_mbs_only_flag = 0;
    // Without frame_mbs_only_flag a map unit covers two macroblock rows, so 33 + 1 units give 68
    // rows, or 1088 luma lines.
    c.sps.height_map_units_minus1 = 33;
    c.field_order = fc.order;
    c.pictures = 2;
    int n = 0;
    test::decode_with(s, c.bytes(), [&] {
      picture_info_record* info = nullptr;
      ASSERT_EQ(control(CTRL_GET_PICTURE_INFO_EX, 0, &info), 0);
      EXPECT_EQ(info->word[13], fc.words[0]) << fc.order;
      EXPECT_EQ(info->word[14], fc.words[1]) << fc.order;
      EXPECT_EQ(info->word[20], fc.words[2]) << fc.order;
      EXPECT_EQ(info->word[22], fc.words[3]) << fc.order;
      EXPECT_EQ(info->word[25], 1) << fc.order;
      ++n;
    });
    // A field pair reaches the callback once, as one picture: two pairs give 2, not 4.
    EXPECT_EQ(n, 2) << fc.order;
  }
}

TEST_F(picture_messages, host_data_comes_back_with_the_next_picture) {
  start();
  test::crafted_stream c;
  c.pictures = 2;
  const byte_vector data = c.bytes();
  const std::uint8_t mine[5] = {1, 2, 3, 4, 5};
  // The data must be set before the first push to travel with the first picture. The cast only
  // satisfies the message's non-const pointer.
  EXPECT_EQ(control(CTRL_SET_HOST_DATA, 0, const_cast<std::uint8_t*>(mine), sizeof mine), 0);
  int n = 0;
  test::decode_with(s, data, [&] {
    const std::uint8_t* bytes = nullptr;
    if (n == 0) {
      ASSERT_EQ(control(CTRL_GET_USER_DATA, 0, &bytes), 0);
      EXPECT_EQ(std::memcmp(bytes, mine, sizeof mine), 0);
      int answered = 0;
      // The message returned just an address, so the length is checked through the picture's own
      // address and size pair.
      const picture_pair_answer pair = query_pair(priv().current_picture, PQ_HOST_DATA, &answered);
      EXPECT_EQ(static_cast<const picture_host_data_pair*>(pair.address)->size, sizeof mine);
    }
    ++n;
  });
  EXPECT_EQ(n, 2);
}

TEST_F(picture_messages, sei_lists_of_a_picture) {
  start();
  test::crafted_stream c;
  c.pictures = 2;
  // Built before c.before is filled, so this stream carries no SEI unit; the last part of the test
  // needs it that way.
  const byte_vector none = c.bytes();
  c.pictures = 1;
  std::vector<std::pair<std::uint8_t, byte_vector>> messages = {
      {5, uuid_payload(0x11, 20)}, {6, {0x84}}, {5, uuid_payload(0x22, 17)}, {5, uuid_payload(0x33, 30)}};
  c.before = {test::sei_unit(messages)};
  int n = 0;
  test::decode_with(s, c.bytes(), [&] {
    EXPECT_NE(priv().status_word & STREAM_STATUS_USER_DATA, 0u);
    EXPECT_NE(priv().status_word & STREAM_STATUS_SEI, 0u);
    list_record* list = nullptr;
    ASSERT_EQ(control(CTRL_GET_USER_DATA_UNREGISTERED, 0, &list), 0);
    ASSERT_EQ(list, &priv().user_data_list);
    // Only the three messages of type 5 are listed, in stream order; the type 6 message between
    // them is skipped here and appears in the SEI list below.
    ASSERT_EQ(list->count, 3);
    const auto* ud = static_cast<const user_data_entry*>(list->entries);
    EXPECT_EQ(ud[0].size, 20);
    EXPECT_EQ(ud[1].size, 17);
    EXPECT_EQ(ud[2].size, 30);
    EXPECT_EQ(std::memcmp(ud[2].payload, uuid_payload(0x33, 30).data(), 30), 0);
    // `list` is pointed at another record from here on, with all four messages, type 6 included,
    // in the order they were sent.
    ASSERT_EQ(control(CTRL_GET_SEI_LIST, 0, &list), 0);
    ASSERT_EQ(list->count, 4);
    const auto* sei = static_cast<const sei_list_entry*>(list->entries);
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(sei[i].payload_type, messages[i].first);
      EXPECT_EQ(sei[i].size, static_cast<std::int32_t>(messages[i].second.size()));
    }
    ++n;
  });
  EXPECT_EQ(n, 1);

  // 40 user data messages: the picture keeps 32 and the list holds them all.
  std::vector<std::pair<std::uint8_t, byte_vector>> many(40, {5, uuid_payload(0x44, 16)});
  c.before = {test::sei_unit(many)};
  start();
  test::decode_with(s, c.bytes(), [&] {
    list_record* list = nullptr;
    // The 40 messages are cut to the picture's limit of 32, and the message still succeeds.
    ASSERT_EQ(control(CTRL_GET_USER_DATA_UNREGISTERED, 0, &list), 0);
    EXPECT_EQ(list->count, 32);
  });

  start();
  test::decode_with(s, none, [&] {
    list_record* list = nullptr;
    EXPECT_EQ(priv().status_word & (STREAM_STATUS_USER_DATA | STREAM_STATUS_SEI), 0u);
    EXPECT_EQ(control(CTRL_GET_USER_DATA_UNREGISTERED, 0, &list), -1);
    EXPECT_EQ(control(CTRL_GET_SEI_LIST, 0, &list), -1);
  });
}

// Runs the same two-picture stream with both input options, since the accelerator and reference
// records are answered only with 0x40 here, while the timing list and macroblock list answer
// either way.
TEST_F(picture_messages, timing_accelerator_reference_and_macroblock_records) {
  for (std::uint32_t input_options : {0u, 0x40u}) {
    start(OPT_NO_DECODE_ORDER_OUTPUT, 0, input_options);
    test::crafted_stream c;
    c.pictures = 2;
    int n = 0;
    test::decode_with(s, c.bytes(), [&] {
      picture_object* picture = priv().current_picture;
      const timing_sei_entry* timing = nullptr;
      // An empty timing list is still a success: its first entry is the end mark, a null record
      // with kind -1. Without a picture the same message answers -1, as the end of the test
      // checks.
      ASSERT_EQ(control(CTRL_GET_TIMING_SEI, 0, &timing), 0);
      EXPECT_EQ(timing[0].record, nullptr);  // no timing message came with the picture
      EXPECT_EQ(timing[0].kind, -1);

      const accelerator_record* accel = nullptr;
      reference_info_entry* refs = nullptr;
      if (input_options == 0) {
        EXPECT_EQ(control(CTRL_GET_PICTURE_ACCEL_DATA, 0, &accel), -1);
        EXPECT_EQ(control(CTRL_GET_REFERENCE_INFO, 0, &refs), -1);
      } else {
        ASSERT_EQ(control(CTRL_GET_PICTURE_ACCEL_DATA, 0, &accel), 0);
        EXPECT_EQ(accel->sps, query_address(picture, PQ_SPS));
        EXPECT_EQ(accel->decode_order, picture->decode_order);
        ASSERT_NE(accel->pass[0], nullptr);
        EXPECT_EQ(accel->pass[0]->slice_count, 1);
        ASSERT_EQ(control(CTRL_GET_REFERENCE_INFO, 0, &refs), 0);
        ASSERT_EQ(refs, priv().reference_entries);
        int used = 0;
        while (used < 16 && refs[used].word[0] != -1) ++used;
        EXPECT_GE(used, 1);  // the IDR picture is a reference
        // Used entries must be packed at the front: after the first -1 no later entry may be in
        // use.
        for (int i = used; i < 16; ++i) EXPECT_EQ(refs[i].word[0], -1);
      }
      // The export is not switched on: header, SPS and the frame's own five.
      list_record mb{};
      EXPECT_EQ(control(CTRL_GET_MACROBLOCK_INFO, 0, &mb), 0);
      EXPECT_EQ(mb.count, 7);
      ++n;
    });
    EXPECT_EQ(n, 2);
  }
  start();
  const timing_sei_entry* timing = nullptr;
  EXPECT_EQ(control(CTRL_GET_TIMING_SEI, 0, &timing), -1);
}

// The box the information display puts into the luma of a converted picture:
// rows of box width 8-bit samples.
std::vector<std::uint8_t> expected_box(picture_object* picture, int width, int height, int& box_w, int& box_h) {
  const info_glyph* g[info_max_glyphs];
  const int n = info_glyph_list(query_word(picture, PQ_FIRST_SLICE_TYPE), query_word(picture, PQ_STRUCTURE),
                                query_word(picture, PQ_OUTPUT_ORDER), g);
  // Each axis is doubled on its own from 1024 samples up: 720x576 gives 1 and 1, 1920x1080 gives 2
  // and 2.
  const int sx = width < 1024 ? 1 : 2, sy = height < 1024 ? 1 : 2;
  // Rounds the scaled text width up to a multiple of 16, so any width from 97 to 112 gives a box
  // of 112.
  box_w = (sx * info_text_width(g, n) + 15) & ~15;
  box_h = 12 * sy;
  std::vector<std::uint8_t> y(static_cast<std::size_t>(box_w * box_h)), c(y.size());
  // Both chroma planes go to the same scratch buffer, which is dropped; the caller expects plain
  // 128 there.
  draw_info_display(1, y.data(), c.data(), c.data(), g, n, box_w, box_w, box_w, box_h, sx, sy, 8, 8);
  return y;
}

struct display_case {
  const char* name;
  std::uint64_t width_mbs, height_mbs, crop_bottom;
  std::uint64_t luma_minus8;
  int host_w;  // 0: the picture's width
  int box_w, box_h;  // 0: no box
};

// Converts each picture twice, with and without the display, and compares every sample: inside the
// box the drawn one is expected, outside it the two conversions must agree.
TEST_F(picture_messages, information_display_lands_in_the_top_left_corner) {
  const display_case cases[] = {
      {"720x576", 45, 36, 0, 0, 0, 112, 12},
      {"1920x1080 doubles both scales", 120, 68, 4, 0, 0, 224, 24},
      {"10-bit source", 45, 36, 0, 2, 0, 112, 12},
      {"frame narrower than the box", 45, 36, 0, 0, 100, 0, 0},
  };
  for (const display_case& d : cases) {
    SCOPED_TRACE(d.name);
    start(OPT_NO_DECODE_ORDER_OUTPUT | 0x2000);
    test::crafted_stream c;
    // Profile 100 allows 8-bit samples only, so the 10-bit case needs 110.
    c.sps.profile_idc = d.luma_minus8 ? 110 : 100;
    c.sps.bit_depth_luma_minus8 = c.sps.bit_depth_chroma_minus8 = d.luma_minus8;
    c.sps.width_mbs_minus1 = d.width_mbs - 1;
    c.sps.height_map_units_minus1 = d.height_mbs - 1;
    c.sps.crop = d.crop_bottom != 0;
    // In a 4:2:0 frame a crop unit is two luma rows: 68 * 16 - 4 * 2 = 1080.
    c.sps.crop_bottom = d.crop_bottom;
    int n = 0;
    test::decode_with(s, c.bytes(), [&] {
      ++n;
      EXPECT_EQ(priv().info_display, 1);
      picture_descriptor own{};
      // A zeroed descriptor is filled with the picture's own size, which the two host frames are
      // then prepared with.
      ASSERT_EQ(control(CTRL_GET_PICTURE, 0, &own), 0);
      const int w = d.host_w ? d.host_w : own.width, h = own.height;
      avcdec::converted_frame with_box, without_box;
      with_box.prepare(FOURCC_YV12, w, h);
      without_box.prepare(FOURCC_YV12, w, h);
      ASSERT_EQ(control(CTRL_GET_PICTURE, 0, &with_box.descriptor()), 0);
      priv().info_display = 0;
      ASSERT_EQ(control(CTRL_GET_PICTURE, 0, &without_box.descriptor()), 0);
      // Switched back on so that the stream goes on as the option set it.
      priv().info_display = 1;
      int box_w = 0, box_h = 0;
      const std::vector<std::uint8_t> box = expected_box(priv().current_picture, w, h, box_w, box_h);
      if (d.box_w == 0) {
        // A 112-sample box does not fit a 100-sample frame, so an empty box makes every sample
        // count as outside.
        box_w = box_h = 0;
      } else {
        EXPECT_EQ(box_w, d.box_w);
        EXPECT_EQ(box_h, d.box_h);
      }
      const avcdec::picture_view a = with_box.view(), b = without_box.view();
      for (int i = 0; i < 3; ++i) {
        const int sub = i ? 1 : 0;
        for (int y = 0; y < a.plane_height(i); ++y) {
          for (int x = 0; x < a.plane_width(i); ++x) {
            const std::uint8_t got = a.plane[i][y * a.stride[i] + x];
            // Chroma positions are doubled to compare them with the luma box: for width 112,
            // column 55 is inside and column 56 outside.
            const bool inside = (x << sub) < box_w && (y << sub) < box_h;
            const std::uint8_t want = !inside ? b.plane[i][y * b.stride[i] + x] : i ? 128 : box[y * box_w + x];
            ASSERT_EQ(got, want) << "plane " << i << " at " << x << "," << y;
          }
        }
      }
    });
    EXPECT_EQ(n, 1);
  }
}

}  // namespace
}  // namespace vl
