/*
 * Keeps a block of input bytes together with a list of anchors pointing into it, and rewrites
 * those anchors whenever the bytes move. Growing carries over the whole block, compaction slides
 * only the current unit to the front, and copying hands the unit and its readers to another
 * buffer. In each case anchors are translated while the old positions are still known, before
 * `read` or `base` changes. No locking is done here, so callers must keep other threads off the
 * data during a move.
 */
#include "decoder/nal_buffer.h"

#include <cstring>

namespace vl {

namespace {

// Compaction moves the unit to the base. A reader word inside the unit moves
// with it; one before the unit points at data being overwritten and is pinned
// to the base, so that it stays inside the block.
void move_readers_to_base(nal_buffer& b) {
  // `b.read` must still be the old unit start here. With the unit at offset 1000, a word at 1040
  // goes to offset 40 and one at 300 to offset 0.
  const auto moved = [&](const std::uint8_t* p) { return p < b.read ? b.base : b.base + (p - b.read); };
  reader_anchor** list = nalbuf_readers(b);
  for (int i = 0; i < b.reader_count; ++i) {
    reader_anchor* r = list[i];
    r->start = moved(r->start);
    r->next = moved(r->next);
  }
}

// Keeps each anchor's offset from the base, including those into units before the current one.
void move_readers_between(nal_buffer& b, const std::uint8_t* new_base, const std::uint8_t* old_base) {
  reader_anchor** list = nalbuf_readers(b);
  for (int i = 0; i < b.reader_count; ++i) {
    reader_anchor* r = list[i];
    r->start = new_base + (r->start - old_base);
    r->next = new_base + (r->next - old_base);
  }
}

std::uint8_t* allocate_block(const block_allocator& mem, std::uint32_t capacity) {
  auto* block = static_cast<std::uint8_t*>(
      mem.alloc(mem.owner, std::size_t{capacity} + nal_buffer_pad_bytes, nal_buffer_alignment));
  if (block) std::memset(block + capacity, nal_buffer_pad_value, nal_buffer_pad_bytes);
  return block;
}

}  // namespace

bool nalbuf_grow(nal_buffer& b, const block_allocator& mem, std::uint32_t new_capacity) {
  if (!b.base) {
    // The first allocation checks the constant, because the record's own `maximum` is only set
    // below.
    if (new_capacity > nal_buffer_max_capacity) return false;
    std::uint8_t* block = allocate_block(mem, new_capacity);
    if (!block) return false;
    b.base = b.read = b.write = block;
    b.maximum = nal_buffer_max_capacity;
    b.start_code_state = nal_start_code_state_initial;
    b.capacity = new_capacity;
    return true;
  }
  // Shrinking is refused, as data and anchors might lie beyond the smaller end.
  if (new_capacity > b.maximum || new_capacity < b.capacity) return false;
  std::uint8_t* block = allocate_block(mem, new_capacity);
  if (!block) return false;
  // The full old capacity is copied, not just the current unit, since slices may still read
  // earlier units.
  std::memcpy(block, b.base, b.capacity);
  move_readers_between(b, block, b.base);
  b.read = block + (b.read - b.base);
  b.write = block + (b.write - b.base);
  mem.free(mem.owner, b.base);
  b.base = block;
  b.capacity = new_capacity;
  return true;
}

bool nalbuf_compact(nal_buffer& b) {
  if (b.read == b.base) return false;
  const std::size_t length = static_cast<std::size_t>(b.write - b.read);
  // Source and destination can overlap, hence `memmove`.
  std::memmove(b.base, b.read, length);
  move_readers_to_base(b);
  b.read = b.base;
  b.write = b.base + length;
  return true;
}

bool nalbuf_reserve_readers(nal_buffer& b, const block_allocator& mem, int more) {
  if (more < 0) return false;
  const std::int64_t needed = std::int64_t{b.reader_count} + more;
  if (needed <= nalbuf_reader_room(b)) return true;
  // `needed` exceeds the present room, so this limit also keeps twice that room within 32 bits.
  // One reader beyond 1124 gives a room of 2248.
  if (needed > INT32_MAX / 2) return false;
  // Doubling keeps registering a reader per slice linear in the slice count.
  std::int64_t room = 2 * std::int64_t{nalbuf_reader_room(b)};
  if (room < needed) room = needed;
  auto** block = static_cast<reader_anchor**>(
      mem.alloc(mem.owner, static_cast<std::size_t>(room) * sizeof(reader_anchor*), alignof(reader_anchor*)));
  if (block == nullptr) return false;
  std::memcpy(block, nalbuf_readers(b), static_cast<std::size_t>(b.reader_count) * sizeof(reader_anchor*));
  mem.free(mem.owner, b.reader_block);
  b.reader_block = block;
  b.reader_capacity = static_cast<std::int32_t>(room);
  return true;
}

// Removing first keeps each reader listed once. If `r` was listed, its removal frees a place and
// the append succeeds even on a full list.
bool nalbuf_register_reader(nal_buffer& b, reader_anchor* r) {
  nalbuf_unregister_reader(b, r);
  return nalbuf_append_reader(b, r);
}

bool nalbuf_append_reader(nal_buffer& b, reader_anchor* r) {
  if (b.reader_count >= nalbuf_reader_room(b)) return false;
  // Without this, a later unregister would take the shortcut and leave `r` in the list.
  if (b.unlisted_reader == r) b.unlisted_reader = nullptr;
  nalbuf_readers(b)[b.reader_count++] = r;
  return true;
}

bool nalbuf_unregister_reader(nal_buffer& b, reader_anchor* r) {
  if (r == b.unlisted_reader) return false;
  // Set before the search because it holds either way: found and removed, or not there at all.
  b.unlisted_reader = r;
  // The latest registrations (the core's reader, the slices just recorded)
  // sit at the end.
  reader_anchor** list = nalbuf_readers(b);
  for (int i = b.reader_count - 1; i >= 0; --i) {
    if (list[i] != r) continue;
    std::memmove(list + i, list + i + 1, static_cast<std::size_t>(b.reader_count - 1 - i) * sizeof(reader_anchor*));
    --b.reader_count;
    return true;
  }
  return false;
}

bool nalbuf_copy(nal_buffer& dst, const block_allocator& mem, std::uint32_t min_capacity, nal_buffer& src) {
  if (&dst == &src) return true;
  const std::uint32_t length = nalbuf_unit_length(src);
  // The request is capped at the maximum, then raised to fit the unit and the growth step: a
  // request of 100000 for a unit of 300000 bytes gives 300000, and for a short unit 262144.
  std::uint32_t needed = min_capacity < nal_buffer_max_capacity ? min_capacity : nal_buffer_max_capacity;
  if (needed < length) needed = length;
  if (needed < nal_buffer_growth) needed = nal_buffer_growth;
  reader_anchor** from = nalbuf_readers(src);
  int moving = 0;
  for (int i = 0; i < src.reader_count; ++i) moving += from[i]->start >= src.read ? 1 : 0;
  // Reserved before any data changes, so registering the moved readers below cannot fail halfway.
  if (!nalbuf_reserve_readers(dst, mem, moving)) return false;
  // The old content is about to be overwritten, so the block is replaced rather than grown, which
  // would copy it for nothing.
  if (dst.base && dst.capacity < needed) {
    mem.free(mem.owner, dst.base);
    dst.base = dst.read = dst.write = nullptr;
    dst.capacity = 0;
  }
  if (!dst.base && !nalbuf_grow(dst, mem, needed)) return false;
  dst.read = dst.base;
  dst.write = dst.base + length;
  dst.start_code_state = src.start_code_state;
  dst.slice_start_hint = src.slice_start_hint;
  dst.non_vcl_start_hint = src.non_vcl_start_hint;
  dst.skip_to_start_code = src.skip_to_start_code;
  std::memcpy(dst.base, src.read, length);
  // Readers inside the unit move with it; one that reads earlier data of the
  // source stays registered there.
  nalbuf_drop_readers_if(src, [&](reader_anchor* r) {
    if (r->start < src.read) return false;
    r->start = dst.base + (r->start - src.read);
    r->next = dst.base + (r->next - src.read);
    nalbuf_register_reader(dst, r);
    return true;
  });
  return true;
}

// Capacity, start code state and hints stay as they were.
void nalbuf_reset(nal_buffer& b) {
  b.read = b.write = b.base;
  b.reader_count = 0;
}

void nalbuf_release(nal_buffer& b, const block_allocator& mem) {
  mem.free(mem.owner, b.base);
  mem.free(mem.owner, b.reader_block);
  // The index is the buffer's place in its set and must outlive the clearing. The zeroed record
  // makes the next `nalbuf_grow` a first allocation and puts the reader list back in the record.
  const std::int32_t index = b.index;
  std::memset(static_cast<void*>(&b), 0, sizeof b);
  b.index = index;
}

}  // namespace vl
