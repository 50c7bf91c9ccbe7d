/*
 * Keeps copies of SEI payloads in a fixed array of slots with reusable buffers. Storing fills the
 * slot at count; moving stores copies into another list and resets only the source count. Release
 * frees the buffers and has to be given the allocator that supplied them.
 */
#include "syntax/sei_payload_list.h"

#include <cstring>

namespace vl {

namespace {

// Makes `e` hold at least `size` bytes. Answers false when allocation fails
// (the entry then has no buffer).
bool reserve(sei_payload_entry& e, const block_allocator& mem, std::uint32_t size) {
  if (e.buffer && static_cast<std::uint32_t>(e.capacity) >= size) return true;
  // Old bytes are not carried over, since the caller overwrites the buffer from its start.
  mem.free(mem.owner, e.buffer);
  const std::uint32_t capacity = size > sei_buffer_min_bytes ? size : sei_buffer_min_bytes;
  e.buffer = static_cast<std::uint8_t*>(mem.alloc(mem.owner, capacity, sei_buffer_alignment));
  e.capacity = e.buffer ? static_cast<std::int32_t>(capacity) : 0;
  return e.buffer != nullptr;
}

}  // namespace

int sei_list_store(sei_payload_list& list, const block_allocator& mem, std::int32_t payload_type,
                   const std::uint8_t* payload, std::uint32_t size) {
  // The size cap lets payload_size and capacity hold it as signed 32-bit values.
  if (list.count >= sei_list_capacity || size > 0x7FFFFFFFu) return 0;
  sei_payload_entry& e = list.entries[list.count];
  if (!reserve(e, mem, size)) return 0;
  std::memcpy(e.buffer, payload, size);
  e.payload_type = payload_type;
  e.payload_size = static_cast<std::int32_t>(size);
  ++list.count;
  return 1;
}

void sei_list_move(sei_payload_list& from, sei_payload_list& to, const block_allocator& mem) {
  for (int i = 0; i < from.count && i < sei_list_capacity; ++i) {
    if (to.count >= sei_list_capacity) break;
    const sei_payload_entry& src = from.entries[i];
    sei_list_store(to, mem, src.payload_type, src.buffer, static_cast<std::uint32_t>(src.payload_size));
  }
  from.count = 0;
}

void sei_list_release(sei_payload_list& list, const block_allocator& mem) {
  // Visits slots beyond count too, because they can still own buffers after a move.
  for (sei_payload_entry& e : list.entries) {
    mem.free(mem.owner, e.buffer);
    e = sei_payload_entry{};
  }
  list.count = 0;
}

}  // namespace vl
