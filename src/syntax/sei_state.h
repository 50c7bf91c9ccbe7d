// SEI state of the decoder core: the received records waiting for the next
// picture structure, the payload transform, and the payload list.
#pragma once

#include <cstdint>

#include "platform/block_allocator.h"
#include "syntax/payload_transform.h"
#include "syntax/sei_messages.h"
#include "syntax/sei_payload_list.h"

namespace vl {

struct bit_reader;
struct seq_parameter_set;

struct sei_state {
  std::int32_t buffering_period_received;
  sei_buffering_period buffering_period;
  std::int32_t pic_timing_received;
  sei_pic_timing pic_timing;
  std::int32_t recovery_point_received;
  sei_recovery_point recovery_point;
  std::int32_t transform_on;  // 1 from the identifying message to the end of the stream
  payload_transform_descriptor transform;
  sei_payload_list payloads;
};

// What the SEI message loop reads and changes outside `sei_state`.
struct sei_context {
  const seq_parameter_set* sps_slots;     // the 64 slots
  const seq_parameter_set** active_sps;   // a buffering period makes its set active
  block_allocator mem;
};

// Runs the SEI message loop over the `rbsp_bytes` bytes at `rbsp` (the unit's
// RBSP after the one-byte NAL unit header, that is reader size / 8 - 1 bytes).
// Payloads are stored and parsed in place, never beyond `rbsp_bytes`; the
// payload transform, when on, rewrites them in place first. The caller keeps
// the input buffer's pad behind the unit. Answers the number of messages parsed
// (the SEI change flag is raised when it is not 0).
int parse_sei_rbsp(std::uint8_t* rbsp, std::uint32_t rbsp_bytes, sei_state& sei, const sei_context& ctx);

// Parses one payload by type (0, 1, 4, 5, 6; others are not parsed). Answers 0
// when a buffering period names a seq_parameter_set_id above 31, a recovery
// point's recovery_frame_cnt is out of range, or either runs past its payload;
// else 1.
int parse_sei_payload(sei_state& sei, const sei_context& ctx, const std::uint8_t* payload, std::int32_t type,
                      std::uint32_t size);

// (frame_num + recovery_frame_cnt) mod MaxFrameNum, without overflow.
std::uint32_t sei_recovery_frame_num(std::uint32_t frame_num, std::int32_t recovery_frame_cnt,
                                     std::int32_t log2_max_frame_num_minus4);

// End of stream: the transform switch and the received flags are cleared.
void sei_state_end_of_stream(sei_state& sei);

}  // namespace vl
