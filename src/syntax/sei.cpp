/*
 * Splits an SEI unit into messages and, for each payload that lies inside the unit, applies the
 * payload transform when it is on, copies the bytes into the host's list and parses them by type
 * into the records of sei_state. State carries over between messages: a transform descriptor
 * changes how later payloads are treated, and a buffering period selects the sequence parameter
 * set that later picture timing messages are read with. The list functions own the payload copies
 * and reuse their buffers where these are large enough.
 */
#include "syntax/sei.h"

#include <cstring>

#include "platform/bit_reader.h"
#include "syntax/parameter_sets.h"
#include "syntax/syntax_read.h"

namespace vl {

namespace {

// Goes through memcpy because a payload can start at any byte offset, so the word may be
// unaligned.
std::uint32_t load32(const std::uint8_t* p) {
  std::uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

void store32(std::uint8_t* p, std::uint32_t v) { std::memcpy(p, &v, 4); }

// One chunk of n bytes; units that do not fit whole stay as they are.
void transform_chunk(std::uint8_t* p, std::uint32_t n, const payload_transform_descriptor& d) {
  // The swaps run from the widest unit to the narrowest. With all three on, bytes 0 1 2 3 4 5 6 7
  // become 4 5 6 7 0 1 2 3, then 6 7 4 5 2 3 0 1, then 7 6 5 4 3 2 1 0: a full reversal.
  if (d.word_swap_switch) {
    for (std::uint32_t i = 0; i + 8 <= n; i += 8) {
      std::uint8_t t[4];
      std::memcpy(t, p + i, 4);
      std::memmove(p + i, p + i + 4, 4);
      std::memcpy(p + i + 4, t, 4);
    }
  }
  if (d.half_swap_switch) {
    for (std::uint32_t i = 0; i + 4 <= n; i += 4) {
      const std::uint32_t w = load32(p + i);
      store32(p + i, w << 16 | w >> 16);
    }
  }
  if (d.byte_swap_switch) {
    for (std::uint32_t i = 0; i + 2 <= n; i += 2) {
      const std::uint8_t t = p[i];
      p[i] = p[i + 1];
      p[i + 1] = t;
    }
  }
  if (d.invert_switch) {
    for (std::uint32_t i = 0; i + 4 <= n; i += 4) store32(p + i, ~load32(p + i));
  }
  if (d.xor_switch) {
    // Words are little-endian in memory.
    const std::uint8_t x[4] = {static_cast<std::uint8_t>(d.xor_word), static_cast<std::uint8_t>(d.xor_word >> 8),
                               static_cast<std::uint8_t>(d.xor_word >> 16), static_cast<std::uint8_t>(d.xor_word >> 24)};
    // The key phase restarts with each chunk, and the last n % 4 bytes keep their value: with n =
    // 10, bytes 8 and 9 are not XORed.
    for (std::uint32_t i = 0; i + 4 <= n; i += 4)
      for (int k = 0; k < 4; ++k) p[i + k] ^= x[k];
  }
}

}  // namespace

// The field order and widths are the wire format: the fixed part adds up to 200 bits. Clearing the
// record first leaves the extension zero when it is not read. payload_size counts the 16
// identifier bytes too, so the extension needs 41 + 32 = 73 bytes.
void parse_payload_transform_descriptor(bit_reader& br, std::uint32_t payload_size, payload_transform_descriptor& d) {
  d = payload_transform_descriptor{};
  d.reserved1 = read_bits(br, 16);
  d.xor_switch = read_bits(br, 1);
  d.invert_switch = read_bits(br, 1);
  d.byte_swap_switch = read_bits(br, 1);
  d.half_swap_switch = read_bits(br, 1);
  d.word_swap_switch = read_bits(br, 1);
  d.reserved2 = read_bits_long(br, 26);
  d.extension_flag = read_bits(br, 1);
  d.xor_word = read_bits_long(br, 32);
  d.start_offset = read_bits_long(br, 24);
  d.chunk_length = read_bits_long(br, 24);
  d.gap_length = read_bits_long(br, 24);
  d.chunk_count = read_bits(br, 16);
  d.reserved3 = read_bits(br, 16);
  d.reserved4 = read_bits(br, 16);
  // The extension fields are read only where the payload holds them.
  if (d.extension_flag && payload_size >= payload_transform_fixed_bytes + sizeof d.extension) {
    for (auto& field : d.extension)
      for (std::uint8_t& b : field) b = static_cast<std::uint8_t>(read_bits(br, 8));
  }
}

// Alternates chunk and gap from start_offset on. With size 10, start 2, chunk 4, gap 2 and
// chunk_count 1, the chunks cover bytes 2 to 5 and 8 to 9; 6 bytes are transformed and the answer
// is 2 + 6 + 4 = 12.
std::uint64_t transform_payload_bytes(std::uint8_t* payload, std::uint32_t size, const payload_transform_descriptor& d,
                                      std::uint64_t* transformed) {
  std::uint64_t pos = d.start_offset;
  // Signed and 64 bits wide, so a start offset or gap beyond the payload makes it negative instead
  // of wrapping to a huge count.
  std::int64_t left = std::int64_t{size} - d.start_offset;
  std::uint64_t done = 0;
  const std::uint64_t chunks = std::uint64_t{d.chunk_count} + 1;
  for (std::uint64_t c = 0; c < chunks; ++c) {
    if (left <= 0) {
      // Nothing left to touch: the remaining chunks only advance the position.
      pos += (chunks - c) * d.gap_length;
      break;
    }
    // The last chunk is cut to the bytes left, which keeps the writes inside the payload.
    const std::uint32_t n = static_cast<std::uint32_t>(left < d.chunk_length ? left : d.chunk_length);
    transform_chunk(payload + pos, n, d);
    done += n;
    pos += std::uint64_t{n} + d.gap_length;
    left -= std::int64_t{n} + d.gap_length;
  }
  if (transformed) *transformed = done;
  return pos;
}

namespace {

using namespace detail;

// Standard D.2.2: without HRD parameters time_offset_length is 24.
inline constexpr int default_time_offset_length = 24;
// recovery_frame_cnt lies below MaxFrameNum, which is at most 2^16.
inline constexpr std::uint32_t max_recovery_frame_cnt = 65535;

// i(n): an n-bit two's complement value, 0 < n <= 31.
std::int32_t read_signed(bit_reader& br, int n) {
  const std::uint32_t v = read_bits_long(br, n);
  const std::uint32_t sign = 1u << (n - 1);
  // Flipping the sign bit and subtracting its weight extends the sign: with n = 4, 15 becomes 7 -
  // 8 = -1, while 7 becomes 15 - 8 = 7.
  return static_cast<std::int32_t>(static_cast<std::int64_t>(v ^ sign) - sign);
}

// Delay and offset alternate per schedule and share one bit width. The output arrays hold
// max_cpb_count entries, so cpb_cnt_minus1 must lie below that.
void read_schedules(bit_reader& br, const hrd_parameters& hrd, std::uint32_t* delay, std::uint32_t* offset) {
  const int n = hrd.initial_cpb_removal_delay_length_minus1 + 1;
  for (int i = 0; i <= hrd.cpb_cnt_minus1; ++i) {
    delay[i] = read_bits_long(br, n);
    offset[i] = read_bits_long(br, n);
  }
}

void read_clock_timestamp(bit_reader& br, const hrd_parameters* hrd, sei_pic_timing& pt) {
  pt.ct_type = read_u(br, 2);
  pt.nuit_field_based_flag = read_flag(br);
  pt.counting_type = read_u(br, 5);
  pt.full_timestamp_flag = read_flag(br);
  pt.discontinuity_flag = read_flag(br);
  pt.cnt_dropped_flag = read_flag(br);
  pt.n_frames = read_u(br, 8);
  // A full timestamp carries all three values without flags. Otherwise each unit depends on the
  // one before: hours can follow only when both the seconds and minutes flags are set.
  if (pt.full_timestamp_flag) {
    pt.seconds_value = read_u(br, 6);
    pt.minutes_value = read_u(br, 6);
    pt.hours_value = read_u(br, 5);
  } else {
    pt.seconds_flag = read_flag(br);
    if (pt.seconds_flag) {
      pt.seconds_value = read_u(br, 6);
      pt.minutes_flag = read_flag(br);
      if (pt.minutes_flag) {
        pt.minutes_value = read_u(br, 6);
        pt.hours_flag = read_flag(br);
        if (pt.hours_flag) pt.hours_value = read_u(br, 5);
      }
    }
  }
  // The HRD parameters set the width when there are any. A width of 0 means the field is absent,
  // and it must not reach read_signed, whose shift needs n of at least 1.
  const int length = hrd ? hrd->time_offset_length : default_time_offset_length;
  pt.time_offset = length > 0 ? read_signed(br, length) : 0;
}

}  // namespace

// Reserved codes answer 0, so the caller reads no timestamps for them. The largest count, 3,
// matches the size of clock_timestamp_flag.
int sei_num_clock_ts(std::int32_t pic_struct) {
  static constexpr int counts[pic_struct_code_count] = {1, 1, 1, 2, 2, 3, 3, 2, 3};
  return pic_struct >= 0 && pic_struct < pic_struct_code_count ? counts[pic_struct] : 0;
}

bool parse_sei_buffering_period(bit_reader& br, const seq_parameter_set* sps_slots, sei_buffering_period& bp) {
  std::int32_t id;
  // The range check comes before the id is used as an index into the slots.
  if (!read_ue_to(br, sps_id_count - 1, id)) return false;
  bp.seq_parameter_set_id = id;
  const seq_parameter_set& sps = sps_slots[id];
  // Without a valid set or its VUI the schedule widths are unknown, so only the id is taken and
  // the message still counts as read.
  if (sps.set_id == -1 || !sps.vui_parameters_present_flag) return true;
  if (sps.vui.nal_hrd_parameters_present_flag)
    read_schedules(br, sps.vui.nal_hrd, bp.nal_initial_cpb_removal_delay, bp.nal_initial_cpb_removal_delay_offset);
  if (sps.vui.vcl_hrd_parameters_present_flag)
    read_schedules(br, sps.vui.vcl_hrd, bp.vcl_initial_cpb_removal_delay, bp.vcl_initial_cpb_removal_delay_offset);
  return true;
}

void parse_sei_pic_timing(bit_reader& br, const seq_parameter_set* active_sps, sei_pic_timing& pt) {
  pt = sei_pic_timing{};
  if (!active_sps || !active_sps->vui_parameters_present_flag) return;
  const vui_parameters& vui = active_sps->vui;
  // The NAL parameters win when both kinds are present. With neither, the two delays are not read
  // and stay 0, and the time offset takes its default width.
  const hrd_parameters* hrd = vui.nal_hrd_parameters_present_flag   ? &vui.nal_hrd
                              : vui.vcl_hrd_parameters_present_flag ? &vui.vcl_hrd
                                                                    : nullptr;
  if (hrd) {
    pt.cpb_removal_delay = read_bits_long(br, hrd->cpb_removal_delay_length_minus1 + 1);
    pt.dpb_output_delay = read_bits_long(br, hrd->dpb_output_delay_length_minus1 + 1);
  }
  if (!vui.pic_struct_present_flag) return;
  pt.pic_struct = read_u(br, 4);
  const int clocks = sei_num_clock_ts(pt.pic_struct);
  for (int i = 0; i < clocks; ++i) {
    pt.clock_timestamp_flag[i] = read_flag(br);
    if (pt.clock_timestamp_flag[i]) read_clock_timestamp(br, hrd, pt);
  }
}

// A rejected count returns before the flags are read, so those keep their older values.
bool parse_sei_recovery_point(bit_reader& br, sei_recovery_point& rp) {
  if (!read_ue_to(br, max_recovery_frame_cnt, rp.recovery_frame_cnt)) return false;
  rp.exact_match_flag = read_flag(br);
  rp.broken_link_flag = read_flag(br);
  rp.changing_slice_group_idc = read_u(br, 2);
  return true;
}

namespace {

// Makes `e` hold at least `size` bytes. Answers false when allocation fails
// (the entry then has no buffer).
bool reserve(sei_payload_entry& e, const block_allocator& mem, std::uint32_t size) {
  // The old buffer is freed without copying its bytes, since the caller overwrites them anyway. An
  // entry that never had a buffer hands null to mem.free.
  if (e.buffer && static_cast<std::uint32_t>(e.capacity) >= size) return true;
  mem.free(mem.owner, e.buffer);
  // The minimum spares reallocation for small payloads: 100 bytes get a 256-byte buffer, 300 bytes
  // get exactly 300.
  const std::uint32_t capacity = size > sei_buffer_min_bytes ? size : sei_buffer_min_bytes;
  e.buffer = static_cast<std::uint8_t*>(mem.alloc(mem.owner, capacity, sei_buffer_alignment));
  e.capacity = e.buffer ? static_cast<std::int32_t>(capacity) : 0;
  return e.buffer != nullptr;
}

}  // namespace

bool sei_list_store(sei_payload_list& list, const block_allocator& mem, std::int32_t payload_type,
                   const std::uint8_t* payload, std::uint32_t size) {
  // The upper size limit exists because payload_size and capacity are signed 32-bit fields.
  if (list.count >= sei_list_capacity || size > 0x7FFFFFFFu) return false;
  sei_payload_entry& e = list.entries[list.count];
  if (!reserve(e, mem, size)) return false;
  std::memcpy(e.buffer, payload, size);
  e.payload_type = payload_type;
  e.payload_size = static_cast<std::int32_t>(size);
  // The count goes up last, so an entry whose allocation failed stays outside the list and is
  // tried again by the next store.
  ++list.count;
  return true;
}

// Copies the bytes rather than exchanging pointers, so each list keeps its own buffers for reuse.
// Payloads that find the target full are dropped, because the source count is reset either way.
void sei_list_move(sei_payload_list& from, sei_payload_list& to, const block_allocator& mem) {
  for (int i = 0; i < from.count && i < sei_list_capacity; ++i) {
    if (to.count >= sei_list_capacity) break;
    const sei_payload_entry& src = from.entries[i];
    sei_list_store(to, mem, src.payload_type, src.buffer, static_cast<std::uint32_t>(src.payload_size));
  }
  from.count = 0;
}

void sei_list_release(sei_payload_list& list, const block_allocator& mem) {
  // Visits all entries, not just the first count: entries beyond the count can still own buffers
  // from earlier access units.
  for (sei_payload_entry& e : list.entries) {
    mem.free(mem.owner, e.buffer);
    e = sei_payload_entry{};
  }
  list.count = 0;
}

// The SEI message loop (clause 7.3.2.3) and the dispatch of payloads by type.
namespace {

// 16 identifier bytes plus the 25 bytes of the descriptor's fixed part; a shorter message cannot
// hold a descriptor.
inline constexpr std::uint32_t min_unregistered_bytes = 41;
inline constexpr std::uint8_t rbsp_trailing_byte = 0x80;
// payloadType and payloadSize sums stop here (they are compared with the bytes left).
inline constexpr std::uint32_t max_payload_value = 0x7FFFFFFF;

// A reader over exactly `size` payload bytes: its size is not cut at trailing
// zero bytes, which belong to the payload.
bit_reader payload_reader(const std::uint8_t* payload, std::uint32_t size) {
  bit_reader br{};
  bitreader_init(br, payload, size);
  // Replaces the size set by bitreader_init. The product is formed in 64 bits and capped at the
  // largest multiple of 8 that a signed 32-bit size can hold.
  br.size = static_cast<std::int32_t>(std::uint64_t{size} * 8 > 0x7FFFFFF8u ? 0x7FFFFFF8u : std::uint64_t{size} * 8);
  return br;
}

void parse_user_data_unregistered(sei_state& sei, const std::uint8_t* payload, std::uint32_t size) {
  if (size < min_unregistered_bytes) return;
  // User data with another identifier leaves the current transform as it is; a further match
  // replaces the descriptor.
  if (std::memcmp(payload, payload_transform_uuid, sizeof payload_transform_uuid) != 0) return;
  bit_reader br = payload_reader(payload + sizeof payload_transform_uuid, size - sizeof payload_transform_uuid);
  parse_payload_transform_descriptor(br, size, sei.transform);
  sei.transform_on = 1;
}

// Reads a one-byte-run value (payloadType or payloadSize). Answers false when
// the bytes run out first.
bool read_byte_run(const std::uint8_t* rbsp, std::uint32_t& pos, std::uint32_t end, std::uint32_t& value) {
  value = 0;
  for (;;) {
    if (pos >= end) return false;
    const std::uint8_t b = rbsp[pos++];
    // The sum cannot wrap, since value never exceeds 0x7FFFFFFF before a byte is added. Bytes FF
    // FF 05 give 255 + 255 + 5 = 515; the first byte other than FF ends the run.
    value = value + b > max_payload_value ? max_payload_value : value + b;
    if (b != 0xFF) return true;
  }
}

}  // namespace

// For the types that fill a record, the received flag goes up only once parsing has succeeded.
// Types without a parser answer true, so the message loop counts them as well.
bool parse_sei_payload(sei_state& sei, const sei_context& ctx, const std::uint8_t* payload, std::int32_t type,
                      std::uint32_t size) {
  bit_reader br = payload_reader(payload, size);
  switch (type) {
    case SEI_BUFFERING_PERIOD:
      // A message whose syntax runs past its payload is malformed.
      if (!parse_sei_buffering_period(br, ctx.sps_slots, sei.buffering_period) || bitreader_bits_left(br) < 0)
        return false;
      sei.buffering_period_received = 1;
      return true;
    case SEI_PIC_TIMING:
      // active_sps points to the decoder's own pointer, so this picks up a set that an earlier
      // message in the same unit made active.
      parse_sei_pic_timing(br, ctx.active_sps ? *ctx.active_sps : nullptr, sei.pic_timing);
      sei.pic_timing_received = 1;
      return true;
    case SEI_USER_DATA_REGISTERED:
      // itu_t_t35_country_code and the rest: kept in the list, nothing parsed.
      return true;
    case SEI_USER_DATA_UNREGISTERED:
      parse_user_data_unregistered(sei, payload, size);
      return true;
    case SEI_RECOVERY_POINT:
      if (!parse_sei_recovery_point(br, sei.recovery_point) || bitreader_bits_left(br) < 0) return false;
      sei.recovery_point_received = 1;
      return true;
    default:
      return true;
  }
}

int parse_sei_rbsp(std::uint8_t* rbsp, std::uint32_t rbsp_bytes, sei_state& sei, const sei_context& ctx) {
  int parsed = 0;
  std::uint32_t pos = 0;
  // An 0x80 byte where a message would start is taken as the trailing bits and ends the loop.
  while (pos < rbsp_bytes && rbsp[pos] != rbsp_trailing_byte) {
    std::uint32_t type, size;
    if (!read_byte_run(rbsp, pos, rbsp_bytes, type) || !read_byte_run(rbsp, pos, rbsp_bytes, size)) break;
    // A payload that does not lie inside the unit is neither transformed, stored
    // nor parsed; the loop goes on behind its size bytes.
    if (size == 0 || size > rbsp_bytes - pos) continue;
    std::uint8_t* payload = rbsp + pos;
    const auto payload_type = static_cast<std::int32_t>(type);
    // Unregistered user data is exempt, so a new descriptor stays readable while a transform is
    // on. The transform has to run before the store and the parse, which both expect the final
    // bytes.
    if (payload_type != SEI_USER_DATA_UNREGISTERED && sei.transform_on)
      transform_payload_bytes(payload, size, sei.transform, nullptr);
    // The result is ignored on purpose of flow: parsing reads the unit itself, so a full list or a
    // failed allocation only costs the host its copy.
    sei_list_store(sei.payloads, ctx.mem, payload_type, payload, size);
    if (parse_sei_payload(sei, ctx, payload, payload_type, size)) {
      if (payload_type == SEI_BUFFERING_PERIOD && ctx.active_sps) {
        // The index is in range because the parser accepted the id. An empty slot leaves the
        // active set unchanged.
        const seq_parameter_set& named = ctx.sps_slots[sei.buffering_period.seq_parameter_set_id];
        if (named.set_id != -1) *ctx.active_sps = &named;
      }
      ++parsed;
    }
    pos += size;
  }
  return parsed;
}

// With frame_num 14, a count of 5 and log2_max_frame_num_minus4 0, the answer is 19 % 16 = 3. A
// negative count is taken as 0.
std::uint32_t sei_recovery_frame_num(std::uint32_t frame_num, std::int32_t recovery_frame_cnt,
                                     std::int32_t log2_max_frame_num_minus4) {
  const std::uint64_t max_frame_num = std::uint64_t{1} << (log2_max_frame_num_minus4 + 4);
  const std::uint64_t cnt = recovery_frame_cnt < 0 ? 0 : static_cast<std::uint64_t>(recovery_frame_cnt);
  return static_cast<std::uint32_t>((std::uint64_t{frame_num} + cnt) % max_frame_num);
}

// Only the switches are cleared: the records, the descriptor and the payload list with its buffers
// stay, so freeing them still takes sei_list_release.
void sei_state_end_of_stream(sei_state& sei) {
  sei.transform_on = 0;
  sei.buffering_period_received = 0;
  sei.pic_timing_received = 0;
  sei.recovery_point_received = 0;
}

}  // namespace vl
