// Deblocking set-up of a slice and the deferred deblocking pass.
//
// The per-slice set-up decides each slice's deblock_mode and builds its
// thresholds (`deblock_setup_slice`). Slices whose filtering cannot run inside
// the macroblock loop in the standard's order are deferred: the pass over the
// finished picture structure then filters every macroblock of those slices in
// address order (`deblock_structure_deferred`). Which slices are deferred is
// `deblock_slice_deferred`'s rule.
//
// Threading: the set-up runs where the slice's set-up runs; the pass runs on
// one thread once every slice of the structure is reconstructed.
#pragma once

#include <cstdint>

#include "macroblock/deblock/deblock_state.h"
#include "macroblock/slice_kernels.h"
#include "syntax/parameter_sets.h"
#include "syntax/slice_header.h"

namespace vl {

// What the deblocking set-up reads of one slice.
struct deblock_slice_input {
  const seq_parameter_set* sps;
  const pic_parameter_set* pps;
  const slice_header* header;
  std::int32_t slice_number;
  std::int32_t deblock;   // the slice record's switch: the picture is to be deblocked
  std::int32_t deferred;  // the slice record's switch: filtered by the pass, not in the loop
  const deblock_edge_fn* luma_set;  // the slice's deblock_edge_sets (the per-slice kernel choice)
  const deblock_edge_fn* chroma_set;
  deblock_inter_strength_fn inter_strengths;  // the slice's form (null: the plain one)
  deblock_picture_view picture;
};

// Sets `ds` up for the slice and answers its deblock_mode: disable_deblocking_
// filter_idc + 1 when the deblock switch is set, the deferred switch is clear,
// idc is not 1 and edge filters exist for its depths; else DEBLOCK_MODE_OFF.
// When the mode is not off the thresholds of the slice's filter offsets are
// built. The 8-bit output option plays no part: pictures handed out at 8 bits
// are stored, and filtered, at the stream's depth.
std::int32_t deblock_setup_slice(deblock_slice_state& ds, const deblock_slice_input& in);

struct slice_setup_input;

// The deblocking input of a slice from its per-slice set-up input and the
// kernels chosen for it.
deblock_slice_input deblock_input_of(const slice_setup_input& in, const slice_kernels& kernels);

// Fills `in` for slice `slice_number` of the structure, its deferred switch
// cleared, and answers true when that slice is deferred; false for a slice
// that is not, or a number the structure does not have.
using deblock_slice_lookup = bool (*)(void* owner, int slice_number, deblock_slice_input& in);

// The deferred pass: walks `count` records in address order, skips those not
// decoded, sets `ds` up again at every change of slice, and filters every
// macroblock of a deferred slice whose mode is not off.
void deblock_structure_deferred(deblock_slice_state& ds, macroblock_record* records, int count,
                                deblock_slice_lookup lookup, void* owner);

// Where a slice stands in its picture when it is recorded.
struct deblock_order_input {
  std::int32_t threading_mode;  // threading_mode of the decoder
  std::int32_t slice_groups;    // the picture parameter set has slice groups
  std::int32_t first_mb;        // the slice's first macroblock address (MBAFF: 2 first_mb_in_slice)
  // The slice recorded before it in the same structure, when there is one
  // (decoded already without workers; slice threads give has_previous only).
  std::int32_t has_previous;
  std::int32_t previous_first_mb;
  std::int32_t previous_mbs_attempted;
  std::int32_t previous_deferred;
};

// Whether the slice's deblocking waits for the pass. In-loop filtering gives
// the standard's result only when the macroblocks are filtered in address
// order and each one's left and upper neighbours are already filtered. So:
// - slice-thread mode defers every slice but a picture's first slice when it
//   starts at macroblock 0 (slices run side by side, and a picture mixing
//   idc 0 and idc 2 would otherwise filter the corners where their edges meet
//   out of order; the first slice's macroblocks have only neighbours of their
//   own slice above and to the left, and its worker has filtered them all
//   before the pass filters the later slices);
// - pictures with slice groups defer every slice, for the same reasons;
// - without workers, once a slice does not start where the slice before it
//   ended (arbitrary slice order, or a gap that a later slice may fill), it and
//   every later slice of the picture are deferred: the slices filtered in the
//   loop are then exactly the ones before it in address order.
// Picture-thread workers decode a picture's slices in address order: only
// slice groups defer there. A deferred slice with idc 1 costs the pass one
// set-up and filters nothing.
bool deblock_slice_deferred(const deblock_order_input& in);

struct picture_structure;

// The deferred switch of the slice `header` about to be recorded as the next
// slice of `st` (the slices before it are the structure's records), by
// deblock_slice_deferred with the threading mode in use.
bool deblock_deferred_switch(const picture_structure& st, const slice_header& header, std::int32_t threading_mode);

// The pass over a finished structure that deblocks its deferred slices, with
// the kernels of the processor features given.
void deblock_picture_deferred(picture_structure& st, std::uint32_t cpu_features);

}  // namespace vl
