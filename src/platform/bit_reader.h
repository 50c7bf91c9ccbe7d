// RBSP bit reader over the payload of one NAL unit (emulation prevention bytes
// already removed), ITU-T H.264 clause 7.2 and 9.1.
//
// Contract for the bytes read: the reader loads up to four bytes beyond the end
// of the unit, and a parser that runs past the end keeps loading; the caller
// keeps readable bytes there. Every `nal_buffer` does (earlier data, then 5,120
// pad bytes of 0xFE behind its capacity, whose bit pattern ends any Exp-Golomb
// code within 8 bits). Parsers test `bitreader_bits_left` at least once per
// syntax structure or loop so that they never walk further than that pad.
//
// Threading: a reader belongs to one thread at a time; the functions keep no
// state outside the record.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vl {

// The first two words of every record that points into a `nal_buffer`'s data.
// A buffer that moves its data moves both words of every registered anchor.
struct reader_anchor {
  const std::uint8_t* start;  // first byte of the unit (the NAL unit header byte)
  const std::uint8_t* next;   // next byte to load
};

// `size` is the RBSP length in bits up to the end of the byte holding the
// rbsp_stop_one_bit. `fill` counts cache bits consumed beyond 16 (-16..15): the
// cache holds 16 - fill loaded, unread bits, most significant first, with zeros
// below them. Invariant: bits consumed = fill + 8 * (next - start) - 16.
struct bit_reader {
  reader_anchor at;
  std::int32_t size;
  std::int32_t fill;
  std::uint32_t cache;
};

static_assert(offsetof(bit_reader, at) == 0, "the anchor opens the record");
static_assert(offsetof(bit_reader, size) == 2 * sizeof(void*));
static_assert(offsetof(bit_reader, fill) == 2 * sizeof(void*) + 4);
static_assert(offsetof(bit_reader, cache) == 2 * sizeof(void*) + 8);
static_assert(sizeof(bit_reader) == 2 * sizeof(void*) + 16);

// Longest unit a reader accepts; longer lengths are cut to it so that the size
// in bits fits a signed 32-bit word (input buffers hold at most 16,384,000 bytes).
inline constexpr std::size_t bitreader_max_bytes = 0x0FFFFFFF;

// The value ue(v) answers for a code with 32 or more leading zero bits; it lies
// outside every range of the standard (the largest legal code is 2^32 - 2).
inline constexpr std::uint32_t ue_invalid = 0xFFFFFFFFu;
// The value se(v) answers for such a code; no signed syntax element reaches it.
inline constexpr std::int32_t se_invalid = INT32_MIN;

// Positions the reader at the first bit of `length` bytes at `data` and sets the
// size from the unit's last non-zero byte (trailing zero bytes are not RBSP).
void bitreader_init(bit_reader& br, const std::uint8_t* data, std::size_t length);

// Recomputes `size` for a unit that has grown to `length` bytes, keeping the
// position (the reader was started on the first bytes of the same unit).
void bitreader_set_length(bit_reader& br, std::size_t length);

inline std::int32_t bitreader_bits_consumed(const bit_reader& br) {
  return static_cast<std::int32_t>(br.fill + 8 * (br.at.next - br.at.start) - 16);
}

// Negative once the reader has run past the end.
inline std::int32_t bitreader_bits_left(const bit_reader& br) {
  return br.size - bitreader_bits_consumed(br);
}

// more_rbsp_data() of clause 7.2: non-zero when syntax data remains before the
// rbsp_stop_one_bit; 0 at the stop bit and whenever no bit is left.
int bitreader_more_rbsp_data(const bit_reader& br);

namespace detail {

inline void refill(bit_reader& br) {
  if (br.fill >= 0) {
    const std::uint32_t two = static_cast<std::uint32_t>(br.at.next[0]) << 8 | br.at.next[1];
    br.cache |= two << br.fill;
    br.at.next += 2;
    br.fill -= 16;
  }
}

// After a refill: at least 24 bits loaded.
inline void top_up_24(bit_reader& br) {
  if (br.fill >= -8) {
    br.cache |= static_cast<std::uint32_t>(br.at.next[0]) << (br.fill + 8);
    br.at.next += 1;
    br.fill -= 8;
  }
}

std::uint32_t read_ue_long(bit_reader& br);

}  // namespace detail

// u(n), 0 <= n <= 16; u(0) answers 0 and consumes nothing.
inline std::uint32_t read_bits(bit_reader& br, int n) {
  detail::refill(br);
  // Two shifts keep n = 0 defined (a shift by 32 is not).
  const std::uint32_t v = (br.cache >> 1) >> (31 - n);
  br.cache <<= n;
  br.fill += n;
  return v;
}

inline std::uint32_t read_bit(bit_reader& br) { return read_bits(br, 1); }

// u(n), 0 <= n <= 32, read in pieces of at most 16 bits, high part first.
inline std::uint32_t read_bits_long(bit_reader& br, int n) {
  if (n <= 16) return read_bits(br, n);
  const std::uint32_t high = read_bits(br, n - 16);
  return high << 16 | read_bits(br, 16);
}

// ue(v); `ue_invalid` for a code with 32 or more leading zero bits.
inline std::uint32_t read_ue(bit_reader& br) {
  detail::refill(br);
  detail::top_up_24(br);
  const int z = __builtin_clz(br.cache | 1u);
  const int len = 2 * z + 1;
  if (len <= 23) {
    const std::uint32_t v = (br.cache >> (32 - len)) - 1;
    br.cache <<= len;
    br.fill += len;
    return v;
  }
  return detail::read_ue_long(br);
}

// se(v); `se_invalid` for an overlong code.
inline std::int32_t read_se(bit_reader& br) {
  const std::uint32_t k = read_ue(br);
  if (k == ue_invalid) return se_invalid;
  const std::int32_t half = static_cast<std::int32_t>(k >> 1);
  return (k & 1) ? half + 1 : -half;
}

}  // namespace vl
