#include "macroblock/cabac_engine.h"

namespace vl {

namespace {
// Past this many zero bytes the count stops growing: the decoder is then far
// beyond any slice end that its callers test for.
constexpr std::uint32_t zero_byte_limit = 1u << 28;
}  // namespace

namespace detail {

cabac_refill_result cabac_refill_tail(std::uint64_t offset, std::int32_t bits, const std::uint8_t* pointer,
                                      const std::uint8_t* end, std::uint32_t zero_bytes) {
  while (bits < 40) {
    std::uint32_t byte = 0;
    if (pointer < end)
      byte = *pointer++;
    else if (zero_bytes < zero_byte_limit)
      ++zero_bytes;
    offset = offset << 8 | byte;
    bits += 8;
  }
  return {offset, pointer, bits, zero_bytes};
}

}  // namespace detail

}  // namespace vl
