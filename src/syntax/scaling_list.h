// Scaling lists of the parameter sets (ITU-T H.264 clause 7.3.2.1.1.1).
//
// Both parameter sets keep, per list, a flag word and the list values in coded
// (zig-zag) order. The fall-back rules A and B of Table 7-2 are applied where the
// dequantisation tables are built, not here.
#pragma once

#include <cstdint>

namespace vl {

struct bit_reader;

inline constexpr int scaling_list_count = 12;  // six 4x4 lists, then six 8x8 lists

// Bits of a scaling list flag word.
inline constexpr std::int32_t SCALING_LIST_PRESENT = 0x1;      // list transmitted
inline constexpr std::int32_t SCALING_LIST_USE_DEFAULT = 0x2;  // useDefaultScalingMatrixFlag

// Reads one scaling_list() of `size` (16 or 64) entries into `list`. Answers
// 1 (read, useDefaultScalingMatrixFlag 0), 2 (read, useDefaultScalingMatrixFlag 1)
// or 0 when a delta_scale lies outside -128..127.
[[nodiscard]] int parse_scaling_list(bit_reader& br, std::int32_t* list, int size);

// Reads the present flags and lists of a parameter set's scaling matrix: the six
// 4x4 lists, then `lists_8x8` (0, 2 or 6) 8x8 lists. Answers 1, or 0 on a
// rejected delta_scale.
[[nodiscard]] int parse_scaling_matrix(bit_reader& br, std::int32_t (&flags)[scaling_list_count],
                                       std::int32_t (&lists_4x4)[6][16],
                                       std::int32_t (&lists_8x8)[6][64], int lists_8x8_count);

}  // namespace vl
