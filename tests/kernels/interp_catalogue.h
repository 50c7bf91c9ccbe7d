// The catalogue of every inter-prediction slot of the dsp_function_table (luma
// and chroma interpolation, explicit and implicit weighted prediction), shared
// by the kernel checker and the bench.
#pragma once

#include "support/kernel_catalogue.h"

namespace vl::test {

const kernel_catalogue& interp_catalogue();

}  // namespace vl::test
