// The reference model for 4:2:2 sources: the rows each mode makes every
// destination row from, written from the published row mappings with the
// sound limits at the picture's edges, and the conversion of a whole picture
// into every destination.
#pragma once

#include <cstdint>
#include <vector>

#include "colour_model.h"

namespace vl::test::colour {

// How one destination row is made from source rows (the same rows in all
// three planes): a copy of rows[0], the mean of rows[0] and rows[1] (blend),
// or the (-1, 5, 5, -1)/8 filter over rows[0..3] (interp).
struct row_recipe_422 {
  enum op_kind { copy, blend, interp } op;
  int dst;
  int rows[4];
};

// The rows of a single-plane destination in `mode`; rows the mode does not
// write are absent. Field interpolation converts the even part of the height
// and limits its taps: the fourth tap stops at the last kept row (field 0) or
// at row max(H - 3, 7) (field 1), and no tap passes the last kept row.
std::vector<row_recipe_422> single_plane_recipes_422(int mode, int height, std::uint32_t field_select);

// One chroma row of a planar 4:2:0 destination: the mean of source rows
// first[0] and first[1], or with `blended` the mean of that and the mean of
// second[0] and second[1].
struct halving_recipe {
  int dst;
  int first[2];
  bool blended;
  int second[2];
};

// Chroma rows of "YV12"/"I420" from a 4:2:2 source: pairwise halving (modes 0
// and 4), field-wise halving (1, 2, 5), field-wise with the fields exchanged
// (6), and the field-wise rows blended (3; nothing below 4 rows).
std::vector<halving_recipe> planar_420_chroma_recipes_422(int mode, int height);

// The model of every 4:2:2 conversion (a model_fn).
void model_convert_422(const source_picture& s, const model_target& t, dest_picture& want);

}  // namespace vl::test::colour
