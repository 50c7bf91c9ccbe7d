// The SEI payloads of the current access unit, kept for the host and moved
// into the picture that follows.
//
// Host-visible: handed out by address with its count (DEC_PARAM_SEI_PAYLOADS).
// Each entry is (buffer pointer, payload type, payload size in bytes, buffer
// capacity in bytes), naturally aligned.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/block_allocator.h"

namespace vl {

inline constexpr int sei_list_capacity = 32;
inline constexpr std::uint32_t sei_buffer_min_bytes = 256;
inline constexpr std::size_t sei_buffer_alignment = 16;

struct sei_payload_entry {
  std::uint8_t* buffer;  // owned by the entry, reused while large enough
  std::int32_t payload_type;
  std::int32_t payload_size;
  std::int32_t capacity;
};

struct sei_payload_list {
  sei_payload_entry entries[sei_list_capacity];
  std::int32_t count;
};

static_assert(offsetof(sei_payload_entry, payload_type) == sizeof(void*));
static_assert(offsetof(sei_payload_entry, capacity) == sizeof(void*) + 8);
static_assert(sizeof(sei_payload_entry) == (sizeof(void*) == 8 ? 24 : 16));
static_assert(offsetof(sei_payload_list, count) == sei_list_capacity * sizeof(sei_payload_entry));

// Appends a copy of `size` payload bytes when the list holds fewer than 32
// entries, reusing the entry's buffer when it is large enough, else allocating
// max(size, 256) bytes. Answers 1 when stored, 0 when the list is full or the
// buffer cannot be allocated (the entry then keeps no buffer).
int sei_list_store(sei_payload_list& list, const block_allocator& mem, std::int32_t payload_type,
                   const std::uint8_t* payload, std::uint32_t size);

// Moves the access unit's payloads into a picture's list (at most 32 there),
// reusing its buffers when large enough; `from` ends empty but keeps its
// buffers. A payload whose buffer cannot be allocated is dropped.
void sei_list_move(sei_payload_list& from, sei_payload_list& to, const block_allocator& mem);

// Frees every entry's buffer and empties the list.
void sei_list_release(sei_payload_list& list, const block_allocator& mem);

}  // namespace vl
