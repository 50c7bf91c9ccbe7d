// SEI payload transform: a user data unregistered message whose identifier is
// `payload_transform_uuid` carries a `payload_transform_descriptor`; from then
// on, until the end of the stream, every SEI payload of another type is
// transformed in place (word swaps, half swaps, byte swaps, inversion, XOR with
// a 32-bit word) over chunks, before it is stored and parsed.
//
// The identifier is this decoder's own public constant, documented here so that
// hosts and encoders can use it:
//   uuid_iso_iec_11578 = 38861bec-360c-41d9-86e9-587fc54ab427
// The descriptor follows the identifier, most significant bit first, with no
// gaps: 16 reserved bits; the XOR, invert, byte swap, half swap and word swap
// switches (1 bit each); 26 reserved bits; the extension flag (1 bit); the XOR
// word (32); start offset, chunk length and gap length (24 bits each); chunk
// count minus 1 (16); two reserved 16-bit fields; then, with the extension flag,
// two 16-byte extension fields (read and kept, not used).
#pragma once

#include <cstddef>
#include <cstdint>

namespace vl {

struct bit_reader;

inline constexpr std::uint8_t payload_transform_uuid[16] = {0x38, 0x86, 0x1B, 0xEC, 0x36, 0x0C, 0x41, 0xD9,
                                                            0x86, 0xE9, 0x58, 0x7F, 0xC5, 0x4A, 0xB4, 0x27};
// Bytes of the identifying message up to the end of the descriptor's fixed part.
inline constexpr std::uint32_t payload_transform_fixed_bytes = 16 + 200 / 8;

struct payload_transform_descriptor {
  std::uint32_t reserved1;
  std::uint32_t xor_switch;        // XOR each 32-bit word with xor_word
  std::uint32_t invert_switch;     // invert each 32-bit word
  std::uint32_t byte_swap_switch;  // swap the bytes of each 16-bit unit
  std::uint32_t half_swap_switch;  // swap the 16-bit halves of each 32-bit word
  std::uint32_t word_swap_switch;  // swap the 32-bit words of each 64-bit unit
  std::uint32_t reserved2;
  std::uint32_t extension_flag;
  std::uint32_t xor_word;
  std::uint32_t start_offset;  // bytes left untouched at the payload start
  std::uint32_t chunk_length;  // bytes transformed per chunk
  std::uint32_t gap_length;    // bytes left untouched after each chunk
  std::uint32_t chunk_count;   // chunks = chunk_count + 1
  std::uint32_t reserved3;
  std::uint32_t reserved4;
  std::uint8_t extension[2][16];
};

static_assert(offsetof(payload_transform_descriptor, extension) == 15 * 4);
static_assert(sizeof(payload_transform_descriptor) == 15 * 4 + 32);

// Reads the descriptor fields behind the identifier (the reader at the first
// descriptor bit). The caller has checked that the payload holds them.
void parse_payload_transform_descriptor(bit_reader& br, std::uint32_t payload_size,
                                        payload_transform_descriptor& d);

// Transforms the `size` bytes at `payload` in place as `d` says; only bytes
// inside the payload are touched. Answers the offset after the last chunk (it
// may lie beyond `size`) and, when `transformed` is not null, the number of
// bytes transformed.
std::uint64_t transform_payload_bytes(std::uint8_t* payload, std::uint32_t size, const payload_transform_descriptor& d,
                                      std::uint64_t* transformed);

}  // namespace vl
