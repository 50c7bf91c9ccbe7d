/*
 * Creates, drives and tears down a decoder that the host reaches through a table of function
 * pointers held in the core block itself. Each locked_ function holds the core's lock for the
 * whole call and passes on to an unlocked function working on the decoder_state. The state is
 * first created, then initialised, fed bytes and asked for status and parameters. A stop brings it
 * back to a state that can be initialised again, keeping the latest parameter sets. Destroying
 * stops it once more and then frees what the stop kept, along with the block.
 */
#include "decoder/decoder_core.h"

#include <cstring>
#include <new>
#include <type_traits>

#include "decoder/dpb.h"
#include "decoder/nal_splitter.h"
#include "decoder/picture_dispatch.h"
#include "decoder/sequence_context.h"
#include "decoder/worker_threads.h"
#include "platform/cpu_features.h"
#include "slice/slice_decode_host.h"

namespace vl {
namespace {

// The owner is the decoder_state that decoder_block_allocator stored, so blocks come from the
// host's own allocation function.
void* core_block_alloc(void* owner, std::size_t size, std::size_t alignment) {
  return host_aligned_alloc(static_cast<decoder_state*>(owner)->memory.alloc, size, alignment);
}

void core_block_free(void* owner, void* block) {
  if (block) host_aligned_free(static_cast<decoder_state*>(owner)->memory.release, block);
}

// A record back to its first state: value-initialised in place (all zero),
// without a copy of its size on the stack.
template <typename Record>
void reset_record(Record& r) {
  // The old record is overwritten without a destructor call, so it may hold only plain data.
  // Anything its pointers own must be freed before the reset.
  static_assert(std::is_trivially_destructible_v<Record> && std::is_aggregate_v<Record>);
  ::new (static_cast<void*>(&r)) Record();
}

// A zero-filled slot would read as holding set 0, which is a valid id, so free slots carry -1
// instead.
void mark_parameter_sets_free(decoder_state& s) {
  for (seq_parameter_set& sps : s.store.sps) sps.set_id = -1;
  for (pic_parameter_set& pps : s.store.pps) pps.set_id = -1;
}

// Frees the slice group maps of the PPS slots other than `keep`; a null `keep` frees them in every
// slot. Clearing the pointer lets a later call pass over the slot instead of freeing the map
// twice.
void free_pps_maps(decoder_state& s, const pic_parameter_set* keep) {
  for (pic_parameter_set& pps : s.store.pps) {
    if (&pps != keep && pps.slice_group_id) {
      s.mem.free(s.mem.owner, pps.slice_group_id);
      pps.slice_group_id = nullptr;
    }
  }
}

// The parameter-set store after a stop: the latest SPS and PPS stay in their
// slots when they hold a valid set (a failed parse leaves set_id -1 and is
// not kept), the kept PPS with its own slice group id map; every other slot is
// cleared and free, and no set is active.
void parameter_sets_keep_latest(decoder_state& s) {
  parameter_set_store& store = s.store;
  seq_parameter_set* sps_keep = store.latest_sps && store.latest_sps->set_id >= 0 ? store.latest_sps : nullptr;
  pic_parameter_set* pps_keep = store.latest_pps && store.latest_pps->set_id >= 0 ? store.latest_pps : nullptr;
  // Must come before the slots are reset, since the reset zeroes the only pointers to the maps.
  free_pps_maps(s, pps_keep);
  for (seq_parameter_set& sps : store.sps) {
    if (&sps == sps_keep) continue;
    reset_record(sps);
    sps.set_id = -1;
  }
  for (pic_parameter_set& pps : store.pps) {
    if (&pps == pps_keep) continue;
    reset_record(pps);
    pps.set_id = -1;
  }
  store.active_sps = nullptr;
  store.active_pps = nullptr;
  store.latest_sps = sps_keep;
  store.latest_pps = pps_keep;
  store.pic_width_in_mbs = 0;
  store.frame_height_in_mbs = 0;
  store.pic_size_in_mbs = 0;
  store.min_input_bytes = 0;
}

int locked_init(decoder_core* core) {
  lock_guard hold(core->lock);
  decoder_init(core->state);
  return 1;
}

void locked_stop(decoder_core* core) {
  lock_guard hold(core->lock);
  decoder_stop(core->state);
}

void locked_end_of_stream(decoder_core* core, int flag) {
  lock_guard hold(core->lock);
  if (decoder_initialised(core->state))
    decoder_end_of_stream(core->state, flag ? stream_end::unmark_all : stream_end::outputs_only);
}

// `consumed` is optional, but when given it is written on every path: without an initialised
// decoder or without bytes it becomes 0 and the result is 0.
int locked_push_bytes(decoder_core* core, const std::uint8_t* bytes, std::uint32_t length, std::uint32_t* consumed) {
  lock_guard hold(core->lock);
  std::uint32_t taken = 0;
  int ready = 0;
  if (decoder_initialised(core->state) && bytes != nullptr) {
    ready = nal_split_push(core->state, bytes, length, &taken);
  }
  if (consumed) *consumed = taken;
  return ready;
}

// Without an initialised decoder this answers 1 and leaves the state alone.
int locked_decode_nal_unit(decoder_core* core) {
  lock_guard hold(core->lock);
  return decoder_initialised(core->state) ? decode_nal_unit(core->state) : 1;
}

std::uint32_t locked_status(decoder_core* core) {
  lock_guard hold(core->lock);
  return decoder_status(core->state);
}

std::uint32_t locked_status_and_clear(decoder_core* core) {
  lock_guard hold(core->lock);
  return decoder_status_and_clear(core->state);
}

int locked_set_param(decoder_core* core, std::int32_t id, const void* value, std::int32_t) {
  lock_guard hold(core->lock);
  return decoder_set_param(core->state, id, value);
}

int locked_get_param(decoder_core* core, std::int32_t id, void* answer, std::int32_t extra) {
  lock_guard hold(core->lock);
  return decoder_get_param(core->state, id, answer, extra);
}

// The lock stays held during the wait, so other calls on this core block until the workers are
// idle.
int locked_wait_workers_idle(decoder_core* core) {
  lock_guard hold(core->lock);
  decoder_wait_workers_idle(core->state);
  return 1;
}

// Copied bytewise because the host's pointer need not be aligned for a 32-bit read.
std::uint32_t read_u32(const void* value) {
  std::uint32_t v;
  std::memcpy(&v, value, sizeof v);
  return v;
}

std::int32_t read_i32(const void* value) {
  std::int32_t v;
  std::memcpy(&v, value, sizeof v);
  return v;
}

void write_answer(void* answer, const void* value, std::size_t size) { std::memcpy(answer, value, size); }

// Copies host data into one of two fixed areas. It fails until decoder_init has pointed the areas
// at their storage; a null data pointer is accepted and changes nothing.
bool set_host_data(decoder_state& s, const void* value) {
  if (s.nal.host_data[0].data == nullptr) return false;
  host_data_value v;
  std::memcpy(&v, value, sizeof v);
  if (v.data == nullptr) return true;
  // Differing read and write positions mean that the current buffer holds part of a unit, so the
  // data goes to area 1; otherwise it goes to area 0.
  const bool inside_unit = s.nal.current && s.nal.current->write != s.nal.current->read;
  host_data_area& area = s.nal.host_data[inside_unit ? 1 : 0];
  // Longer data is cut to the capacity of the area, and the stored size is the cut one.
  const std::uint32_t n = v.size < host_data_capacity ? v.size : host_data_capacity;
  std::memcpy(area.data, v.data, n);
  area.size = n;
  return true;
}

// Whether nobody writes the picture's samples any more: it is not the picture
// under way (started, or with a field still to come), and no picture worker
// still decodes one of its structures.
bool decoding_finished(decoder_state& s, const picture_object& p) {
  return &p != s.pic.current_picture && workers_done_with_picture(s, p);
}

}  // namespace

// The allocator keeps the address of `s`, so the state must stay where it is while the allocator
// is in use.
block_allocator decoder_block_allocator(decoder_state& s) {
  return block_allocator{core_block_alloc, core_block_free, &s};
}

// Returns null when the host cannot supply the block. The core is built in place in host memory,
// and the state still needs decoder_init before bytes are accepted.
decoder_core* decoder_create(resource_lookup_fn lookup) {
  const host_memory memory = host_memory_from_lookup(lookup);
  void* raw = memory.alloc(sizeof(decoder_core));
  if (raw == nullptr) return nullptr;
  auto* core = ::new (raw) decoder_core();
  core->init = locked_init;
  core->stop = locked_stop;
  core->end_of_stream = locked_end_of_stream;
  core->push_bytes = locked_push_bytes;
  core->decode_nal_unit = locked_decode_nal_unit;
  core->status = locked_status;
  core->status_and_clear = locked_status_and_clear;
  core->set_param = locked_set_param;
  core->get_param = locked_get_param;
  core->wait_workers_idle = locked_wait_workers_idle;
  core->state.memory = memory;
  core->state.mem = decoder_block_allocator(core->state);
  mutex_init(&core->lock);
  mark_parameter_sets_free(core->state);
  return core;
}

void decoder_destroy(decoder_core** slot) {
  if (slot == nullptr || *slot == nullptr) return;
  decoder_core* core = *slot;
  mutex_lock(&core->lock);
  decoder_stop(core->state);
  mutex_unlock(&core->lock);
  mutex_destroy(&core->lock);
  // The stop above keeps the latest PPS together with its map, so that map has to be freed here.
  free_pps_maps(core->state, nullptr);
  // The release function is stored inside the block it is about to free, so it is copied out
  // first.
  const host_free_fn release = core->state.memory.release;
  *slot = nullptr;
  release(core);
}

// Sets only what must differ from the zeroed state that creation or a stop leaves; nothing is
// allocated here. The host data areas point at bytes inside the state itself.
void decoder_init(decoder_state& s) {
  s.settings.cpu_features = detect_cpu_features();
  for (int i = 0; i < 2; ++i) s.nal.host_data[i] = host_data_area{s.nal.host_data_bytes[i], 0};
  for (int i = 0; i < input_buffers_per_set; ++i) {
    s.nal.buffers[i].index = i;
    s.nal.escaped[i].index = i;
  }
  s.nal.current = &s.nal.buffers[0];
  s.nal.current_escaped = &s.nal.escaped[0];
  s.pic.header.pic_parameter_set_id = -1;
}

// Ends decoding and frees its working memory. Workers go first, as they may still be using the
// pictures and buffers released after them. `memory`, `mem` and the lock are untouched, so
// decoder_init can follow.
void decoder_stop(decoder_state& s) {
  // The worker array is walked as it was created, whatever the threading
  // setting says now.
  if (s.pool.workers != nullptr || s.pool.free_workers != nullptr) workers_stop(s);
  if (s.pool.own_worker != nullptr) own_worker_free(s.pool.own_worker, s.mem);
  if (s.pic.current_picture) picture_release(s.pic.current_picture);
  s.pic.current_picture = nullptr;
  s.pic.current_structure = nullptr;

  for (int i = 0; i < input_buffers_per_set; ++i) {
    nalbuf_release(s.nal.buffers[i], s.mem);
    nalbuf_release(s.nal.escaped[i], s.mem);
  }
  // Entries without a buffer are fine here, because core_block_free ignores null.
  for (sei_payload_entry& e : s.pic.sei.payloads.entries) s.mem.free(s.mem.owner, e.buffer);
  sequence_contexts_release(s);

  parameter_sets_keep_latest(s);
  // These resets come last because the releases above read their pointers from the records. Zeroed
  // pointers also let a second stop find nothing to free. The host's settings are lost too and
  // must be given again.
  reset_record(s.nal);
  reset_record(s.settings);
  reset_record(s.pool);
  reset_record(s.pic);
}

// Pending change flags are reported first and cleared by the read. The picture event is not taken
// in that call, so it needs a further call to be seen.
std::uint32_t decoder_status(decoder_state& s) {
  if (s.pic.change_flags != 0) {
    const std::uint32_t flags = s.pic.change_flags;
    s.pic.change_flags = 0;
    return flags;
  }
  if (s.pic.current_context == nullptr) return 0;
  return decoder_take_picture_event(s);
}

// When flags were reported they are already zero; the extra clear concerns flags raised while a
// picture event was being taken.
std::uint32_t decoder_status_and_clear(decoder_state& s) {
  const std::uint32_t status = decoder_status(s);
  s.pic.change_flags = 0;
  return status;
}

// Returns false for a null value or an unknown id. `value` must point to as many bytes as the
// parameter reads, mostly four.
bool decoder_set_param(decoder_state& s, std::int32_t id, const void* value) {
  if (value == nullptr) return false;
  switch (id) {
    case DEC_PARAM_THREADING_MODE: s.settings.threading_mode = read_i32(value); return true;
    case DEC_PARAM_WORKER_COUNT: {
      const std::uint32_t n = read_u32(value);
      // Kept within 1 to max_workers, so a request for 0 gives one worker.
      s.settings.worker_count = n == 0 ? 1 : n > max_workers ? max_workers : n;
      return true;
    }
    case DEC_PARAM_RECONSTRUCT: s.settings.reconstruct = read_i32(value); return true;
    case DEC_PARAM_HOST_DATA: return set_host_data(s, value);
    case DEC_PARAM_DEBLOCK_MODE: s.settings.deblock_mode = read_i32(value); return true;
    case DEC_PARAM_SKIP_MODE: s.settings.skip_mode = read_i32(value); return true;
    case DEC_PARAM_BUFFER_LAYOUT_OPTION: s.settings.buffer_layout_option = read_i32(value); return true;
    case DEC_PARAM_DECODE_ORDER_OUTPUT:
      s.settings.decode_order_output = read_i32(value);
      // Storing the setting is not enough: the sequence contexts are told of the new value as
      // well.
      sequence_contexts_set_decode_order_output(s, s.settings.decode_order_output);
      return true;
    // Accepted without being stored, so a host that sets it sees success.
    case DEC_PARAM_RESERVED_13: return true;
    case DEC_PARAM_NO_OUTPUT_DELAY: s.settings.no_output_delay = read_i32(value); return true;
    case DEC_PARAM_MIN_PICTURE_BUFFERS: {
      const std::uint32_t n = read_u32(value);
      s.settings.min_picture_buffers = n > max_min_picture_buffers ? max_min_picture_buffers : n;
      return true;
    }
    case DEC_PARAM_MOTION_VECTOR_MASK: {
      const std::uint32_t m = read_u32(value);
      s.settings.motion_vector_mask = m > max_motion_vector_mask ? max_motion_vector_mask : m;
      return true;
    }
    case DEC_PARAM_RESERVED_17: s.settings.reserved_param_17 = read_i32(value); return true;
    case DEC_PARAM_RESERVED_19:
    case DEC_PARAM_RESERVED_20: return true;
    case DEC_PARAM_INPUT_OPTIONS: s.settings.input_options = read_u32(value); return true;
    case DEC_PARAM_EXPORT_OPTIONS:
      std::memcpy(s.settings.export_options, value, sizeof s.settings.export_options);
      return true;
    default: return false;
  }
}

// Works without an initialised decoder, so the sets kept by a stop can still be asked for. A false
// result can mean an unknown id, a null answer or nothing to report.
bool decoder_get_param(decoder_state& s, std::int32_t id, void* answer, std::int32_t extra) {
  if (answer == nullptr) return false;
  switch (id) {
    case DEC_PARAM_NAL_HEADER: {
      const void* p = &s.nal.header;
      // The answer is a pointer to the decoder's own record, not a copy, so its contents change as
      // decoding goes on.
      write_answer(answer, &p, sizeof p);
      return true;
    }
    case DEC_PARAM_LATEST_SPS:
    case DEC_PARAM_LATEST_PPS: {
      const void* p = id == DEC_PARAM_LATEST_SPS ? static_cast<const void*>(s.store.latest_sps)
                                                 : static_cast<const void*>(s.store.latest_pps);
      if (p == nullptr) return false;
      write_answer(answer, &p, sizeof p);
      return true;
    }
    case DEC_PARAM_SLICE_HEADER: {
      const void* p = &s.pic.header;
      write_answer(answer, &p, sizeof p);
      return true;
    }
    case DEC_PARAM_OUTPUT_PICTURE:
    case DEC_PARAM_DECODED_OUTPUT_PICTURE: {
      if (s.pic.next_output_picture == nullptr) return false;
      // This id holds the picture back until its samples are final, while the plain output id
      // hands it over even if workers are still writing it.
      if (id == DEC_PARAM_DECODED_OUTPUT_PICTURE && !decoding_finished(s, *s.pic.next_output_picture)) return false;
      // The host receives a reference of its own and has to release it.
      picture_add_ref(s.pic.next_output_picture);
      write_answer(answer, &s.pic.next_output_picture, sizeof s.pic.next_output_picture);
      return true;
    }
    case DEC_PARAM_RECONSTRUCT: write_answer(answer, &s.settings.reconstruct, 4); return true;
    case DEC_PARAM_SKIP_MODE: write_answer(answer, &s.settings.skip_mode, 4); return true;
    case DEC_PARAM_RESERVED_13: return true;
    case DEC_PARAM_NO_OUTPUT_DELAY: write_answer(answer, &s.settings.no_output_delay, 4); return true;
    case DEC_PARAM_MIN_PICTURE_BUFFERS: {
      if (s.store.latest_sps == nullptr) return false;
      // Worked out from the latest SPS, not from the value the host set under the same id. One
      // buffer is added to the DPB size: a size of 4 answers 5.
      const std::int32_t dpb = compute_dpb_size(*s.store.latest_sps);
      if (dpb < 0) return false;
      const std::int32_t n = dpb + 1;
      write_answer(answer, &n, 4);
      return true;
    }
    case DEC_PARAM_SEI_PAYLOADS: {
      const sei_payloads_value v{&s.pic.sei.payloads, s.pic.sei.payloads.count};
      write_answer(answer, &v, sizeof v);
      // The answer is written even when there are no payloads; only the result tells the two cases
      // apart.
      return v.count != 0;
    }
    case DEC_PARAM_REFERENCE_INFO: {
      reference_info_entry entries[reference_info_entries] = {};
      decoder_reference_info(s, entries);
      write_answer(answer, entries, sizeof entries);
      return true;
    }
    case DEC_PARAM_EXPORT_OPTIONS: {
      const void* p = s.settings.export_options;
      write_answer(answer, &p, sizeof p);
      return true;
    }
    case DEC_PARAM_PICTURE_POOL: {
      const std::int32_t n = picture_pool_size(s);
      write_answer(answer, &n, 4);
      return n > 0;
    }
    case DEC_PARAM_PICTURE_WAITING: {
      // The only parameter that uses `extra`, which is passed on as an unsigned value.
      const std::int32_t waiting = picture_waits_for_output(s, static_cast<std::uint32_t>(extra)) ? 1 : 0;
      write_answer(answer, &waiting, 4);
      return true;
    }
    default: return false;
  }
}

void decoder_wait_workers_idle(decoder_state& s) {
  if (s.pool.workers != nullptr) workers_wait_idle(s);
}

}  // namespace vl
