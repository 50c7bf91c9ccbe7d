// Block stores and output conversion, SSE2 form: aligned 16-byte moves on rows
// of 16 bytes or more, 8-byte moves on 8-byte rows; the conversion adds the
// rounding_vector with unsigned saturation, shifts and packs with unsigned
// saturation, which equals min(255, (x + round) >> shift) for every 16-bit x.
#include <emmintrin.h>
#include <xmmintrin.h>

#include <cstdint>

#include "kernels/recon/block_store.h"
#include "kernels/recon/work_buffers.h"

namespace vl {
namespace {

// The address must be a multiple of 16 or the access faults. This binds the work-buffer source as
// well as the picture rows.
__m128i load(const std::uint8_t* p) { return _mm_load_si128(reinterpret_cast<const __m128i*>(p)); }
// Reads just 8 bytes, with no alignment demand, and clears the upper half of the register.
__m128i load8(const std::uint8_t* p) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)); }
void store(std::uint8_t* p, __m128i v) { _mm_store_si128(reinterpret_cast<__m128i*>(p), v); }
// Writes the low 8 bytes alone, so the block to the right in the picture is left untouched.
void store8(std::uint8_t* p, __m128i v) { _mm_storel_epi64(reinterpret_cast<__m128i*>(p), v); }

// Prefetch of a destination row group (the address may lie past the picture:
// it is formed as an integer and a prefetch never faults).
void prefetch(const std::uint8_t* row, std::ptrdiff_t offset) {
  _mm_prefetch(reinterpret_cast<const char*>(reinterpret_cast<std::uintptr_t>(row) + offset), _MM_HINT_T0);
}

// Rows of 16 bytes (`chunks` aligned moves per row).
void copy_rows16(std::uint8_t* dst, const std::uint8_t* src, std::ptrdiff_t pitch, int rows, int chunks) {
  // Because the moves are aligned, pitch has to be a multiple of 16 too; otherwise the second row
  // would already fault.
  for (int y = 0; y < rows; ++y, dst += pitch, src += work_pitch)
    for (int k = 0; k < chunks; ++k) store(dst + 16 * k, load(src + 16 * k));
}

void copy_rows8(std::uint8_t* dst, const std::uint8_t* src, std::ptrdiff_t pitch, int rows) {
  // Taken once from the first row, so the lead stays the same for every group even when the pitch
  // is not a multiple of 32. For dst at 0x1018 the column is 0x203 % 4 = 3, giving 32 bytes plus
  // three rows.
  const std::ptrdiff_t ahead = 32 + ((reinterpret_cast<std::uintptr_t>(dst) / 8) % 4) * pitch;
  for (int y = 0; y < rows; ++y, dst += pitch, src += work_pitch) {
    // The hint is unconditional here: unlike in the MMX copy, a negative lead from a negative
    // pitch is still used.
    if (y % 4 == 0) prefetch(dst, ahead);
    store8(dst, load8(src));
  }
}

template <int BitDepth>
__m128i convert(__m128i x) {
  // An aligned load, so the rounding lanes must start on a 16-byte boundary.
  const __m128i round = _mm_load_si128(reinterpret_cast<const __m128i*>(rounding_vector_for(BitDepth).lane));
  // At depth 12 the value 4095 becomes (4095 + 8) >> 4 = 256, one above the 8-bit range; the clamp
  // is left to the pack in the callers.
  return _mm_srli_epi16(_mm_adds_epu16(x, round), BitDepth - 8);
}

template <int BitDepth>
void convert_rows8(std::uint8_t* dst, const std::uint8_t* src, std::ptrdiff_t pitch, int rows) {
  for (int y = 0; y < rows; ++y, dst += pitch, src += work_pitch) {
    const __m128i v = convert<BitDepth>(load(src));
    // Packing v with itself puts the same eight bytes in both halves, and the low half is stored.
    // The pack treats lanes as signed, which is correct because the shift of at least 1 has
    // cleared the top bit.
    store8(dst, _mm_packus_epi16(v, v));
  }
}

}  // namespace

void block_store_sse2::store_luma16x16_8bit(std::uint8_t* dst, const std::uint8_t* src, std::ptrdiff_t dst_pitch) {
  // The lead is 64 bytes plus 0 to 3 rows, by 16-byte column: dst at 0x2010 has column 0x201 % 4 =
  // 1 and hints one row down.
  const std::ptrdiff_t ahead = 64 + ((reinterpret_cast<std::uintptr_t>(dst) / 16) % 4) * dst_pitch;
  // Split into groups of four rows because copy_rows16 issues no prefetch itself; each group gets
  // its hint before it is written.
  for (int y = 0; y < 16; y += 4) {
    prefetch(dst + y * dst_pitch, ahead);
    copy_rows16(dst + y * dst_pitch, src + y * work_pitch, dst_pitch, 4, 1);
  }
}

void block_store_sse2::store_chroma8x8_pair_8bit(std::uint8_t* dst_cb, std::uint8_t* dst_cr,
                                                 const std::uint8_t* src_cb, const std::uint8_t* src_cr,
                                                 std::ptrdiff_t dst_pitch) {
  copy_rows8(dst_cb, src_cb, dst_pitch, 8);
  copy_rows8(dst_cr, src_cr, dst_pitch, 8);
}

void block_store_sse2::store_chroma8x16_pair_8bit(std::uint8_t* dst_cb, std::uint8_t* dst_cr,
                                                  const std::uint8_t* src_cb, const std::uint8_t* src_cr,
                                                  std::ptrdiff_t dst_pitch) {
  copy_rows8(dst_cb, src_cb, dst_pitch, 16);
  copy_rows8(dst_cr, src_cr, dst_pitch, 16);
}

void block_store_sse2::store_luma16x16_hbd(std::uint8_t* dst, const std::uint8_t* src, std::ptrdiff_t dst_pitch) {
  // Two 16-byte moves carry the sixteen 16-bit samples of a row.
  copy_rows16(dst, src, dst_pitch, 16, 2);
}

void block_store_sse2::store_chroma8x8_pair_hbd(std::uint8_t* dst_cb, std::uint8_t* dst_cr,
                                                const std::uint8_t* src_cb, const std::uint8_t* src_cr,
                                                std::ptrdiff_t dst_pitch) {
  // With 16-bit samples a chroma row fills 16 bytes, so both chroma destinations must be 16-byte
  // aligned here, which the 8-bit chroma stores do not ask for.
  copy_rows16(dst_cb, src_cb, dst_pitch, 8, 1);
  copy_rows16(dst_cr, src_cr, dst_pitch, 8, 1);
}

void block_store_sse2::store_chroma8x16_pair_hbd(std::uint8_t* dst_cb, std::uint8_t* dst_cr,
                                                 const std::uint8_t* src_cb, const std::uint8_t* src_cr,
                                                 std::ptrdiff_t dst_pitch) {
  copy_rows16(dst_cb, src_cb, dst_pitch, 16, 1);
  copy_rows16(dst_cr, src_cr, dst_pitch, 16, 1);
}

template <int BitDepth>
void to_8bit_store_sse2<BitDepth>::store_luma16x16(std::uint8_t* dst, const std::uint8_t* src,
                                                   std::ptrdiff_t dst_pitch) {
  // Samples 0 to 7 come from the first load and 8 to 15 from the second; the pack keeps that
  // order. The result is written with an aligned store, so dst and its pitch must be multiples of
  // 16.
  for (int y = 0; y < 16; ++y, dst += dst_pitch, src += work_pitch)
    store(dst, _mm_packus_epi16(convert<BitDepth>(load(src)), convert<BitDepth>(load(src + 16))));
}

template <int BitDepth>
void to_8bit_store_sse2<BitDepth>::store_chroma8x8_pair(std::uint8_t* dst_cb, std::uint8_t* dst_cr,
                                                        const std::uint8_t* src_cb, const std::uint8_t* src_cr,
                                                        std::ptrdiff_t dst_pitch) {
  // The source rows are loaded as 16 aligned bytes, while the 8-byte destination rows may have any
  // alignment.
  convert_rows8<BitDepth>(dst_cb, src_cb, dst_pitch, 8);
  convert_rows8<BitDepth>(dst_cr, src_cr, dst_pitch, 8);
}

template <int BitDepth>
void to_8bit_store_sse2<BitDepth>::store_chroma8x16_pair(std::uint8_t* dst_cb, std::uint8_t* dst_cr,
                                                         const std::uint8_t* src_cb, const std::uint8_t* src_cr,
                                                         std::ptrdiff_t dst_pitch) {
  convert_rows8<BitDepth>(dst_cb, src_cb, dst_pitch, 16);
  convert_rows8<BitDepth>(dst_cr, src_cr, dst_pitch, 16);
}

// These instantiations give the header's table builders their SSE2 functions to point at, one set
// per depth.
template struct to_8bit_store_sse2<9>;
template struct to_8bit_store_sse2<10>;
template struct to_8bit_store_sse2<11>;
template struct to_8bit_store_sse2<12>;

}  // namespace vl
