// The catalogue of every reconstruction-kernel slot of the dsp_function_table
// (and of the constant kernel tables outside it), shared by the kernel checker
// and the bench.
#pragma once

#include "support/kernel_catalogue.h"

namespace vl::test {

const kernel_catalogue& recon_catalogue();

// Entry index of a slot inside the dsp_function_table.
int dsp_entry_index(const void* slot);

}  // namespace vl::test
