// A test-only CAVLC writer: coeff_token and the residual block syntax of ITU-T
// H.264 clause 7.3.5.3.2 written from the coefficient levels, the inverse of the
// reading process of clause 9.2. Code words are taken from the packed tables
// (which the table tests check against the standard's data).
#pragma once

#include <cstdint>
#include <cstdlib>

#include "macroblock/entropy/cavlc_tables.h"
#include "support/rbsp_writer.h"

namespace vl::test {

// The code word of `value` in a packed table; false when the table has none.
inline bool vlc_code(const vlc_descriptor& d, int value, std::uint32_t& bits, int& length) {
  const int rows = d.two_level ? d.max_zeros + 1 : 1;
  for (int z = 0; z < rows; ++z) {
    for (int i = 0; i < (1 << d.index_bits); ++i) {
      const vlc_entry e = d.table[(z << d.index_bits) + i];
      if (e == vlc_invalid || (e & 0xFF) != value) continue;
      const int rest = e >> 8;
      bits = static_cast<std::uint32_t>(i) >> (d.index_bits - rest);
      length = z + rest;
      return true;
    }
  }
  return false;
}

inline void write_vlc(rbsp_writer& w, const vlc_descriptor& d, int value) {
  std::uint32_t bits = 0;
  int length = 0;
  if (!vlc_code(d, value, bits, length)) std::abort();
  w.u(length, bits);
}

// level_prefix and level_suffix of one levelCode at suffixLength (9.2.2.1),
// choosing the shortest prefix; prefixes from 16 use the escape of High profiles.
inline void write_level_code(rbsp_writer& w, int code, int suffix_length) {
  if (suffix_length == 0 && code < 14) {
    w.u(code, 0).u(1, 1);
    return;
  }
  if (suffix_length == 0 && code < 30) {
    w.u(14, 0).u(1, 1).u(4, static_cast<std::uint64_t>(code - 14));
    return;
  }
  if (suffix_length > 0 && (code >> suffix_length) < 15) {
    w.u(code >> suffix_length, 0).u(1, 1).u(suffix_length, static_cast<std::uint64_t>(code & ((1 << suffix_length) - 1)));
    return;
  }
  const int base = (15 << suffix_length) + (suffix_length == 0 ? 15 : 0);
  int prefix = 15;
  while (code - base >= (prefix == 15 ? 4096 : (1 << (prefix - 2)) - 4096)) ++prefix;
  const int suffix = code - base - (prefix >= 16 ? (1 << (prefix - 3)) - 4096 : 0);
  w.u(prefix, 0).u(1, 1).u(prefix - 3, static_cast<std::uint64_t>(suffix));
}

// Writes coeff_token (from `token_table`) and the residual block of `levels`,
// coeffLevel in scan order (max_coeff entries); answers the token,
// TotalCoeff | TrailingOnes << 5. `chroma_dc` selects the chroma DC
// total_zeros tables (by max_coeff 4 or 8).
inline int write_cavlc_block(rbsp_writer& w, const vlc_descriptor& token_table, const int* levels, int max_coeff,
                             bool chroma_dc) {
  int nonzero[16];  // scan indices, highest frequency first
  int total = 0;
  for (int i = max_coeff - 1; i >= 0; --i)
    if (levels[i] != 0) nonzero[total++] = i;
  int trailing = 0;
  while (trailing < total && trailing < 3 && std::abs(levels[nonzero[trailing]]) == 1) ++trailing;
  const int token = total | trailing << 5;
  write_vlc(w, token_table, token);
  if (total == 0) return token;

  for (int i = 0; i < trailing; ++i) w.u(1, levels[nonzero[i]] < 0 ? 1 : 0);
  int suffix_length = total > 10 && trailing < 3 ? 1 : 0;
  for (int i = trailing; i < total; ++i) {
    const int level = levels[nonzero[i]];
    int code = level > 0 ? 2 * level - 2 : -2 * level - 1;
    if (i == trailing && trailing < 3) code -= 2;
    write_level_code(w, code, suffix_length);
    if (suffix_length == 0) suffix_length = 1;
    if (std::abs(level) > (3 << (suffix_length - 1)) && suffix_length < 6) ++suffix_length;
  }

  const int total_zeros = nonzero[0] + 1 - total;
  if (total < max_coeff) {
    const vlc_descriptor& d = !chroma_dc        ? total_zeros_tables_4x4[total]
                              : max_coeff == 4 ? total_zeros_tables_420[total]
                                               : total_zeros_tables_422[total];
    write_vlc(w, d, total_zeros);
  }
  int zeros_left = total_zeros;
  for (int i = 0; i + 1 < total && zeros_left > 0; ++i) {
    const int run = nonzero[i] - nonzero[i + 1] - 1;
    write_vlc(w, run_before_tables[zeros_left < 7 ? zeros_left : 7], run);
    zeros_left -= run;
  }
  return token;
}

}  // namespace vl::test
