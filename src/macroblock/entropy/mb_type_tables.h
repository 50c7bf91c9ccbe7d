// Macroblock-type tables of the macroblock layers: the standard's semantics
// (Tables 7-11, 7-13, 7-14, 7-17, 7-18, 9-4, 8-15) in this decoder's packing.
// Generated data: src/macroblock/entropy/mb_type_tables.cpp (scripts/tables/gen_mb_tables.py).
#pragma once

#include <cstdint>

namespace vl {

// One mb_type.
// - flags: the MB_FLAG_* bits of the type (macroblock_record.h);
// - mode: for inter types the partition count (1, 2 or 4; 255 for
//   B_Direct_16x16); for Intra16x16 types the prediction mode in kernel order
//   (0 DC, 1 horizontal, 2 vertical, 3 plane); 255 for I_NxN and I_PCM;
// - cbp: coded_block_pattern of the Intra16x16 types (CodedBlockPatternChroma
//   << 4 | 0 or 15), 255 for I_NxN and I_PCM, 0 for inter types.
struct mb_type_entry {
  std::uint32_t flags;
  std::uint8_t mode;
  std::uint8_t cbp;
  std::uint8_t reserved[2];
};
static_assert(sizeof(mb_type_entry) == 8);

// The mode of the types that have neither a partition count nor an Intra16x16
// mode: B_Direct_16x16, I_NxN and I_PCM.
inline constexpr std::uint8_t mb_type_no_mode = 255;

// One sub_mb_type: flags (0x8 one 8x8, 0x10 two 8x4, 0x20 two 4x8, 0x40 four
// 4x4 partitions, 0x80 list 0, 0x200 list 1, 0x2000 direct) and the number of
// sub-partitions (4 for B_Direct_8x8).
struct sub_mb_type_entry {
  std::uint16_t flags;
  std::uint8_t reserved0[2];
  std::uint8_t count;
  std::uint8_t reserved1[3];
};
static_assert(sizeof(sub_mb_type_entry) == 8);

inline constexpr int mb_type_i_count = 26;  // I_NxN, 24 Intra16x16 types, I_PCM
inline constexpr int mb_type_i_pcm = 25;
inline constexpr int mb_type_p_count = 5;   // P_L0_16x16 .. P_8x8ref0; I types follow
inline constexpr int mb_type_b_count = 23;  // B_Direct_16x16 .. B_8x8; I types follow

extern const mb_type_entry mb_type_table_i[26];
extern const mb_type_entry mb_type_table_p[5];
extern const mb_type_entry mb_type_table_b[23];
extern const sub_mb_type_entry sub_mb_type_table_p[4];
extern const sub_mb_type_entry sub_mb_type_table_b[13];

// coded_block_pattern by codeNum: [0] intra and [1] inter for ChromaArrayType 1
// and 2, [2] intra and [3] inter for 0 and 3 (codeNum 16..47 give 0 there).
extern const std::uint8_t cbp_mapping_tables[4][48];

// QPc for qPI -24..51 (index qPI + 24): qPI itself below 30, then Table 8-15.
inline constexpr int chroma_qp_bias = 24;
extern const std::int8_t chroma_qp_table[76];

}  // namespace vl
