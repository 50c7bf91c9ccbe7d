// Line filter row kernels: one new row from several rows of one plane.
//
// blend_plane (record): dst[i] = (a[i] + b[i] + 1) >> 1 for `width` samples,
// from the row end.
// - plain: any alignment, width >= 1.
// - mmx: 4 samples per step; width a positive multiple of 4.
// - mmxext: 8 samples per step starting at width - 8 and moving down by 4 (a
//   sample may be written twice with the same value); width a multiple of 4 and
//   at least 8; non-temporal stores.
// - sse2: 16 samples per step; width a positive multiple of 16; rows 16-byte
//   aligned.
// The output row never overlaps the input rows.
#pragma once

#include "colour/cc_row_args.h"

namespace vl::detail {

void cc_row_blend_plane_plain(const cc_blend_row_args* a);
void cc_row_blend_plane_mmx(const cc_blend_row_args* a);
void cc_row_blend_plane_mmxext(const cc_blend_row_args* a);
void cc_row_blend_plane_sse2(const cc_blend_row_args* a);

}  // namespace vl::detail
