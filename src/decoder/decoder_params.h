// Decoder parameters (set and read by number through the decoder core's set and
// get slots) and core status bits; the threading modes are the macroblock
// loop's (macroblock/threading_mode.h).
#pragma once

#include <cstdint>

#include "macroblock/threading_mode.h"

namespace vl {

enum decoder_param_id : std::int32_t {
  DEC_PARAM_NAL_HEADER = 0,             // get: address of the nal_unit_header record
  DEC_PARAM_LATEST_SPS = 1,             // get: the SPS slot most recently written; refused while none
  DEC_PARAM_LATEST_PPS = 2,             // get: the same for picture parameter sets
  DEC_PARAM_SLICE_HEADER = 3,           // get: address of the slice_header record
  DEC_PARAM_OUTPUT_PICTURE = 4,         // get: next output picture with a reference for the caller
  DEC_PARAM_THREADING_MODE = 5,         // set: threading_mode
  DEC_PARAM_WORKER_COUNT = 6,           // set: unsigned, clamped to 1..16
  DEC_PARAM_RECONSTRUCT = 7,            // set/get: 1 reconstruct, 0 parse only
  DEC_PARAM_HOST_DATA = 8,              // set: host_data_value, at most 256 bytes are kept
  DEC_PARAM_DEBLOCK_MODE = 9,           // set: deblock_pictures
  DEC_PARAM_SKIP_MODE = 10,             // set/get: skip_mode
  DEC_PARAM_BUFFER_LAYOUT_OPTION = 11,  // set
  DEC_PARAM_DECODE_ORDER_OUTPUT = 12,   // set
  DEC_PARAM_RESERVED_13 = 13,           // set and get accepted without effect
  DEC_PARAM_NO_OUTPUT_DELAY = 14,       // set/get
  DEC_PARAM_MIN_PICTURE_BUFFERS = 15,   // set: unsigned, at most 64; get: DPB size of the latest SPS + 1
  DEC_PARAM_MOTION_VECTOR_MASK = 16,    // set: unsigned, at most 2
  DEC_PARAM_RESERVED_17 = 17,           // set: stored, no effect
  DEC_PARAM_SEI_PAYLOADS = 18,          // get: sei_payloads_value; result 1 only when not empty
  DEC_PARAM_RESERVED_19 = 19,           // set accepted without effect
  DEC_PARAM_RESERVED_20 = 20,           // set accepted without effect
  DEC_PARAM_INPUT_OPTIONS = 21,         // set; bit 0x40 keeps the escaped input copy
  DEC_PARAM_REFERENCE_INFO = 24,        // get: 16 reference_info_entry records
  DEC_PARAM_EXPORT_OPTIONS = 25,        // set: four words copied in; get: address of the four words
  DEC_PARAM_PICTURE_POOL = 26,          // get: pictures the stores hold at once (picture_pool_size)
  DEC_PARAM_PICTURE_WAITING = 27,       // get: 1 while the picture of decode order number `extra` waits for output
  DEC_PARAM_DECODED_OUTPUT_PICTURE = 29,  // get: as 4, refused while that picture is still being decoded
};

// DEC_PARAM_DEBLOCK_MODE: the pictures the in-loop filter runs on.
enum deblock_pictures : std::int32_t {
  DEBLOCK_EVERY_PICTURE = 0,
  DEBLOCK_REFERENCE_PICTURES = 1,
  DEBLOCK_NO_PICTURE = 2,
};

// DEC_PARAM_SKIP_MODE: the pictures that are parsed, managed and output
// without reconstruction (judged by the first slice of each).
enum skip_mode : std::int32_t {
  SKIP_NONE = 0,
  SKIP_B_PICTURES = 1,
  SKIP_P_AND_B_PICTURES = 2,
  SKIP_EVERY_PICTURE = 3,
  SKIP_NON_REFERENCE_PICTURES = 4,
};

enum core_status_bit : std::uint32_t {
  CORE_STATUS_SPS = 0x2,
  CORE_STATUS_PPS = 0x4,
  CORE_STATUS_SEI = 0x20,
  CORE_STATUS_OUTPUT_READY = 0x10,
  CORE_STATUS_PICTURE_STARTED = 0x40,
  CORE_STATUS_PICTURE_COMPLETE = 0x80,
};
inline constexpr std::uint32_t core_status_change_flags = CORE_STATUS_SPS | CORE_STATUS_PPS | CORE_STATUS_SEI;

inline constexpr std::uint32_t max_workers = 16;
inline constexpr std::uint32_t max_min_picture_buffers = 64;
inline constexpr std::uint32_t max_motion_vector_mask = 2;
inline constexpr std::uint32_t host_data_capacity = 256;
inline constexpr std::uint32_t input_option_keep_escaped = 0x40;

// Value of a DEC_PARAM_HOST_DATA set.
struct host_data_value {
  const std::uint8_t* data;
  std::uint32_t size;
};

// Answer of a DEC_PARAM_SEI_PAYLOADS get.
struct sei_payloads_value {
  const void* list;  // the sei_payload_list
  std::int32_t count;
};

// One entry of the DEC_PARAM_REFERENCE_INFO answer (six 32-bit words): decode
// order number, 0, reference bits of the two fields, long-term bits of the two
// fields, LongTermFrameIdx, 0. Unused entries have -1 in the first word.
struct reference_info_entry {
  std::int32_t word[6];
};
inline constexpr int reference_info_entries = 16;

}  // namespace vl
