/*
 * Reads buffering period, picture timing and recovery point messages from a bit reader into plain
 * records. Field widths for the first two come from the HRD parameters in a sequence parameter
 * set's VUI, so that set has to be parsed before the message. The buffering period names its set
 * by id, while picture timing is given the active one. Bits are consumed strictly in stream order,
 * since a width or flag decides where the next field starts.
 */
#include "syntax/sei_messages.h"

#include "syntax/seq_parameter_set.h"
#include "syntax/syntax_read.h"

namespace vl {

namespace {

using namespace detail;

// Standard D.2.2: without HRD parameters time_offset_length is 24.
inline constexpr int default_time_offset_length = 24;
// recovery_frame_cnt lies below MaxFrameNum, which is at most 2^16.
inline constexpr std::uint32_t max_recovery_frame_cnt = 65535;

// i(n): an n-bit two's complement value, 0 < n <= 31.
std::int32_t read_signed(bit_reader& br, int n) {
  const std::uint32_t v = read_bits_long(br, n);
  // Flipping the sign bit and subtracting its weight extends the sign. With n = 5, the bits 11111
  // give 31 ^ 16 = 15 and 15 - 16 = -1, while 00011 gives 19 - 16 = 3.
  const std::uint32_t sign = 1u << (n - 1);
  return static_cast<std::int32_t>(static_cast<std::int64_t>(v ^ sign) - sign);
}

void read_schedules(bit_reader& br, const hrd_parameters& hrd, std::uint32_t* delay, std::uint32_t* offset) {
  const int n = hrd.initial_cpb_removal_delay_length_minus1 + 1;
  // Delay and offset alternate per schedule. The arrays hold max_cpb_count entries, so
  // cpb_cnt_minus1 has to stay below that.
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
  // A length of 0 means the field is absent; read_signed must not be called then, as its shift by
  // n - 1 would be negative.
  const int length = hrd ? hrd->time_offset_length : default_time_offset_length;
  pt.time_offset = length > 0 ? read_signed(br, length) : 0;
}

}  // namespace

int sei_num_clock_ts(std::int32_t pic_struct) {
  static constexpr int counts[9] = {1, 1, 1, 2, 2, 3, 3, 2, 3};
  return pic_struct >= 0 && pic_struct < 9 ? counts[pic_struct] : 0;
}

int parse_sei_buffering_period(bit_reader& br, const seq_parameter_set* sps_slots, sei_buffering_period& bp) {
  std::int32_t id;
  if (!read_ue_to(br, sps_id_count - 1, id)) return 0;
  bp.seq_parameter_set_id = id;
  const seq_parameter_set& sps = sps_slots[id];
  // Without a valid set or its VUI the schedule widths are unknown, so only the id is kept and the
  // message still counts as parsed.
  if (sps.set_id == -1 || !sps.vui_parameters_present_flag) return 1;
  if (sps.vui.nal_hrd_parameters_present_flag)
    read_schedules(br, sps.vui.nal_hrd, bp.nal_initial_cpb_removal_delay, bp.nal_initial_cpb_removal_delay_offset);
  if (sps.vui.vcl_hrd_parameters_present_flag)
    read_schedules(br, sps.vui.vcl_hrd, bp.vcl_initial_cpb_removal_delay, bp.vcl_initial_cpb_removal_delay_offset);
  return 1;
}

void parse_sei_pic_timing(bit_reader& br, const seq_parameter_set* active_sps, sei_pic_timing& pt) {
  pt = sei_pic_timing{};
  if (!active_sps || !active_sps->vui_parameters_present_flag) return;
  const vui_parameters& vui = active_sps->vui;
  // The delays are read once even if both HRDs exist, so one supplies the widths, NAL first.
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
  // The largest count is 3, which is the size of clock_timestamp_flag.
  for (int i = 0; i < clocks; ++i) {
    pt.clock_timestamp_flag[i] = read_flag(br);
    if (pt.clock_timestamp_flag[i]) read_clock_timestamp(br, hrd, pt);
  }
}

int parse_sei_recovery_point(bit_reader& br, sei_recovery_point& rp) {
  if (!read_ue_to(br, max_recovery_frame_cnt, rp.recovery_frame_cnt)) return 0;
  rp.exact_match_flag = read_flag(br);
  rp.broken_link_flag = read_flag(br);
  rp.changing_slice_group_idc = read_u(br, 2);
  return 1;
}

}  // namespace vl
