// Builds RBSP and NAL unit bytes for parser tests: fixed-length fields,
// Exp-Golomb codes of any length (also the overlong ones no encoder writes),
// trailing bits, emulation prevention (and its removal), and buffers with the
// input buffers' pad.
#pragma once

#include <cstdint>
#include <vector>

#include "decoder/nal_buffer.h"

namespace vl::test {

class rbsp_writer {
 public:
  rbsp_writer& u(int n, std::uint64_t v) {
    for (int i = n - 1; i >= 0; --i) bit(i < 64 ? static_cast<int>((v >> i) & 1) : 0);
    return *this;
  }
  rbsp_writer& flag(bool f) { return u(1, f ? 1 : 0); }
  // ue(v) of code number `v` (up to 2^33 - 2, so codes with 32 leading zeros exist).
  rbsp_writer& ue(std::uint64_t v) {
    const std::uint64_t x = v + 1;
    int len = 0;
    while ((x >> len) > 1) ++len;
    u(len, 0);
    return u(len + 1, x);
  }
  rbsp_writer& se(std::int64_t v) { return ue(v > 0 ? 2 * static_cast<std::uint64_t>(v) - 1 : 2 * static_cast<std::uint64_t>(-v)); }
  // Leading zeros then a 1, without the code's second half (a truncated code).
  rbsp_writer& zeros(int n) { return u(n, 0); }
  rbsp_writer& bytes(const std::vector<std::uint8_t>& b) {
    for (std::uint8_t x : b) u(8, x);
    return *this;
  }
  // rbsp_trailing_bits(): the stop bit, then zeros to the byte boundary.
  rbsp_writer& trailing() {
    bit(1);
    while (nbits_ % 8) bit(0);
    return *this;
  }
  rbsp_writer& align_zero() {
    while (nbits_ % 8) bit(0);
    return *this;
  }
  std::size_t bit_count() const { return nbits_; }
  const std::vector<std::uint8_t>& data() const { return bytes_; }

 private:
  void bit(int b) {
    if (nbits_ % 8 == 0) bytes_.push_back(0);
    if (b) bytes_.back() |= static_cast<std::uint8_t>(0x80 >> (nbits_ % 8));
    ++nbits_;
  }
  std::vector<std::uint8_t> bytes_;
  std::size_t nbits_ = 0;
};

// Inserts emulation prevention bytes (clause 7.4.1): 00 00 0x with x <= 3 becomes 00 00 03 0x,
// and a trailing 00 00 gets a final 03.
inline std::vector<std::uint8_t> escape_rbsp(const std::vector<std::uint8_t>& rbsp) {
  std::vector<std::uint8_t> out;
  int zeros = 0;
  for (std::uint8_t b : rbsp) {
    if (zeros >= 2 && b <= 3) {
      out.push_back(3);
      zeros = 0;
    }
    out.push_back(b);
    zeros = b == 0 ? zeros + 1 : 0;
  }
  if (zeros >= 2) out.push_back(3);
  return out;
}

// Removes them again: a 03 after 00 00 is dropped, and the zero count starts
// over behind it.
inline std::vector<std::uint8_t> unescape_rbsp(const std::uint8_t* begin, const std::uint8_t* end) {
  std::vector<std::uint8_t> out;
  int zeros = 0;
  for (const std::uint8_t* b = begin; b != end; ++b) {
    if (zeros >= 2 && *b == 3) {
      zeros = 0;
      continue;
    }
    out.push_back(*b);
    zeros = *b == 0 ? zeros + 1 : 0;
  }
  return out;
}

// The bytes followed by the input buffers' pad, as every parser may assume.
struct padded_unit {
  explicit padded_unit(const std::vector<std::uint8_t>& b) : storage(b) {
    length = b.size();
    storage.insert(storage.end(), nal_buffer_pad_bytes, nal_buffer_pad_value);
  }
  const std::uint8_t* data() const { return storage.data(); }
  std::vector<std::uint8_t> storage;
  std::size_t length;
};

}  // namespace vl::test
