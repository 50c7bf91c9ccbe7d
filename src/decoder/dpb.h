// The decoded picture buffer and output order: the DPB size, storage and the
// bumping process (standard C.4.5.3), the output queues, the delays of the
// picture-thread path, and the completion scan that judges whether a finished
// picture may show errors.
//
// Pictures leave the queues through the decoder core's status operation
// (`decoder_take_picture_event`).
//
// Threading: host thread, under the decoder core's lock.
#pragma once

#include <cstdint>

#include "decoder/sequence_context.h"

namespace vl {

// MaxDpbMbs of a level_idc (level 4.2 counts 32,768; level_idc 9 and every
// unlisted level_idc up to 51 count 184,320; levels above 52 take their Table
// A-1 row, unlisted ones the largest).
std::int32_t max_dpb_mbs(std::int32_t level_idc);

// The DPB capacity in frames: the level's MaxDpbMbs over the frame size (1 to
// 16), or the VUI's max_dec_frame_buffering, or 0 for the intra profiles with
// constraint_set3_flag; at least max_num_ref_frames.
std::int32_t compute_dpb_size(const seq_parameter_set& sps);

// Queues `p` for display once (not non-existing frames): into the display
// delay queue in the picture-thread path, else the display queue.
void dpb_queue_output(sequence_context& c, picture_object* p);

// Among the DPB pictures not yet queued for display, the position of the one
// with the smallest output order count (ties: the first); -1 when none waits.
int dpb_find_smallest_poc(const sequence_context& c);

// Removes the first DPB picture that was queued for display and is no longer a
// reference. Answers true when one was removed.
bool dpb_remove_unused_picture(sequence_context& c);

// Removes DPB entry i (its reference goes to the release delay queue in the
// picture-thread path) and rebuilds the reference lists.
void dpb_remove_entry(sequence_context& c, int i);

// Queues every waiting DPB picture for display in output order; with
// `unmark_all` also unmarks every DPB picture and removes them all.
void dpb_bump_outputs(sequence_context& c, bool unmark_all);

// Storage and bumping of the first marked part of a picture (a frame or a first
// field), structure `st`.
void dpb_store_picture(sequence_context& c, picture_structure& st);

// Picture-thread path, after each picture: rebases the counters near their
// limit and moves on the pictures whose delay (workers - 1 started pictures)
// has passed.
void dpb_rebase_counters(sequence_context& c);

// What the picture workers let the delays do before their time has come:
// `may_move` answers whether picture `p` may leave the display delay (release
// 0: it is decoded) or the release delay (release 1: no worker reads it any
// more); `wait_oldest` waits for the oldest worker still busy and answers
// false when none is.
struct delay_gate {
  bool (*may_move)(void* owner, const picture_object& p, int release);
  bool (*wait_oldest)(void* owner);
  void* owner;
};

// Picture-thread path, when no store is free while the delay queues hold
// pictures: the delayed pictures that the gate lets go move on (display delay
// to the display queue, in order; release delay released); while no store is
// free and pictures are still delayed, the gate's oldest busy worker is waited
// for and the test repeats; once no worker is busy every delayed picture
// moves on. Without a gate they all move on at once. Answers true when
// pictures reached the display queue, so that the caller lets the host take
// them before it starts the next picture.
bool dpb_release_delays_for_store(sequence_context& c, const delay_gate* gate);

// Before a store is taken for a new picture: drops the hold queue and the
// completed queue, moves delayed pictures on when no store is free (as
// above), and drops the oldest undisplayed or unfetched pictures while still
// no store is free (a host that does not fetch loses pictures rather than
// stalling the decoder; the dispatch first lets a host that fetches take the
// pictures waiting for display).
void release_queued_pictures(sequence_context& c, const delay_gate* gate);

// Releases and drops every picture of the hold, display, completed and started
// queues, in that order.
void dpb_flush_queues(sequence_context& c);
// Releases every picture of the DPB and empties it (and the reference lists).
void dpb_release_all(sequence_context& c);

// Judges whether the finished structure may show errors: its slices did not
// cover it, failed to reconstruct, or used a suspect reference. Sets
// STRUCT_FLAG_SUSPECT then.
void picture_scan_completion(picture_structure& st);

}  // namespace vl
