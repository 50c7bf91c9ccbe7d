// The slice decoding of the decoder core: a slice record turned into the
// per-slice set-up's input, and the decoding of a slice on the calling thread.
//
// Threading: under the decoder core's lock on the host thread, or on the
// worker that decodes the slice.
#pragma once

#include "slice/slice_record.h"
#include "slice/slice_setup.h"

namespace vl {

// The set-up input of slice `index` of its structure. A structure whose planes
// or records cannot hold the sequence's samples (missing, wider than the
// macroblock layer reconstructs, or a sample size other than the bit depth
// asks for) gives a slice that is not reconstructed.
slice_setup_input slice_setup_input_from_record(slice_record& r, int index, int threading_mode);

// setup_slice_context over a slice record (the form the dispatch and the
// workers call).
void setup_slice_context(slice_worker& sw, slice_record& r, int index, int threading_mode);

// No workers: the per-slice set-up and the macroblock loop of slice `index` on
// the calling thread, on `own_worker` (made with `mem` and the kernels of
// `cpu_features` at the first slice; when it cannot be made the slice stays
// undecoded and its picture is found incomplete).
void decode_slice_on_host(slice_worker*& own_worker, const block_allocator& mem, std::uint32_t cpu_features,
                          slice_record& r, int index);
// Frees the worker context used on the calling thread; the word becomes null.
void own_worker_free(slice_worker*& own_worker, const block_allocator& mem);
// Marks every macroblock record of a newly opened structure as not decoded
// (and its export entries, when it has them).
void reset_macroblock_records(picture_structure& st);

}  // namespace vl
