// CABAC arithmetic decoding engine (ITU-T H.264 clause 9.3.1.2 and 9.3.3.2):
// the decoder registers, the start at a byte position, and the three bin
// decoding operations (decision, bypass, terminate) with renormalisation and
// refill; and the initialisation of the context states (9.3.1.1). The tables
// are generated (cabac_tables.cpp). Every bin is the standard's; only the
// representation differs:
//
// - `cabac_offset` holds codIOffset (9 bits) followed by `cabac_bits` look-ahead
//   bits, in a 64-bit register, so that offset >= range is tested as
//   offset >= range << bits, and renormalising by k only moves bits down by k.
//   Between operations `cabac_bits` may be negative (down to -6): the offset then
//   still lacks bits that the next refill brings. Invariant: cabac_offset <
//   2^(9 + cabac_bits) for a conforming stream.
// - A decision knows the renormalising shift of both outcomes before its
//   comparison and chooses offset, range and shift by conditional moves;
//   refills add six bytes at once.
// - The engine is given the end of the slice data and never reads at or beyond
//   it: past the end it shifts in zero bytes and counts them, so that the
//   decoding position stays exact (`cabac_bits_past_end`).
//
// Use: copy the `cabac_engine` into a local for a run of bins and back at the
// end (the context bytes are then no alias of the registers; a single bin may
// as well work on the decoder's own engine), e.g.
//     cabac_engine e = dec.engine;
//     int bin = cabac_decode_decision(e, dec.cabac_contexts[ctx]);
//     dec.engine = e;
//
// Threading: an engine belongs to the slice_worker that decodes the slice.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace vl {

inline constexpr int cabac_context_count = 1024;

// rangeTabLPS of Table 9-44: row pStateIdx at 4 * pStateIdx, column
// qCodIRangeIdx = (range >> 6) & 3.
extern const std::uint8_t range_lps_table[256];

// Table 9-45 on packed states, 257 entries for the indices -1..255 (entry i + 1
// holds index i). A state byte is pStateIdx << 2 | valMPS << 1 | bin, bit 0
// the last bin decoded with the context. Index (s & ~1) after a most probable
// symbol, (s & ~1) - 1 after a least probable one gives the next state, whose
// bit 0 is the decoded bin (valMPS flips after an LPS in pStateIdx 0).
extern const std::uint8_t state_transition_table[257];

// The same tables as the decision reads them, in one record so that one
// register addresses them all:
// - range_lps_by_state: rLPS by state byte and range, entry ((codIRange &
//   0xC0) << 2) + state byte (the byte's bits 0 and 1 ignored);
// - lps_shift_by_state: the doublings that bring that rLPS to 256..511;
// - next_state: the next state byte at 2 * state byte after a most probable
//   symbol, at 2 * state byte + 1 after a least probable one.
struct cabac_engine_tables {
  std::uint8_t range_lps_by_state[1024];
  std::uint8_t lps_shift_by_state[1024];
  std::uint8_t next_state[512];
};
extern const cabac_engine_tables cabac_tables;

struct cabac_engine {
  std::uint64_t cabac_offset;         // codIOffset, then cabac_bits look-ahead bits
  std::uint64_t cabac_range;          // codIRange, 256..510 after each operation
  const std::uint8_t* cabac_pointer;  // next byte of the slice data to shift in
  const std::uint8_t* cabac_end;      // end of the slice data
  std::int32_t cabac_bits;            // look-ahead bits in cabac_offset (-6..55)
  std::uint32_t cabac_zero_bytes;     // zero bytes shifted in past the end (saturates)
};

// Context states of ctxIdx 0..1023 (the byte layout above) and the engine.
struct cabac_decoder {
  alignas(16) std::uint8_t cabac_contexts[cabac_context_count];
  cabac_engine engine;
};

// The registers of an engine that a run of bins changes, for a local copy that
// keeps only these in machine registers; the byte position stays in `home`,
// which refills read and advance. The bin operations take either form.
struct cabac_registers {
  std::uint64_t cabac_offset;
  std::uint64_t cabac_range;
  std::int32_t cabac_bits;
  cabac_engine* home;
};

inline cabac_registers cabac_registers_of(cabac_engine& e) {
  return {e.cabac_offset, e.cabac_range, e.cabac_bits, &e};
}

inline void cabac_store_registers(const cabac_registers& r) {
  r.home->cabac_offset = r.cabac_offset;
  r.home->cabac_range = r.cabac_range;
  r.home->cabac_bits = r.cabac_bits;
}

namespace detail {

// Brings cabac_bits from -9..0 up to 40 or more, zero bytes past the end. It
// takes and answers scalars so that callers can keep their registers in machine
// registers.
struct cabac_refill_result {
  std::uint64_t offset;
  const std::uint8_t* pointer;
  std::int32_t bits;
  std::uint32_t zero_bytes;
};
cabac_refill_result cabac_refill_tail(std::uint64_t offset, std::int32_t bits, const std::uint8_t* pointer,
                                      const std::uint8_t* end, std::uint32_t zero_bytes);

inline void cabac_refill(cabac_engine& e) {
  if (e.cabac_end - e.cabac_pointer >= 8) {
    std::uint64_t w;
#if defined(__GNUC__) && !defined(__clang__)
// g++ warns about the load on paths where the test above has failed.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Warray-bounds"
#endif
    std::memcpy(&w, e.cabac_pointer, 8);
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
    // cabac_offset < 2^9 here (bits <= 0), so 48 more bits fit.
    e.cabac_offset = e.cabac_offset << 48 | __builtin_bswap64(w) >> 16;
    e.cabac_pointer += 6;
    e.cabac_bits += 48;
  } else {
    const cabac_refill_result r =
        cabac_refill_tail(e.cabac_offset, e.cabac_bits, e.cabac_pointer, e.cabac_end, e.cabac_zero_bytes);
    e.cabac_offset = r.offset;
    e.cabac_pointer = r.pointer;
    e.cabac_bits = r.bits;
    e.cabac_zero_bytes = r.zero_bytes;
  }
}

inline void cabac_refill(cabac_registers& r) {
  cabac_engine& e = *r.home;
  e.cabac_offset = r.cabac_offset;
  e.cabac_bits = r.cabac_bits;
  cabac_refill(e);
  r.cabac_offset = e.cabac_offset;
  r.cabac_bits = e.cabac_bits;
}

inline int cabac_renorm_shift(std::uint32_t range) { return __builtin_clz(range) - 23; }

}  // namespace detail

// Starts decoding at `first` (9.3.1.2): codIRange 510, codIOffset the first nine
// bits. `end` is the end of the slice data (first <= end; bytes at and past it are
// read as zero). Called at the first slice-data byte and after I_PCM samples.
inline void cabac_start_decoder(cabac_engine& e, const std::uint8_t* first, const std::uint8_t* end) {
  e.cabac_offset = 0;
  e.cabac_range = 510;
  e.cabac_bits = -9;
  e.cabac_pointer = first < end ? first : end;
  e.cabac_end = end;
  e.cabac_zero_bytes = 0;
  detail::cabac_refill(e);
}

namespace detail {

// One arithmetic comparison against `scaled` (the range of the most probable
// symbol, or the bypass range, aligned with the offset): when offset >= scaled
// the offset drops by `scaled` (and for a decision the range and its
// renormalising shift become rLPS's). Answers all ones when offset < scaled,
// else 0. Both outcomes are taken without a branch, since a branch on the bin
// would be mispredicted (g++ makes a branch of plain selects here, so x86-64
// takes conditional moves). The masked forms serve other targets and are the
// check of the machine forms.
inline std::uint64_t cabac_compare_masked(std::uint64_t& offset, std::uint64_t& range, std::uint64_t& shift,
                                          std::uint64_t scaled, std::uint64_t rlps, std::uint64_t lps_shift) {
  const std::uint64_t diff = offset - scaled;
  const std::uint64_t below = 0 - static_cast<std::uint64_t>(offset < scaled);
  offset = diff + (scaled & below);
  range = rlps + ((range - rlps) & below);
  shift = lps_shift + ((shift - lps_shift) & below);
  return below;
}

inline std::uint64_t cabac_compare_masked(std::uint64_t& offset, std::uint64_t scaled) {
  const std::uint64_t diff = offset - scaled;
  const std::uint64_t below = 0 - static_cast<std::uint64_t>(offset < scaled);
  offset = diff + (scaled & below);
  return below;
}

inline std::uint64_t cabac_compare(std::uint64_t& offset, std::uint64_t& range, std::uint64_t& shift,
                                   std::uint64_t scaled, std::uint64_t rlps, std::uint64_t lps_shift) {
#if defined(__x86_64__) && defined(__GNUC__)
  const std::uint64_t diff = offset - scaled;
  std::uint64_t below;
  asm("cmpq %[scaled], %[offset]\n\t"
      "cmovaeq %[diff], %[offset]\n\t"
      "cmovaeq %[rlps], %[range]\n\t"
      "cmovaeq %[lps_shift], %[shift]\n\t"
      "sbbq %[below], %[below]"
      : [offset] "+r"(offset), [range] "+r"(range), [shift] "+r"(shift), [below] "=r"(below)
      : [scaled] "r"(scaled), [diff] "r"(diff), [rlps] "r"(rlps), [lps_shift] "r"(lps_shift)
      : "cc");
  return below;
#else
  return cabac_compare_masked(offset, range, shift, scaled, rlps, lps_shift);
#endif
}

inline std::uint64_t cabac_compare(std::uint64_t& offset, std::uint64_t scaled) {
#if defined(__x86_64__) && defined(__GNUC__)
  const std::uint64_t diff = offset - scaled;
  std::uint64_t below;
  asm("cmpq %[scaled], %[offset]\n\t"
      "cmovaeq %[diff], %[offset]\n\t"
      "sbbq %[below], %[below]"
      : [offset] "+r"(offset), [below] "=r"(below)
      : [scaled] "r"(scaled), [diff] "r"(diff)
      : "cc");
  return below;
#else
  return cabac_compare_masked(offset, scaled);
#endif
}

}  // namespace detail

// DecodeDecision (9.3.3.2.1) with context state `s`; returns the bin. The
// shifts that renormalise either outcome are found before the comparison (the
// most probable symbol's range, 128..510, needs at most one), so that no table
// read waits for it.
// The forced-inline form serves loops that must keep the registers in machine
// registers whatever the compiler's inlining budget says.
template <typename Engine>
[[gnu::always_inline]] inline int cabac_decode_decision_inline(Engine& e, std::uint8_t& s) {
  if (e.cabac_bits < 0) detail::cabac_refill(e);
  const std::uint64_t state = s;
  const std::uint64_t idx = state + ((e.cabac_range & 0xC0u) << 2);
  const std::uint64_t rlps = cabac_tables.range_lps_by_state[idx];
  std::uint64_t range = e.cabac_range - rlps;
  std::uint64_t shift = (range >> 8) ^ 1;
  const std::uint64_t scaled = range << e.cabac_bits;
  // All ones after the most probable symbol.
  const std::uint64_t mps =
      detail::cabac_compare(e.cabac_offset, range, shift, scaled, rlps, cabac_tables.lps_shift_by_state[idx]);
  e.cabac_range = range << shift;
  e.cabac_bits -= static_cast<std::int32_t>(shift);
  s = cabac_tables.next_state[2 * state + 1 + mps];
  return s & 1;
}

template <typename Engine>
inline int cabac_decode_decision(Engine& e, std::uint8_t& s) {
  return cabac_decode_decision_inline(e, s);
}

// DecodeBypass (9.3.3.2.3).
template <typename Engine>
inline int cabac_decode_bypass(Engine& e) {
  if (e.cabac_bits <= 0) detail::cabac_refill(e);
  e.cabac_bits -= 1;
  const std::uint64_t scaled = e.cabac_range << e.cabac_bits;
  return static_cast<int>(detail::cabac_compare(e.cabac_offset, scaled) + 1);
}

// A bypass bin as a sign: `value`, negated when the bin is 1.
template <typename Engine>
inline std::int32_t cabac_decode_bypass_sign(Engine& e, std::int32_t value) {
  if (e.cabac_bits <= 0) detail::cabac_refill(e);
  e.cabac_bits -= 1;
  const std::uint64_t scaled = e.cabac_range << e.cabac_bits;
  const auto negative = static_cast<std::int32_t>(~detail::cabac_compare(e.cabac_offset, scaled));
  return (value ^ negative) - negative;
}

// `n` bypass bins (0..32), the first in the most significant bit of the result.
template <typename Engine>
inline std::uint32_t cabac_decode_bypass_bits(Engine& e, int n) {
  std::uint32_t v = 0;
  for (int i = 0; i < n; ++i) v = v << 1 | static_cast<std::uint32_t>(cabac_decode_bypass(e));
  return v;
}

// DecodeTerminate (9.3.3.2.2). A bin of 1 changes no register: decoding stops
// there (end_of_slice_flag) or I_PCM samples follow at cabac_aligned_position,
// and the decoder is started again after them. (The standard's range after it,
// codIRange - 2, is never used; keeping the old one keeps every register in its
// range whatever the caller does next.)
inline int cabac_decode_terminate(cabac_engine& e) {
  if (e.cabac_bits < 0) detail::cabac_refill(e);
  const std::uint32_t range = e.cabac_range - 2;
  if (e.cabac_offset >= static_cast<std::uint64_t>(range) << e.cabac_bits) return 1;
  const int k = detail::cabac_renorm_shift(range);
  e.cabac_range = range << k;
  e.cabac_bits -= k;
  return 0;
}

// Bits that the standard's bitstream pointer (codIOffset's nine bits plus every
// renormalisation) lies beyond the end of the slice data; 0 or less while the
// decoder has read only slice data. A conforming slice ends, after its
// end_of_slice_flag of 1, at 0 or below.
inline std::int64_t cabac_bits_past_end(const cabac_engine& e) {
  return 8 * (static_cast<std::int64_t>(e.cabac_pointer - e.cabac_end) + e.cabac_zero_bytes) - e.cabac_bits;
}

// After a terminate bin of 1: the first byte boundary at or after the decoding
// position (where I_PCM samples start), or null when it lies beyond the end of
// the slice data. The answer may equal `cabac_end`.
inline const std::uint8_t* cabac_aligned_position(const cabac_engine& e) {
  const std::int64_t behind = e.cabac_bits / 8 - static_cast<std::int64_t>(e.cabac_zero_bytes);
  if (e.cabac_bits < 0 || behind < 0) return nullptr;
  return e.cabac_pointer - behind;
}

// Initialisation of the CABAC context states from the (m, n) values of ITU-T
// H.264 clause 9.3.1.1 (Tables 9-12 to 9-33).

struct cabac_init_pair {
  std::int16_t m;
  std::int16_t n;
};

// (m, n) by ctxIdx for I and SI slices, and for P, SP and B slices by
// cabac_init_idc 0..2.
extern const cabac_init_pair cabac_init_table_i[cabac_context_count];
extern const cabac_init_pair cabac_init_tables_pb[3][cabac_context_count];

// The state byte of one context (layout of cabac_engine.h, bin bit 0):
// preCtxState = Clip3(1, 126, ((m * Clip3(0, 51, qp)) >> 4) + n).
constexpr std::uint8_t cabac_init_state(int m, int n, int qp) {
  qp = qp < 0 ? 0 : (qp > 51 ? 51 : qp);
  int pre = ((m * qp) >> 4) + n;
  pre = pre < 1 ? 1 : (pre > 126 ? 126 : pre);
  return static_cast<std::uint8_t>(pre <= 63 ? (63 - pre) << 2 : (pre - 64) << 2 | 2);
}

// Fills the 1,024 context states for a slice. `slice_type` is slice_type % 5
// (0 P, 1 B, 2 I, 3 SP, 4 SI); I and SI use the I table, the others the table of
// `cabac_init_idc` (0..2; other values use 0). `slice_qp` is SliceQPY, clipped
// to 0..51 here.
void cabac_init_contexts(std::uint8_t* contexts, int slice_type, int cabac_init_idc, int slice_qp);

}  // namespace vl
