// The slots of a picture object, through which everything outside the decoder
// reaches a picture: slot 0 (answers 0), the queries by number, add_ref and
// release (slice/picture_object.h); and the records that query 19 builds.
//
// Threading: host thread, under the decoder core's lock or while the host
// holds a reference to the picture.
#pragma once

#include <cstdint>

#include "slice/picture_object.h"

namespace vl {

// The picture queries by number.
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
  PQ_RESERVED_15 = 15,
  PQ_IDR = 16,
  PQ_SEI_LIST = 17,
  PQ_TIMING_SEI = 18,
  PQ_ACCELERATOR = 19,
  PQ_MACROBLOCK_INFO = 20,
  PQ_8BIT_OUTPUT = 21,
  PQ_HAS_PLANES = 22,
};

// Queries by number (picture object queries 0 to 22). Answers true when
// answered, false when refused (the query slot answers 1 and 0). The answer
// receives one 32-bit word, except: queries 0 to 2 (plane starts), 13, 14, 18
// and 19 (addresses) write one pointer; queries 10, 17 and 20 write a pointer
// followed by a 32-bit word. `extra` is read only by query 19 (a non-zero word
// there answers the record without rebuilding it).
[[nodiscard]] bool picture_query(picture_object* picture, std::int32_t query, void* answer, void* extra);

// Installs the four slots.
void picture_install_slots(picture_object& picture);

// Frees the slice descriptor arrays that query 19 built.
void picture_free_descriptors(picture_object& picture);

}  // namespace vl
