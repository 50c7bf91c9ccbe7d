/*
 * Computes MD5 over input that arrives in pieces of any size. update gathers bytes until 64 are
 * there and hands each full block to block, which runs the 64 steps over a copy of state_ and adds
 * the result back. hex_digest pads through update itself, prints state_ and resets the object, so
 * it can be called once per message and the object used again.
 */
#include "md5.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace avcdec {
namespace {

constexpr std::uint32_t sine_table[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391,
};

constexpr int shifts[16] = {7, 12, 17, 22, 5, 9, 14, 20, 4, 11, 16, 23, 6, 10, 15, 21};

// Needs n from 1 to 31, since a shift by 32 is undefined; the entries of shifts run from 4 to 23.
constexpr std::uint32_t rotl(std::uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

// Step I of the 64: `a` takes the new value; b, c, d are the other three words
// in their order at this step.
template <int I>
inline void step(std::uint32_t& a, std::uint32_t b, std::uint32_t c, std::uint32_t d, const std::uint32_t* m) {
  constexpr int round = I / 16;
  std::uint32_t f;
  int g;
  if constexpr (round == 0) {
    f = d ^ (b & (c ^ d));
    g = I;
  } else if constexpr (round == 1) {
    f = c ^ (d & (b ^ c));
    g = (5 * I + 1) % 16;
  } else if constexpr (round == 2) {
    f = b ^ c ^ d;
    g = (3 * I + 5) % 16;
  } else {
    f = c ^ (b | ~d);
    g = (7 * I) % 16;
  }
  // g picks the message word and shifts holds four amounts per round. Step 17 is in round 1: g =
  // (5 * 17 + 1) % 16 = 6, and the amount is shifts[4 + 1] = 9.
  a = b + rotl(a + f + sine_table[I] + m[g], shifts[round * 4 + I % 4]);
}

// All 64 steps unrolled: the words rotate one place per step.
template <std::size_t... I>
inline void steps(std::uint32_t (&v)[4], const std::uint32_t* m, std::index_sequence<I...>) {
  (step<I>(v[(64 - I) % 4], v[(65 - I) % 4], v[(66 - I) % 4], v[(67 - I) % 4], m), ...);
}

}  // namespace

md5::md5() : state_{0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476}, length_(0), buffer_{}, buffered_(0) {}

void md5::block(const std::uint8_t* p) {
  std::uint32_t m[16];
  for (int i = 0; i < 16; ++i) {
    // The words are put together low byte first, so the digest does not depend on the byte order
    // of the machine.
    m[i] = std::uint32_t{p[4 * i]} | std::uint32_t{p[4 * i + 1]} << 8 | std::uint32_t{p[4 * i + 2]} << 16 |
           std::uint32_t{p[4 * i + 3]} << 24;
  }
  std::uint32_t v[4] = {state_[0], state_[1], state_[2], state_[3]};
  steps(v, m, std::make_index_sequence<64>());
  for (int i = 0; i < 4; ++i) state_[i] += v[i];
}

void md5::update(const void* data, std::size_t size) {
  const auto* p = static_cast<const std::uint8_t*>(data);
  length_ += size;
  if (buffered_ > 0) {
    // Only a partly filled buffer is topped up here. With 60 bytes held and 10 given, 4 complete
    // the block and the other 6 are stored at the end.
    const std::size_t n = std::min(size, sizeof buffer_ - buffered_);
    std::memcpy(buffer_ + buffered_, p, n);
    buffered_ += n;
    p += n;
    size -= n;
    if (buffered_ < sizeof buffer_) return;
    block(buffer_);
    buffered_ = 0;
  }
  // Whole blocks are read straight from the caller's memory without a copy.
  for (; size >= sizeof buffer_; p += sizeof buffer_, size -= sizeof buffer_) block(p);
  if (size > 0) std::memcpy(buffer_, p, size);
  buffered_ = size;
}

std::string md5::hex_digest() {
  // Taken before the padding, because update counts the padding bytes in length_ too.
  const std::uint64_t bits = length_ * 8;
  const std::uint8_t one = 0x80, zero = 0;
  update(&one, 1);
  while (buffered_ != 56) update(&zero, 1);
  std::uint8_t tail[8];
  for (int i = 0; i < 8; ++i) tail[i] = static_cast<std::uint8_t>(bits >> (8 * i));
  // These 8 bytes fill the buffer from 56 to 64, which makes update process the last block. A
  // 3-byte message gets 0x80, 52 zeros and the length; a 60-byte one runs over into a second
  // block.
  update(tail, 8);
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  for (std::uint32_t word : state_) {
    for (int i = 0; i < 4; ++i) {
      const auto byte = static_cast<std::uint8_t>(word >> (8 * i));
      out += digits[byte >> 4];
      out += digits[byte & 15];
    }
  }
  *this = md5();
  return out;
}

}  // namespace avcdec
