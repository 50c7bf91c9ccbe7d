// Starting pictures and opening their structures, for the picture dispatch: a
// new picture takes a free store of the current sequence context and is set
// up from its first slice (reconstruction gate, display structure, host data,
// SPS copy); each frame or field it receives opens its structure (frame_num
// gap, order counts, marking flags, SEI of its access unit).
//
// Threading: under the decoder core's lock, on the host's thread.
#pragma once

#include "decoder/decoder_core.h"
#include "slice/picture_object.h"

namespace vl {

// A new picture in a free store for the slice whose header is
// `s.pic.header`; it becomes the current picture and is queued as started.
// Answers false when the slice is to be dropped (no free store, or no buffers
// for it).
[[nodiscard]] bool start_picture(decoder_state& s);

// Opens the slice's structure (frame, top or bottom field) in the current
// picture: it becomes the current structure. Answers false when the slice is
// to be dropped (the structure was decoded already, or its buffers cannot be
// made).
[[nodiscard]] bool open_structure(decoder_state& s);

// Whether one of the two fields of a field picture is still undecoded.
bool one_field_undecoded(const picture_object& p);

// Whether slices of the active SPS `sps` fit the buffers that picture `p` was
// started with: a set that changed the geometry, the chroma format or the bit
// depths in between starts a new picture.
bool fits_picture(const picture_object& p, const seq_parameter_set& sps);

}  // namespace vl
