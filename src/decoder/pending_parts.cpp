/*
 * Defines the scaling-list selection as a no-op, leaving the structure unchanged.
 */
#include "decoder/pending_parts.h"

namespace vl {

void select_structure_scaling_lists(decoder_state&, picture_structure&) {}

}  // namespace vl
