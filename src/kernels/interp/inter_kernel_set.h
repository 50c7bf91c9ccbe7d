// The per-slice choice of inter-prediction kernels: which sub-tables of the
// dsp_function_table serve a slice's tier, bit depths and chroma format, and the
// three inter_kernel_set records (luma block widths 16, 8, 4) that the
// prediction driver calls through.
//
// Threading: pure functions of constant tables; any thread may call them.
#pragma once

#include <array>

#include "kernels/dsp_function_table.h"

namespace vl {

// The interpolation kernels of one list role (put or avg) for one luma width.
struct inter_interp_kernels {
  const luma_interp_group* luma;      // entry dx + 4 dy, luma width of the class
  chroma_interp_fn chroma;            // both chroma blocks of 4:2:0 and 4:2:2
  const luma_interp_group* plane444;  // each chroma plane of 4:4:4 (luma kernels of the chroma depth)
};

// Kernels of one luma block-width class. The second list of a default
// bi-predicted partition uses `avg` in place of `put`; weighted partitions use
// `put` for both lists and then the weighting kernels.
struct inter_kernel_set {
  inter_interp_kernels put;       // slots 0-2
  inter_interp_kernels avg;       // slots 3-5
  wpred_single_fn luma_single;    // slot 6
  wpred_bi_fn luma_bi;            // slot 7
  wpred_single_fn chroma_single;  // slot 8 (chroma width: half the luma width, except in 4:4:4)
  wpred_bi_fn chroma_bi;          // slot 9
};
static_assert(sizeof(inter_kernel_set) == 10 * sizeof(void*));

// What the set-up installs for one slice.
struct inter_kernel_choice {
  const luma_interp_triple* luma_put;
  const luma_interp_triple* luma_avg;
  const chroma_interp_set* chroma_put;      // 4:2:2 sets for chroma_format_idc 2, else 4:2:0
  const chroma_interp_set* chroma_avg;
  const luma_interp_triple* plane444_put;   // luma triples of the chroma bit depth
  const luma_interp_triple* plane444_avg;
  const wpred_single_set* luma_single;
  const wpred_bi_set* luma_bi;
  const wpred_single_set* chroma_single;    // read from entry chroma_wpred_skip on
  const wpred_bi_set* chroma_bi;
  int chroma_wpred_skip;                    // 1 below 4:4:4 (chroma widths 8, 4, 2), 0 for 4:4:4
  const chroma_weight_record* chroma_weights;  // chroma_weights_420 for idc 1, else chroma_weights_422
  std::array<inter_kernel_set, 3> sets;        // luma widths 16, 8, 4
};

// The kernels for a slice: tier SSE2, MMX or plain (9- and 10-bit samples use
// the plain kernels on the MMX tier), luma by the luma bit depth, chroma and the
// 4:4:4 chroma planes by the chroma bit depth. Bit depths 8, 9 and 10 only
// (deeper pictures are not reconstructed); any other depth answers null kernels.
inter_kernel_choice choose_inter_kernels(kernel_tier tier, int bit_depth_luma, int bit_depth_chroma,
                                         int chroma_format_idc, const dsp_function_table& table = dsp_functions);

}  // namespace vl
