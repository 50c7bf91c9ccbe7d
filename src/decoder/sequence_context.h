// The sequence context: the pool of picture stores with everything that
// outlives a single picture (decoded picture buffer, output queues, reference
// lists, picture order count state, random-access state).
//
// Every list of pictures is an array with a count, oldest first; each entry
// holds one reference of its picture (use count), and each store is at most
// once in each list.
//
// Threading: everything here runs on the host thread under the decoder core's
// lock.
#pragma once

#include <cstdint>

#include "slice/picture_object.h"

namespace vl {

struct decoder_state;

inline constexpr int max_picture_stores = 33;
inline constexpr int max_dpb_frames = 16;
inline constexpr int gap_pool_size = 32;
// Identities run over the pool (below 4 x 33) and then the stores of
// non-existing frames, so tables sized for the pool's identities see a frame
// inferred for a frame_num gap as a missing reference.
inline constexpr int pool_identity_count = 4 * max_picture_stores;
inline constexpr int structure_identity_count = 4 * (max_picture_stores + gap_pool_size);

template <int Capacity>
struct picture_list {
  picture_object* item[Capacity];
  std::int32_t count;

  static constexpr int capacity = Capacity;
  bool full() const { return count >= Capacity; }
  bool empty() const { return count <= 0; }
  // Appends without touching the use count; answers false when full.
  bool push(picture_object* p) {
    if (count >= Capacity || count < 0) return false;
    item[count++] = p;
    return true;
  }
  // Removes entry i, closing the gap (the use count is not touched).
  void remove_at(int i) {
    if (i < 0 || i >= count) return;
    for (int k = i; k + 1 < count; ++k) item[k] = item[k + 1];
    --count;
  }
  int find(const picture_object* p) const {
    for (int i = 0; i < count; ++i)
      if (item[i] == p) return i;
    return -1;
  }
};

// Picture order count state of the last picture (standard 8.2.1), with the
// frame number of the last reference picture for the frame_num gap test.
struct poc_state {
  std::int32_t prev_frame_num;       // frame_num of the previous picture (non-existing frames included)
  std::int32_t prev_poc_msb;         // of the previous reference picture
  std::int32_t prev_poc_lsb;
  std::int64_t frame_num_offset;     // of the current picture
  std::int64_t prev_frame_num_offset;
  std::int32_t top_field_order_cnt;  // results for the current picture
  std::int32_t bottom_field_order_cnt;
  std::int32_t prev_ref_frame_num;   // PrevRefFrameNum (standard 7.4.3)
};

struct random_access_state {
  std::int32_t recovery_pending;
  std::uint32_t recovery_frame_num;
  std::int32_t clean_output;  // a clean picture was queued for display
  std::int32_t idr_seen;
};

struct sequence_context {
  picture_object stores[max_picture_stores];  // the first `store_count` are set up
  picture_list<max_dpb_frames> dpb;
  picture_list<max_picture_stores> display_queue;
  picture_list<max_picture_stores> hold_queue;
  picture_list<max_picture_stores> completed_queue;
  picture_list<max_picture_stores> started_queue;
  picture_object gap_pool[gap_pool_size];
  std::int32_t store_count;
  std::int32_t dpb_size;
  picture_list<max_dpb_frames> short_term;  // reference pictures of the DPB, in DPB order
  picture_list<max_dpb_frames> long_term;
  picture_list<max_picture_stores> display_delay;  // picture-thread mode
  picture_list<max_picture_stores> release_delay;
  std::int32_t picture_threads;    // the picture-thread path is in use
  std::uint32_t worker_count;      // workers of the picture-thread path (the delays)
  std::uint32_t started_counter;   // pictures started so far
  std::int32_t decode_order_output;
  poc_state poc;
  std::int32_t last_sps_id;  // seq_parameter_set_id of the last picture marked
  random_access_state random_access;
  std::int32_t gap_pool_ready;
};

// Activation between the two passes of the slice header: makes the sets that
// the first pass names active (the PPS of its pic_parameter_set_id, the SPS
// that PPS names), creates the sequence context and the workers on first use,
// and sets up the picture pool. Answers true, or false when the slice cannot be
// decoded (a missing or unusable set, an allocation failure, a pool that would
// need more than 33 stores).
[[nodiscard]] bool activate_parameter_sets(decoder_state& s, const slice_header& first_pass);

// Makes the pool hold enough stores for the active SPS: its DPB size plus one
// (plus the workers in the picture-thread path), at least
// DEC_PARAM_MIN_PICTURE_BUFFERS. Answers false, changing nothing, when that is more
// than 33.
bool setup_picture_pool(decoder_state& s, sequence_context& c);

// The first store of `stores` with use count 0, after adding a reference to it;
// null when none is free.
picture_object* pool_take_free_store(picture_object* stores, int count);
// Whether a store of the context's pool is free (no reference is kept).
bool pool_has_free_store(sequence_context& c);

// The threading mode the workers run: the mode the worker array was created
// with, THREADING_NONE while no worker array exists.
std::int32_t threading_in_use(const decoder_state& s);

// Creates a zeroed context through the core's allocation pair; null on failure.
sequence_context* sequence_context_create(decoder_state& s, std::int32_t sps_id);
// Releases every picture of the context's lists, frees every store's buffers
// and frees the context.
void sequence_context_destroy(decoder_state& s, sequence_context* c);

// Copies the decode-order output setting into every sequence context.
void sequence_contexts_set_decode_order_output(decoder_state& s, std::int32_t value);

// Releases every sequence context with its picture stores and frees it.
void sequence_contexts_release(decoder_state& s);

}  // namespace vl
