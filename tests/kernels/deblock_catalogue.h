// The catalogue of every deblocking edge-filter slot of the dsp_function_table,
// shared by the kernel checker and the bench.
#pragma once

#include "support/kernel_catalogue.h"

namespace vl::test {

const kernel_catalogue& deblock_catalogue();

}  // namespace vl::test
