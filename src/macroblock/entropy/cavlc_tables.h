// The CAVLC code tables of ITU-T H.264 clause 9.2 in packed lookup form, and
// the small constant tables of the coefficient decoding.
//
// A `vlc_entry` is unsigned 16-bit: the high byte the number of bits the code
// occupies after what the lookup has already consumed, the low byte the decoded
// value; `vlc_invalid` marks a bit pattern that starts no code.
//
// A one-level table has 2^index_bits entries indexed by the next index_bits
// bits. A two-level table has (max_zeros + 1) rows of 2^index_bits entries: the
// lookup counts the leading zero bits z (at most max_zeros), consumes them and
// indexes row z with the next index_bits bits.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vl {

using vlc_entry = std::uint16_t;
inline constexpr vlc_entry vlc_invalid = 0xFFFF;

struct vlc_descriptor {
  std::uint8_t two_level;  // 0 one-level, else two-level
  std::int8_t max_zeros;   // two-level: the most leading zero bits counted
  std::int8_t index_bits;  // bits that index the table or one row
  std::uint8_t reserved[3];
  const vlc_entry* table;
};
static_assert(offsetof(vlc_descriptor, table) == 8 && sizeof(vlc_descriptor) == 8 + sizeof(void*));

// coeff_token (Table 9-5), value TotalCoeff | TrailingOnes << 5: entries 0-3 for
// 0 <= nC < 2, 2 <= nC < 4, 4 <= nC < 8, 8 <= nC; 4 chroma DC of 4:2:0 (nC -1);
// 5 chroma DC of 4:2:2 (nC -2).
extern const vlc_descriptor coeff_token_tables[6];
inline constexpr int coeff_token_chroma_dc_420 = 4;
inline constexpr int coeff_token_chroma_dc_422 = 5;

// total_zeros by TotalCoeff (entry 0 unused): 4x4 blocks (Tables 9-7, 9-8,
// maxNumCoeff 15 and 16), chroma DC of 4:2:0 and of 4:2:2 (Table 9-9).
extern const vlc_descriptor total_zeros_tables_4x4[16];
extern const vlc_descriptor total_zeros_tables_420[4];
extern const vlc_descriptor total_zeros_tables_422[8];

// run_before (Table 9-10) by zerosLeft 1..6, entry 7 for zerosLeft above 6.
extern const vlc_descriptor run_before_tables[8];

// coeff_token table of nC 0..31.
inline constexpr std::uint8_t nc_class_table[32] = {0, 0, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 3, 3, 3, 3,
                                                    3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3};

// suffixLength grows after a level whose levelCode exceeds the entry of the
// current suffixLength (|level| > 3 << (suffixLength - 1)); 6 never grows.
inline constexpr std::int32_t suffix_length_thresholds[7] = {0, 5, 11, 23, 47, 95, 0x7FFFFFFF};

}  // namespace vl
