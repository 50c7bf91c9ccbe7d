// Slice recording: a slice that the picture dispatch placed in the open
// structure gets its slice record (a copy of its header, its reference lists
// and the snapshots of the pictures they name, a bit reader at its slice data,
// the per-slice switches) and goes to whoever decodes it
// (slice_distribution_in_use).
//
// Threading: under the decoder core's lock, on the host's thread.
#pragma once

#include "decoder/decoder_core.h"

namespace vl {

// What becomes of a recorded slice's unit.
enum class slice_unit {
  keep,       // its bytes are read later: they stay in the input buffers
  discard,    // decoded already, or dropped: the unit may go
  no_record,  // no slice record could be allocated: neither kept nor discarded
};

// Records the slice whose header is `s.pic.header` (the core's reader just
// behind it) in the open structure `s.pic.current_structure`, builds its
// reference lists and hands it on.
slice_unit record_slice(decoder_state& s);

}  // namespace vl
