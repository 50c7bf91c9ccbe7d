// Sample depth, copy and chroma interleave row kernels, plain form.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "colour/cc_depth_rows.h"
#include "colour/cc_word_io.h"

namespace vl::detail {

void cc_row_shift_to_8bit_plain(const cc_shift_row_args* a, std::uint32_t bit_depth) {
  // The depth must be at least 9, or the unsigned subtraction wraps. Depth 9 gives shift 1 and
  // rounding 1.
  const unsigned shift = bit_depth - 8, rounding = 1u << (bit_depth - 9);
  for (std::ptrdiff_t i = 0; i < a->count; ++i) {
    const unsigned x = a->src[2 * i] | static_cast<unsigned>(a->src[2 * i + 1]) << 8;
    // Rounding can carry past the 8-bit range: at depth 9, 511 gives 512 >> 1 = 256, so the clamp
    // to 255 is needed.
    const unsigned r = (x + rounding) >> shift;
    a->dst[i] = static_cast<std::uint8_t>(r > 255 ? 255 : r);
  }
}

void cc_row_copy_plain(const cc_copy_row_args* a) {
  // The test also stops a negative length from turning into a huge `size_t`.
  if (a->bytes > 0) std::memcpy(a->dst, a->src, static_cast<std::size_t>(a->bytes));
}

void cc_row_widen_8to16_plain(void* dst, const std::uint8_t* src, std::int32_t count) {
  auto* d = static_cast<std::uint8_t*>(dst);
  for (std::ptrdiff_t i = 0; i < count; ++i) cc_put_le16(d + 2 * i, static_cast<std::uint16_t>(src[i] << 8));
}

void cc_row_rescale_16bit_plain(void* dst, const void* src, std::int32_t bytes, std::int32_t src_depth,
                                std::int32_t dst_depth) {
  auto* d = static_cast<std::uint8_t*>(dst);
  const auto* s = static_cast<const std::uint8_t*>(src);
  const bool top_ten = cc_rescale_keeps_top_ten(src_depth, dst_depth);
  // Halving the byte length gives whole samples, so an odd last byte is left alone, and a length
  // of 0 writes nothing, unlike the do-while SIMD forms.
  for (std::ptrdiff_t i = 0; i < (bytes >> 1); ++i) {
    const unsigned x = cc_get_le16(s + 2 * i);
    cc_put_le16(d + 2 * i, static_cast<std::uint16_t>(top_ten ? (x >> (src_depth - 10)) << 6 : x << (16 - src_depth)));
  }
}

void cc_row_interleave_chroma_8to16_plain(void* dst, const std::uint8_t* u, const std::uint8_t* v, std::int32_t pairs) {
  auto* d = static_cast<std::uint8_t*>(dst);
  for (std::ptrdiff_t k = 0; k < pairs; ++k) {
    cc_put_le16(d + 4 * k, static_cast<std::uint16_t>(u[k] << 8));
    cc_put_le16(d + 4 * k + 2, static_cast<std::uint16_t>(v[k] << 8));
  }
}

void cc_row_interleave_chroma_16bit_plain(void* dst, const void* u, const void* v, std::int32_t bytes,
                                          std::uint8_t src_depth, std::uint8_t dst_depth) {
  auto* d = static_cast<std::uint8_t*>(dst);
  const auto* su = static_cast<const std::uint8_t*>(u);
  const auto* sv = static_cast<const std::uint8_t*>(v);
  // Masking off the low six bits replaces the shift down and up of the rescale kernel: a 12-bit
  // 0xABF becomes 0xABF0 and then 0xABC0. Up to depth 10 the left shift is at least 6, so the mask
  // changes nothing.
  const unsigned shift = 16u - src_depth, mask = dst_depth == 10 ? 0xFFC0u : 0xFFFFu;
  auto realign = [&](const std::uint8_t* w) { return static_cast<std::uint16_t>((cc_get_le16(w) << shift) & mask); };
  for (std::ptrdiff_t k = 0; k < (bytes >> 1); ++k) {
    cc_put_le16(d + 4 * k, realign(su + 2 * k));
    cc_put_le16(d + 4 * k + 2, realign(sv + 2 * k));
  }
}

}  // namespace vl::detail
