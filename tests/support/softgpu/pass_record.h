// What the software device received for one pass (BeginFrame to EndFrame):
// the target surface and the buffers of each Execute in order. The verifying
// decoder sees nothing else of the stream.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vl::test::softgpu {

// Compressed-buffer types of the decoder's Execute.
enum buffer_type : std::uint32_t {
  BUFFER_PICTURE_PARAMS = 0,
  BUFFER_IQ_MATRIX = 4,
  BUFFER_SLICE_CONTROL = 5,
  BUFFER_BITSTREAM = 6,
};

struct executed_buffer {
  std::uint32_t type;
  std::vector<std::uint8_t> data;  // DataSize bytes
};

struct pass_record {
  int target = -1;  // surface index within the decoder's surfaces
  std::vector<std::vector<executed_buffer>> executes;

  // The bytes of the last buffer of `type` in any execute, or null.
  const std::vector<std::uint8_t>* last(std::uint32_t type) const {
    const std::vector<std::uint8_t>* found = nullptr;
    for (const auto& e : executes)
      for (const auto& b : e)
        if (b.type == type) found = &b.data;
    return found;
  }
};

// The slice NAL units of a pass, reassembled from the slice-control records of
// every execute that carries a bitstream buffer: each unit without its start
// code, chunk payloads joined across chopped chunks, trailing zero bytes
// removed. Every rule the layout breaks is a finding: a chunk not 128-aligned
// or not a multiple of 128 long, chunks that do not follow each other, a
// bitstream size that is not the sum of its chunks, a slice-control size that
// is not 10 bytes per chunk, a missing or stray start code, chopping values
// out of sequence.
struct reassembled_slices {
  std::vector<std::vector<std::uint8_t>> units;
  std::vector<std::string> findings;
};
reassembled_slices reassemble_slices(const pass_record& pass);

}  // namespace vl::test::softgpu
