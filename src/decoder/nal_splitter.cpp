/*
 * Copies pushed bytes of an Annex B stream into the current NAL unit buffer, leaving out emulation
 * prevention bytes there but keeping them in the optional escaped buffer. nal_split_push fills a
 * nal_split_input from the decoder state and passes it to nal_split_bytes, which works in chunks:
 * make room, copy, then test for a hint. start_code_state in the main buffer lasts between pushes,
 * so a start code may be cut anywhere by the caller. After nal_unit_discard_in drops a unit that
 * was reported early, the skip flag makes later pushes throw bytes away until the next start code.
 */
#include "decoder/nal_splitter.h"

#include <cstring>

#include "decoder/decoder_core.h"

namespace vl {

namespace {

// The state keeps the last three bytes in its upper 24 bits, with the low byte free for the next
// one; bytes 00 00 01 therefore read 0x00000100.
inline constexpr std::uint32_t state_start_code = 0x100;       // 00 00 01
inline constexpr std::uint32_t state_emulation_byte = 0x300;   // 00 00 03

std::uint32_t first_capacity(std::uint64_t min_capacity) {
  std::uint64_t c = min_capacity > nal_buffer_growth ? min_capacity : nal_buffer_growth;
  return static_cast<std::uint32_t>(c < nal_buffer_max_capacity ? c : nal_buffer_max_capacity);
}

// One growth step, up to the maximum.
int grow_step(nal_buffer& b, const block_allocator& mem) {
  // The sum is 64-bit so that it cannot wrap before being clipped to the limit; a maximum of 0
  // means the general one.
  const std::uint64_t want = std::uint64_t{b.capacity} + nal_buffer_growth;
  const std::uint32_t limit = b.maximum ? b.maximum : nal_buffer_max_capacity;
  if (b.capacity >= limit) return 0;
  return nalbuf_grow(b, mem, static_cast<std::uint32_t>(want < limit ? want : limit));
}

// Whether any of the eight bytes of `v` is zero.
constexpr bool has_zero_byte(std::uint64_t v) {
  // Subtracting 1 turns a zero byte into 0xFF, which sets its high bit, while ~v rules out bytes
  // such as 0x90 whose high bit was set already.
  return ((v - 0x0101010101010101ull) & ~v & 0x8080808080808080ull) != 0;
}

bool non_vcl_start_type(int t) {
  return t == NAL_SEI || t == NAL_SPS || t == NAL_PPS || t == NAL_ACCESS_UNIT_DELIMITER || t == NAL_SUBSET_SPS;
}

// The start code that ended the unit leaves it: 3 bytes, or 4 when the byte
// before them is a zero (a four-byte start code).
void cut_start_code(nal_buffer& b) {
  // For 65 88 00 00 00 01, n is 6 and write[-4] is 0, so four bytes go and 65 88 stays. A unit
  // shorter than three bytes becomes empty, as write must not fall below read.
  const std::uint32_t n = nalbuf_unit_length(b);
  if (n < 3) {
    b.write = b.read;
    return;
  }
  b.write -= (n > 3 && b.write[-4] == 0) ? 4 : 3;
}

// Drops input up to and including the next start code. Answers the bytes
// taken; clears the skip when the start code was found.
std::uint32_t skip_to_start_code(nal_buffer& m, nal_buffer* e, const std::uint8_t* data, std::uint32_t length) {
  std::uint32_t state = m.start_code_state;
  std::uint32_t i = 0;
  while (i < length) {
    state = (state | data[i++]) << 8;
    if (state == state_start_code) {
      m.skip_to_start_code = 0;
      if (e) e->skip_to_start_code = 0;
      break;
    }
  }
  m.start_code_state = state;
  return i;
}

}  // namespace

bool nal_split_bytes(nal_split_input& in, const std::uint8_t* data, std::uint32_t length, std::uint32_t* consumed) {
  *consumed = 0;
  nal_buffer& m = *in.main;
  nal_buffer* e = in.escaped;
  const std::uint32_t first = first_capacity(in.min_capacity);
  if (!m.base && !nalbuf_grow(m, in.mem, first)) return false;
  // Input is never dropped: without an escaped block nothing is taken either.
  if (e && !e->base && !nalbuf_grow(*e, in.mem, first)) return false;
  m.slice_start_hint = 0;
  m.non_vcl_start_hint = 0;

  std::uint32_t pos = 0;
  bool unit_done = false;
  bool overflow = false;
  while (pos < length && !unit_done) {
    if (m.skip_to_start_code) {
      pos += skip_to_start_code(m, e, data + pos, length - pos);
      continue;
    }
    const std::uint32_t before = nalbuf_unit_length(m);
    std::uint32_t chunk = length - pos < nal_split_max_chunk ? length - pos : nal_split_max_chunk;
    // The first byte goes alone so that its type can be tested. Chunks of a slice then stop at
    // exactly 256 unit bytes, which the hint test below relies on: with 200 held, 56 are taken,
    // and if one of those is a removed emulation byte, the next chunk takes 1.
    if (before == 0) {
      chunk = 1;
    } else if (before < nal_slice_hint_bytes && (m.read[0] & 0x1F) <= NAL_SLICE_IDR &&
               chunk > nal_slice_hint_bytes - before) {
      chunk = nal_slice_hint_bytes - before;
    }
    const auto fill = [](const nal_buffer& b) { return static_cast<std::uint64_t>(b.write - b.base); };
    if (fill(m) + chunk > m.capacity || (e && fill(*e) + chunk > e->capacity)) {
      if (in.wait_idle) in.wait_idle(in.owner);
      if (!grow_step(m, in.mem) || (e && !grow_step(*e, in.mem))) {
        overflow = true;
        break;
      }
      // A step clipped at the limit can leave too little room; the chunk is then not consumed and
      // comes again with the next push.
      if (fill(m) + chunk > m.capacity || (e && fill(*e) + chunk > e->capacity)) {
        overflow = true;
        break;
      }
    }
    std::uint32_t state = m.start_code_state;
    std::uint8_t* w = m.write;
    std::uint8_t* ew = e ? e->write : nullptr;
    std::uint32_t i = 0;
    while (i < chunk) {
      // Eight bytes without a zero cannot complete a start code or an emulation
      // byte, unless the two bytes before them were zeros: copy them whole.
      if (chunk - i >= 8 && (state & 0x00FFFF00u) != 0) {
        std::uint64_t v;
        std::memcpy(&v, data + pos + i, 8);
        if (!has_zero_byte(v)) {
          std::memcpy(w, &v, 8);
          w += 8;
          if (ew) {
            std::memcpy(ew, &v, 8);
            ew += 8;
          }
          i += 8;
          state = static_cast<std::uint32_t>(__builtin_bswap64(v) << 8);  // the last three bytes
          continue;
        }
      }
      const std::uint8_t b = data[pos + i++];
      state = (state | b) << 8;
      if (ew) *ew++ = b;
      // The byte 03 stays in the state, so zeros on either side of it cannot join into a start
      // code: 00 00 03 00 01 passes without ending the unit.
      if (state != state_emulation_byte) *w++ = b;
      if (state == state_start_code) {
        unit_done = true;
        break;
      }
    }
    m.start_code_state = state;
    m.write = w;
    if (e) e->write = ew;
    pos += i;
    if (unit_done || !in.picture_open || in.partial_slice_pending) continue;
    const std::uint32_t after = nalbuf_unit_length(m);
    const int type = after ? (m.read[0] & 0x1F) : 0;
    if (before == 0 && after == 1 && non_vcl_start_type(type)) {
      m.non_vcl_start_hint = 1;
      break;
    }
    // Type 20 units are never decoded: no hint for them.
    const bool slice = type == NAL_SLICE || type == NAL_SLICE_IDR;
    if (before < nal_slice_hint_bytes && after == nal_slice_hint_bytes && slice) {
      m.slice_start_hint = 1;
      break;
    }
  }
  *consumed = pos;
  if (unit_done) {
    cut_start_code(m);
    if (e) cut_start_code(*e);
  }
  if (overflow) {
    nalbuf_compact(m);
    if (e) nalbuf_compact(*e);
  }
  return unit_done || overflow || m.slice_start_hint || m.non_vcl_start_hint;
}

void nal_unit_discard_in(nal_buffer& b) {
  b.write = b.read;
  if (b.slice_start_hint) {
    b.skip_to_start_code = 1;
    b.slice_start_hint = 0;
  }
}

namespace {

void wait_workers(void* owner) {
  auto& s = *static_cast<decoder_state*>(owner);
  if (s.pool.workers) decoder_wait_workers_idle(s);
}

}  // namespace

bool nal_split_push(decoder_state& s, const std::uint8_t* bytes, std::uint32_t length, std::uint32_t* consumed) {
  nal_split_input in{};
  in.main = s.nal.current;
  in.escaped = (s.settings.input_options & input_option_keep_escaped) ? s.nal.current_escaped : nullptr;
  in.mem = s.mem;
  // A negative setting counts as 0, since the cast to unsigned would make it huge.
  in.min_capacity = s.store.min_input_bytes > 0 ? static_cast<std::uint64_t>(s.store.min_input_bytes) : 0;
  in.picture_open = s.pic.current_structure != nullptr;
  in.partial_slice_pending = s.pic.resume == dispatch_resume::partial_slice;
  in.wait_idle = &wait_workers;
  in.owner = &s;
  if (s.pic.resume == dispatch_resume::picture_start) {
    *consumed = 0;
    return true;
  }
  return nal_split_bytes(in, bytes, length, consumed);
}

}  // namespace vl
