// Slice units of stored streams (nal_units.h's `stored_units`, each from its
// start code 00 00 01) for tests that drop, reorder or rewrite slices: the
// unit type, and first_mb_in_slice read through the decoder's bit reader and
// written again with the test's RBSP writer.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/bit_reader.h"
#include "support/rbsp_writer.h"

namespace vl::test {

// nal_unit_type of a stored unit (the byte behind its start code).
inline int stored_unit_type(const std::vector<std::uint8_t>& u) { return u.size() > 3 ? u[3] & 0x1F : -1; }

inline bool is_slice_unit(const std::vector<std::uint8_t>& u) {
  return u.size() > 4 && (stored_unit_type(u) == 1 || stored_unit_type(u) == 5);
}

// The RBSP of a stored slice unit behind its start code and header byte, and
// the bit where the slice header goes on after first_mb_in_slice.
struct slice_unit_start {
  std::uint32_t first_mb = 0;
  std::size_t next_bit = 0;
  std::vector<std::uint8_t> rbsp;
};

inline slice_unit_start read_slice_start(const std::vector<std::uint8_t>& u) {
  slice_unit_start s;
  if (u.size() <= 4) return s;
  s.rbsp = unescape_rbsp(u.data() + 4, u.data() + u.size());
  const padded_unit padded(s.rbsp);
  bit_reader br{};
  bitreader_init(br, padded.data(), padded.length);
  s.first_mb = read_ue(br);
  s.next_bit = static_cast<std::size_t>(bitreader_bits_consumed(br));
  return s;
}

inline std::uint32_t first_mb_in_slice(const std::vector<std::uint8_t>& u) { return read_slice_start(u).first_mb; }

// The unit with first_mb_in_slice `first` and every other bit as it was.
inline std::vector<std::uint8_t> with_first_mb_in_slice(const std::vector<std::uint8_t>& u, std::uint64_t first) {
  const slice_unit_start s = read_slice_start(u);
  rbsp_writer w;
  w.ue(first);
  for (std::size_t bit = s.next_bit; bit < 8 * s.rbsp.size(); ++bit) w.u(1, (s.rbsp[bit / 8] >> (7 - bit % 8)) & 1);
  std::vector<std::uint8_t> out(u.begin(), u.begin() + 4);
  const std::vector<std::uint8_t> escaped = escape_rbsp(w.data());
  out.insert(out.end(), escaped.begin(), escaped.end());
  return out;
}

}  // namespace vl::test
