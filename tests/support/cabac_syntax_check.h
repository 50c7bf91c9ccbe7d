// Helpers of the CABAC syntax and residual tests: a decoder started on what a
// cabac_syntax_writer wrote, from the same initial context states, and the
// comparison of the two sides' context models afterwards.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "macroblock/entropy/cabac_engine.h"
#include "support/cabac_syntax_writer.h"

namespace vl::test {

struct cabac_fixture_states {
  std::uint8_t states[cabac_context_count];
  cabac_fixture_states(int slice_type, int cabac_init_idc, int qp) {
    cabac_init_contexts(states, slice_type, cabac_init_idc, qp);
  }
};

class cabac_reader {
 public:
  cabac_reader(const std::uint8_t* states, const std::vector<std::uint8_t>& data) : data_(data) {
    std::memcpy(dec.cabac_contexts, states, sizeof(dec.cabac_contexts));
    cabac_start_decoder(dec.engine, data_.data(), data_.data() + data_.size());
  }
  // The slice's end_of_slice_flag, at the end of the data.
  bool ends_cleanly() {
    return cabac_decode_terminate(dec.engine) == 1 && cabac_aligned_position(dec.engine) == data_.data() + data_.size();
  }
  cabac_decoder dec;

 private:
  std::vector<std::uint8_t> data_;
};

// Every context's model (state byte without its bin bit) equals the writer's.
inline ::testing::AssertionResult same_contexts(const cabac_decoder& d, const cabac_syntax_writer& w) {
  for (int i = 0; i < cabac_context_count; ++i) {
    if ((d.cabac_contexts[i] & ~1) != cabac_state_byte(w.context(i)))
      return ::testing::AssertionFailure() << "context " << i << " differs";
  }
  return ::testing::AssertionSuccess();
}

}  // namespace vl::test
