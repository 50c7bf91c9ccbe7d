/*
 * Checks the SEI parser with units put together byte by byte: sei_unit lines up the messages,
 * sei_setup::run passes the unit to parse_sei_rbsp, and the test inspects the return value and the
 * sei_state. The state and the active parameter set pointer last for a whole test, so payload
 * counts add up over several runs and one message can decide how a later one is read. Further
 * tests call the byte transform and the payload list directly.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "support/header_writer.h"
#include "support/parameter_set_slots.h"
#include "syntax/parameter_sets.h"
#include "syntax/sei.h"

namespace vl {
namespace {

using test::rbsp_writer;

// An SEI unit's RBSP (after the NAL header byte): messages, then trailing bits.
struct sei_unit {
  // The size is taken from the vector, so a unit whose announced size disagrees with its bytes has
  // to be built with raw().
  sei_unit& message(std::uint32_t type, const std::vector<std::uint8_t>& payload) {
    run(type);
    run(static_cast<std::uint32_t>(payload.size()));
    bytes.insert(bytes.end(), payload.begin(), payload.end());
    return *this;
  }
  sei_unit& raw(const std::vector<std::uint8_t>& b) {
    bytes.insert(bytes.end(), b.begin(), b.end());
    return *this;
  }
  sei_unit& trailing() {
    // Payloads are whole bytes, so the stop bit falls on a byte boundary and the trailing bits are
    // the single byte 0x80.
    bytes.push_back(0x80);
    return *this;
  }
  // Codes a value as one 0xFF per full 255, then a last byte below 255. A value of 255 gives FF
  // 00: the last byte must differ from 0xFF, because that is what ends the run.
  void run(std::uint32_t v) {
    for (; v >= 255; v -= 255) bytes.push_back(0xFF);
    bytes.push_back(static_cast<std::uint8_t>(v));
  }
  std::vector<std::uint8_t> bytes;
};

struct sei_setup {
  sei_setup() { std::memset(sei.get(), 0, sizeof(sei_state)); }
  // The buffers go back to the slots' allocator. This works because a destructor body runs before
  // the members are destroyed.
  ~sei_setup() { sei_list_release(sei->payloads, slots->alloc.mem()); }

  // The padded copy stays in stored until the next run, so a test can look at the unit's bytes
  // after the parse. The context gets the address of active, not its value, which lets a buffering
  // period message switch the set for later messages.
  int run(const std::vector<std::uint8_t>& rbsp) {
    stored = std::make_unique<test::padded_unit>(rbsp);
    const sei_context ctx{slots->sps, &active, slots->alloc.mem()};
    return parse_sei_rbsp(stored->storage.data(), static_cast<std::uint32_t>(rbsp.size()), *sei, ctx);
  }

  std::unique_ptr<test::parameter_set_slots> slots = test::make_slots();
  std::unique_ptr<sei_state> sei = std::make_unique<sei_state>();
  const seq_parameter_set* active = nullptr;
  std::unique_ptr<test::padded_unit> stored;
};

// Payload of a type 6 message. Only the frame count varies, so a test can tell from it which
// message was read last.
std::vector<std::uint8_t> recovery_point(std::uint64_t cnt) {
  return rbsp_writer().ue(cnt).u(1, 1).u(1, 0).u(2, 2).trailing().data();
}

TEST(sei_messages, type_and_size_byte_runs) {
  sei_setup s;
  std::vector<std::uint8_t> big(255, 0x11);
  sei_unit u;
  // The type run adds up to 255 + 255 + 5 = 515 and the size run to 255 + 0 = 255. The zero byte
  // still belongs to the size; without it the payload would begin one byte early.
  u.raw({0xFF, 0xFF, 0x05, 0xFF, 0x00}).raw(big).trailing();
  EXPECT_EQ(s.run(u.bytes), 1);
  ASSERT_EQ(s.sei->payloads.count, 1);
  EXPECT_EQ(s.sei->payloads.entries[0].payload_type, 515);
  EXPECT_EQ(s.sei->payloads.entries[0].payload_size, 255);
}

TEST(sei_messages, two_messages_both_stored_and_parsed) {
  sei_setup s;
  sei_unit u;
  u.message(6, recovery_point(5)).message(5, std::vector<std::uint8_t>(20, 7)).trailing();
  EXPECT_EQ(s.run(u.bytes), 2);
  EXPECT_EQ(s.sei->payloads.count, 2);
  EXPECT_EQ(s.sei->recovery_point_received, 1);
  EXPECT_EQ(s.sei->recovery_point.recovery_frame_cnt, 5);
  EXPECT_EQ(s.sei->recovery_point.exact_match_flag, 1);
  EXPECT_EQ(s.sei->recovery_point.changing_slice_group_idc, 2);
  EXPECT_EQ(s.sei->payloads.entries[1].payload_type, 5);
  // Even a 20-byte payload gets a buffer of at least 256 bytes, which leaves room to reuse it for
  // a larger payload.
  EXPECT_GE(s.sei->payloads.entries[1].capacity, 256);
}

TEST(sei_messages, sizes_beyond_the_unit_are_neither_stored_nor_parsed) {
  sei_setup s;
  sei_unit u;
  u.raw({0x06, 0x40}).raw(recovery_point(1));  // 64 bytes announced, 2 present
  EXPECT_EQ(s.run(u.bytes), 0);
  EXPECT_EQ(s.sei->payloads.count, 0);
  EXPECT_EQ(s.sei->recovery_point_received, 0);
  // Header bytes that run out: the loop stops.
  EXPECT_EQ(s.run({0xFF, 0xFF}), 0);
  // The type is complete here; it is the size run that ends early.
  EXPECT_EQ(s.run({0x05, 0xFF, 0xFF}), 0);
  // A size of zero: skipped, the next message is read.
  sei_unit z;
  z.raw({0x05, 0x00}).message(6, recovery_point(2)).trailing();
  // Only the second message counts: an empty payload adds nothing to the result and takes no list
  // entry.
  EXPECT_EQ(s.run(z.bytes), 1);
  EXPECT_EQ(s.sei->payloads.count, 1);
}

TEST(sei_messages, thirty_third_message_is_parsed_not_stored) {
  sei_setup s;
  sei_unit u;
  for (int i = 0; i < 33; ++i) u.message(6, recovery_point(static_cast<std::uint64_t>(i)));
  u.trailing();
  EXPECT_EQ(s.run(u.bytes), 33);
  EXPECT_EQ(s.sei->payloads.count, 32);
  // The counts run from 0 to 32, so 32 can only come from the last message, the one that found the
  // 32 list entries taken.
  EXPECT_EQ(s.sei->recovery_point.recovery_frame_cnt, 32);
}

TEST(sei_messages, failed_buffer_allocation_still_parses) {
  sei_setup s;
  sei_unit u;
  u.message(6, recovery_point(3)).trailing();
  // The allocation that fails is the one for the payload buffer. Parsing must not depend on the
  // stored copy, so only the list entry is lost.
  s.slots->alloc.fail_next(1);
  EXPECT_EQ(s.run(u.bytes), 1);
  EXPECT_EQ(s.sei->payloads.count, 0);
  EXPECT_EQ(s.sei->recovery_point_received, 1);
}

TEST(sei_messages, recovery_point_range_and_frame_num_wrap) {
  sei_setup s;
  sei_unit u;
  u.message(6, recovery_point(65536)).trailing();
  EXPECT_EQ(s.run(u.bytes), 0);
  EXPECT_EQ(s.sei->recovery_point_received, 0);
  // The first two arguments are added modulo 2^(third + 4): 15 + 3 = 18 is 2 modulo 16, and 65535
  // + 65535 = 131070 is 65534 modulo 65536.
  EXPECT_EQ(sei_recovery_frame_num(15, 3, 0), 2u);
  EXPECT_EQ(sei_recovery_frame_num(65535, 65535, 12), 65534u);
  // This sum passes 2^32. The modulus is a power of two, so a lost carry does not change the
  // result.
  EXPECT_EQ(sei_recovery_frame_num(0xFFFFFFFFu, 65535, 12), 65534u);
}

// An SPS with a NAL HRD (initial delays of 24 bits, removal 20, output 18, time offset 10)
// and pic_struct_present_flag.
test::sps_fields sps_with_hrd(bool hrd) {
  test::sps_fields f;
  f.vui = [hrd](rbsp_writer& w) {
    w.u(1, 0).u(1, 0).u(1, 0).u(1, 0).u(1, 0);
    w.u(1, hrd);
    // ue(1) announces two entries. The first three lengths are written minus one, so 23, 19 and 17
    // mean 24, 20 and 18 bits; the time offset length 10 is written as it is.
    if (hrd) w.ue(1).u(4, 0).u(4, 0).ue(100).ue(200).u(1, 0).ue(300).ue(400).u(1, 1).u(5, 23).u(5, 19).u(5, 17).u(5, 10);
    w.u(1, 0);
    // The low delay flag is in the syntax only when an HRD is present. Written without one, it
    // would shift pic_struct_present_flag by a bit.
    if (hrd) w.u(1, 0);
    w.u(1, 1).u(1, 0);
  };
  return f;
}

TEST(sei_messages, buffering_period_reads_delays_of_the_named_set) {
  sei_setup s;
  test::sps_fields f = sps_with_hrd(true);
  f.id = 3;
  ASSERT_EQ(s.slots->add_sps(test::write_sps(f)), 1);
  sei_unit u;
  // After the set id come a delay and its offset for each of the two HRD entries. Their 24-bit
  // width is found through the set in slot 3, so that set must be added first.
  u.message(0, rbsp_writer().ue(3).u(24, 0xABCDEF).u(24, 0x123456).u(24, 1).u(24, 2).trailing().data()).trailing();
  EXPECT_EQ(s.run(u.bytes), 1);
  EXPECT_EQ(s.sei->buffering_period_received, 1);
  EXPECT_EQ(s.sei->buffering_period.seq_parameter_set_id, 3);
  EXPECT_EQ(s.sei->buffering_period.nal_initial_cpb_removal_delay[0], 0xABCDEFu);
  EXPECT_EQ(s.sei->buffering_period.nal_initial_cpb_removal_delay_offset[0], 0x123456u);
  EXPECT_EQ(s.sei->buffering_period.nal_initial_cpb_removal_delay[1], 1u);
  EXPECT_EQ(s.active, &s.slots->sps[3]);  // a following picture timing message reads with it

  // An id above 31 is stored in the list but not parsed; an empty slot keeps only the id.
  sei_unit bad;
  bad.message(0, rbsp_writer().ue(32).trailing().data()).message(0, rbsp_writer().ue(9).trailing().data()).trailing();
  // Both messages are stored, which brings the list to 1 + 2 = 3, but only the one naming slot 9
  // counts as parsed.
  EXPECT_EQ(s.run(bad.bytes), 1);
  EXPECT_EQ(s.sei->payloads.count, 3);
  EXPECT_EQ(s.sei->buffering_period.seq_parameter_set_id, 9);
  EXPECT_EQ(s.active, &s.slots->sps[3]);
}

TEST(sei_messages, picture_timing_before_any_active_set_only_sets_the_flag) {
  sei_setup s;
  // The leftover value shows that the structure is cleared. Without an active set the field widths
  // are unknown, so the payload of all ones must leave no trace.
  s.sei->pic_timing.pic_struct = 7;
  sei_unit u;
  u.message(1, {0xFF, 0xFF, 0xFF}).trailing();
  EXPECT_EQ(s.run(u.bytes), 1);
  EXPECT_EQ(s.sei->pic_timing_received, 1);
  EXPECT_EQ(s.sei->pic_timing.pic_struct, 0);  // zeroed
}

// Writes 37 bits, from the presence flag to the hours. The caller adds the time offset, because
// its width depends on the HRD: 10 bits in one test, 24 in the other.
rbsp_writer& clock_timestamp(rbsp_writer& w, int seconds) {
  // ct_type 1, nuit 0, counting_type 4, full 1, discontinuity 0, dropped 1, n_frames 25.
  return w.u(1, 1).u(2, 1).u(1, 0).u(5, 4).u(1, 1).u(1, 0).u(1, 1).u(8, 25).u(6, seconds).u(6, 30).u(5, 12);
}

TEST(sei_messages, picture_timing_with_hrd) {
  sei_setup s;
  ASSERT_EQ(s.slots->add_sps(test::write_sps(sps_with_hrd(true))), 1);
  s.active = &s.slots->sps[0];
  rbsp_writer w;
  w.u(20, 0xFEDCB).u(18, 0x2ABCD).u(4, 5);  // pic_struct 5: three clock timestamps
  clock_timestamp(w, 1).u(10, 0x3FF);       // time_offset -1 in 10 bits
  w.u(1, 0);
  // 0x1FF is the largest positive 10-bit offset, 511. There is one set of time fields for all
  // timestamps, so this one replaces the -1 and the second count 1 written before.
  clock_timestamp(w, 59).u(10, 0x1FF);
  w.trailing();
  sei_unit u;
  u.message(1, w.data()).trailing();
  EXPECT_EQ(s.run(u.bytes), 1);
  const sei_pic_timing& pt = s.sei->pic_timing;
  EXPECT_EQ(pt.cpb_removal_delay, 0xFEDCBu);
  EXPECT_EQ(pt.dpb_output_delay, 0x2ABCDu);
  EXPECT_EQ(pt.pic_struct, 5);
  EXPECT_EQ(pt.clock_timestamp_flag[0], 1);
  EXPECT_EQ(pt.clock_timestamp_flag[1], 0);
  EXPECT_EQ(pt.clock_timestamp_flag[2], 1);
  EXPECT_EQ(pt.seconds_value, 59);  // the last timestamp present
  EXPECT_EQ(pt.minutes_value, 30);
  EXPECT_EQ(pt.hours_value, 12);
  EXPECT_EQ(pt.n_frames, 25);
  EXPECT_EQ(pt.time_offset, 511);
}

TEST(sei_messages, picture_timing_without_hrd_reads_a24_bit_signed_offset) {
  sei_setup s;
  ASSERT_EQ(s.slots->add_sps(test::write_sps(sps_with_hrd(false))), 1);
  s.active = &s.slots->sps[0];
  rbsp_writer w;
  // Without an HRD there are no delay fields, and the payload starts at pic_struct. Value 0 brings
  // one timestamp.
  w.u(4, 0);
  // 0xFFFFFE is -2 in 24-bit two's complement. The byte behind it would spoil the value if too
  // many bits were read.
  clock_timestamp(w, 7).u(24, 0xFFFFFE).u(8, 0xA5);
  w.trailing();
  sei_unit u;
  u.message(1, w.data()).trailing();
  EXPECT_EQ(s.run(u.bytes), 1);
  EXPECT_EQ(s.sei->pic_timing.time_offset, -2);
  EXPECT_EQ(s.sei->pic_timing.seconds_value, 7);
  // pic_struct 9 reads no timestamp.
  sei_unit none;
  // The 1 after pic_struct would pass for a timestamp flag if it were read. The previous run left
  // clock_timestamp_flag[0] at 1, so the 0 expected below also needs the structure to be cleared.
  none.message(1, rbsp_writer().u(4, 9).u(1, 1).u(2, 3).trailing().data()).trailing();
  EXPECT_EQ(s.run(none.bytes), 1);
  EXPECT_EQ(s.sei->pic_timing.pic_struct, 9);
  EXPECT_EQ(s.sei->pic_timing.clock_timestamp_flag[0], 0);
}

// Payload of a type 5 message that configures the transform: 16 identifier bytes, 200 bits (25
// bytes) of descriptor and, with extension set, 32 bytes counting up from 0. XOR is the highest
// bit of the 5-bit switches field.
std::vector<std::uint8_t> transform_message(std::uint32_t switches, std::uint32_t xor_word, std::uint32_t start,
                                            std::uint32_t chunk, std::uint32_t gap, std::uint32_t count,
                                            bool extension) {
  std::vector<std::uint8_t> p(payload_transform_uuid, payload_transform_uuid + 16);
  rbsp_writer w;
  w.u(16, 0).u(5, switches).u(26, 0).u(1, extension).u(32, xor_word).u(24, start).u(24, chunk).u(24, gap);
  w.u(16, count).u(16, 0).u(16, 0);
  if (extension)
    for (int i = 0; i < 32; ++i) w.u(8, static_cast<std::uint64_t>(i));
  p.insert(p.end(), w.data().begin(), w.data().end());
  return p;
}

constexpr std::uint32_t XOR = 0x10, INVERT = 0x08, BYTE_SWAP = 0x04, HALF_SWAP = 0x02, WORD_SWAP = 0x01;

// A byte's value is its index, so a moved byte shows where it came from.
std::vector<std::uint8_t> counting(int n) {
  std::vector<std::uint8_t> v(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) v[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i);
  return v;
}

TEST(payload_transform, chunks_offsets_and_gaps) {
  payload_transform_descriptor d{};
  d.byte_swap_switch = 1;
  d.start_offset = 2;
  d.chunk_length = 8;
  d.gap_length = 4;
  d.chunk_count = 1;
  std::vector<std::uint8_t> p = counting(24);
  std::uint64_t done = 0;
  // chunk_count 1 means one chunk after the first: the walk covers chunk 2..9, gap 10..13, chunk
  // 14..21 and a last gap up to 26. The result may pass the 24 bytes, while done counts only the 2
  // x 8 bytes in chunks.
  EXPECT_EQ(transform_payload_bytes(p.data(), 24, d, &done), 26u);
  EXPECT_EQ(done, 16u);
  const std::vector<std::uint8_t> want = {0,  1,  3,  2,  5,  4,  7,  6,  9,  8,  10, 11,
                                          12, 13, 15, 14, 17, 16, 19, 18, 21, 20, 22, 23};
  EXPECT_EQ(p, want);

  payload_transform_descriptor x{};
  x.xor_switch = 1;
  // The lowest byte of the word meets the first payload byte: 0^1, 1^2, 2^3 and 3^4 give 1, 3, 1,
  // 7.
  x.xor_word = 0x04030201;
  x.chunk_length = 6;
  std::vector<std::uint8_t> q = counting(8);
  transform_payload_bytes(q.data(), 8, x, nullptr);
  EXPECT_EQ(q, (std::vector<std::uint8_t>{1, 3, 1, 7, 4, 5, 6, 7}));  // only the whole word

  payload_transform_descriptor all{};
  // Swapping the 32-bit words and the 16-bit halves within them turns 0..7 into 6 7 4 5 2 3 0 1;
  // inverting 6 then gives 0xF9. The ninth byte lies outside the chunk.
  all.word_swap_switch = all.half_swap_switch = all.invert_switch = 1;
  all.chunk_length = 8;
  std::vector<std::uint8_t> r = counting(9);
  transform_payload_bytes(r.data(), 9, all, nullptr);
  EXPECT_EQ(r, (std::vector<std::uint8_t>{0xF9, 0xF8, 0xFB, 0xFA, 0xFD, 0xFC, 0xFF, 0xFE, 8}));

  // Offsets and lengths past the payload touch nothing.
  payload_transform_descriptor far{};
  far.invert_switch = 1;
  far.start_offset = 0xFFFFFF;
  far.chunk_length = 0xFFFFFF;
  far.gap_length = 0xFFFFFF;
  far.chunk_count = 0xFFFF;
  std::vector<std::uint8_t> t = counting(4);
  // The start offset plus 0xFFFFFF for each of the 0xFFFF + 1 rounds, about 2^40, so the result
  // needs 64 bits.
  EXPECT_EQ(transform_payload_bytes(t.data(), 4, far, &done), 0xFFFFFFull * 0x10001 );
  EXPECT_EQ(done, 0u);
  EXPECT_EQ(t, counting(4));
}

TEST(payload_transform, switched_on_by_its_message_and_applied_inside_the_unit_only) {
  sei_setup s;
  sei_unit on;
  on.message(5, transform_message(BYTE_SWAP, 0, 0, 4, 0, 0, true)).trailing();
  EXPECT_EQ(s.run(on.bytes), 1);
  ASSERT_EQ(s.sei->transform_on, 1);
  EXPECT_EQ(s.sei->transform.byte_swap_switch, 1u);
  EXPECT_EQ(s.sei->transform.chunk_length, 4u);
  EXPECT_EQ(s.sei->transform.extension[1][15], 31);
  EXPECT_EQ(s.sei->payloads.entries[0].payload_size, 16 + 25 + 32);

  // A recovery point whose bytes were swapped in pairs reads right after the transform.
  std::vector<std::uint8_t> rp = recovery_point(4);  // 00101 1 0 10 then the stop bit: 0x2D 0x60
  rp.push_back(0x00);
  std::swap(rp[0], rp[1]);
  sei_unit later;
  later.message(6, rp).message(5, {1, 2, 3, 4}).trailing();
  EXPECT_EQ(s.run(later.bytes), 2);
  EXPECT_EQ(s.sei->recovery_point.recovery_frame_cnt, 4);
  // Entry 0 is the message that switched the transform on.
  const sei_payload_entry& stored_rp = s.sei->payloads.entries[1];
  EXPECT_EQ(stored_rp.buffer[0], 0x2D);  // stored transformed
  const sei_payload_entry& stored_ud = s.sei->payloads.entries[2];
  EXPECT_EQ(stored_ud.buffer[0], 1);  // type 5 is never transformed

  // A size past the unit: nothing is transformed, nothing written past the unit.
  sei_unit over;
  // The size run says 255 + 255 + 16 = 526, with two bytes behind it. They must keep their order,
  // so the size has to be checked before anything is swapped.
  over.raw({0x06, 0xFF, 0xFF, 0x10, 0x11, 0x22});
  const std::size_t n = s.sei->payloads.count;
  EXPECT_EQ(s.run(over.bytes), 0);
  EXPECT_EQ(s.stored->storage[4], 0x11);
  EXPECT_EQ(s.stored->storage[5], 0x22);
  EXPECT_EQ(static_cast<std::size_t>(s.sei->payloads.count), n);

  sei_state_end_of_stream(*s.sei);
  EXPECT_EQ(s.sei->transform_on, 0);
}

TEST(payload_transform, short_or_foreign_identifiers_do_not_switch) {
  sei_setup s;
  std::vector<std::uint8_t> shortmsg = transform_message(XOR, 1, 0, 4, 0, 0, false);
  // One byte less than the 16 + 25 = 41 that identifier and descriptor take.
  shortmsg.resize(40);
  std::vector<std::uint8_t> foreign = transform_message(XOR, 1, 0, 4, 0, 0, false);
  foreign[3] ^= 1;
  sei_unit u;
  u.message(5, shortmsg).message(5, foreign).trailing();
  EXPECT_EQ(s.run(u.bytes), 2);
  EXPECT_EQ(s.sei->transform_on, 0);
  // The extension flag with a payload too short to hold it: switched on, extension left zero.
  sei_unit ext;
  std::vector<std::uint8_t> m = transform_message(INVERT | HALF_SWAP | WORD_SWAP, 0, 0, 4, 0, 0, true);
  // 41 bytes plus 9 of the 32 extension bytes.
  m.resize(50);
  ext.message(5, m).trailing();
  EXPECT_EQ(s.run(ext.bytes), 1);
  EXPECT_EQ(s.sei->transform_on, 1);
  EXPECT_EQ(s.sei->transform.extension[0][9], 0);
}

TEST(sei_payload_list, move_into_a_picture_reuses_buffers) {
  test::test_allocator alloc;
  sei_payload_list from{}, to{};
  const std::vector<std::uint8_t> small(10, 1), big(300, 2);
  ASSERT_EQ(sei_list_store(from, alloc.mem(), 5, small.data(), 10), 1);
  ASSERT_EQ(sei_list_store(from, alloc.mem(), 6, big.data(), 300), 1);
  sei_list_move(from, to, alloc.mem());
  EXPECT_EQ(from.count, 0);
  ASSERT_EQ(to.count, 2);
  EXPECT_EQ(to.entries[1].payload_size, 300);
  EXPECT_EQ(to.entries[1].buffer[299], 2);
  // Two buffers in each list: the source keeps its own for the next unit.
  EXPECT_EQ(alloc.live(), 4u);
  to.count = 0;
  ASSERT_EQ(sei_list_store(from, alloc.mem(), 1, big.data(), 200), 1);  // reuses the 256-byte buffer
  sei_list_move(from, to, alloc.mem());
  EXPECT_EQ(alloc.live(), 4u);
  // from has a count of 0 here and still owns buffers, so releasing must go by the buffers and not
  // by the count.
  sei_list_release(from, alloc.mem());
  sei_list_release(to, alloc.mem());
  EXPECT_EQ(alloc.live(), 0u);
}

}  // namespace
}  // namespace vl
