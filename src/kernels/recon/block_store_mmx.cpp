// Block stores and output conversion, MMX form (with the MMX-extension
// prefetch): 8-byte moves; the conversion adds the low four lanes of the
// rounding_vector with unsigned saturation, shifts and packs with unsigned
// saturation. Leaves the MMX state to the caller.
#include <mmintrin.h>
#include <xmmintrin.h>

#include <cstdint>

#include "kernels/recon/block_store.h"
#include "kernels/recon/work_buffers.h"

namespace vl {
namespace {

// MMX registers share storage with the x87 stack, so x87 floating point is unusable after these
// moves until EMMS runs, and nothing in these stores runs it.
__m64 load(const std::uint8_t* p) { return *reinterpret_cast<const __m64*>(p); }
void store(std::uint8_t* p, __m64 v) { *reinterpret_cast<__m64*>(p) = v; }

// Prefetch of a destination row group (the address may lie past the picture:
// it is formed as an integer and a prefetch never faults).
void prefetch(const std::uint8_t* row, std::ptrdiff_t offset) {
  _mm_prefetch(reinterpret_cast<const char*>(reinterpret_cast<std::uintptr_t>(row) + offset), _MM_HINT_T0);
}

// Rows of `chunks` 8-byte moves; `ahead` >= 0 prefetches before each group of four rows.
void copy_rows(std::uint8_t* dst, const std::uint8_t* src, std::ptrdiff_t pitch, int rows, int chunks,
               std::ptrdiff_t ahead) {
  for (int y = 0; y < rows; ++y, dst += pitch, src += work_pitch) {
    // The hint is relative to the advancing dst, so rows 0, 4, 8 and 12 each get one at the same
    // distance. The 16-bit stores pass -1 to switch it off; a lead that turns negative through a
    // negative pitch is dropped as well.
    if (ahead >= 0 && y % 4 == 0) prefetch(dst, ahead);
    for (int k = 0; k < chunks; ++k) store(dst + 8 * k, load(src + 8 * k));
  }
}

// The lead is 32 bytes to the right plus 0 to 3 rows down, picked by the 8-byte column of dst. At
// address 0x1010 the column is 0x202 % 4 = 2, so a pitch of 1000 gives 32 + 2000 = 2032. Four
// side-by-side blocks thus hint four different rows and, with one hint per four rows, cover all
// rows of the next 32 bytes between them.
std::ptrdiff_t chroma_ahead(const std::uint8_t* dst, std::ptrdiff_t pitch) {
  // The column is made signed before the multiplication so that a negative pitch gives a negative
  // product.
  return 32 + static_cast<std::ptrdiff_t>((reinterpret_cast<std::uintptr_t>(dst) / 8) % 4) * pitch;
}

template <int BitDepth>
__m64 convert(const std::uint8_t* src) {
  const __m64 round = *reinterpret_cast<const __m64*>(rounding_vector_for(BitDepth).lane);
  // The add has to saturate: at depth 10 a wrapping 65535 + 2 would become 1 and come out black,
  // while 65535 >> 2 = 16383 is still clamped to 255 by the later pack.
  return _mm_srli_pi16(_mm_adds_pu16(load(src), round), BitDepth - 8);
}

// Rows of 8 converted samples.
template <int BitDepth>
void convert_rows(std::uint8_t* dst, const std::uint8_t* src, std::ptrdiff_t pitch, int rows, int chunks) {
  // Each 8-byte store uses 16 source bytes, the first four samples going to the low half. The pack
  // reads its lanes as signed; the shift of at least 1 has cleared the top bit, so no large sample
  // is taken for a negative one and stored as 0.
  for (int y = 0; y < rows; ++y, dst += pitch, src += work_pitch)
    for (int k = 0; k < chunks; ++k)
      store(dst + 8 * k, _mm_packs_pu16(convert<BitDepth>(src + 16 * k), convert<BitDepth>(src + 16 * k + 8)));
}

}  // namespace

void block_store_mmx::store_luma16x16_8bit(std::uint8_t* dst, const std::uint8_t* src, std::ptrdiff_t dst_pitch) {
  // Same staggering as chroma_ahead on a larger scale: 64 bytes ahead, with the row picked by the
  // 16-byte column, so four neighbouring blocks hint different rows.
  copy_rows(dst, src, dst_pitch, 16, 2, 64 + ((reinterpret_cast<std::uintptr_t>(dst) / 16) % 4) * dst_pitch);
}

void block_store_mmx::store_chroma8x8_pair_8bit(std::uint8_t* dst_cb, std::uint8_t* dst_cr,
                                                const std::uint8_t* src_cb, const std::uint8_t* src_cr,
                                                std::ptrdiff_t dst_pitch) {
  // Each plane computes its own lead, because the two destinations may sit in different 8-byte
  // columns.
  copy_rows(dst_cb, src_cb, dst_pitch, 8, 1, chroma_ahead(dst_cb, dst_pitch));
  copy_rows(dst_cr, src_cr, dst_pitch, 8, 1, chroma_ahead(dst_cr, dst_pitch));
}

void block_store_mmx::store_chroma8x16_pair_8bit(std::uint8_t* dst_cb, std::uint8_t* dst_cr,
                                                 const std::uint8_t* src_cb, const std::uint8_t* src_cr,
                                                 std::ptrdiff_t dst_pitch) {
  copy_rows(dst_cb, src_cb, dst_pitch, 16, 1, chroma_ahead(dst_cb, dst_pitch));
  copy_rows(dst_cr, src_cr, dst_pitch, 16, 1, chroma_ahead(dst_cr, dst_pitch));
}

void block_store_mmx::store_luma16x16_hbd(std::uint8_t* dst, const std::uint8_t* src, std::ptrdiff_t dst_pitch) {
  // Sixteen 16-bit samples are 32 bytes, hence four moves per row.
  copy_rows(dst, src, dst_pitch, 16, 4, -1);
}

void block_store_mmx::store_chroma8x8_pair_hbd(std::uint8_t* dst_cb, std::uint8_t* dst_cr,
                                               const std::uint8_t* src_cb, const std::uint8_t* src_cr,
                                               std::ptrdiff_t dst_pitch) {
  copy_rows(dst_cb, src_cb, dst_pitch, 8, 2, -1);
  copy_rows(dst_cr, src_cr, dst_pitch, 8, 2, -1);
}

void block_store_mmx::store_chroma8x16_pair_hbd(std::uint8_t* dst_cb, std::uint8_t* dst_cr,
                                                const std::uint8_t* src_cb, const std::uint8_t* src_cr,
                                                std::ptrdiff_t dst_pitch) {
  copy_rows(dst_cb, src_cb, dst_pitch, 16, 2, -1);
  copy_rows(dst_cr, src_cr, dst_pitch, 16, 2, -1);
}

template <int BitDepth>
void to_8bit_store_mmx<BitDepth>::store_luma16x16(std::uint8_t* dst, const std::uint8_t* src,
                                                  std::ptrdiff_t dst_pitch) {
  // Two chunks read 32 source bytes and write 16 bytes per row.
  convert_rows<BitDepth>(dst, src, dst_pitch, 16, 2);
}

template <int BitDepth>
void to_8bit_store_mmx<BitDepth>::store_chroma8x8_pair(std::uint8_t* dst_cb, std::uint8_t* dst_cr,
                                                       const std::uint8_t* src_cb, const std::uint8_t* src_cr,
                                                       std::ptrdiff_t dst_pitch) {
  convert_rows<BitDepth>(dst_cb, src_cb, dst_pitch, 8, 1);
  convert_rows<BitDepth>(dst_cr, src_cr, dst_pitch, 8, 1);
}

template <int BitDepth>
void to_8bit_store_mmx<BitDepth>::store_chroma8x16_pair(std::uint8_t* dst_cb, std::uint8_t* dst_cr,
                                                        const std::uint8_t* src_cb, const std::uint8_t* src_cr,
                                                        std::ptrdiff_t dst_pitch) {
  convert_rows<BitDepth>(dst_cb, src_cb, dst_pitch, 16, 1);
  convert_rows<BitDepth>(dst_cr, src_cr, dst_pitch, 16, 1);
}

// The member bodies are visible in this source file alone, so each depth that the table builders
// in the header name has to be instantiated here or linking fails.
template struct to_8bit_store_mmx<9>;
template struct to_8bit_store_mmx<10>;
template struct to_8bit_store_mmx<11>;
template struct to_8bit_store_mmx<12>;

}  // namespace vl
