// A decoder core of its own (the run-time library's memory), initialised and
// destroyed with the test, that takes bytes the way the stream pushes them:
// every unit the core reports is decoded at once and the rest pushed again.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "decoder/decoder_core.h"

namespace vl::test {

class core_harness {
 public:
  core_harness() : core(decoder_create(nullptr)) {
    EXPECT_NE(core, nullptr);
    if (core) {
      EXPECT_EQ(core->init(core), 1);
    }
  }
  ~core_harness() { decoder_destroy(&core); }
  core_harness(const core_harness&) = delete;
  core_harness& operator=(const core_harness&) = delete;

  // Pushes `data`, calling `after_unit` behind every decoded unit.
  template <typename AfterUnit>
  void push(const std::vector<std::uint8_t>& data, AfterUnit&& after_unit) {
    std::size_t pos = 0;
    while (pos < data.size()) {
      std::uint32_t taken = 0;
      const int ready =
          core->push_bytes(core, data.data() + pos, static_cast<std::uint32_t>(data.size() - pos), &taken);
      pos += taken;
      if (ready) {
        core->decode_nal_unit(core);
        after_unit();
      }
      if (!ready && taken == 0) break;
    }
  }
  void push(const std::vector<std::uint8_t>& data) {
    push(data, [] {});
  }

  // The same, polling the status after each unit as the stream does (which
  // takes the change flags); answers every flag the polls saw.
  std::uint32_t push_polled(const std::vector<std::uint8_t>& data) {
    std::uint32_t flags = 0;
    push(data, [&] { flags |= core->status(core); });
    return flags;
  }

  decoder_state& state() { return core->state; }

  decoder_core* core = nullptr;
};

}  // namespace vl::test
