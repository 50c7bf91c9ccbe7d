#include "platform/bit_reader.h"

#include <algorithm>

namespace vl {

namespace {

// Whole trailing zero bytes (trailing_zero_8bits, cabac_zero_word) are not part
// of the RBSP; the byte with the stop bit is.
std::int32_t rbsp_size_bits(const std::uint8_t* data, std::size_t length) {
  std::size_t n = std::min(length, bitreader_max_bytes);
  while (n > 0 && data[n - 1] == 0) --n;
  return static_cast<std::int32_t>(n * 8);
}

}  // namespace

void bitreader_init(bit_reader& br, const std::uint8_t* data, std::size_t length) {
  br.at.start = data;
  br.cache = static_cast<std::uint32_t>(data[0]) << 24 | static_cast<std::uint32_t>(data[1]) << 16 |
             static_cast<std::uint32_t>(data[2]) << 8 | data[3];
  br.at.next = data + 4;
  br.fill = -16;
  br.size = rbsp_size_bits(data, length);
}

void bitreader_set_length(bit_reader& br, std::size_t length) { br.size = rbsp_size_bits(br.at.start, length); }

int bitreader_more_rbsp_data(const bit_reader& br) {
  const std::int32_t left = bitreader_bits_left(br);
  if (left > 8) return 1;
  if (left <= 0) return 0;
  const std::int32_t consumed = bitreader_bits_consumed(br);
  const unsigned b = br.at.start[consumed >> 3];
  const int k = consumed & 7;
  if (((b >> (7 - k)) & 1) == 0) return 1;
  return (b & ((1u << (7 - k)) - 1)) != 0;
}

namespace detail {

// Codes longer than 23 bits: count the zeros in steps of at most 16 bits (each
// step inside the loaded bits), capped at 32.
std::uint32_t read_ue_long(bit_reader& br) {
  int zeros = 0;
  while (zeros < 32) {
    refill(br);
    const int run = br.cache ? __builtin_clz(br.cache) : 32;
    const int step = std::min({run, 16, 32 - zeros});
    if (step == 0) break;
    br.cache <<= step;
    br.fill += step;
    zeros += step;
  }
  if (zeros >= 32) return ue_invalid;
  return (read_bits_long(br, zeros + 1)) - 1;
}

}  // namespace detail

}  // namespace vl
