// The picture object: one decoded picture store with its three structures
// (frame, top field, bottom field), handed from queue to queue inside the
// decoder and to the host by use count.
//
// Outside the decoder a picture is reached only through its four slots (slot 0
// answers 0, the queries, add_ref, release: decoder/picture_slots.h). Inside,
// picture management and the per-slice set-up read its members directly.
//
// Ownership: every holder (a queue entry, the decoded picture buffer, the
// stream's current picture, the caller of DEC_PARAM_OUTPUT_PICTURE) holds one
// reference. A store whose use count is 0 is free for its pool; releasing never
// frees memory (the buffers stay with the store until its sequence context
// frees them).
//
// Threading: the use count is a plain counter changed only on the host thread
// under the decoder core's lock; workers see pictures only through the queues.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/block_allocator.h"
#include "platform/os_wrappers.h"
#include "syntax/parameter_sets.h"
#include "syntax/sei.h"
#include "syntax/slice_header.h"

namespace vl {

struct picture_object;
struct slice_record;
struct slice_descriptor;
struct mbinfo_list;
struct macroblock_record;
struct mb_motion_record;

// The picture's flags word.
enum picture_flag : std::uint32_t {
  PIC_FLAG_TOP_REF = 0x1,     // top field (frame: both) used for reference
  PIC_FLAG_BOTTOM_REF = 0x2,  // bottom field used for reference
  PIC_FLAG_TOP_LONG = 0x4,
  PIC_FLAG_BOTTOM_LONG = 0x8,
  PIC_FLAG_TOP_DONE = 0x10,     // top field (frame: both) decoded and marked
  PIC_FLAG_BOTTOM_DONE = 0x20,  // bottom field decoded and marked
  PIC_FLAG_OUTPUT = 0x400,            // queued for display, or never to be displayed
  PIC_FLAG_NOT_RECONSTRUCTED = 0x800,  // parsed and managed only
  PIC_FLAG_NON_EXISTING = 0x1000,      // inferred frame of a frame_num gap
};
inline constexpr std::uint32_t pic_flag_ref_bits = 0x3;
inline constexpr std::uint32_t pic_flag_long_bits = 0xC;
inline constexpr std::uint32_t pic_flag_marking_bits = 0xF;
inline constexpr std::uint32_t pic_flag_done_bits = 0x30;

// The marking word of a structure; -1 until the structure is decoded.
enum structure_flag : std::int32_t {
  STRUCT_FLAG_REFERENCE = 0x1,  // nal_ref_idc was not 0
  STRUCT_FLAG_LONG_TERM = 0x2,  // long_term_reference_flag, or operation 6
  STRUCT_FLAG_IDR = 0x4,
  STRUCT_FLAG_MMCO5 = 0x8,    // memory_management_control_operation 5 was applied
  STRUCT_FLAG_SUSPECT = 0x10,  // the picture may show errors
};
inline constexpr std::int32_t marking_undecoded = -1;

enum structure_kind : int { STRUCTURE_FRAME = 0, STRUCTURE_TOP = 1, STRUCTURE_BOTTOM = 2 };

inline constexpr int slice_records_in_block = 8;  // per structure, inside the picture block
// A structure's slice record pointers grow by this many at a time.
inline constexpr int slice_pointer_chunk = 1024;
inline constexpr std::size_t picture_host_data_bytes = 256;
// Readable bytes behind the last plane: the SIMD interpolation forms read a few
// bytes past the block footprint.
inline constexpr std::size_t plane_slack_bytes = 64;
inline constexpr std::size_t picture_block_alignment = 64;
// Largest picture (in macroblocks per side) the macroblock layer reconstructs
// and deepest samples (bits); larger or deeper pictures get no sample planes.
inline constexpr std::int32_t reconstruct_max_mbs = 256;
inline constexpr std::int32_t reconstruct_max_bit_depth = 10;

// One (record, kind) pair of a timing SEI list: kind 0 buffering period,
// 1 picture timing; (null, -1) ends the list.
struct timing_sei_pair {
  const void* record;
  std::int32_t kind;
};

// A frame inferred for a frame_num gap in the decoded picture buffer when a
// structure opened: its FrameNum and order counts, and how many of the
// reference entries stood before it in the buffer's order.
struct accelerator_gap_frame {
  std::uint32_t frame_num;
  std::int32_t top_poc;
  std::int32_t bottom_poc;
  std::int32_t position;
};

// The hardware accelerator's view of one structure (picture query 19).
struct accelerator_pass {
  const pic_parameter_set* pps;
  const timing_sei_pair* timing_list;
  slice_descriptor* descriptors;  // one per slice, `slice_count` of them
  std::uint32_t decode_order;
  std::int32_t timing_count;  // 0, 1 or 2
  std::int32_t slice_count;
  std::int32_t poc;
  std::int32_t first_field;
  // The order counts the structure was decoded with (TopFieldOrderCnt and
  // BottomFieldOrderCnt; a field's other count is the one derived with it),
  // and the decoded picture buffer when it opened, after frame_num gap
  // filling and before its first slice: DEC_PARAM_REFERENCE_INFO's 16
  // entries of six words.
  std::int32_t top_poc;
  std::int32_t bottom_poc;
  std::int32_t reference_entries[16][6];
  // The reference entries leave out the frames inferred for a frame_num gap;
  // these are the ones still used for reference then, in the buffer's order.
  std::int32_t gap_frame_count;
  accelerator_gap_frame gap_frames[16];
};

// A reference entry of a slice descriptor (six words).
struct accelerator_reference {
  std::uint32_t decode_order;
  std::int32_t bottom;           // 1 when the reference is a bottom field
  std::uint32_t ref_bits;        // picture flags bits 0-1
  std::uint32_t long_term_bits;  // picture flags bits 2-3 shifted down
  std::int32_t long_term_frame_idx;
  std::int32_t non_existing;
};

inline constexpr int descriptor_list_entries = 32;

struct slice_descriptor {
  const slice_record* record;
  std::int32_t count[2];  // entries of list 0 and list 1 (P: list 0 only; I, SP, SI: none)
  accelerator_reference list[2][descriptor_list_entries];
  const std::uint8_t* data;  // escaped copy of the slice's NAL unit (input option 0x40)
  std::uint32_t data_bytes;
};

// The hardware accelerator's view of a picture (picture query 19).
struct accelerator_record {
  const seq_parameter_set* sps;
  accelerator_pass* pass[2];  // frame: the frame's; field picture: top then bottom
  std::uint32_t decode_order;
  std::int32_t field_picture;  // passes minus one
  std::uint32_t frame_num;
  std::int32_t top_poc;
  std::int32_t bottom_poc;
};

// Areas of the macroblock information export (DEC_PARAM_EXPORT_OPTIONS third
// word), in mbinfo_area order (macroblock/export/mbinfo_layout.h gives the switch and
// the bytes per macroblock of each); null where the area does not exist.
inline constexpr int export_area_count = 10;

// One of the three structures of a picture.
struct picture_structure {
  std::int32_t poc;          // PicOrderCnt of this frame or field
  std::int32_t field;        // 0 frame, 1 field
  std::int32_t bottom;       // 1 for the bottom field only
  std::int32_t first_field;  // decoded while the other field of the picture was not
  std::int32_t width_mbs;
  std::int32_t height_mbs;   // the frame height, or half of it (at least 1)
  std::int32_t size_mbs;
  std::int32_t identity;     // the pool index x 4 + structure kind
  std::int32_t marking;      // marking_undecoded, or STRUCT_FLAG_* bits
  std::int32_t slice_count;
  std::uint8_t* plane[3];    // luma, Cb, Cr starts; null without sample planes
  std::int32_t pitch[3];     // bytes per row (doubled for a field)
  std::int32_t luma_width, luma_height, chroma_width, chroma_height;  // samples
  std::int32_t luma_sample_bytes, chroma_sample_bytes;
  macroblock_record* mb_records;  // one per macroblock; bottom field past the top's
  mb_motion_record* motion[2];    // list 0 and list 1 motion stores; bottom field past the top's part
  std::uint8_t* export_area[export_area_count];  // the structure's parts; bottom field past the top's
  // Record pointers, `slice_capacity` of them (null entries not yet made),
  // grown in chunks as slices arrive (structure_slice_record); null until the
  // first slice. `block_slices` are the slice_records_in_block records inside
  // the picture block that the first pointers take.
  slice_record** slices;
  std::int32_t slice_capacity;
  slice_record* block_slices;
  picture_object* picture;
  os_handle* row_done_events;  // null when the picture has none
  critical_section* row_locks;
  pic_parameter_set pps;  // copy of the active set; its map pointer is this structure's own
  std::uint8_t* slice_group_map;  // per-structure copy of a type-6 map, or null
  mmco_operation mmco[max_mmco_operations];
  std::int32_t mmco_valid;  // the copy holds a slice's operation list
  std::int32_t buffering_period_present;
  sei_buffering_period buffering_period;
  std::int32_t pic_timing_present;
  sei_pic_timing pic_timing;
  timing_sei_pair timing_list[3];
  accelerator_pass pass;
  std::int32_t descriptor_capacity;  // slice descriptors allocated in `pass.descriptors`
};

// The data the host passed along with the picture: picture_host_data_bytes at
// `data`, `size` of them filled.
struct picture_host_data {
  std::uint8_t* data;
  std::uint32_t size;
};

// Answer of queries 10, 17 and 20: an address and a 32-bit word.
struct picture_address_answer {
  const void* address;
  std::int32_t value;
};

struct picture_object {
  std::int32_t (*slot_zero)(picture_object* picture);
  std::int32_t (*query)(picture_object* picture, std::int32_t query, void* answer, void* extra);
  std::int32_t (*add_ref)(picture_object* picture);
  std::int32_t (*release)(picture_object* picture);
  std::int32_t use_count;
  std::int32_t store_index;  // pool index x 4; -1 for stores of non-existing frames
  std::int32_t field_picture;
  std::int32_t mbaff;
  std::uint32_t flags;       // PIC_FLAG_* bits
  std::int32_t output_poc;   // the picture order count of output order
  std::int32_t top_poc;
  std::int32_t bottom_poc;
  std::uint32_t frame_num;
  std::int32_t long_term_frame_idx;
  std::int32_t width_mbs;    // at allocation time
  std::int32_t height_mbs;
  std::int64_t size_mbs;
  void* block;  // the one allocation holding planes, records and the first slice records
  std::uint64_t block_bytes;
  std::uint8_t* plane[3];
  std::int32_t pitch[3];
  macroblock_record* mb_records;
  mb_motion_record* motion[2];  // allocated at the first slice that stores motion in the list
  picture_structure structure[3];
  std::int32_t pic_num[3];            // per structure kind
  std::int32_t long_term_pic_num[3];
  seq_parameter_set sps;  // the active set when the picture was started
  picture_host_data host_data;  // its area lies inside the picture block
  os_handle* row_events;        // 2 x FrameHeightInMbs, inside the block
  critical_section* row_locks;  // FrameHeightInMbs, inside the block
  std::int32_t row_count;       // FrameHeightInMbs when the row objects were created, else 0
  critical_section lock;        // created with the store; never entered by the decoding control
  std::int32_t lock_ready;
  std::uint32_t display_delay_stamp;
  std::uint32_t release_delay_stamp;
  std::uint32_t decode_order;
  std::int32_t luma_8bit_output;  // DEC_PARAM_BUFFER_LAYOUT_OPTION: hand out 8-bit samples
  std::int32_t chroma_8bit_output;
  std::int32_t reconstruct_copy;  // DEC_PARAM_RECONSTRUCT at allocation, 0 when the store has no planes
  std::uint32_t export_copy;      // the export switches at allocation
  std::uint8_t* export_area[export_area_count];
  mbinfo_list* mbinfo;  // query 20's descriptor list and records, made on first use
  std::int32_t clean;       // at or after an IDR picture or a recovery point
  std::int32_t pic_struct;  // display structure code (Table D-1)
  sei_payload_list sei;
  accelerator_record accelerator;
  block_allocator mem;  // the decoder core's allocation pair, for the picture's own buffers
};

static_assert(offsetof(picture_object, query) == sizeof(void*));
static_assert(offsetof(picture_object, use_count) == 4 * sizeof(void*));

// The use count: `picture_add_ref` and `picture_release` change it by one
// (never below 0); neither frees anything. A null picture is ignored.
inline void picture_add_ref(picture_object* picture) {
  if (picture) ++picture->use_count;
}
inline void picture_release(picture_object* picture) {
  if (picture && picture->use_count > 0) --picture->use_count;
}

// The structure that was decoded first: the frame of a frame picture; for a
// field picture the top field when its first-field flag is set, else the bottom.
inline picture_structure& first_decoded_structure(picture_object& picture) {
  if (!picture.field_picture) return picture.structure[STRUCTURE_FRAME];
  picture_structure& top = picture.structure[STRUCTURE_TOP];
  return top.first_field ? top : picture.structure[STRUCTURE_BOTTOM];
}

inline bool structure_decoded(const picture_structure& s) { return s.marking != marking_undecoded; }

// How the picture was started: a frame, a field picture or an MBAFF frame.
inline picture_kind picture_kind_of(const picture_object& picture) {
  return picture.field_picture ? PICTURE_KIND_FIELD : picture.mbaff ? PICTURE_KIND_MBAFF : PICTURE_KIND_FRAME;
}

// The slices recorded in the structure: positions 0 to this minus one of
// `slices` (an entry may still be null).
inline int structure_slices(const picture_structure& s) {
  const int n = s.slice_count < s.slice_capacity ? s.slice_count : s.slice_capacity;
  return n > 0 && s.slices ? n : 0;
}

}  // namespace vl
