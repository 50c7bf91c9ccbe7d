/*
 * Parses one HRD structure in stream order: the entry count, a rate, size and CBR flag for each
 * entry, then the four 5-bit length fields.
 */
#include "syntax/hrd_parameters.h"

#include "syntax/syntax_read.h"

namespace vl {

int parse_hrd_parameters(bit_reader& br, hrd_parameters& hrd) {
  using namespace detail;
  // The bound keeps the loop below inside the 32-entry arrays, as the count is stored minus one.
  if (!read_ue_to(br, max_cpb_count - 1, hrd.cpb_cnt_minus1)) return 0;
  hrd.bit_rate_scale = read_u(br, 4);
  hrd.cpb_size_scale = read_u(br, 4);
  for (int i = 0; i <= hrd.cpb_cnt_minus1; ++i) {
    if (!read_ue_to(br, ue_invalid - 1, hrd.bit_rate_value_minus1[i])) return 0;
    if (!read_ue_to(br, ue_invalid - 1, hrd.cpb_size_value_minus1[i])) return 0;
    hrd.cbr_flag[i] = read_flag(br);
  }
  hrd.initial_cpb_removal_delay_length_minus1 = read_u(br, 5);
  hrd.cpb_removal_delay_length_minus1 = read_u(br, 5);
  hrd.dpb_output_delay_length_minus1 = read_u(br, 5);
  hrd.time_offset_length = read_u(br, 5);
  return bitreader_bits_left(br) >= 0;
}

}  // namespace vl
