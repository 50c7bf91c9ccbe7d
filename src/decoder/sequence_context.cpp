/*
 * Activates the parameter sets a slice names and owns the life of the sequence context with its
 * picture stores. activate_parameter_sets checks the sets, creates the context and workers when
 * needed, copies settings into the context and then sizes the pool. A store is free while its use
 * count is 0. The pool only grows, until the context is destroyed.
 */
#include "decoder/sequence_context.h"

#include <cstring>
#include <initializer_list>

#include "decoder/decoder_core.h"
#include "decoder/dpb.h"
#include "decoder/picture_slots.h"
#include "decoder/picture_store.h"
#include "decoder/worker_threads.h"

namespace vl {
namespace {

inline constexpr std::size_t context_alignment = 16;

// Bases are spaced by 4 while three identities are used, so each store has its own range. The
// structures point back at their store, which therefore must stay at its address.
void init_store(picture_object& p, std::int32_t store_index, std::int32_t identity_base, const block_allocator& mem) {
  picture_install_slots(p);
  p.store_index = store_index;
  p.use_count = 0;
  p.mem = mem;
  for (int k = 0; k < 3; ++k) {
    p.structure[k].picture = &p;
    p.structure[k].identity = identity_base + k;
    p.structure[k].marking = marking_undecoded;
  }
}

}  // namespace

std::int32_t threading_in_use(const decoder_state& s) {
  return s.pool.workers != nullptr ? s.pool.created_mode : THREADING_NONE;
}

picture_object* pool_take_free_store(picture_object* stores, int count) {
  for (int i = 0; i < count; ++i) {
    if (stores[i].use_count == 0) {
      picture_add_ref(&stores[i]);
      return &stores[i];
    }
  }
  return nullptr;
}

bool pool_has_free_store(sequence_context& c) {
  picture_object* p = pool_take_free_store(c.stores, c.store_count);
  if (p) picture_release(p);
  return p != nullptr;
}

sequence_context* sequence_context_create(decoder_state& s, std::int32_t sps_id) {
  void* raw = s.mem.alloc(s.mem.owner, sizeof(sequence_context), context_alignment);
  if (raw == nullptr) return nullptr;
  // Setup relies on the zero fill: empty lists, no stores set up, no locks ready and the gap pool
  // not yet initialised.
  std::memset(raw, 0, sizeof(sequence_context));
  auto* c = static_cast<sequence_context*>(raw);
  c->last_sps_id = sps_id;
  return c;
}

void sequence_context_destroy(decoder_state& s, sequence_context* c) {
  if (c == nullptr) return;
  // All references are released before any buffer is freed, because the pictures being released
  // live inside this context.
  dpb_flush_queues(*c);
  dpb_release_all(*c);
  for (picture_list<max_picture_stores>* q : {&c->display_delay, &c->release_delay}) {
    for (int i = 0; i < q->count; ++i) picture_release(q->item[i]);
    q->count = 0;
  }
  for (int i = 0; i < c->store_count; ++i) {
    picture_object& p = c->stores[i];
    free_picture_handles(s, p);
    if (p.lock_ready) mutex_destroy(&p.lock);
    p.lock_ready = 0;
  }
  // Gap stores get neither planes nor a lock, so their SEI lists are all there is to release.
  for (picture_object& p : c->gap_pool) sei_list_release(p.sei, s.mem);
  s.mem.free(s.mem.owner, c);
}

bool setup_picture_pool(decoder_state& s, sequence_context& c) {
  const seq_parameter_set& sps = *s.store.active_sps;
  const std::int32_t dpb = compute_dpb_size(sps);
  const bool picture_threads = threading_in_use(s) == THREADING_PICTURES;
  const std::uint32_t workers = s.pool.created_count < max_workers ? s.pool.created_count : max_workers;
  std::int64_t needed = std::int64_t{dpb} + (picture_threads ? std::int64_t{workers} : 1);
  if (needed < s.settings.min_picture_buffers) needed = s.settings.min_picture_buffers;
  // Leaves before the context is touched, so the old pool stays usable.
  if (needed > max_picture_stores) return false;
  // Picture threads hold pictures back beyond the DPB and the pictures in
  // flight: up to workers - 1 started pictures' worth waiting for display or
  // release, and the one the host holds. The pool takes spare stores for them
  // as far as its size allows.
  if (picture_threads) {
    // With a DPB of 4 and 4 workers this raises 8 stores to 12. The spare part is capped at the
    // pool's size, so it cannot make the setup fail.
    const std::int64_t spare = std::int64_t{dpb} + 2 * std::int64_t{workers};
    const std::int64_t most = spare < max_picture_stores ? spare : max_picture_stores;
    if (needed < most) needed = most;
  }
  // Starts after the stores already set up, since those may hold pictures and a lock in use.
  for (int i = c.store_count; i < needed; ++i) {
    picture_object& p = c.stores[i];
    init_store(p, 4 * i, 4 * i, s.mem);
    mutex_init(&p.lock);
    p.lock_ready = 1;
  }
  c.dpb_size = dpb;
  // A smaller DPB size lowers dpb_size but not the number of stores.
  if (needed > c.store_count) c.store_count = static_cast<std::int32_t>(needed);
  if (!c.gap_pool_ready) {
    // Identities begin at 132, just above those of the pool, and the store index -1 marks them as
    // outside it.
    for (int j = 0; j < gap_pool_size; ++j) init_store(c.gap_pool[j], -1, 4 * (max_picture_stores + j), s.mem);
    c.gap_pool_ready = 1;
  }
  return true;
}

bool activate_parameter_sets(decoder_state& s, const slice_header& first_pass) {
  const std::int32_t pps_id = first_pass.pic_parameter_set_id;
  if (pps_id < 0 || pps_id >= pps_slot_count) return false;
  const pic_parameter_set& pps = s.store.pps[pps_id];
  if (pps.set_id < 0) return false;
  const std::int32_t sps_id = pps.seq_parameter_set_id;
  if (sps_id < 0 || sps_id >= sps_id_count) return false;
  const seq_parameter_set& sps = s.store.sps[sps_id];
  if (sps.set_id < 0) return false;
  if (!pps_slice_groups_fit(pps, sps)) return false;
  // Set only after all checks, so a slice with a missing or unfit set leaves the previously active
  // sets in place.
  s.store.active_pps = &pps;
  s.store.active_sps = &sps;

  // Every sequence parameter set maps to context 0.
  if (s.pic.contexts[0] == nullptr) {
    s.pic.contexts[0] = sequence_context_create(s, sps_id);
    if (s.pic.contexts[0] == nullptr) return false;
  }
  sequence_context& c = *s.pic.contexts[0];
  s.pic.current_context = &c;

  // Must come before the threading mode and worker count are read below; both decide how many
  // stores the pool needs.
  create_workers(s);
  s.store.pic_width_in_mbs = sps_pic_width_in_mbs(sps);
  s.store.frame_height_in_mbs = sps_frame_height_in_mbs(sps);
  s.store.pic_size_in_mbs = std::int64_t{s.store.pic_width_in_mbs} * s.store.frame_height_in_mbs;
  s.store.min_input_bytes = s.store.pic_size_in_mbs * 384;
  c.decode_order_output = s.settings.decode_order_output;
  c.picture_threads = threading_in_use(s) == THREADING_PICTURES ? 1 : 0;
  c.worker_count = s.pool.created_count < max_workers ? s.pool.created_count : max_workers;
  return setup_picture_pool(s, c);
}

void sequence_contexts_set_decode_order_output(decoder_state& s, std::int32_t value) {
  // Slots without a context are skipped; a context created later gets the setting on activation.
  for (sequence_context* c : s.pic.contexts)
    if (c) c->decode_order_output = value;
}

void sequence_contexts_release(decoder_state& s) {
  // Iterates by reference so that the slot itself becomes null and the next activation creates a
  // new context.
  for (sequence_context*& c : s.pic.contexts) {
    sequence_context_destroy(s, c);
    c = nullptr;
  }
  s.pic.current_context = nullptr;
}

}  // namespace vl
