// NAL unit header record (ITU-T H.264 clause 7.3.1, with the three-byte
// extension of nal_unit_type 14 and 20 read in the layout of clause G.7.3.1.1).
//
// Host-visible: the record is handed out by address (DEC_PARAM_NAL_HEADER) and
// copied into the head of every parameter set and slice header. Sixteen 32-bit
// words in this order; the layout is pinned below.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vl {

struct bit_reader;

struct nal_unit_header {
  std::int32_t forbidden_zero_bit;
  std::int32_t nal_ref_idc;
  std::int32_t nal_unit_type;
  // Extension members (types 14 and 20). For every other type idr_flag is 1
  // exactly for type 5, no_inter_layer_pred_flag and output_flag are 1,
  // use_ref_base_pic_flag and discardable_flag 0, the others keep their values.
  std::int32_t svc_extension_flag;
  std::int32_t idr_flag;
  std::int32_t priority_id;
  std::int32_t no_inter_layer_pred_flag;
  std::int32_t dependency_id;
  std::int32_t quality_id;
  std::int32_t temporal_id;
  std::int32_t use_ref_base_pic_flag;
  std::int32_t discardable_flag;
  std::int32_t output_flag;
  std::int32_t reserved_three_2bits;
  std::int32_t reserved[2];  // always 0
};

static_assert(sizeof(nal_unit_header) == 64);
static_assert(offsetof(nal_unit_header, nal_unit_type) == 8);
static_assert(offsetof(nal_unit_header, idr_flag) == 16);
static_assert(offsetof(nal_unit_header, reserved_three_2bits) == 52);

// NAL unit types the decoder names.
enum nal_unit_type_code : std::int32_t {
  NAL_SLICE = 1,
  NAL_SLICE_IDR = 5,
  NAL_SEI = 6,
  NAL_SPS = 7,
  NAL_PPS = 8,
  NAL_ACCESS_UNIT_DELIMITER = 9,
  NAL_PREFIX = 14,
  NAL_SUBSET_SPS = 15,
  NAL_SLICE_EXTENSION = 20,
};

// Reads the header byte (and for types 14 and 20 the extension) at the reader's
// position into `h`. Answers true, or false when fewer than 8 bits remain or a type 14
// or 20 unit has fewer than 24 bits left for its extension (`h` may then hold
// the first byte's members). forbidden_zero_bit is stored, not tested.
[[nodiscard]] bool parse_nal_header(bit_reader& br, nal_unit_header& h);

}  // namespace vl
