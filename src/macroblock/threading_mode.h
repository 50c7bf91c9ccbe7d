// How the slices of a picture are spread over threads: the setting the host
// chooses (DEC_PARAM_THREADING_MODE) and the mode a slice_worker decodes in,
// which decides the row synchronisation of its macroblock loop.
#pragma once

#include <cstdint>

namespace vl {

// THREADING_NONE: the host's thread decodes every slice; THREADING_SLICES:
// workers decode different slices of one picture side by side;
// THREADING_PICTURES: each worker decodes whole picture structures, several
// pictures at once.
enum threading_mode : std::int32_t { THREADING_NONE = 0, THREADING_SLICES = 1, THREADING_PICTURES = 2 };

}  // namespace vl
