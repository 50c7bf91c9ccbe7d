// The slice decoding of the decoder core: a slice record turned into the
// per-slice set-up's input, and the decoding of a slice on the calling thread.
// The entry points the dispatch calls (decode_slice_on_host, own_worker_free,
// reset_macroblock_records) are declared in pending_parts.h.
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
// workers call); answers 1.
int setup_slice_context(slice_worker& sw, slice_record& r, int index, int threading_mode);

}  // namespace vl
