// The decoder's parameter set slots, for parser tests: 64 SPS and 256 PPS slots
// marked free, with helpers that parse RBSP bytes into them.
#pragma once

#include <memory>
#include <vector>

#include "platform/bit_reader.h"
#include "support/rbsp_writer.h"
#include "support/test_allocator.h"
#include "syntax/parameter_sets.h"

namespace vl::test {

struct parameter_set_slots {
  parameter_set_slots() {
    for (auto& s : sps) s.set_id = -1;
    for (auto& p : pps) p.set_id = -1;
  }
  ~parameter_set_slots() {
    for (auto& p : pps) pps_free_map(p, alloc.mem());
  }

  int add_sps(const std::vector<std::uint8_t>& rbsp) {
    const padded_unit u(rbsp);
    bit_reader br{};
    bitreader_init(br, u.data(), u.length);
    return parse_sps(br, sps, latest_sps);
  }
  int add_pps(const std::vector<std::uint8_t>& rbsp) {
    const padded_unit u(rbsp);
    bit_reader br{};
    bitreader_init(br, u.data(), u.length);
    return parse_pps(br, pps, sps, alloc.mem(), latest_pps);
  }

  test_allocator alloc;
  seq_parameter_set sps[sps_slot_count]{};
  pic_parameter_set pps[pps_slot_count]{};
  seq_parameter_set* latest_sps = nullptr;
  pic_parameter_set* latest_pps = nullptr;
};

inline std::unique_ptr<parameter_set_slots> make_slots() { return std::make_unique<parameter_set_slots>(); }

}  // namespace vl::test
