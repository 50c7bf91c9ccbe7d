// The decoding of one pass as an accelerator must decode it: each slice's
// header is parsed under the sets rebuilt from the record, its reference lists
// are built from the record's reference frames and the header alone
// (record_ref_lists.h), each list entry is the structure of the surface
// picture the record names (its samples, macroblock records and motion), the
// order counts of every entry, of the current picture and of the co-located
// picture are the record's, and the macroblock layer decodes the slice into
// the current surface picture. No part of the decoder's picture management
// (picture buffer, marking, order counts, frame_num gaps) takes part.
//
// Slices that cannot be filtered in the macroblock loop in the standard's
// order (slice groups, slices out of order) are deblocked by the deferred pass
// once every slice of the pass is decoded.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "slice/picture_object.h"
#include "support/softgpu/record_ref_lists.h"

namespace vl {
struct slice_worker;
}

namespace vl::test::softgpu {

struct pass_decode_input {
  const seq_parameter_set* sps = nullptr;  // rebuilt from the record
  const pic_parameter_set* pps = nullptr;
  const pic_params* record = nullptr;
  std::vector<record_frame> frames;      // the record's reference frames
  std::vector<picture_object*> pictures;  // frame i's surface picture; null: none (a non-existing frame)
  picture_object* current = nullptr;     // the target's surface picture, started or holding the first field
  int structure = 0;                     // the pass's structure: 0 frame, record_top, record_bottom
};

struct pass_decode_result {
  int slices = 0;  // slices decoded
  std::vector<std::string> findings;
};

// A NAL unit as sent (emulation prevention kept) as RBSP: its header byte and
// the payload without the emulation prevention bytes.
std::vector<std::uint8_t> unescaped_unit(const std::vector<std::uint8_t>& unit);

class record_pass_decoder {
 public:
  explicit record_pass_decoder(const block_allocator& mem);
  ~record_pass_decoder();
  record_pass_decoder(const record_pass_decoder&) = delete;
  record_pass_decoder& operator=(const record_pass_decoder&) = delete;

  // `units` are the pass's slice NAL units as sent (emulation prevention
  // kept, no start code). The current structure's order counts come from the
  // record's CurrFieldOrderCnt; its marking from RefPicFlag.
  pass_decode_result decode(const pass_decode_input& in, const std::vector<std::vector<std::uint8_t>>& units);

 private:
  block_allocator mem_;
  std::uint32_t cpu_features_;
  slice_worker* worker_ = nullptr;
};

}  // namespace vl::test::softgpu
