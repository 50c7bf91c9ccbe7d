// Supplemental enhancement information (ITU-T H.264 7.3.2.3, Annex D): the
// records of the messages the decoder reads, the payload list kept for the
// host, the payload transform, the SEI state of the decoder core, and the
// message loop that parses an SEI RBSP into them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/block_allocator.h"
#include "syntax/parameter_sets.h"

namespace vl {

// SEI payload transform: a user data unregistered message whose identifier is
// `payload_transform_uuid` carries a `payload_transform_descriptor`; from then
// on, until the end of the stream, every SEI payload of another type is
// transformed in place (word swaps, half swaps, byte swaps, inversion, XOR with
// a 32-bit word) over chunks, before it is stored and parsed.
//
// The identifier is this decoder's own public constant, documented here so that
// hosts and encoders can use it:
//   uuid_iso_iec_11578 = 38861bec-360c-41d9-86e9-587fc54ab427
// The descriptor follows the identifier, most significant bit first, with no
// gaps: 16 reserved bits; the XOR, invert, byte swap, half swap and word swap
// switches (1 bit each); 26 reserved bits; the extension flag (1 bit); the XOR
// word (32); start offset, chunk length and gap length (24 bits each); chunk
// count minus 1 (16); two reserved 16-bit fields; then, with the extension flag,
// two 16-byte extension fields (read and kept, not used).
struct bit_reader;

inline constexpr std::uint8_t payload_transform_uuid[16] = {0x38, 0x86, 0x1B, 0xEC, 0x36, 0x0C, 0x41, 0xD9,
                                                            0x86, 0xE9, 0x58, 0x7F, 0xC5, 0x4A, 0xB4, 0x27};
// Bytes of the identifying message up to the end of the descriptor's fixed part.
inline constexpr std::uint32_t payload_transform_fixed_bytes = 16 + 200 / 8;

struct payload_transform_descriptor {
  std::uint32_t reserved1;
  std::uint32_t xor_switch;        // XOR each 32-bit word with xor_word
  std::uint32_t invert_switch;     // invert each 32-bit word
  std::uint32_t byte_swap_switch;  // swap the bytes of each 16-bit unit
  std::uint32_t half_swap_switch;  // swap the 16-bit halves of each 32-bit word
  std::uint32_t word_swap_switch;  // swap the 32-bit words of each 64-bit unit
  std::uint32_t reserved2;
  std::uint32_t extension_flag;
  std::uint32_t xor_word;
  std::uint32_t start_offset;  // bytes left untouched at the payload start
  std::uint32_t chunk_length;  // bytes transformed per chunk
  std::uint32_t gap_length;    // bytes left untouched after each chunk
  std::uint32_t chunk_count;   // chunks = chunk_count + 1
  std::uint32_t reserved3;
  std::uint32_t reserved4;
  std::uint8_t extension[2][16];
};

static_assert(offsetof(payload_transform_descriptor, extension) == 15 * 4);
static_assert(sizeof(payload_transform_descriptor) == 15 * 4 + 32);

// Reads the descriptor fields behind the identifier (the reader at the first
// descriptor bit). The caller has checked that the payload holds them.
void parse_payload_transform_descriptor(bit_reader& br, std::uint32_t payload_size,
                                        payload_transform_descriptor& d);

// Transforms the `size` bytes at `payload` in place as `d` says; only bytes
// inside the payload are touched. Answers the offset after the last chunk (it
// may lie beyond `size`) and, when `transformed` is not null, the number of
// bytes transformed.
std::uint64_t transform_payload_bytes(std::uint8_t* payload, std::uint32_t size, const payload_transform_descriptor& d,
                                      std::uint64_t* transformed);

// Records and parsers of the SEI messages the decoder reads (ITU-T H.264
// Annex D): buffering period (D.1.1), picture timing (D.1.2), user data
// registered (D.1.5), user data unregistered (D.1.6) and recovery point (D.1.7).
//
// The records are copied into the picture structures and read by the host;
// 32-bit words in the order below, pinned.
struct bit_reader;
struct seq_parameter_set;

enum sei_payload_type : std::int32_t {
  SEI_BUFFERING_PERIOD = 0,
  SEI_PIC_TIMING = 1,
  SEI_USER_DATA_REGISTERED = 4,
  SEI_USER_DATA_UNREGISTERED = 5,
  SEI_RECOVERY_POINT = 6,
};

// pic_struct of a picture timing message (Table D-1); a picture's display
// structure (picture query 8) takes the same codes. 9 to 15 are reserved.
enum pic_struct_code : std::int32_t {
  PIC_STRUCT_FRAME = 0,
  PIC_STRUCT_TOP_FIELD = 1,
  PIC_STRUCT_BOTTOM_FIELD = 2,
  PIC_STRUCT_TOP_BOTTOM = 3,
  PIC_STRUCT_BOTTOM_TOP = 4,
  PIC_STRUCT_TOP_BOTTOM_TOP = 5,
  PIC_STRUCT_BOTTOM_TOP_BOTTOM = 6,
  PIC_STRUCT_FRAME_DOUBLING = 7,
  PIC_STRUCT_FRAME_TRIPLING = 8,
};
inline constexpr int pic_struct_code_count = 9;

// Entries beyond the stream's cpb count keep older values.
struct sei_buffering_period {
  std::int32_t seq_parameter_set_id;
  std::uint32_t nal_initial_cpb_removal_delay[max_cpb_count];
  std::uint32_t nal_initial_cpb_removal_delay_offset[max_cpb_count];
  std::uint32_t vcl_initial_cpb_removal_delay[max_cpb_count];
  std::uint32_t vcl_initial_cpb_removal_delay_offset[max_cpb_count];
};

// The clock timestamp members hold the last clock timestamp present.
struct sei_pic_timing {
  std::uint32_t cpb_removal_delay;
  std::uint32_t dpb_output_delay;
  std::int32_t pic_struct;  // pic_struct_code
  std::int32_t clock_timestamp_flag[3];
  std::int32_t ct_type;
  std::int32_t nuit_field_based_flag;
  std::int32_t counting_type;
  std::int32_t full_timestamp_flag;
  std::int32_t discontinuity_flag;
  std::int32_t cnt_dropped_flag;
  std::int32_t n_frames;
  std::int32_t seconds_flag;
  std::int32_t seconds_value;
  std::int32_t minutes_flag;
  std::int32_t minutes_value;
  std::int32_t hours_flag;
  std::int32_t hours_value;
  std::int32_t time_offset;  // signed, time_offset_length bits
};

struct sei_recovery_point {
  std::int32_t recovery_frame_cnt;
  std::int32_t exact_match_flag;
  std::int32_t broken_link_flag;
  std::int32_t changing_slice_group_idc;
};

static_assert(sizeof(sei_buffering_period) == (1 + 4 * max_cpb_count) * 4);
static_assert(offsetof(sei_pic_timing, ct_type) == 6 * 4);
static_assert(sizeof(sei_pic_timing) == 20 * 4);
static_assert(sizeof(sei_recovery_point) == 4 * 4);

// Number of clock timestamps of a pic_struct (Table D-1); 0 for 9 to 15.
int sei_num_clock_ts(std::int32_t pic_struct);

// Each parser reads the payload at the reader's position. `sps_slots` are the
// decoder's 32 (or more) sequence parameter set slots.
// Answers true, or false when seq_parameter_set_id is above 31 (the id is then not stored).
[[nodiscard]] bool parse_sei_buffering_period(bit_reader& br, const seq_parameter_set* sps_slots,
                                             sei_buffering_period& bp);
// Clears `pt`, then reads with `active_sps` (may be null: nothing is read).
void parse_sei_pic_timing(bit_reader& br, const seq_parameter_set* active_sps, sei_pic_timing& pt);
// Answers false when recovery_frame_cnt exceeds every MaxFrameNum (above 65535).
[[nodiscard]] bool parse_sei_recovery_point(bit_reader& br, sei_recovery_point& rp);

// The SEI payloads of the current access unit, kept for the host and moved
// into the picture that follows.
//
// Host-visible: handed out by address with its count (DEC_PARAM_SEI_PAYLOADS).
// Each entry is (buffer pointer, payload type, payload size in bytes, buffer
// capacity in bytes), naturally aligned.
inline constexpr int sei_list_capacity = 32;
inline constexpr std::uint32_t sei_buffer_min_bytes = 256;
inline constexpr std::size_t sei_buffer_alignment = 16;

struct sei_payload_entry {
  std::uint8_t* buffer;  // owned by the entry, reused while large enough
  std::int32_t payload_type;
  std::int32_t payload_size;
  std::int32_t capacity;
};

struct sei_payload_list {
  sei_payload_entry entries[sei_list_capacity];
  std::int32_t count;
};

static_assert(offsetof(sei_payload_entry, payload_type) == sizeof(void*));
static_assert(offsetof(sei_payload_entry, capacity) == sizeof(void*) + 8);
static_assert(sizeof(sei_payload_entry) == (sizeof(void*) == 8 ? 24 : 16));
static_assert(offsetof(sei_payload_list, count) == sei_list_capacity * sizeof(sei_payload_entry));

// Appends a copy of `size` payload bytes when the list holds fewer than 32
// entries, reusing the entry's buffer when it is large enough, else allocating
// max(size, 256) bytes. Answers true when stored, false when the list is full or the
// buffer cannot be allocated (the entry then keeps no buffer).
bool sei_list_store(sei_payload_list& list, const block_allocator& mem, std::int32_t payload_type,
                   const std::uint8_t* payload, std::uint32_t size);

// Moves the access unit's payloads into a picture's list (at most 32 there),
// reusing its buffers when large enough; `from` ends empty but keeps its
// buffers. A payload whose buffer cannot be allocated is dropped.
void sei_list_move(sei_payload_list& from, sei_payload_list& to, const block_allocator& mem);

// Frees every entry's buffer and empties the list.
void sei_list_release(sei_payload_list& list, const block_allocator& mem);

// SEI state of the decoder core: the received records waiting for the next
// picture structure, the payload transform, and the payload list.
struct bit_reader;
struct seq_parameter_set;

struct sei_state {
  std::int32_t buffering_period_received;
  sei_buffering_period buffering_period;
  std::int32_t pic_timing_received;
  sei_pic_timing pic_timing;
  std::int32_t recovery_point_received;
  sei_recovery_point recovery_point;
  std::int32_t transform_on;  // 1 from the identifying message to the end of the stream
  payload_transform_descriptor transform;
  sei_payload_list payloads;
};

// What the SEI message loop reads and changes outside `sei_state`.
struct sei_context {
  const seq_parameter_set* sps_slots;     // the 64 slots
  const seq_parameter_set** active_sps;   // a buffering period makes its set active
  block_allocator mem;
};

// Runs the SEI message loop over the `rbsp_bytes` bytes at `rbsp` (the unit's
// RBSP after the one-byte NAL unit header, that is reader size / 8 - 1 bytes).
// Payloads are stored and parsed in place, never beyond `rbsp_bytes`; the
// payload transform, when on, rewrites them in place first. The caller keeps
// the input buffer's pad behind the unit. Answers the number of messages parsed
// (the SEI change flag is raised when it is not 0).
int parse_sei_rbsp(std::uint8_t* rbsp, std::uint32_t rbsp_bytes, sei_state& sei, const sei_context& ctx);

// Parses one payload by type (0, 1, 4, 5, 6; others are not parsed). Answers
// false when a buffering period names a seq_parameter_set_id above 31, a
// recovery point's recovery_frame_cnt is out of range, or either runs past its
// payload; else true.
[[nodiscard]] bool parse_sei_payload(sei_state& sei, const sei_context& ctx, const std::uint8_t* payload, std::int32_t type,
                      std::uint32_t size);

// (frame_num + recovery_frame_cnt) mod MaxFrameNum, without overflow.
std::uint32_t sei_recovery_frame_num(std::uint32_t frame_num, std::int32_t recovery_frame_cnt,
                                     std::int32_t log2_max_frame_num_minus4);

// End of stream: the transform switch and the received flags are cleared.
void sei_state_end_of_stream(sei_state& sei);

}  // namespace vl
