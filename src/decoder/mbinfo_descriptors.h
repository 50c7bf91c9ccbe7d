// The descriptor list of the macroblock information export (picture query 20):
// a header record, the picture's SPS copy, and per structure (the frame, or
// the top then the bottom field) its record, PPS copy, scaling lists, slice
// entries and its export areas. Layouts and order: vl_hb_dec_avc.h.
//
// Ownership: the list and its records belong to the picture (`mbinfo`), made
// through the picture's allocation pair on the first query and reused by
// later ones; freed with the picture's descriptors.
// Threading: host thread, for a picture no worker decodes any more.
#pragma once

#include "slice/picture_object.h"

namespace vl {

// Builds the list; writes (list address, descriptor count) to `answer` as a
// picture_address_answer. Answers true, or false when the list cannot be allocated.
[[nodiscard]] bool picture_export_descriptors(picture_object& p, void* answer);

// Frees what query 20 allocated for the picture.
void picture_free_export_descriptors(picture_object& p);

}  // namespace vl
