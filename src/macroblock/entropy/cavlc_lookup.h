// The CAVLC reading primitives on the slice data's `bit_reader`: the one- and
// two-level table lookups, level_prefix, and the choice of the coeff_token
// table from the neighbours' non-zero counts (clause 9.2.1).
//
// Every read refills the reader's cache first (at least 17 bits loaded; 25 for
// level_prefix) and consumes only bits it has examined.
#pragma once

#include <cstdint>

#include "macroblock/entropy/cavlc_tables.h"
#include "platform/bit_reader.h"

namespace vl {

// One-level lookup: the whole entry, or 0 (nothing consumed) for a pattern that
// starts no code. The caller keeps the low byte.
inline vlc_entry read_vlc_table(bit_reader& br, const vlc_entry* table, int index_bits) {
  detail::refill(br);
  const vlc_entry e = table[br.cache >> (32 - index_bits)];
  if (e == vlc_invalid) return 0;
  const int n = e >> 8;
  br.cache <<= n;
  br.fill += n;
  return e;
}

// Two-level lookup: the entry or 0 (the counted zero bits stay consumed).
inline vlc_entry read_vlc_two_level(bit_reader& br, const vlc_entry* table, int index_bits, int max_zeros) {
  detail::refill(br);
  // A guard bit at position max_zeros caps the count.
  const int z = __builtin_clz(br.cache | (0x80000000u >> max_zeros));
  br.cache <<= z;
  br.fill += z;
  detail::refill(br);
  const vlc_entry e = table[(z << index_bits) + static_cast<int>(br.cache >> (32 - index_bits))];
  if (e == vlc_invalid) return 0;
  const int n = e >> 8;
  br.cache <<= n;
  br.fill += n;
  return e;
}

// The decoded value of the code at the reader (0 for an impossible code).
inline int read_vlc(bit_reader& br, const vlc_descriptor& d) {
  const vlc_entry e = d.two_level ? read_vlc_two_level(br, d.table, d.index_bits, d.max_zeros)
                                  : read_vlc_table(br, d.table, d.index_bits);
  return e & 0xFF;
}

// level_prefix (9.2.2.1): the number of zero bits before the next one bit, which
// is consumed with them; -1 (nothing consumed) when 25 or more zero bits follow,
// more than any level of a conforming stream needs.
inline int read_level_prefix(bit_reader& br) {
  detail::refill(br);
  detail::top_up_24(br);  // 25 or more bits loaded
  const int z = __builtin_clz(br.cache | 1u);
  if (z >= 25) return -1;
  br.cache <<= z + 1;
  br.fill += z + 1;
  return z;
}

// nC of a luma or 4:4:4 coeff_token (9.2.1) from the non-zero counts of the left
// and upper blocks, 64 meaning "not available": both available, their rounded
// mean; one, its count; none, 0. Summed in int (two absent neighbours make 128).
constexpr int cavlc_nc(int left, int above) {
  const int sum = left + above;
  return sum < 64 ? (sum + 1) >> 1 : sum & 31;
}

// The coeff_token table for nC >= 0.
inline const vlc_descriptor& coeff_token_table(int nc) { return coeff_token_tables[nc_class_table[nc < 31 ? nc : 31]]; }

}  // namespace vl
