// Macroblock reconstruction: turns the parsed current macroblock into samples
// in the slice_worker's work buffer and stores them into the picture.
//
// Threading: on the thread that owns the slice_worker; writes only the
// macroblock's own area of the picture.
#pragma once

namespace vl {

struct slice_worker;

// Answers true, or false when an inter partition cannot be predicted (the samples are
// stored in every case). Intra macroblocks always succeed.
[[nodiscard]] bool reconstruct_macroblock(slice_worker& sw);

}  // namespace vl
