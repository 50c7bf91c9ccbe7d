// Growable input buffer of NAL units (Annex B byte stream input).
//
// One buffer holds the NAL unit being received (read..write) and, before it,
// the data of units already decoded that slices may still read. Readers (any
// record that starts with a `reader_anchor`) are registered with the buffer and
// moved along whenever its data moves. The reader list lives in the record up
// to `nal_buffer_max_readers` entries; a buffer that needs more (one reader per
// slice of a picture, and pictures may have a slice per macroblock) moves it
// into a block of its own that grows on demand.
//
// Block layout: `capacity` usable bytes, then `nal_buffer_pad_bytes` bytes of
// `nal_buffer_pad_value`, so a reader that runs past the data reads bytes whose
// bits (ones then a zero) end any Exp-Golomb code at once.
// Invariants: base <= every anchor word <= write; read <= write;
// write - base <= capacity.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/bit_reader.h"
#include "platform/block_allocator.h"

namespace vl {

inline constexpr std::uint32_t nal_buffer_pad_bytes = 5120;
inline constexpr std::uint8_t nal_buffer_pad_value = 0xFE;
inline constexpr std::uint32_t nal_buffer_max_capacity = 16384000;  // 0xFA0000
inline constexpr std::uint32_t nal_buffer_growth = 262144;
inline constexpr std::size_t nal_buffer_alignment = 16;
inline constexpr int nal_buffer_max_readers = 1124;
inline constexpr std::uint32_t nal_start_code_state_initial = 0xFFFFFF00u;  // -256

struct nal_buffer {
  std::uint8_t* base;      // null until first allocated
  std::uint32_t capacity;  // usable bytes, pad not counted
  std::uint32_t maximum;   // largest capacity allowed, set at the first allocation
  std::uint8_t* read;      // start of the unit being received
  std::uint8_t* write;     // end of the data
  std::uint32_t start_code_state;  // last three input bytes in the top 24 bits
  std::int32_t slice_start_hint;    // last push: a slice unit reached 256 bytes with a picture open
  std::int32_t non_vcl_start_hint;  // last push: a unit that ends the open picture has begun
  std::int32_t index;               // place 0..20 in its set
  reader_anchor* readers[nal_buffer_max_readers];
  std::int32_t reader_count;
  // Set when the dispatch dropped a unit reported early by the slice-start
  // hint: input up to the next start code is discarded, not split as a unit.
  std::int32_t skip_to_start_code;
  // The reader list once it outgrew `readers`: `reader_capacity` entries, the
  // first `reader_count` in use; null while the list is in the record.
  reader_anchor** reader_block;
  std::int32_t reader_capacity;
  // A reader known not to be listed (the last one unregistered; appending it
  // clears this), so that taking the core's reader off and on again after a
  // discarded unit does not search a long list.
  const reader_anchor* unlisted_reader;
};

static_assert(offsetof(nal_buffer, base) == 0);
static_assert(offsetof(nal_buffer, read) == 16);
static_assert(offsetof(nal_buffer, start_code_state) == 32);
static_assert(offsetof(nal_buffer, index) == 44);
static_assert(offsetof(nal_buffer, readers) == 48);
static_assert(offsetof(nal_buffer, reader_count) == 48 + nal_buffer_max_readers * sizeof(void*));

// Length of the unit being received.
inline std::uint32_t nalbuf_unit_length(const nal_buffer& b) { return static_cast<std::uint32_t>(b.write - b.read); }

// Grows (or first allocates) the block to `new_capacity` usable bytes. Answers
// true, or false when the allocation fails or `new_capacity` exceeds the maximum; the
// buffer is then unchanged. The caller makes sure no worker reads the data.
[[nodiscard]] bool nalbuf_grow(nal_buffer& b, const block_allocator& mem, std::uint32_t new_capacity);

// Moves the unit being received to the base. Answers true when data moved, false when
// the unit already starts at the base. Reader words inside the unit move with
// it; those before it (their data is overwritten) are pinned to the base.
bool nalbuf_compact(nal_buffer& b);

// The reader list (`reader_count` entries in use) and the entries it has room for.
inline reader_anchor** nalbuf_readers(nal_buffer& b) { return b.reader_block ? b.reader_block : b.readers; }
inline int nalbuf_reader_room(const nal_buffer& b) {
  return b.reader_block ? b.reader_capacity : nal_buffer_max_readers;
}

// Makes room for `more` readers beyond those registered, growing the list into
// (or within) a block of its own. Answers true, or false when the block cannot be
// allocated (the list is then unchanged). Registering into reserved room
// cannot fail.
[[nodiscard]] bool nalbuf_reserve_readers(nal_buffer& b, const block_allocator& mem, int more);

// Registers `r` (moving it to the end when listed). Answers false when the list is
// full, else true.
bool nalbuf_register_reader(nal_buffer& b, reader_anchor* r);
// Registers `r`, which the caller knows is not listed, at the end without
// looking for it. Answers false when the list is full, else true.
bool nalbuf_append_reader(nal_buffer& b, reader_anchor* r);
// Removes `r` (registering lists a reader once). Answers true when it was listed.
bool nalbuf_unregister_reader(nal_buffer& b, reader_anchor* r);
inline void nalbuf_clear_readers(nal_buffer& b) { b.reader_count = 0; }

// Removes every reader for which `drop(reader)` is true, keeping the order of
// the others; one pass over the list.
template <typename Drop>
void nalbuf_drop_readers_if(nal_buffer& b, Drop drop) {
  reader_anchor** list = nalbuf_readers(b);
  int kept = 0;
  for (int i = 0; i < b.reader_count; ++i)
    if (!drop(list[i])) list[kept++] = list[i];
  b.reader_count = kept;
}

// Copies the unit being received of `src` into `dst` (allocating or growing it
// to max(unit length, `min_capacity`, 262,144)), moving every reader of `src`
// that reads the unit into `dst` (readers of earlier data stay in `src`).
// Answers true, or false when the block cannot be allocated (`src` is then unchanged).
[[nodiscard]] bool nalbuf_copy(nal_buffer& dst, const block_allocator& mem, std::uint32_t min_capacity,
                               nal_buffer& src);

// Empties the buffer (read = write = base, no readers) without freeing the
// blocks.
void nalbuf_reset(nal_buffer& b);

// Frees the data block and the reader block and clears the record except its
// index.
void nalbuf_release(nal_buffer& b, const block_allocator& mem);

}  // namespace vl
