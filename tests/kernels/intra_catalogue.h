// The catalogue of every slot of the fixed intra predictor sets of 8 to 12
// bits, shared by the kernel checker and the bench.
#pragma once

#include "support/kernel_catalogue.h"

namespace vl::test {

const kernel_catalogue& intra_catalogue();

}  // namespace vl::test
