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

// The settings of the decoder parameters (decoder_params.h) and the processor
// features the kernels are chosen by.
struct decoder_settings {
  std::int32_t reconstruct;
  std::int32_t deblock_mode;
  std::int32_t deblock_all_deferred;  // test switch: every slice is deblocked by the pass over its picture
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
  poc_override_hook poc_override;  // tests only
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

// A new core using the lookup's memory functions (the standard library's pair
// unless it answers both), or null when the allocation fails.
decoder_core* decoder_create(resource_lookup_fn lookup);
// Stops and frees the core in `*core` and clears the word; a null word is ignored.
void decoder_destroy(decoder_core** core);

// Operations on the state record (callers hold the lock). The slots answer
// their int results from these: init always succeeds, a set or get answers
// false when the parameter is refused.
bool decoder_init(decoder_state& s);
void decoder_stop(decoder_state& s);
std::uint32_t decoder_status(decoder_state& s);
std::uint32_t decoder_status_and_clear(decoder_state& s);
bool decoder_set_param(decoder_state& s, std::int32_t id, const void* value);
bool decoder_get_param(decoder_state& s, std::int32_t id, void* answer, std::int32_t extra = 0);
void decoder_wait_workers_idle(decoder_state& s);
inline bool decoder_initialised(const decoder_state& s) { return s.nal.current != nullptr; }

// Whether worker threads decode the slices (true) or the calling thread does,
// under the core's lock (worker_threads.cpp).
bool decoder_uses_workers(decoder_core* core);

// The core's aligned block pair over the host's functions.
block_allocator decoder_block_allocator(decoder_state& s);

}  // namespace vl
