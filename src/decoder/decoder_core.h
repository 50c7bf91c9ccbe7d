// The decoder core: the decoding engine inside every video stream, reached only
// through its ten slots, each of which runs its operation under the core's one
// lock.
//
// Lifecycle: created (all zero, parameter set slots free, no input buffer
// selected); initialised by slot 0 (the stream's reset), only then does it take
// bytes; stopped by slot 1 (back to the created state except the latest SPS and
// PPS); destroyed by `decoder_destroy`. An uninitialised core consumes no byte,
// refuses host data and decodes nothing.
//
// Threading: the slots may be called from any thread; the lock serialises them.
// Workers never take the lock.
#pragma once

#include <cstddef>
#include <cstdint>

#include "decoder/decoder_params.h"
#include "decoder/nal_buffer.h"
#include "platform/aligned_alloc.h"
#include "platform/bit_reader.h"
#include "platform/block_allocator.h"
#include "platform/os_wrappers.h"
#include "syntax/nal_unit_header.h"
#include "syntax/parameter_sets.h"
#include "syntax/sei.h"
#include "syntax/slice_header.h"

namespace vl {

struct picture_object;
struct picture_structure;
struct sequence_context;
struct slice_worker;
struct worker_thread;

inline constexpr int input_buffers_per_set = 21;
inline constexpr int max_sequence_contexts = 64;

// A pair (area, bytes held) over one of the two 256-byte host data areas.
struct host_data_area {
  std::uint8_t* data;
  std::uint32_t size;
};

// The state of the core, in records by concern. Each record starts as all
// zero (value-initialised); a stop resets every record but the parameter-set
// store, which keeps its latest SPS and PPS (decoder_stop).

// NAL input: the input buffers with the unit being received, the core's bit
// reader over it, the escaped copies (input option 0x40), the unit's header
// and the host data areas.
struct nal_input_state {
  nal_buffer* current;  // null until initialised
  nal_buffer buffers[input_buffers_per_set];
  bit_reader reader;
  nal_buffer* current_escaped;
  nal_buffer escaped[input_buffers_per_set];  // used only with input option 0x40
  nal_unit_header header;
  host_data_area host_data[2];  // current, pending
  std::uint8_t host_data_bytes[2][host_data_capacity];
};

// The parameter-set store: every SPS and PPS slot, the sets the current
// picture activated and the latest sets read, and the geometry of the active
// sequence, written by activation; the products are 64-bit (PicSizeInMbs may
// reach 2^32).
struct parameter_set_store {
  seq_parameter_set sps[sps_slot_count];
  pic_parameter_set pps[pps_slot_count];
  const seq_parameter_set* active_sps;
  const pic_parameter_set* active_pps;
  seq_parameter_set* latest_sps;
  pic_parameter_set* latest_pps;
  std::int32_t pic_width_in_mbs;
  std::int32_t frame_height_in_mbs;
  std::int64_t pic_size_in_mbs;
  std::int64_t min_input_bytes;  // PicSizeInMbs x 384
};

// The switches of the test interface (decoder/test_interface.h), which only
// tests set and only the library built for the tests reads.
struct decoder_test_switches {
  // Called, when not null, for every frame or field as it opens, after its
  // order counts are derived; may replace the two counts (TopFieldOrderCnt,
  // BottomFieldOrderCnt) that the structure is decoded with.
  void (*replace_order_counts)(void* context, const slice_header& header, std::int32_t* top, std::int32_t* bottom);
  void* context;
  // Every slice is deblocked by the pass over its finished picture.
  std::int32_t all_slices_deferred;
};

// The settings of the decoder parameters (decoder_params.h) and the processor
// features the kernels are chosen by.
struct decoder_settings {
  std::int32_t reconstruct;
  std::int32_t deblock_mode;
  std::int32_t skip_mode;
  std::int32_t reserved_param_17;
  std::int32_t buffer_layout_option;
  std::int32_t decode_order_output;
  std::int32_t no_output_delay;
  std::uint32_t cpu_features;
  std::uint32_t min_picture_buffers;
  std::uint32_t motion_vector_mask;
  std::int32_t threading_mode;
  std::uint32_t worker_count;
  std::uint32_t input_options;
  std::uint32_t export_options[4];
  decoder_test_switches test;
};

// The worker pool. The array remembers the mode and count it was created
// with; every loop walks those, not the current settings. The settings the
// array answers to (after any fall-back to fewer workers or none) are kept
// beside it, so a changed setting is applied once, at the next picture
// boundary or reset. `own_worker` is the context of the host thread's own
// slice decoding.
struct worker_pool {
  os_handle free_workers;
  worker_thread* workers;
  std::int32_t created_mode;
  std::uint32_t created_count;
  worker_thread* in_flight[max_workers];
  std::int32_t in_flight_count;
  std::int32_t applied;  // the settings below were applied since the last reset
  std::int32_t applied_mode;
  std::uint32_t applied_count;
  slice_worker* own_worker;
};

// What the picture dispatch resumes at its next call, when the unit it was
// given could not be finished at once. The unit stays in the current input
// buffer, already parsed.
enum class dispatch_resume : std::int32_t {
  none = 0,
  // The first slice of a new picture waits to start it until the host has
  // taken the output that came before (the next push takes no byte).
  picture_start,
  // A slice started from its first 256 bytes (the splitter's slice-start
  // hint) waits for the rest of its unit.
  partial_slice,
};

// The picture state: the slice header being decoded and the one before it,
// the picture and structure under way, the sequence contexts with their
// picture stores, the SEI waiting for the next picture, the events the status
// operation reports, and what the dispatch resumes.
struct picture_state {
  slice_header header;  // pic_parameter_set_id -1 from initialisation to the first slice
  slice_header previous_header;
  picture_object* current_picture;
  picture_object* next_output_picture;  // holds no reference of its own
  picture_structure* current_structure;
  sequence_context* contexts[max_sequence_contexts];
  sequence_context* current_context;
  sei_state sei;
  std::uint32_t change_flags;
  std::uint32_t decode_order_counter;
  dispatch_resume resume;
};

struct decoder_state {
  nal_input_state nal;
  parameter_set_store store;
  decoder_settings settings;
  worker_pool pool;
  picture_state pic;
  host_memory memory;   // the host's pair, or the standard library's
  block_allocator mem;  // aligned blocks over `memory`, for the front end
};

struct decoder_core {
  int (*init)(decoder_core* core);
  void (*stop)(decoder_core* core);
  void (*end_of_stream)(decoder_core* core, int flag);
  int (*push_bytes)(decoder_core* core, const std::uint8_t* bytes, std::uint32_t length, std::uint32_t* consumed);
  int (*decode_nal_unit)(decoder_core* core);
  std::uint32_t (*status)(decoder_core* core);
  std::uint32_t (*status_and_clear)(decoder_core* core);
  int (*set_param)(decoder_core* core, std::int32_t id, const void* value, std::int32_t extra);
  int (*get_param)(decoder_core* core, std::int32_t id, void* answer, std::int32_t extra);
  int (*wait_workers_idle)(decoder_core* core);
  std::uint32_t reserved[2];
  decoder_state state;
  critical_section lock;
};

static_assert(offsetof(decoder_core, wait_workers_idle) == 9 * sizeof(void*));
static_assert(offsetof(decoder_core, state) % alignof(decoder_state) == 0);

// Typed decoder parameters: one wrapper per parameter and direction over the
// core's numbered set and get slots (7 and 8), which take the core's lock.
// The numbers stay the slots' interface; the library calls these. A set that
// is accepted whatever its value answers nothing; a get answers its value, or
// the value named when the core refuses.
namespace detail {

template <typename T>
void core_set(decoder_core* core, decoder_param_id id, const T& value) {
  core->set_param(core, id, &value, 0);
}

template <typename T>
bool core_get(decoder_core* core, decoder_param_id id, T& answer, std::int32_t extra = 0) {
  return core->get_param(core, id, &answer, extra) != 0;
}

template <typename T>
const T* core_get_address(decoder_core* core, decoder_param_id id) {
  const void* address = nullptr;
  return core_get(core, id, address) ? static_cast<const T*>(address) : nullptr;
}

inline std::int32_t flag_word(bool on) { return on ? 1 : 0; }

}  // namespace detail

// DEC_PARAM_NAL_HEADER: the header of the last NAL unit read.
inline const nal_unit_header* core_nal_header(decoder_core* core) {
  return detail::core_get_address<nal_unit_header>(core, DEC_PARAM_NAL_HEADER);
}
// DEC_PARAM_LATEST_SPS and DEC_PARAM_LATEST_PPS: the slots the parsers wrote
// last (a failed parse leaves set_id -1), null while there is none.
inline const seq_parameter_set* core_latest_sps(decoder_core* core) {
  return detail::core_get_address<seq_parameter_set>(core, DEC_PARAM_LATEST_SPS);
}
inline const pic_parameter_set* core_latest_pps(decoder_core* core) {
  return detail::core_get_address<pic_parameter_set>(core, DEC_PARAM_LATEST_PPS);
}
// DEC_PARAM_OUTPUT_PICTURE: the next output picture with a reference for the
// caller, null when there is none. DEC_PARAM_DECODED_OUTPUT_PICTURE: the
// same, null also while that picture is still being decoded.
inline picture_object* core_output_picture(decoder_core* core) {
  picture_object* picture = nullptr;
  return detail::core_get(core, DEC_PARAM_OUTPUT_PICTURE, picture) ? picture : nullptr;
}
inline picture_object* core_decoded_output_picture(decoder_core* core) {
  picture_object* picture = nullptr;
  return detail::core_get(core, DEC_PARAM_DECODED_OUTPUT_PICTURE, picture) ? picture : nullptr;
}
// DEC_PARAM_THREADING_MODE and DEC_PARAM_WORKER_COUNT (clamped to 1..16).
inline void core_set_threading_mode(decoder_core* core, threading_mode mode) {
  detail::core_set(core, DEC_PARAM_THREADING_MODE, std::int32_t{mode});
}
inline void core_set_worker_count(decoder_core* core, std::uint32_t count) {
  detail::core_set(core, DEC_PARAM_WORKER_COUNT, count);
}
// DEC_PARAM_RECONSTRUCT: reconstruct pictures (true) or parse only.
inline void core_set_reconstruct(decoder_core* core, bool on) {
  detail::core_set(core, DEC_PARAM_RECONSTRUCT, detail::flag_word(on));
}
inline bool core_reconstructs(decoder_core* core) {
  std::int32_t on = 0;
  return detail::core_get(core, DEC_PARAM_RECONSTRUCT, on) && on != 0;
}
// DEC_PARAM_HOST_DATA: refused (without effect) before the core's first
// initialisation.
inline void core_set_host_data(decoder_core* core, const host_data_value& data) {
  detail::core_set(core, DEC_PARAM_HOST_DATA, data);
}
inline void core_set_deblock_mode(decoder_core* core, deblock_pictures pictures) {
  detail::core_set(core, DEC_PARAM_DEBLOCK_MODE, std::int32_t{pictures});
}
inline void core_set_skip_mode(decoder_core* core, skip_mode mode) {
  detail::core_set(core, DEC_PARAM_SKIP_MODE, std::int32_t{mode});
}
// DEC_PARAM_BUFFER_LAYOUT_OPTION: non-zero stores every picture in 8 bits.
inline void core_set_buffer_layout_option(decoder_core* core, std::int32_t option) {
  detail::core_set(core, DEC_PARAM_BUFFER_LAYOUT_OPTION, option);
}
inline void core_set_decode_order_output(decoder_core* core, bool on) {
  detail::core_set(core, DEC_PARAM_DECODE_ORDER_OUTPUT, detail::flag_word(on));
}
// Parameter 13: the decoder part of a restored state blob; accepted without
// effect (the decoder saves no state).
inline void core_set_restored_state(decoder_core* core, const void* decoder_part) {
  detail::core_set(core, DEC_PARAM_RESERVED_13, decoder_part);
}
inline void core_set_no_output_delay(decoder_core* core, bool on) {
  detail::core_set(core, DEC_PARAM_NO_OUTPUT_DELAY, detail::flag_word(on));
}
// DEC_PARAM_MIN_PICTURE_BUFFERS: the host's minimum (read as unsigned, at
// most 64); the get answers the DPB size of the latest SPS plus one, or 0
// while there is no SPS.
inline void core_set_min_picture_buffers(decoder_core* core, std::uint32_t count) {
  detail::core_set(core, DEC_PARAM_MIN_PICTURE_BUFFERS, count);
}
inline std::int32_t core_required_picture_buffers(decoder_core* core) {
  std::int32_t n = 0;
  return detail::core_get(core, DEC_PARAM_MIN_PICTURE_BUFFERS, n) ? n : 0;
}
// DEC_PARAM_MOTION_VECTOR_MASK: read as unsigned, at most 2.
inline void core_set_motion_vector_mask(decoder_core* core, std::uint32_t setting) {
  detail::core_set(core, DEC_PARAM_MOTION_VECTOR_MASK, setting);
}
// Parameters 17 and 20: accepted (17 stored) without effect.
inline void core_set_reserved_17(decoder_core* core, std::int32_t value) {
  detail::core_set(core, DEC_PARAM_RESERVED_17, value);
}
inline void core_set_reserved_20(decoder_core* core, std::int32_t value) {
  detail::core_set(core, DEC_PARAM_RESERVED_20, value);
}
// DEC_PARAM_SEI_PAYLOADS: the SEI messages of the access unit under way,
// null while there is none.
inline const sei_payload_list* core_sei_payloads(decoder_core* core) {
  sei_payloads_value v{};
  return detail::core_get(core, DEC_PARAM_SEI_PAYLOADS, v) ? static_cast<const sei_payload_list*>(v.list) : nullptr;
}
inline void core_set_input_options(decoder_core* core, std::uint32_t options) {
  detail::core_set(core, DEC_PARAM_INPUT_OPTIONS, options);
}
// DEC_PARAM_REFERENCE_INFO: the 16 entries (unused ones -1 in the first word).
inline void core_reference_info(decoder_core* core, reference_info_entry (&entries)[reference_info_entries]) {
  core->get_param(core, DEC_PARAM_REFERENCE_INFO, entries, 0);
}
// DEC_PARAM_EXPORT_OPTIONS: four words copied in; the get answers where the
// core keeps them.
inline void core_set_export_options(decoder_core* core, const std::uint32_t* words) {
  core->set_param(core, DEC_PARAM_EXPORT_OPTIONS, words, 0);
}
inline const std::uint32_t* core_export_options(decoder_core* core) {
  return detail::core_get_address<std::uint32_t>(core, DEC_PARAM_EXPORT_OPTIONS);
}
// DEC_PARAM_PICTURE_POOL: the pictures the stores hold at once, 0 without a
// sequence parameter set.
inline std::int32_t core_picture_pool_size(decoder_core* core) {
  std::int32_t n = 0;
  return detail::core_get(core, DEC_PARAM_PICTURE_POOL, n) && n > 0 ? n : 0;
}
// DEC_PARAM_PICTURE_WAITING: whether the picture of decode order number `key`
// waits for output.
inline bool core_picture_waiting(decoder_core* core, std::uint32_t key) {
  std::int32_t waiting = 0;
  return detail::core_get(core, DEC_PARAM_PICTURE_WAITING, waiting, static_cast<std::int32_t>(key)) && waiting != 0;
}

// A new core using the lookup's memory functions (the standard library's pair
// unless it answers both), or null when the allocation fails.
decoder_core* decoder_create(resource_lookup_fn lookup);
// Stops and frees the core in `*core` and clears the word; a null word is ignored.
void decoder_destroy(decoder_core** core);

// Operations on the state record (callers hold the lock). The slots answer
// their int results from these: init always succeeds (the slot answers 1), a
// set or get answers false when the parameter is refused.
void decoder_init(decoder_state& s);
void decoder_stop(decoder_state& s);
std::uint32_t decoder_status(decoder_state& s);
std::uint32_t decoder_status_and_clear(decoder_state& s);
[[nodiscard]] bool decoder_set_param(decoder_state& s, std::int32_t id, const void* value);
[[nodiscard]] bool decoder_get_param(decoder_state& s, std::int32_t id, void* answer, std::int32_t extra = 0);
void decoder_wait_workers_idle(decoder_state& s);
inline bool decoder_initialised(const decoder_state& s) { return s.nal.current != nullptr; }

// Whether worker threads decode the slices (true) or the calling thread does,
// under the core's lock (worker_threads.cpp).
bool decoder_uses_workers(decoder_core* core);

// The core's aligned block pair over the host's functions.
block_allocator decoder_block_allocator(decoder_state& s);

}  // namespace vl
