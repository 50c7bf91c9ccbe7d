// Sample depth, copy and chroma interleave row kernels, plain form.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "colour/cc_depth_rows.h"

namespace vl::detail {

void cc_row_shift_to_8bit_plain(const cc_shift_row_args* a, std::uint32_t bit_depth) {
  const unsigned shift = bit_depth - 8, rounding = 1u << (bit_depth - 9);
  for (std::ptrdiff_t i = 0; i < a->count; ++i) {
    const unsigned x = a->src[2 * i] | static_cast<unsigned>(a->src[2 * i + 1]) << 8;
    const unsigned r = (x + rounding) >> shift;
    a->dst[i] = static_cast<std::uint8_t>(r > 255 ? 255 : r);
  }
}

void cc_row_copy_plain(const cc_copy_row_args* a) {
  if (a->bytes > 0) std::memcpy(a->dst, a->src, static_cast<std::size_t>(a->bytes));
}

void cc_row_widen_8to16_plain(std::uint16_t* dst, const std::uint8_t* src, std::int32_t count) {
  for (std::ptrdiff_t i = 0; i < count; ++i) dst[i] = static_cast<std::uint16_t>(src[i] << 8);
}

void cc_row_rescale_16bit_plain(std::uint16_t* dst, const std::uint16_t* src, std::int32_t bytes,
                                std::int32_t src_depth, std::int32_t dst_depth) {
  const bool top_ten = dst_depth == 10 && src_depth > 10;
  for (std::ptrdiff_t i = 0; i < (bytes >> 1); ++i) {
    const unsigned x = src[i];
    dst[i] = static_cast<std::uint16_t>(top_ten ? (x >> (src_depth - 10)) << 6 : x << (16 - src_depth));
  }
}

void cc_row_interleave_chroma_8to16_plain(std::uint16_t* dst, const std::uint8_t* u, const std::uint8_t* v,
                                          std::int32_t pairs) {
  for (std::ptrdiff_t k = 0; k < pairs; ++k) {
    dst[2 * k] = static_cast<std::uint16_t>(u[k] << 8);
    dst[2 * k + 1] = static_cast<std::uint16_t>(v[k] << 8);
  }
}

void cc_row_interleave_chroma_16bit_plain(std::uint16_t* dst, const std::uint16_t* u, const std::uint16_t* v,
                                          std::int32_t bytes, std::uint8_t src_depth, std::uint8_t dst_depth) {
  const unsigned shift = 16u - src_depth, mask = dst_depth == 10 ? 0xFFC0u : 0xFFFFu;
  for (std::ptrdiff_t k = 0; k < (bytes >> 1); ++k) {
    dst[2 * k] = static_cast<std::uint16_t>((static_cast<unsigned>(u[k]) << shift) & mask);
    dst[2 * k + 1] = static_cast<std::uint16_t>((static_cast<unsigned>(v[k]) << shift) & mask);
  }
}

}  // namespace vl::detail
