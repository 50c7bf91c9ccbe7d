// The SEI message loop (clause 7.3.2.3) and the dispatch of payloads by type.
#include <cstring>

#include "syntax/sei_state.h"
#include "syntax/seq_parameter_set.h"
#include "platform/bit_reader.h"

namespace vl {

namespace {

inline constexpr std::uint32_t min_unregistered_bytes = 41;
inline constexpr std::uint8_t rbsp_trailing_byte = 0x80;
// payloadType and payloadSize sums stop here (they are compared with the bytes left).
inline constexpr std::uint32_t max_payload_value = 0x7FFFFFFF;

// A reader over exactly `size` payload bytes: its size is not cut at trailing
// zero bytes, which belong to the payload.
bit_reader payload_reader(const std::uint8_t* payload, std::uint32_t size) {
  bit_reader br{};
  bitreader_init(br, payload, size);
  br.size = static_cast<std::int32_t>(std::uint64_t{size} * 8 > 0x7FFFFFF8u ? 0x7FFFFFF8u : std::uint64_t{size} * 8);
  return br;
}

void parse_user_data_unregistered(sei_state& sei, const std::uint8_t* payload, std::uint32_t size) {
  if (size < min_unregistered_bytes) return;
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
    value = value + b > max_payload_value ? max_payload_value : value + b;
    if (b != 0xFF) return true;
  }
}

}  // namespace

int parse_sei_payload(sei_state& sei, const sei_context& ctx, const std::uint8_t* payload, std::int32_t type,
                      std::uint32_t size) {
  bit_reader br = payload_reader(payload, size);
  switch (type) {
    case SEI_BUFFERING_PERIOD:
      // A message whose syntax runs past its payload is malformed.
      if (!parse_sei_buffering_period(br, ctx.sps_slots, sei.buffering_period) || bitreader_bits_left(br) < 0)
        return 0;
      sei.buffering_period_received = 1;
      return 1;
    case SEI_PIC_TIMING:
      parse_sei_pic_timing(br, ctx.active_sps ? *ctx.active_sps : nullptr, sei.pic_timing);
      sei.pic_timing_received = 1;
      return 1;
    case SEI_USER_DATA_REGISTERED:
      // itu_t_t35_country_code and the rest: kept in the list, nothing parsed.
      return 1;
    case SEI_USER_DATA_UNREGISTERED:
      parse_user_data_unregistered(sei, payload, size);
      return 1;
    case SEI_RECOVERY_POINT:
      if (!parse_sei_recovery_point(br, sei.recovery_point) || bitreader_bits_left(br) < 0) return 0;
      sei.recovery_point_received = 1;
      return 1;
    default:
      return 1;
  }
}

int parse_sei_rbsp(std::uint8_t* rbsp, std::uint32_t rbsp_bytes, sei_state& sei, const sei_context& ctx) {
  int parsed = 0;
  std::uint32_t pos = 0;
  while (pos < rbsp_bytes && rbsp[pos] != rbsp_trailing_byte) {
    std::uint32_t type, size;
    if (!read_byte_run(rbsp, pos, rbsp_bytes, type) || !read_byte_run(rbsp, pos, rbsp_bytes, size)) break;
    // A payload that does not lie inside the unit is neither transformed, stored
    // nor parsed; the loop goes on behind its size bytes.
    if (size == 0 || size > rbsp_bytes - pos) continue;
    std::uint8_t* payload = rbsp + pos;
    const auto payload_type = static_cast<std::int32_t>(type);
    if (payload_type != SEI_USER_DATA_UNREGISTERED && sei.transform_on)
      transform_payload_bytes(payload, size, sei.transform, nullptr);
    sei_list_store(sei.payloads, ctx.mem, payload_type, payload, size);
    if (parse_sei_payload(sei, ctx, payload, payload_type, size)) {
      if (payload_type == SEI_BUFFERING_PERIOD && ctx.active_sps) {
        const seq_parameter_set& named = ctx.sps_slots[sei.buffering_period.seq_parameter_set_id];
        if (named.set_id != -1) *ctx.active_sps = &named;
      }
      ++parsed;
    }
    pos += size;
  }
  return parsed;
}

std::uint32_t sei_recovery_frame_num(std::uint32_t frame_num, std::int32_t recovery_frame_cnt,
                                     std::int32_t log2_max_frame_num_minus4) {
  const std::uint64_t max_frame_num = std::uint64_t{1} << (log2_max_frame_num_minus4 + 4);
  const std::uint64_t cnt = recovery_frame_cnt < 0 ? 0 : static_cast<std::uint64_t>(recovery_frame_cnt);
  return static_cast<std::uint32_t>((std::uint64_t{frame_num} + cnt) % max_frame_num);
}

void sei_state_end_of_stream(sei_state& sei) {
  sei.transform_on = 0;
  sei.buffering_period_received = 0;
  sei.pic_timing_received = 0;
  sei.recovery_point_received = 0;
}

}  // namespace vl
