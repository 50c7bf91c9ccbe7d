// Hypothetical reference decoder parameters of the VUI (ITU-T H.264 clause E.1.2).
//
// Host-visible as part of `seq_parameter_set`; 32-bit words in this order.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vl {

struct bit_reader;

inline constexpr int max_cpb_count = 32;

struct hrd_parameters {
  std::int32_t cpb_cnt_minus1;  // 0..31
  std::int32_t bit_rate_scale;
  std::int32_t cpb_size_scale;
  std::uint32_t bit_rate_value_minus1[max_cpb_count];  // 0..2^32-2
  std::uint32_t cpb_size_value_minus1[max_cpb_count];
  std::int32_t cbr_flag[max_cpb_count];
  // Field lengths for the buffering period and picture timing SEI. When an HRD
  // is absent they are taken from the other HRD, or are 23, 23, 23 and 24.
  std::int32_t initial_cpb_removal_delay_length_minus1;
  std::int32_t cpb_removal_delay_length_minus1;
  std::int32_t dpb_output_delay_length_minus1;
  std::int32_t time_offset_length;
};

static_assert(sizeof(hrd_parameters) == 103 * 4);
static_assert(offsetof(hrd_parameters, cbr_flag) == 67 * 4);
static_assert(offsetof(hrd_parameters, time_offset_length) == 102 * 4);

// Reads hrd_parameters() into `hrd`. Answers 1, or 0 when cpb_cnt_minus1 is
// above 31 or a value cannot be read.
[[nodiscard]] int parse_hrd_parameters(bit_reader& br, hrd_parameters& hrd);

}  // namespace vl
