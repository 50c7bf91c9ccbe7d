// SEI state of the decoder core: the received records waiting for the next
// picture structure, the payload transform, and the payload list.
#pragma once

#include <cstdint>

#include "decoder/block_allocator.h"
#include "decoder/payload_transform.h"
#include "decoder/sei_messages.h"
#include "decoder/sei_payload_list.h"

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

// Runs the SEI message loop over the unit `br` was started on (the reader's
// size bounds the unit; the reader's position is not used). Payloads are parsed
// in place, inside the unit; the payload transform, when on, rewrites the
// unit's bytes. Answers the number of messages parsed (each raises the SEI
// change flag).
int parse_sei_rbsp(const bit_reader& br, sei_state& sei, const sei_context& ctx);

// End of stream: the transform switch and the received flags are cleared.
void sei_state_end_of_stream(sei_state& sei);

}  // namespace vl
