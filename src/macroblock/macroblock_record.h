// The macroblock_record: the 48-byte summary of a decoded macroblock that a
// picture keeps for every macroblock address. The neighbour caches, inter
// prediction, the deblocking filter, the information export and the picture
// completion test read it; the slice macroblock loop writes it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace vl {

// mb_flags bits. Bit 0x80 << (2 list + partition) marks that partition 0 or 1
// is predicted from list 0 or 1.
enum mb_flag : std::uint32_t {
  MB_FLAG_I_NXN = 0x1,          // I_NxN (Intra_4x4 or Intra_8x8)
  MB_FLAG_I_16X16 = 0x2,
  MB_FLAG_I_PCM = 0x4,
  MB_FLAG_PART_16X16 = 0x8,     // also every skipped macroblock
  MB_FLAG_PART_16X8 = 0x10,
  MB_FLAG_PART_8X16 = 0x20,
  MB_FLAG_PART_8X8 = 0x40,
  MB_FLAG_P0_L0 = 0x80,
  MB_FLAG_P1_L0 = 0x100,
  MB_FLAG_P0_L1 = 0x200,
  MB_FLAG_P1_L1 = 0x400,
  MB_FLAG_REF0 = 0x800,         // P_8x8ref0
  MB_FLAG_SKIP = 0x1000,        // P_Skip or B_Skip
  MB_FLAG_DIRECT = 0x2000,      // B_Direct_16x16 or B_Skip
  MB_FLAG_TRANSFORM_8X8 = 0x4000,
  MB_FLAG_FIELD = 0x8000,       // field macroblock of an MBAFF frame
  MB_FLAG_RECON_FAILED = 0x4000000,
};
inline constexpr std::uint32_t MB_FLAG_INTRA_ANY = 0x7;
inline constexpr std::uint32_t MB_FLAG_INTER_ANY = MB_FLAG_SKIP | MB_FLAG_DIRECT | MB_FLAG_PART_16X16 |
                                                   MB_FLAG_PART_16X8 | MB_FLAG_PART_8X16 | MB_FLAG_PART_8X8;

// sub_mb_flags bits of an 8x8 quadrant, as sub_mb_type_entry holds them
// (mb_type_tables.h): its partitions and the lists they use.
enum sub_mb_flag : std::uint16_t {
  SUB_FLAG_8X8 = 0x8,
  SUB_FLAG_8X4 = 0x10,
  SUB_FLAG_4X8 = 0x20,
  SUB_FLAG_4X4 = 0x40,
  SUB_FLAG_LIST0 = 0x80,
  SUB_FLAG_LIST1 = 0x200,
  SUB_FLAG_DIRECT = 0x2000,  // B_Direct_8x8, or a quadrant of a direct macroblock
};

// slice_number values besides a slice index.
inline constexpr std::int16_t mb_not_decoded = -1;
inline constexpr std::int16_t mb_claimed = -2;  // claimed by a slice worker, being decoded

// coded_luma_mask bits.
inline constexpr std::uint32_t coded_luma_dc = 0x1;       // Intra16x16 DC block has coefficients
constexpr std::uint32_t coded_luma_block(int n) { return 2u << n; }  // luma 4x4 block n
inline constexpr std::uint32_t coded_cb_dc = 1u << 17;
inline constexpr std::uint32_t coded_cr_dc = 1u << 18;
// coded_chroma_mask: bit 16 c + n for block n of component c (0 Cb, 1 Cr).
constexpr std::uint32_t coded_chroma_block(int c, int n) { return 1u << (16 * c + n); }

struct alignas(16) macroblock_record {
  std::uint32_t coded_block_pattern;  // luma bits 0-3, chroma bits 4-5; 47 for I_PCM
  std::uint32_t coded_luma_mask;      // bits above; all ones for I_PCM
  std::uint32_t coded_chroma_mask;    // bits above; all ones for I_PCM
  std::uint32_t mb_flags;             // MB_FLAG_* bits
  std::int16_t slice_number;          // slice index in the picture, mb_not_decoded or mb_claimed
  std::uint16_t mb_address;           // CurrMbAddr (MBAFF: 2 x pair address + 1 for the bottom one)
  std::uint16_t sub_mb_flags[4];      // per 8x8 quadrant, SUB_FLAG_* bits
  std::int8_t qp_y;                   // QPY after mb_qp_delta (-QpBdOffsetY .. 51)
  std::int8_t qp_cb;                  // QPc of Cb (Table 8-15, without QpBdOffsetC)
  std::int8_t qp_cr;
  std::uint8_t intra16x16_mode;       // kernel order 0 DC, 1 horizontal, 2 vertical, 3 plane; 255 I_NxN, I_PCM
  std::uint8_t intra_chroma_mode;     // intra_chroma_pred_mode as coded
  std::uint8_t reserved[15];
};

// slice_number is the one field that slice workers read from the records of
// other slices (a neighbour is available only when it carries the current
// slice's number) while the worker of that slice claims or stores the record:
// it is read and written atomically. The other fields are read only after a
// slice_number equal to the reader's own slice, that is, from records its own
// thread stored.
inline std::int16_t mb_slice_number(const macroblock_record& r) {
  return __atomic_load_n(&r.slice_number, __ATOMIC_RELAXED);
}
inline void mb_set_slice_number(macroblock_record& r, std::int16_t v) {
  __atomic_store_n(&r.slice_number, v, __ATOMIC_RELAXED);
}

static_assert(sizeof(macroblock_record) == 48);
static_assert(offsetof(macroblock_record, slice_number) == 16);
static_assert(offsetof(macroblock_record, mb_address) == 18);
static_assert(offsetof(macroblock_record, sub_mb_flags) == 20);
static_assert(offsetof(macroblock_record, qp_y) == 28);
static_assert(offsetof(macroblock_record, intra16x16_mode) == 31);
static_assert(offsetof(macroblock_record, intra_chroma_mode) == 32);

// Stores a record built in a slice_worker into the picture: every field, then
// slice_number atomically.
inline void mb_store_record(macroblock_record& dst, const macroblock_record& src) {
  constexpr std::size_t at = offsetof(macroblock_record, slice_number);
  constexpr std::size_t after = at + sizeof src.slice_number;
  std::memcpy(static_cast<void*>(&dst), &src, at);
  std::memcpy(reinterpret_cast<std::uint8_t*>(&dst) + after, reinterpret_cast<const std::uint8_t*>(&src) + after,
              sizeof src - after);
  mb_set_slice_number(dst, src.slice_number);
}

}  // namespace vl
