// The slice record: everything the per-slice set-up and the macroblock loop
// need of one slice, so that a slice decodes from its record alone while the
// host thread parses on.
//
// Ownership: a picture structure keeps a record pointer per slice, up to one
// per macroblock (structure_slice_record); the first eight records live in the
// picture block (when the store has one), the others are allocated when first
// needed
// (sizeof(slice_record), alignment 16) and stay with that position of that
// structure, reused by every later picture of the same store, until the
// store's buffers are freed.
//
// Threading: written once by the host thread before the slice is distributed;
// afterwards only the two results of the macroblock loop change.
#pragma once

#include <cstddef>
#include <cstdint>

#include "macroblock/macroblock_record.h"
#include "platform/bit_reader.h"
#include "slice/picture_object.h"
#include "syntax/slice_header.h"

namespace vl {

// Lists 0 and 1, then for MBAFF frames list 0 and 1 of top field macroblocks
// and list 0 and 1 of bottom field macroblocks.
inline constexpr int ref_list_count = 6;
inline constexpr int ref_list_capacity = 33;  // 32 entries and the one the modification shifts out
inline constexpr int ref_snapshot_entries = 32;

// What a slice saw of one reference when it was recorded.
struct ref_snapshot {
  std::int32_t identity;  // the referenced structure's identity
  std::int32_t poc;       // the referenced structure's PicOrderCnt
  std::uint32_t flags;  // the referenced picture's PIC_FLAG_* word
  std::int32_t long_term_frame_idx;
  std::uint32_t decode_order;
};

// The slice's NAL unit in the escaped input buffer (emulation prevention bytes
// kept); its first two words are registered there as a reader.
struct escaped_slice_data {
  reader_anchor at;  // `at.start` is the unit's first byte
  std::uint32_t bits;
};

struct slice_record {
  slice_header header;  // after the second parsing pass
  picture_structure* ref_list[ref_list_count][ref_list_capacity];  // null entries are empty
  std::int32_t ref_count[ref_list_count];
  ref_snapshot snapshot[ref_list_count][ref_list_capacity];
  bit_reader reader;  // at the first bit of slice_data; registered in the main input buffer
  std::uint32_t mb_flags_summary;  // written by the macroblock loop
  std::int32_t mbs_attempted;      // written by the macroblock loop
  std::int32_t short_term_count;   // reference frames of the context when recorded
  std::int32_t long_term_count;
  std::int32_t motion_vector_mask_setting;  // DEC_PARAM_MOTION_VECTOR_MASK, 0..2
  std::int32_t deblock;
  std::int32_t deferred_deblock;  // deblocked by the pass over the finished picture
  std::int32_t no_reconstruct;    // the macroblock loop returns at once
  picture_structure* structure;
  escaped_slice_data escaped;
  std::int32_t reserved[2];
  std::int32_t export_switch[6];  // bits 0-5 of the third export word
  // Order counts when recorded (snapshot_order_counts): the structure, its
  // picture's top and bottom fields; the fields of list 1 entry 0's picture.
  std::int32_t current_poc[3];
  std::int32_t colocated_field_poc[2];
};

static_assert(offsetof(slice_record, header) == 0);
static_assert(alignof(slice_record) <= 16);

}  // namespace vl
