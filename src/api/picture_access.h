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
#include "syntax/sei.h"
#include "syntax/slice_header.h"

namespace vl {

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

// Typed queries, one per query number. A null picture refuses every query;
// each names what a refusal answers.

// Queries 0 to 5: the start and the pitch in bytes of plane `component` (0
// luma, 1 Cb, 2 Cr); null and 0 when refused.
inline std::uint8_t* query_plane(picture_object* p, int component) {
  return static_cast<std::uint8_t*>(const_cast<void*>(query_address(p, PQ_LUMA_PLANE + component)));
}
inline std::int32_t query_pitch(picture_object* p, int component) { return query_word(p, PQ_LUMA_PITCH + component); }
// Query 6: slice_type of the first slice of the first-decoded structure
// (SLICE_I without a slice, and when refused).
inline std::int32_t query_first_slice_type(picture_object* p) { return query_word(p, PQ_FIRST_SLICE_TYPE, SLICE_I); }
// Query 7: frame, field picture or MBAFF frame (a frame when refused).
inline picture_kind query_picture_kind(picture_object* p) {
  return static_cast<picture_kind>(query_word(p, PQ_STRUCTURE));
}
// Query 8: the pic_struct code of Table D-1 (0 when refused).
inline std::int32_t query_display_structure(picture_object* p) { return query_word(p, PQ_DISPLAY_STRUCTURE); }
// Query 9: the picture order count of output order (0 when refused).
inline std::int32_t query_output_order(picture_object* p) { return query_word(p, PQ_OUTPUT_ORDER); }
// Query 10: the data its host passed along with the picture, null when refused.
inline const picture_host_data_pair* query_host_data(picture_object* p) {
  int answered = 0;
  const picture_pair_answer pair = query_pair(p, PQ_HOST_DATA, &answered);
  return answered ? static_cast<const picture_host_data_pair*>(pair.address) : nullptr;
}
// Queries 11, 12 and 16: parsed and managed only, may show errors, an IDR
// picture (false when refused).
inline bool query_not_reconstructed(picture_object* p) { return query_word(p, PQ_NOT_RECONSTRUCTED) != 0; }
inline bool query_suspect(picture_object* p) { return query_word(p, PQ_SUSPECT) != 0; }
inline bool query_idr(picture_object* p) { return query_word(p, PQ_IDR) != 0; }
// Queries 13 and 14: the picture's copies of its parameter sets, null when
// refused (the PPS copy also while no structure is decoded; either copy may
// hold set_id -1, a set that failed to parse).
inline const seq_parameter_set* query_sps(picture_object* p) {
  return static_cast<const seq_parameter_set*>(query_address(p, PQ_SPS));
}
inline const pic_parameter_set* query_pps(picture_object* p) {
  return static_cast<const pic_parameter_set*>(query_address(p, PQ_PPS));
}
// The picture's SPS copy when it holds a valid set, else null.
inline const seq_parameter_set* query_valid_sps(picture_object* p) {
  const seq_parameter_set* sps = query_sps(p);
  return sps && sps->set_id >= 0 ? sps : nullptr;
}
// Query 17: the picture's SEI messages, null when it has none.
inline const sei_payload_list* query_sei_list(picture_object* p) {
  int answered = 0;
  const picture_pair_answer pair = query_pair(p, PQ_SEI_LIST, &answered);
  return answered ? static_cast<const sei_payload_list*>(pair.address) : nullptr;
}
// Query 18: the timing SEI list of the first-decoded structure, rebuilt
// (null when refused).
inline const timing_sei_pair* query_timing_sei(picture_object* p) {
  return static_cast<const timing_sei_pair*>(query_address(p, PQ_TIMING_SEI));
}
// Query 19: the accelerator record, rebuilt unless `reuse` (the record of the
// last build, untouched); null when refused (a slice descriptor array could
// not be allocated).
inline const accelerator_record* query_accelerator(picture_object* p, bool reuse = false) {
  const void* address = nullptr;
  std::int32_t reuse_word = reuse ? 1 : 0;
  return picture_query(p, PQ_ACCELERATOR, &address, &reuse_word) ? static_cast<const accelerator_record*>(address)
                                                                  : nullptr;
}
// Query 20: the macroblock information descriptor list (address and count);
// false when refused (its descriptors could not be allocated).
inline bool query_macroblock_info(picture_object* p, picture_pair_answer& list) {
  int answered = 0;
  list = query_pair(p, PQ_MACROBLOCK_INFO, &answered);
  return answered != 0;
}
// Queries 21 and 22: samples handed out in 8 bits whatever the bit depth; the
// picture has sample planes (false when refused).
inline bool query_8bit_output(picture_object* p) { return query_word(p, PQ_8BIT_OUTPUT) != 0; }
inline bool query_has_planes(picture_object* p) { return query_word(p, PQ_HAS_PLANES) != 0; }

}  // namespace vl
