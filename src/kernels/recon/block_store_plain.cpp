// Block stores, output conversion and loads, plain form.
#include <algorithm>
#include <cstring>

#include "kernels/recon/block_store.h"
#include "kernels/recon/work_buffers.h"

namespace vl {

// Sizes are in bytes, not samples. The source pitch comes before src and the destination pitch
// comes last; both have the same type, so swapping them compiles and walks the wrong strides.
void block_store_plain::copy_block(std::uint8_t* dst, int rows, int row_bytes, std::ptrdiff_t src_pitch,
                                   const std::uint8_t* src, std::ptrdiff_t dst_pitch) {
  // Only row_bytes of each row are written, so whatever lies between the row end and the next row
  // keeps its content. Source and destination rows must not overlap, as memcpy requires.
  for (int y = 0; y < rows; ++y, src += src_pitch, dst += dst_pitch) std::memcpy(dst, src, row_bytes);
}

// Needs a bit depth of at least 9: with 8, the rounding term would be a shift by -1, which is
// undefined. Unlike copy_block, this core takes the destination pitch before the source pitch.
void block_store_plain::store_luma16x16_hbd_to_8bit(std::uint8_t* dst, const std::uint8_t* src,
                                                    std::ptrdiff_t dst_pitch, std::ptrdiff_t src_pitch,
                                                    int bit_depth) {
  // The rounding term is half an output step. Depth 10 gives round 2 and shift 2, so 513 becomes
  // 515 >> 2 = 128, and 1023 becomes 1025 >> 2 = 256, which the clamp brings to 255.
  const int round = 1 << (bit_depth - 9), shift = bit_depth - 8;
  for (int y = 0; y < 16; ++y, src += src_pitch, dst += dst_pitch)
    for (int x = 0; x < 16; ++x) {
      std::uint16_t v;
      // The buffers are addressed in bytes, so sample x sits at 2 * x; memcpy reads it in native
      // byte order without an alignment demand.
      std::memcpy(&v, src + 2 * x, 2);
      // The sum is computed in int and cannot wrap. At depth 12, 65535 + 8 = 65543 shifts to 4096
      // and is clamped to 255, the same result the saturating SIMD add reaches by way of 4095.
      dst[x] = static_cast<std::uint8_t>(std::min(255, (v + round) >> shift));
    }
}

void block_store_plain::store_chroma8x8_pair_hbd_to_8bit(std::uint8_t* dst_cb, std::uint8_t* dst_cr,
                                                         const std::uint8_t* src_cb, const std::uint8_t* src_cr,
                                                         std::ptrdiff_t dst_pitch, std::ptrdiff_t src_pitch,
                                                         int bit_depth) {
  const int round = 1 << (bit_depth - 9), shift = bit_depth - 8;
  // Both planes share the pitches and the rounding; the row pointers start afresh from each
  // plane's own block.
  for (int plane = 0; plane < 2; ++plane) {
    const std::uint8_t* s = plane ? src_cr : src_cb;
    std::uint8_t* d = plane ? dst_cr : dst_cb;
    for (int y = 0; y < 8; ++y, s += src_pitch, d += dst_pitch)
      for (int x = 0; x < 8; ++x) {
        std::uint16_t v;
        std::memcpy(&v, s + 2 * x, 2);
        // At depth 9 the rule halves and rounds up: 5 becomes (5 + 1) >> 1 = 3.
        d[x] = static_cast<std::uint8_t>(std::min(255, (v + round) >> shift));
      }
  }
}

void block_store_plain::store_luma16x16_8bit(std::uint8_t* dst, const std::uint8_t* src, std::ptrdiff_t dst_pitch) {
  // A store reads at work_pitch and writes at the picture pitch; the loads further down pass the
  // two the other way round.
  copy_block(dst, 16, 16, work_pitch, src, dst_pitch);
}

void block_store_plain::store_chroma8x8_pair_8bit(std::uint8_t* dst_cb, std::uint8_t* dst_cr,
                                                  const std::uint8_t* src_cb, const std::uint8_t* src_cr,
                                                  std::ptrdiff_t dst_pitch) {
  copy_block(dst_cb, 8, 8, work_pitch, src_cb, dst_pitch);
  copy_block(dst_cr, 8, 8, work_pitch, src_cr, dst_pitch);
}

void block_store_plain::store_chroma8x16_pair_8bit(std::uint8_t* dst_cb, std::uint8_t* dst_cr,
                                                   const std::uint8_t* src_cb, const std::uint8_t* src_cr,
                                                   std::ptrdiff_t dst_pitch) {
  copy_block(dst_cb, 16, 8, work_pitch, src_cb, dst_pitch);
  copy_block(dst_cr, 16, 8, work_pitch, src_cr, dst_pitch);
}

void block_store_plain::store_luma16x16_hbd(std::uint8_t* dst, const std::uint8_t* src, std::ptrdiff_t dst_pitch) {
  // The row is 32 bytes because samples take two bytes each. They move unchanged, so the bit depth
  // plays no part.
  copy_block(dst, 16, 32, work_pitch, src, dst_pitch);
}

void block_store_plain::store_chroma8x8_pair_hbd(std::uint8_t* dst_cb, std::uint8_t* dst_cr,
                                                 const std::uint8_t* src_cb, const std::uint8_t* src_cr,
                                                 std::ptrdiff_t dst_pitch) {
  // Eight samples of two bytes make 16-byte rows.
  copy_block(dst_cb, 8, 16, work_pitch, src_cb, dst_pitch);
  copy_block(dst_cr, 8, 16, work_pitch, src_cr, dst_pitch);
}

void block_store_plain::store_chroma8x16_pair_hbd(std::uint8_t* dst_cb, std::uint8_t* dst_cr,
                                                  const std::uint8_t* src_cb, const std::uint8_t* src_cr,
                                                  std::ptrdiff_t dst_pitch) {
  copy_block(dst_cb, 16, 16, work_pitch, src_cb, dst_pitch);
  copy_block(dst_cr, 16, 16, work_pitch, src_cr, dst_pitch);
}

template <int BitDepth>
void to_8bit_store_plain<BitDepth>::store_luma16x16(std::uint8_t* dst, const std::uint8_t* src, std::ptrdiff_t dst_pitch) {
  block_store_plain::store_luma16x16_hbd_to_8bit(dst, src, dst_pitch, work_pitch, BitDepth);
}

template <int BitDepth>
void to_8bit_store_plain<BitDepth>::store_chroma8x8_pair(std::uint8_t* dst_cb, std::uint8_t* dst_cr,
                                                     const std::uint8_t* src_cb, const std::uint8_t* src_cr,
                                                     std::ptrdiff_t dst_pitch) {
  block_store_plain::store_chroma8x8_pair_hbd_to_8bit(dst_cb, dst_cr, src_cb, src_cr, dst_pitch, work_pitch,
                                                      BitDepth);
}

// Two 8x8 pair conversions, the second 8 rows further down in all four blocks.
template <int BitDepth>
void to_8bit_store_plain<BitDepth>::store_chroma8x16_pair(std::uint8_t* dst_cb, std::uint8_t* dst_cr,
                                                      const std::uint8_t* src_cb, const std::uint8_t* src_cr,
                                                      std::ptrdiff_t dst_pitch) {
  using p = block_store_plain;
  // The pair core is fixed at 8 rows, so the 16 rows are done as an upper and a lower half.
  p::store_chroma8x8_pair_hbd_to_8bit(dst_cb, dst_cr, src_cb, src_cr, dst_pitch, work_pitch, BitDepth);
  // All offsets are in bytes, so 8 rows down is 8 times the pitch of the buffer concerned: the
  // picture pitch for the destinations and work_pitch for the sources.
  p::store_chroma8x8_pair_hbd_to_8bit(dst_cb + 8 * dst_pitch, dst_cr + 8 * dst_pitch, src_cb + 8 * work_pitch,
                                      src_cr + 8 * work_pitch, dst_pitch, work_pitch, BitDepth);
}

void block_store_plain::load_luma16x16_8bit(std::uint8_t* dst, const std::uint8_t* src, std::ptrdiff_t src_pitch) {
  // Here src_pitch is the picture's and work_pitch takes the destination place.
  copy_block(dst, 16, 16, src_pitch, src, work_pitch);
}

void block_store_plain::load_chroma8x8_pair_8bit(std::uint8_t* dst_cb, std::uint8_t* dst_cr,
                                                 const std::uint8_t* src_cb, const std::uint8_t* src_cr,
                                                 std::ptrdiff_t src_pitch) {
  copy_block(dst_cb, 8, 8, src_pitch, src_cb, work_pitch);
  copy_block(dst_cr, 8, 8, src_pitch, src_cr, work_pitch);
}

void block_store_plain::load_chroma16x16_pair_8bit(std::uint8_t* dst_cb, std::uint8_t* dst_cr,
                                                   const std::uint8_t* src_cb, const std::uint8_t* src_cr,
                                                   std::ptrdiff_t src_pitch) {
  copy_block(dst_cb, 16, 16, src_pitch, src_cb, work_pitch);
  copy_block(dst_cr, 16, 16, src_pitch, src_cr, work_pitch);
}

// Only these four depths exist for the linker; another depth needs a line here as well as an entry
// in the header's tables.
template struct to_8bit_store_plain<9>;
template struct to_8bit_store_plain<10>;
template struct to_8bit_store_plain<11>;
template struct to_8bit_store_plain<12>;

}  // namespace vl
