/*
 * Turns the bits of a transform descriptor into a record and applies that record to a payload in
 * place. The parser only fills the record; the payload walk later uses it to cut the payload into
 * chunks separated by gaps, and each chunk goes through the switched steps. No state is kept here
 * between calls, so the caller holds the descriptor.
 */
#include "syntax/payload_transform.h"

#include <cstring>

#include "platform/bit_reader.h"

namespace vl {

namespace {

// Copies through memcpy because a chunk may start at any byte offset, so `p` need not be aligned.
std::uint32_t load32(const std::uint8_t* p) {
  std::uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

void store32(std::uint8_t* p, std::uint32_t v) { std::memcpy(p, &v, 4); }

// One chunk of n bytes; units that do not fit whole stay as they are.
void transform_chunk(std::uint8_t* p, std::uint32_t n, const payload_transform_descriptor& d) {
  // The order of the steps is part of the format: the XOR comes last, so its word is neither
  // swapped nor inverted. Bytes 01 02 03 04 become 03 04 01 02 by the half swap, then 04 03 02 01
  // by the byte swap.
  if (d.word_swap_switch) {
    for (std::uint32_t i = 0; i + 8 <= n; i += 8) {
      std::uint8_t t[4];
      std::memcpy(t, p + i, 4);
      std::memmove(p + i, p + i + 4, 4);
      std::memcpy(p + i + 4, t, 4);
    }
  }
  if (d.half_swap_switch) {
    for (std::uint32_t i = 0; i + 4 <= n; i += 4) {
      const std::uint32_t w = load32(p + i);
      store32(p + i, w << 16 | w >> 16);
    }
  }
  if (d.byte_swap_switch) {
    for (std::uint32_t i = 0; i + 2 <= n; i += 2) {
      const std::uint8_t t = p[i];
      p[i] = p[i + 1];
      p[i + 1] = t;
    }
  }
  if (d.invert_switch) {
    for (std::uint32_t i = 0; i + 4 <= n; i += 4) store32(p + i, ~load32(p + i));
  }
  if (d.xor_switch) {
    // Words are little-endian in memory.
    const std::uint8_t x[4] = {static_cast<std::uint8_t>(d.xor_word), static_cast<std::uint8_t>(d.xor_word >> 8),
                               static_cast<std::uint8_t>(d.xor_word >> 16), static_cast<std::uint8_t>(d.xor_word >> 24)};
    for (std::uint32_t i = 0; i + 4 <= n; i += 4)
      for (int k = 0; k < 4; ++k) p[i + k] ^= x[k];
  }
}

}  // namespace

void parse_payload_transform_descriptor(bit_reader& br, std::uint32_t payload_size, payload_transform_descriptor& d) {
  d = payload_transform_descriptor{};
  d.reserved1 = read_bits(br, 16);
  d.xor_switch = read_bits(br, 1);
  d.invert_switch = read_bits(br, 1);
  d.byte_swap_switch = read_bits(br, 1);
  d.half_swap_switch = read_bits(br, 1);
  d.word_swap_switch = read_bits(br, 1);
  d.reserved2 = read_bits_long(br, 26);
  d.extension_flag = read_bits(br, 1);
  d.xor_word = read_bits_long(br, 32);
  d.start_offset = read_bits_long(br, 24);
  d.chunk_length = read_bits_long(br, 24);
  d.gap_length = read_bits_long(br, 24);
  d.chunk_count = read_bits(br, 16);
  d.reserved3 = read_bits(br, 16);
  d.reserved4 = read_bits(br, 16);
  // The extension fields are read only where the payload holds them.
  if (d.extension_flag && payload_size >= payload_transform_fixed_bytes + sizeof d.extension) {
    for (auto& field : d.extension)
      for (std::uint8_t& b : field) b = static_cast<std::uint8_t>(read_bits(br, 8));
  }
}

std::uint64_t transform_payload_bytes(std::uint8_t* payload, std::uint32_t size, const payload_transform_descriptor& d,
                                      std::uint64_t* transformed) {
  std::uint64_t pos = d.start_offset;
  // Signed, since the start offset may lie behind the payload: size 10 and offset 16 give -6, and
  // no byte is touched.
  std::int64_t left = std::int64_t{size} - d.start_offset;
  std::uint64_t done = 0;
  const std::uint64_t chunks = std::uint64_t{d.chunk_count} + 1;
  for (std::uint64_t c = 0; c < chunks; ++c) {
    if (left <= 0) {
      // Nothing left to touch: the remaining chunks only advance the position.
      pos += (chunks - c) * d.gap_length;
      break;
    }
    const std::uint32_t n = static_cast<std::uint32_t>(left < d.chunk_length ? left : d.chunk_length);
    transform_chunk(payload + pos, n, d);
    done += n;
    // With size 100, offset 10, length 30, gap 20 and two chunks, bytes 10-39 and 60-89 change and
    // the answer is 110.
    pos += std::uint64_t{n} + d.gap_length;
    left -= std::int64_t{n} + d.gap_length;
  }
  if (transformed) *transformed = done;
  return pos;
}

}  // namespace vl
