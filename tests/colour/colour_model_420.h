// The reference model for 4:2:0 sources: the row recipe of each conversion
// mode, written from the closed forms of the published schedules, with the
// sound limits at the picture's edges (every row index outside a plane
// becomes the nearest row of the same field), and the conversion of a whole
// picture into every destination.
#pragma once

#include <cstdint>
#include <vector>

#include "colour_model.h"

namespace vl::test::colour {

// How one destination row of a single-plane destination is made: from luma
// row luma[0] and chroma row chroma[0] (copy), the means of luma rows 0/1 and
// chroma rows 0/1 (blend), the (-1, 5, 5, -1)/8 filter over four luma and four
// chroma rows (interp), or luma row luma[0] with chroma filtered by the six-tap
// over chroma[0..5] (filter).
struct row_recipe_420 {
  enum op_kind { copy, blend, interp, filter } op;
  int dst;
  int luma[4];
  int chroma[6];
};

// The rows a single-plane destination receives, every index inside the
// planes; rows the mode does not write are absent. A source without a chroma
// row (height below 2) gives none.
std::vector<row_recipe_420> single_plane_recipes_420(int mode, int height, std::uint32_t field_select);

// One row of a plane in the planar field-interpolating walk: a copy of source
// row taps[0], or the filter over taps[0..3].
struct plane_row_recipe {
  int dst;
  bool copy;
  int taps[4];
};

std::vector<plane_row_recipe> planar_field_interp_recipes(int rows, std::uint32_t field_select);

// The model of every 4:2:0 conversion (a model_fn).
void model_convert_420(const source_picture& s, const model_target& t, dest_picture& want);

}  // namespace vl::test::colour
