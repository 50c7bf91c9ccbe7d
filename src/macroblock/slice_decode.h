// The slice macroblock loop: decodes the macroblocks of one slice, one after
// the other, into the current picture structure: parse (CAVLC; CABAC by the
// CABAC layer), reconstruct, store the macroblock record, and tell other
// threads which macroblock rows are finished.
//
// Threading: runs on the thread that owns the slice_worker, right after the
// per-slice set-up filled it for the slice. Without workers it takes no lock
// and signals nothing; with slice workers every macroblock is claimed under the
// lock of its row; with picture workers finished rows set their row-done
// events.
#pragma once

namespace vl {

struct slice_worker;

// What was done is told by the slice's results (flag summary, macroblocks
// attempted) and the picture's records; a syntax error ends the slice at the
// macroblock where it was found. A slice that is not to be reconstructed leaves
// both untouched.
void decode_slice_macroblocks(slice_worker& sw);

// Clears `current_mb` (slice_number -1, mb_address the low 16 bits of the
// current address) and the four neighbour pointers.
void reset_mb_state(slice_worker& sw);

// Sets the row-done events of a finished macroblock row of the current
// structure (and, with picture workers, the rows of the picture's other
// structures it completes). Nothing without workers.
void signal_row_done(slice_worker& sw, int row);

}  // namespace vl
