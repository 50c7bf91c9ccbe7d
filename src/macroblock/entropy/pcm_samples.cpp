/*
 * Each plane is unpacked from where the previous one ended, so luma, Cb and Cr must be read in
 * that order.
 */
#include "macroblock/entropy/pcm_samples.h"

#include <cstring>

#include "macroblock/slice_worker.h"
#include "syntax/parameter_sets.h"

namespace vl {

namespace {

// `count` samples of `depth` bits (a multiple of 8 bits in total) from `data`.
const std::uint8_t* unpack(const std::uint8_t* data, int count, int depth, std::uint8_t* out) {
  if (depth == 8) {
    std::memcpy(out, data, static_cast<std::size_t>(count));
    return data + count;
  }
  auto* words = reinterpret_cast<std::uint16_t*>(out);
  std::uint32_t acc = 0;
  int bits = 0;
  for (int i = 0; i < count; ++i) {
    // At depth 10 the first sample takes two bytes and leaves 6 bits; the next needs one more byte
    // and leaves 4.
    while (bits < depth) {
      acc = acc << 8 | *data++;
      bits += 8;
    }
    bits -= depth;
    words[i] = static_cast<std::uint16_t>((acc >> bits) & ((1u << depth) - 1));
  }
  return data;
}

}  // namespace

int pcm_sample_bits(int chroma_format_idc, int luma_depth, int chroma_depth) {
  // Monochrome is handled apart because its shift would be -1; 4:2:0 at 8 bits gives 2048 + 1024 =
  // 3072 bits.
  const int chroma = chroma_format_idc == CHROMA_400 ? 0 : 2 * (64 << (chroma_format_idc - 1));
  return 256 * luma_depth + chroma * chroma_depth;
}

const std::uint8_t* read_pcm_samples(const std::uint8_t* data, slice_worker& sw) {
  data = unpack(data, 256, sw.luma_depth, sw.coeffs.plane(0));
  if (sw.chroma_format == CHROMA_400) return data;
  const int count = 64 << (sw.chroma_format - 1);
  data = unpack(data, count, sw.chroma_depth, sw.coeffs.plane(1));
  return unpack(data, count, sw.chroma_depth, sw.coeffs.plane(2));
}

}  // namespace vl
