// Records and parsers of the SEI messages the decoder reads (ITU-T H.264
// Annex D): buffering period (D.1.1), picture timing (D.1.2), user data
// registered (D.1.5), user data unregistered (D.1.6) and recovery point (D.1.7).
//
// The records are copied into the picture structures and read by the host;
// 32-bit words in the order below, pinned.
#pragma once

#include <cstddef>
#include <cstdint>

#include "syntax/hrd_parameters.h"

namespace vl {

struct bit_reader;
struct seq_parameter_set;

enum sei_payload_type : std::int32_t {
  SEI_BUFFERING_PERIOD = 0,
  SEI_PIC_TIMING = 1,
  SEI_USER_DATA_REGISTERED = 4,
  SEI_USER_DATA_UNREGISTERED = 5,
  SEI_RECOVERY_POINT = 6,
};

// Entries beyond the stream's cpb count keep older values.
struct sei_buffering_period {
  std::int32_t seq_parameter_set_id;
  std::uint32_t nal_initial_cpb_removal_delay[max_cpb_count];
  std::uint32_t nal_initial_cpb_removal_delay_offset[max_cpb_count];
  std::uint32_t vcl_initial_cpb_removal_delay[max_cpb_count];
  std::uint32_t vcl_initial_cpb_removal_delay_offset[max_cpb_count];
};

// The clock timestamp members hold the last clock timestamp present.
struct sei_pic_timing {
  std::uint32_t cpb_removal_delay;
  std::uint32_t dpb_output_delay;
  std::int32_t pic_struct;
  std::int32_t clock_timestamp_flag[3];
  std::int32_t ct_type;
  std::int32_t nuit_field_based_flag;
  std::int32_t counting_type;
  std::int32_t full_timestamp_flag;
  std::int32_t discontinuity_flag;
  std::int32_t cnt_dropped_flag;
  std::int32_t n_frames;
  std::int32_t seconds_flag;
  std::int32_t seconds_value;
  std::int32_t minutes_flag;
  std::int32_t minutes_value;
  std::int32_t hours_flag;
  std::int32_t hours_value;
  std::int32_t time_offset;  // signed, time_offset_length bits
};

struct sei_recovery_point {
  std::int32_t recovery_frame_cnt;
  std::int32_t exact_match_flag;
  std::int32_t broken_link_flag;
  std::int32_t changing_slice_group_idc;
};

static_assert(sizeof(sei_buffering_period) == (1 + 4 * max_cpb_count) * 4);
static_assert(offsetof(sei_pic_timing, ct_type) == 6 * 4);
static_assert(sizeof(sei_pic_timing) == 20 * 4);
static_assert(sizeof(sei_recovery_point) == 4 * 4);

// Number of clock timestamps of a pic_struct (Table D-1); 0 for 9 to 15.
int sei_num_clock_ts(std::int32_t pic_struct);

// Each parser reads the payload at the reader's position. `sps_slots` are the
// decoder's 32 (or more) sequence parameter set slots.
// Answers 1, or 0 when seq_parameter_set_id is above 31 (the id is then not stored).
[[nodiscard]] int parse_sei_buffering_period(bit_reader& br, const seq_parameter_set* sps_slots,
                                             sei_buffering_period& bp);
// Clears `pt`, then reads with `active_sps` (may be null: nothing is read).
void parse_sei_pic_timing(bit_reader& br, const seq_parameter_set* active_sps, sei_pic_timing& pt);
// Answers 0 when recovery_frame_cnt exceeds every MaxFrameNum (above 65535).
[[nodiscard]] int parse_sei_recovery_point(bit_reader& br, sei_recovery_point& rp);

}  // namespace vl
