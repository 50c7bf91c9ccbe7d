// The stream's side of hardware decoding: the records a stream keeps while a
// gpu_decoder exists, its set-up and release, and the submission of every
// completed picture.
//
// A `gpu_picture_slot` ties one decoder surface to the picture decoded into it
// and is the host's handle of that surface: the host sees the public header's
// words, which open the library's whole record, `gpu_picture_record`. Entry i
// of `picture_slots` belongs to decoder surface i; `pending_slots` lists, in submission order, the pictures whose surfaces the
// stream keeps; `held_output_slot` is the surface of the picture the stream
// holds for the host, with one use of its own.
//
// Lifetime: the records live inside the stream, so the host returns every
// handed-out surface before it closes the stream. `gpu_release` clears the
// held surface of every record, and a record's slots answer 0 without one.
//
// Threading: everything runs on the thread that drives the stream, except the
// two slots of a handed-out record, which the host may call from any thread;
// each record's lock covers them. The stream blocks only while taking a
// decoder surface when every one is in use and the host holds one of them:
// it never takes one while its own pictures keep them all.
#pragma once

#include <cstdint>

#include "hwaccel/gpu_decoder.h"
#include "platform/os_wrappers.h"
#include "vl_hb_dec_avc.h"

namespace vl {

struct seq_parameter_set;
struct pic_parameter_set;
struct slice_header;

inline constexpr int gpu_output_slot_count = 4;
inline constexpr int gpu_picture_slot_count = 20;
inline constexpr int gpu_reference_entry_count = 16;

// One picture of the decoded picture buffer as DEC_PARAM_REFERENCE_INFO writes
// it, six words: picture key (-1: empty entry), a word not read here,
// short-term marking (bit 0 top field, bit 1 bottom field), long-term marking
// (likewise), LongTermFrameIdx, 0.
struct gpu_reference_entry {
  std::int32_t word[6];

  std::int32_t picture_key() const { return word[0]; }
  std::uint32_t short_term_fields() const { return static_cast<std::uint32_t>(word[2]) & 3; }
  std::uint32_t long_term_fields() const { return static_cast<std::uint32_t>(word[3]) & 3; }
  std::int32_t long_term_frame_idx() const { return word[4]; }
  // Used for reference: either marking word is not 0.
  bool marked() const { return word[2] != 0 || word[3] != 0; }
};
// An entry that lists no picture.
inline constexpr gpu_reference_entry gpu_empty_reference_entry{{-1, 0, 0, 0, 0, 0}};
inline constexpr std::uint32_t gpu_max_surfaces = gpu_picture_slot_count;

struct gpu_picture_record {
  ::gpu_picture_slot host;    // slots 0 and 1, surface index, Direct3D surface
  gpu_surface_slot* held;     // the surface this record takes and returns uses on
  std::int32_t picture_key;   // -1 until a picture is recorded; a dropped slot keeps it
  std::int32_t top_poc;
  std::int32_t bottom_poc;
  std::uint32_t frame_num;
  critical_section lock;
  std::int32_t lock_ready;
};
static_assert(offsetof(gpu_picture_record, host) == 0);

struct gpu_stream_state {
  gpu_decoder* decoder;
  gpu_picture_record output_slots[gpu_output_slot_count];
  gpu_picture_record picture_slots[gpu_picture_slot_count];
  gpu_picture_record* pending_slots[gpu_picture_slot_count];
  gpu_picture_record* held_output_slot;
  std::int32_t pending_count;
  std::uint32_t surface_count;
  std::uint32_t adapter_vendor_id;
  // The DPB as DEC_PARAM_REFERENCE_INFO last described it, after the last pass.
  gpu_reference_entry reference_entries[gpu_reference_entry_count];
};

// What the set-up needs to know of the stream's sequence.
struct gpu_sequence_facts {
  const seq_parameter_set* sps;   // the active (or latest) sequence parameter set
  std::uint32_t needed_surfaces;  // the decoder's picture pool: max(DPB + 1, the host's minimum)
};

// The stream is eligible: Baseline, Main or High profile (profile_idc 66, 77
// or 100), 4:2:0, 8-bit samples, and sizes that are not negative.
bool gpu_sequence_eligible(const seq_parameter_set& sps);
// Decoder surface size: the coded frame size, PicWidthInMbs x 16 by
// FrameHeightInMbs x 16.
std::uint32_t gpu_coded_width(const seq_parameter_set& sps);
std::uint32_t gpu_coded_height(const seq_parameter_set& sps);

// Sets up a gpu_decoder for the sequence, after releasing an existing one:
// DXVA2 (`dxva2`) over the request's device manager (or an own device), with
// the larger of the needed count and the request (at most 20), written back
// into the request; DXVA1 over the request's accelerator, with the requested
// count (at most 20, never written back). True when a decoder exists
// afterwards; false for an ineligible sequence, a needed count of 0 or above
// 20, a DXVA1 count below the needed one (the stream would wait for a surface
// that only it could return), or a failed construction. The records are made
// ready (keys -1, slots, locks) and the adapter's vendor read whenever the
// sequence was eligible.
[[nodiscard]] bool gpu_setup(gpu_stream_state& hw, gpu_setup_request* request, const gpu_sequence_facts& facts,
                             bool dxva2 = true);
// Returns the host's use of the held output surface and clears it.
void gpu_release_held(gpu_stream_state& hw);
// Releases the held and pending surfaces and the decoder's buffers. Every
// recorded key becomes -1, so that keys of a restarted decoder never find an
// old surface.
void gpu_release_surfaces(gpu_stream_state& hw);
// gpu_release_surfaces, then destroys the decoder and clears the held surface of
// every record.
void gpu_release(gpu_stream_state& hw);
// Deletes the records' locks (at close, after gpu_release).
void gpu_delete_slot_locks(gpu_stream_state& hw);
// The first of picture_slots[0 .. surface_count - 1] recording `key`, or -1.
int gpu_find_picture_slot(const gpu_stream_state& hw, std::int32_t key);

// Slots 0 and 1 of a record: a use more or less on its held surface, under the
// record's lock; the count after the call, or 0 without a held surface.
std::int32_t gpu_held_surface_addref(::gpu_picture_slot* slot);
std::int32_t gpu_held_surface_release(::gpu_picture_slot* slot);

// ---- Hand-out -------------------------------------------------------------------

// CTRL_GET_HW_SURFACE once the caller has decided whether to process:
// `field_order` is null when the stream holds no picture. Writes the record to
// hand out into *out and answers true; false without a held surface or when a
// processed surface finds no output record (its use is returned then).
[[nodiscard]] bool gpu_hand_out_surface(gpu_stream_state& hw, bool process, const std::uint8_t* field_order,
                                        ::gpu_picture_slot** out);

}  // namespace vl
