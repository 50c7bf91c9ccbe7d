// The front end of NAL unit decoding: the unit that the splitter reported is
// read by the core's bit reader, its header parsed, and parameter sets and SEI
// messages are parsed into the core; slices go on to picture management.
//
// Threading: under the decoder core's lock, on the host's thread.
#pragma once

#include "decoder/decoder_core.h"

namespace vl {

// Moves the core's bit reader onto the unit being received (read..write of the
// current main buffer) and registers it there.
void nal_unit_start_reader(decoder_state& s);

// Discards the unit: the core reader leaves the main buffer and write goes back
// to read, in the escaped buffer too when the escaped copy is kept. A unit
// reported early by the slice-start hint has its rest skipped as it arrives.
void nal_unit_discard(decoder_state& s);

// The end of every unit that is not kept or postponed: pending host data
// becomes the current host data.
void nal_unit_finish(decoder_state& s);

// Parameter sets and SEI messages: parses a type 6, 7 or 8 unit whose header
// is in `s.nal_header` (the core reader behind it) and raises the change flags.
void decode_parameter_or_sei_unit(decoder_state& s);

}  // namespace vl
