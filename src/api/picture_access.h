// How the stream reads a picture: only through the picture's queries by
// number, never through its members.
//
// Answer shapes: queries 0-2 (plane starts), 13, 14, 18 and 19 write one
// pointer; 10, 17 and 20 write a pointer followed by a 32-bit word; the others
// write one 32-bit word. A refused query leaves the answer as it was, so every
// wrapper starts from a value that reads as "absent".
#pragma once

#include <cstdint>

#include "decoder/decoder_core.h"
#include "decoder/picture_slots.h"

namespace vl {

enum picture_query_id : std::int32_t {
  PQ_LUMA_PLANE = 0,
  PQ_CB_PLANE = 1,
  PQ_CR_PLANE = 2,
  PQ_LUMA_PITCH = 3,
  PQ_CB_PITCH = 4,
  PQ_CR_PITCH = 5,
  PQ_FIRST_SLICE_TYPE = 6,
  PQ_STRUCTURE = 7,           // 0 frame, 1 field picture, 2 MBAFF frame
  PQ_DISPLAY_STRUCTURE = 8,   // pic_struct code of Table D-1
  PQ_OUTPUT_ORDER = 9,
  PQ_HOST_DATA = 10,
  PQ_NOT_RECONSTRUCTED = 11,
  PQ_SUSPECT = 12,
  PQ_SPS = 13,
  PQ_PPS = 14,
  PQ_IDR = 16,
  PQ_SEI_LIST = 17,
  PQ_TIMING_SEI = 18,
  PQ_ACCELERATOR = 19,
  PQ_MACROBLOCK_INFO = 20,
  PQ_8BIT_OUTPUT = 21,
  PQ_HAS_PLANES = 22,
};

// Answer of queries 10, 17 and 20.
struct picture_pair_answer {
  const void* address;
  std::int32_t value;
};

// The picture's host data pair (query 10 points at it).
struct picture_host_data_pair {
  const std::uint8_t* data;
  std::uint32_t size;
};

// A 32-bit answer, or `absent` when the query refuses.
inline std::int32_t query_word(picture_object* p, std::int32_t query, std::int32_t absent = 0) {
  std::int32_t word = absent;
  return picture_query(p, query, &word, nullptr) ? word : absent;
}

// A pointer answer, or null when the query refuses or writes nothing.
inline const void* query_address(picture_object* p, std::int32_t query) {
  const void* address = nullptr;
  return picture_query(p, query, &address, nullptr) ? address : nullptr;
}

// A pair answer; `answered` receives the query's result.
inline picture_pair_answer query_pair(picture_object* p, std::int32_t query, int* answered = nullptr) {
  picture_pair_answer pair{nullptr, 0};
  const int r = picture_query(p, query, &pair, nullptr);
  if (answered) *answered = r;
  return pair;
}

// The picture's SPS copy when it holds a valid set, else null.
inline const seq_parameter_set* query_valid_sps(picture_object* p) {
  const auto* sps = static_cast<const seq_parameter_set*>(query_address(p, PQ_SPS));
  return sps && sps->set_id >= 0 ? sps : nullptr;
}

}  // namespace vl
