#include "decoder/nal_splitter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "support/nal_units.h"
#include "support/rbsp_writer.h"

namespace vl {
namespace {

using bytes = std::vector<std::uint8_t>;
using test::nal_unit_splitter;
using test::reference_units;
using test::unit_list;
using test::without_trailing_zeros;

struct split_case {
  const char* what;
  bytes stream;
};

const split_case crafted[] = {
    {"three- and four-byte start codes", {0, 0, 1, 0x67, 0x42, 0, 0, 0, 1, 0x68, 0xCE, 0, 0, 1, 0x65, 0x88}},
    {"emulation prevention twice in a row", {0, 0, 1, 0x06, 0, 0, 3, 0, 0, 3, 0x80}},
    {"00 00 03 01 keeps the 01", {0, 0, 1, 0x06, 0, 0, 3, 1, 0x80, 0, 0, 1, 0x09}},
    {"escape at the end of a unit", {0, 0, 1, 0x0C, 0xAA, 0, 0, 3, 0, 0, 1, 0x09, 0x10}},
    {"escape before a four-byte start code", {0, 0, 1, 0x0C, 0xAA, 0, 0, 3, 0, 0, 0, 1, 0x09, 0x10}},
    {"long zero run before a start code", {0, 0, 1, 0x0C, 0x01, 0, 0, 0, 0, 0, 0, 1, 0x09, 0x30}},
    {"leading zeros and trailing zeros", {0, 0, 0, 0, 0, 1, 0x09, 0x10, 0, 0, 0, 0}},
    {"bytes before the first start code", {0x12, 0x34, 0, 0, 1, 0x09, 0x10}},
    {"empty units", {0, 0, 1, 0, 0, 1, 0, 0, 0, 1, 0x09}},
    {"escape split by the first start code's tail", {0, 0, 1, 0, 0, 3, 0x0C}},
};

TEST(nal_splitter, crafted_streams_in_every_piece_size) {
  for (const auto& c : crafted) {
    const unit_list whole = test::split_whole(c.stream);
    const unit_list want = reference_units(c.stream);
    // The splitter's first unit is what precedes the first start code.
    ASSERT_GE(whole.size(), 1u) << c.what;
    EXPECT_EQ(without_trailing_zeros(unit_list(whole.begin() + 1, whole.end())), without_trailing_zeros(want)) << c.what;
    for (std::uint32_t piece = 1; piece <= c.stream.size(); ++piece) {
      nal_unit_splitter s;
      s.push(c.stream, piece);
      s.finish();
      EXPECT_EQ(s.units, whole) << c.what << ", pieces of " << piece;
    }
  }
}

// Long runs of non-zero bytes, broken by zeros, start codes and escapes at
// every offset, so that whole-word copies meet each pattern at each alignment.
TEST(nal_splitter, runs_of_non_zero_bytes_around_every_pattern) {
  std::mt19937 rng(7);
  const bytes patterns[] = {{0}, {0, 0}, {0, 0, 1}, {0, 0, 0, 1}, {0, 0, 3}, {0, 0, 3, 0, 0, 3}, {0, 0, 3, 1}, {0, 0, 0, 0}};
  bytes stream{0, 0, 1, 0x09};
  for (int k = 0; k < 3000; ++k) {
    const int run = static_cast<int>(rng() % 24);
    for (int i = 0; i < run; ++i) stream.push_back(static_cast<std::uint8_t>(1 + rng() % 255));
    const bytes& p = patterns[rng() % std::size(patterns)];
    stream.insert(stream.end(), p.begin(), p.end());
  }
  stream.push_back(0x80);
  const unit_list whole = test::split_whole(stream);
  ASSERT_GT(whole.size(), 100u);
  EXPECT_EQ(without_trailing_zeros(unit_list(whole.begin() + 1, whole.end())), without_trailing_zeros(reference_units(stream)));
  for (std::uint32_t max_piece : {1u, 9u, 40u}) EXPECT_EQ(test::split_random(stream, max_piece, max_piece), whole) << max_piece;

  nal_unit_splitter s;
  s.keep_escaped();
  s.push(stream, 13);
  s.finish();
  ASSERT_EQ(s.escaped_units.size(), whole.size());
  EXPECT_EQ(s.units, whole);
  // The escaped copy keeps every byte: without its escapes it is the unit (up
  // to trailing zeros, which a four-byte start code after an escape can take).
  for (std::size_t i = 1; i < whole.size(); ++i) {
    const bytes& e = s.escaped_units[i];
    bytes plain;
    for (std::size_t j = 0; j < e.size(); ++j)
      if (!(e[j] == 3 && j >= 2 && e[j - 1] == 0 && e[j - 2] == 0)) plain.push_back(e[j]);
    ASSERT_EQ(without_trailing_zeros({plain}), without_trailing_zeros({whole[i]})) << "unit " << i;
  }
}

TEST(nal_splitter, start_codes_leave_the_unit_exactly) {
  nal_unit_splitter s;
  s.push(bytes{0, 0, 1, 0x65, 0x11, 0, 0, 0, 1, 0x41, 0x22, 0, 0, 0, 0, 1, 0x09}, 1);
  s.finish();
  ASSERT_EQ(s.units.size(), 4u);
  EXPECT_TRUE(s.units[0].empty());
  EXPECT_EQ(s.units[1], (bytes{0x65, 0x11}));        // four-byte start code: no trailing zero
  EXPECT_EQ(s.units[2], (bytes{0x41, 0x22, 0}));     // five zeros: all but... one of the run stays
  EXPECT_EQ(s.units[3], (bytes{0x09}));
}

TEST(nal_splitter, escaped_copy_keeps_every_byte) {
  nal_unit_splitter s;
  s.keep_escaped();
  const bytes stream{0, 0, 1, 0x06, 0, 0, 3, 0, 0, 3, 1, 0x80, 0, 0, 0, 1, 0x09, 0x10};
  s.push(stream, 2);
  s.finish();
  ASSERT_EQ(s.units.size(), 3u);
  EXPECT_EQ(s.units[1], (bytes{0x06, 0, 0, 0, 0, 1, 0x80}));
  EXPECT_EQ(s.escaped_units[1], (bytes{0x06, 0, 0, 3, 0, 0, 3, 1, 0x80}));
  EXPECT_EQ(s.escaped_units[2], (bytes{0x09, 0x10}));
}

TEST(nal_splitter, no_block_means_nothing_consumed) {
  const bytes stream{0, 0, 1, 0x09, 0x10};
  std::uint32_t taken = 99;
  {
    nal_unit_splitter s;
    s.alloc().fail_next(1);
    EXPECT_EQ(nal_split_bytes(s.input(), stream.data(), 5, &taken), 0);
    EXPECT_EQ(taken, 0u);
  }
  // The escaped copy cannot be allocated: the piece is not dropped either.
  nal_unit_splitter s;
  s.keep_escaped();
  taken = 99;
  s.alloc().fail_next(0);
  EXPECT_FALSE(nal_split_bytes(s.input(), stream.data(), 0, &taken));  // allocates both, takes nothing
  nalbuf_release(s.escaped(), s.alloc().mem());
  s.alloc().fail_next(1);
  EXPECT_EQ(nal_split_bytes(s.input(), stream.data(), 5, &taken), 0);
  EXPECT_EQ(taken, 0u);
  EXPECT_EQ(nal_split_bytes(s.input(), stream.data(), 5, &taken), 1);
  EXPECT_EQ(taken, 3u);
}

bytes slice_unit(std::uint8_t header, std::size_t payload) {
  bytes u{0, 0, 1, header};
  for (std::size_t i = 0; i < payload; ++i) u.push_back(static_cast<std::uint8_t>(0x40 + i % 64));
  return u;
}

TEST(nal_splitter, hints_only_with_a_picture_open) {
  struct hint_case {
    const char* what;
    std::uint8_t header;
    int open;
    std::uint32_t unit_at_answer;  // length of the unit when the push answers 1, 0 for no hint
    int slice_hint;
  };
  const hint_case cases[] = {
      {"SEI", 0x06, 1, 1, 0},        {"SPS", 0x67, 1, 1, 0},         {"PPS", 0x68, 1, 1, 0},
      {"delimiter", 0x09, 1, 1, 0},  {"type 15", 0x6F, 1, 1, 0},     {"slice", 0x41, 1, 256, 1},
      {"IDR slice", 0x65, 1, 256, 1}, {"type 20 (never decoded)", 0x74, 1, 0, 0},
      {"type 14", 0x6E, 1, 0, 0},    {"slice, no picture open", 0x41, 0, 0, 0},
      {"SPS, no picture open", 0x67, 0, 0, 0},
  };
  for (const auto& c : cases) {
    nal_unit_splitter s;
    const bytes lead{0, 0, 1};
    std::uint32_t taken = 0;
    ASSERT_EQ(nal_split_bytes(s.input(), lead.data(), 3, &taken), 1);
    s.main().write = s.main().read;
    s.input().picture_open = c.open;
    const bytes body = slice_unit(c.header, 600);
    const int ready = nal_split_bytes(s.input(), body.data() + 3, static_cast<std::uint32_t>(body.size() - 3), &taken);
    EXPECT_EQ(ready, c.unit_at_answer ? 1 : 0) << c.what;
    EXPECT_EQ(nalbuf_unit_length(s.main()), c.unit_at_answer ? c.unit_at_answer : 601) << c.what;
    EXPECT_EQ(s.main().slice_start_hint, c.slice_hint) << c.what;
    EXPECT_EQ(s.main().non_vcl_start_hint, c.unit_at_answer == 1) << c.what;
  }
}

TEST(nal_splitter, no_new_hint_while_a_slice_is_pending_or_for_an_escape_only_push) {
  nal_unit_splitter s;
  s.input().picture_open = 1;
  bytes body = slice_unit(0x41, 253);
  body.push_back(0);
  body.push_back(0);  // the unit holds 256 bytes with these
  std::uint32_t taken = 0;
  s.push(bytes{0, 0, 1}, 3);
  ASSERT_EQ(nal_split_bytes(s.input(), body.data() + 3, static_cast<std::uint32_t>(body.size() - 3), &taken), 1);
  ASSERT_EQ(s.main().slice_start_hint, 1);
  // The dispatch keeps the unit and waits for the rest. A push of only an
  // emulation prevention byte adds nothing and raises no second hint.
  const std::uint8_t escape = 3;
  EXPECT_EQ(nal_split_bytes(s.input(), &escape, 1, &taken), 0);
  EXPECT_EQ(s.main().slice_start_hint, 0);
  EXPECT_EQ(nalbuf_unit_length(s.main()), 256u);
  s.input().partial_slice_pending = 1;
  const bytes more{0x01, 0x02, 0x03, 0x04};
  EXPECT_EQ(nal_split_bytes(s.input(), more.data(), 4, &taken), 0);
  EXPECT_EQ(nalbuf_unit_length(s.main()), 260u);
}

TEST(nal_splitter, dropped_hinted_unit_skips_to_the_next_start_code) {
  nal_unit_splitter s;
  s.keep_escaped();
  s.input().picture_open = 1;
  // A slice whose later bytes look like an SPS after a fake boundary.
  bytes stream = slice_unit(0x41, 300);
  stream.insert(stream.end(), {0x67, 0x42, 0x00, 0x1E});
  stream.insert(stream.end(), {0, 0, 1, 0x68, 0xCE, 0x38, 0x80});
  std::uint32_t taken = 0;
  ASSERT_EQ(nal_split_bytes(s.input(), stream.data(), 3, &taken), 1);
  s.main().write = s.main().read;
  s.escaped().write = s.escaped().read;
  std::uint32_t pos = 3;
  ASSERT_EQ(nal_split_bytes(s.input(), stream.data() + pos, static_cast<std::uint32_t>(stream.size() - pos), &taken), 1);
  pos += taken;
  ASSERT_EQ(s.main().slice_start_hint, 1);
  // The dispatch rejects the slice and discards the unit.
  nal_unit_discard_in(s.main());
  nal_unit_discard_in(s.escaped());
  s.escaped().skip_to_start_code = 1;
  EXPECT_EQ(s.main().skip_to_start_code, 1);
  // The picture is still open: the PPS after the real start code raises its hint
  // with its first byte; nothing of the slice's rest became a unit.
  ASSERT_EQ(nal_split_bytes(s.input(), stream.data() + pos, static_cast<std::uint32_t>(stream.size() - pos), &taken), 1);
  pos += taken;
  EXPECT_EQ(pos, stream.size() - 3);
  EXPECT_EQ(s.main().non_vcl_start_hint, 1);
  EXPECT_EQ(bytes(s.main().read, s.main().write), (bytes{0x68}));
  EXPECT_EQ(bytes(s.escaped().read, s.escaped().write), (bytes{0x68}));
  EXPECT_EQ(s.main().skip_to_start_code, 0);
}

TEST(nal_splitter, large_units_grow_the_buffer_and_move_readers) {
  nal_unit_splitter s;
  bytes stream{0, 0, 1};
  for (int i = 0; i < 700000; ++i) stream.push_back(static_cast<std::uint8_t>(1 + i % 200));
  std::uint32_t taken = 0;
  ASSERT_EQ(nal_split_bytes(s.input(), stream.data(), 3, &taken), 1);
  reader_anchor anchor{s.main().read, s.main().read};
  ASSERT_EQ(nalbuf_register_reader(s.main(), &anchor), 1);
  ASSERT_EQ(nal_split_bytes(s.input(), stream.data() + 3, static_cast<std::uint32_t>(stream.size() - 3), &taken), 0);
  EXPECT_EQ(nalbuf_unit_length(s.main()), 700000u);
  EXPECT_EQ(s.main().capacity, 3 * nal_buffer_growth);
  EXPECT_EQ(anchor.start, s.main().read);
  EXPECT_EQ(0, std::memcmp(s.main().read, stream.data() + 3, 700000));
  for (std::uint32_t i = 0; i < nal_buffer_pad_bytes; ++i)
    ASSERT_EQ(s.main().base[s.main().capacity + i], nal_buffer_pad_value);
  nalbuf_unregister_reader(s.main(), &anchor);
}

TEST(nal_splitter, failed_growth_delivers_the_bytes_so_far) {
  nal_unit_splitter s;
  bytes stream{0, 0, 1, 0x0C};
  stream.resize(300000, 0x55);
  std::uint32_t taken = 0;
  ASSERT_EQ(nal_split_bytes(s.input(), stream.data(), 3, &taken), 1);
  s.main().read = s.main().write = s.main().base + 10;  // earlier data before the unit
  s.alloc().fail_next(1);
  ASSERT_EQ(nal_split_bytes(s.input(), stream.data() + 3, static_cast<std::uint32_t>(stream.size() - 3), &taken), 1);
  EXPECT_EQ(s.main().read, s.main().base);  // moved to the base
  const std::uint32_t delivered = nalbuf_unit_length(s.main());
  EXPECT_EQ(delivered, taken);
  EXPECT_LE(delivered + 10, nal_buffer_growth);
  EXPECT_GT(delivered + 10 + nal_split_max_chunk, nal_buffer_growth);
}

TEST(nal_buffer, compact_copy_and_readers) {
  test::test_allocator alloc;
  auto a = std::make_unique<nal_buffer>();
  auto b = std::make_unique<nal_buffer>();
  ASSERT_EQ(nalbuf_grow(*a, alloc.mem(), 1000), 1);
  EXPECT_EQ(nalbuf_grow(*a, alloc.mem(), nal_buffer_max_capacity + 1), 0);
  std::memcpy(a->base, "0123456789", 10);
  a->read = a->base + 4;
  a->write = a->base + 10;
  reader_anchor inside{a->base + 5, a->base + 7}, before{a->base + 1, a->base + 2};
  ASSERT_EQ(nalbuf_register_reader(*a, &inside), 1);
  ASSERT_EQ(nalbuf_register_reader(*a, &inside), 1);  // listed once
  ASSERT_EQ(nalbuf_register_reader(*a, &before), 1);
  EXPECT_EQ(a->reader_count, 2);

  ASSERT_EQ(nalbuf_copy(*b, alloc.mem(), 0, *a), 1);
  EXPECT_EQ(b->capacity, nal_buffer_growth);
  EXPECT_EQ(std::memcmp(b->base, "456789", 6), 0);
  EXPECT_EQ(inside.start, b->base + 1);
  EXPECT_EQ(inside.next, b->base + 3);
  EXPECT_EQ(b->reader_count, 1);
  EXPECT_EQ(a->reader_count, 1);  // the reader of earlier data stays
  EXPECT_EQ(before.start, a->base + 1);

  ASSERT_EQ(nalbuf_register_reader(*a, &inside), 1);
  inside = reader_anchor{a->base + 6, a->base + 8};
  EXPECT_EQ(nalbuf_compact(*a), 1);
  EXPECT_EQ(std::memcmp(a->base, "456789", 6), 0);
  EXPECT_EQ(inside.start, a->base + 2);
  EXPECT_EQ(before.start, a->base);  // its data was overwritten: pinned to the base
  EXPECT_EQ(nalbuf_compact(*a), 0);
  EXPECT_EQ(nalbuf_unregister_reader(*a, &inside), 1);
  EXPECT_EQ(nalbuf_unregister_reader(*a, &inside), 0);

  // A smaller destination block is replaced; a failed allocation leaves the source.
  auto c = std::make_unique<nal_buffer>();
  ASSERT_EQ(nalbuf_grow(*c, alloc.mem(), 100), 1);
  alloc.fail_next(1);
  EXPECT_EQ(nalbuf_copy(*c, alloc.mem(), 0, *a), 0);
  EXPECT_EQ(a->reader_count, 1);
  nalbuf_release(*a, alloc.mem());
  nalbuf_release(*b, alloc.mem());
  nalbuf_release(*c, alloc.mem());
  EXPECT_EQ(alloc.live(), 0u);
}

TEST(nal_buffer, reader_list_grows_beyond_the_record_and_moves_every_reader) {
  test::test_allocator alloc;
  auto a = std::make_unique<nal_buffer>();
  auto b = std::make_unique<nal_buffer>();
  ASSERT_EQ(nalbuf_grow(*a, alloc.mem(), 5000), 1);
  for (int i = 0; i < 5000; ++i) a->base[i] = static_cast<std::uint8_t>(i);
  a->write = a->base + 5000;
  // A reader per byte: four times what the record holds.
  constexpr int count = 4 * nal_buffer_max_readers;
  std::vector<reader_anchor> anchors(count);
  for (int i = 0; i < count; ++i) {
    const int at = i % 4000;
    anchors[i] = reader_anchor{a->base + at, a->base + at + 1};
    if (nalbuf_reader_room(*a) == a->reader_count) {
      EXPECT_EQ(nalbuf_register_reader(*a, &anchors[i]), 0);  // full until room is made
      alloc.fail_next(1);
      EXPECT_EQ(nalbuf_reserve_readers(*a, alloc.mem(), 1), 0);
      EXPECT_EQ(a->reader_count, i);
    }
    ASSERT_EQ(nalbuf_reserve_readers(*a, alloc.mem(), 1), 1) << i;
    ASSERT_EQ(nalbuf_append_reader(*a, &anchors[i]), 1) << i;
  }
  EXPECT_EQ(a->reader_count, count);
  EXPECT_GE(nalbuf_reader_room(*a), count);
  ASSERT_EQ(nalbuf_register_reader(*a, &anchors[7]), 1);  // listed once, moved to the end
  EXPECT_EQ(a->reader_count, count);
  EXPECT_EQ(nalbuf_readers(*a)[count - 1], &anchors[7]);

  // Growing the data block moves every reader.
  ASSERT_EQ(nalbuf_grow(*a, alloc.mem(), 9000), 1);
  for (int i = 0; i < count; ++i) {
    ASSERT_EQ(anchors[i].start, a->base + i % 4000) << i;
    ASSERT_EQ(anchors[i].next, a->base + i % 4000 + 1) << i;
  }
  // Taking readers off from the end and from the middle.
  EXPECT_EQ(nalbuf_unregister_reader(*a, &anchors[count - 1]), 1);
  EXPECT_EQ(nalbuf_unregister_reader(*a, &anchors[count - 1]), 0);
  EXPECT_EQ(nalbuf_unregister_reader(*a, &anchors[10]), 1);
  EXPECT_EQ(a->reader_count, count - 2);
  EXPECT_EQ(nalbuf_append_reader(*a, &anchors[10]), 1);
  EXPECT_EQ(nalbuf_unregister_reader(*a, &anchors[10]), 1);

  // A copy moves the readers of the unit being received; its destination makes
  // room for them first, and a failure leaves both lists as they were.
  a->read = a->base + 3000;
  int inside = 0;
  for (int i = 0; i < a->reader_count; ++i) inside += nalbuf_readers(*a)[i]->start >= a->read ? 1 : 0;
  const int listed = a->reader_count;
  alloc.fail_next(1);
  EXPECT_EQ(nalbuf_copy(*b, alloc.mem(), 0, *a), 0);
  EXPECT_EQ(a->reader_count, listed);
  EXPECT_EQ(b->reader_count, 0);
  ASSERT_EQ(nalbuf_copy(*b, alloc.mem(), 0, *a), 1);
  EXPECT_EQ(b->reader_count, inside);
  EXPECT_EQ(a->reader_count, listed - inside);
  for (int i : {3000, 3500, 3999}) EXPECT_EQ(anchors[i].start, b->base + (i % 4000 - 3000)) << i;
  EXPECT_EQ(anchors[2999].start, a->base + 2999);

  nalbuf_release(*a, alloc.mem());
  nalbuf_release(*b, alloc.mem());
  EXPECT_EQ(alloc.live(), 0u);
}

}  // namespace
}  // namespace vl
