#include "decoder/pending_parts.h"

namespace vl {

void select_structure_scaling_lists(decoder_state&, picture_structure&) {}

int picture_export_descriptors(picture_object&, void*) { return 0; }

}  // namespace vl
