// Coded values of the stream that several layers test, by name. Each enum
// holds the value as the stream codes it, so records and tables keep plain
// integers and compare them with these names.
#pragma once

#include <cstdint>

namespace vl {

// chroma_format_idc of the sequence parameter set (ITU-T H.264 Table 6-1), and
// ChromaArrayType, which takes the same values (0 also for 4:4:4 coded as
// separate colour planes).
enum chroma_format_code : std::int32_t {
  CHROMA_400 = 0,  // monochrome: no chroma planes
  CHROMA_420 = 1,  // chroma half wide and half high
  CHROMA_422 = 2,  // chroma half wide, full height
  CHROMA_444 = 3,  // chroma planes of the luma size, coded like luma
};

// 4:2:0 and 4:2:2: the chroma planes are subsampled and coded as chroma (DC
// blocks, intra_chroma_pred_mode, the chroma interpolation); 4:0:0 has no chroma
// and 4:4:4 codes its chroma planes like luma.
constexpr bool chroma_subsampled(int chroma_format) {
  return chroma_format == CHROMA_420 || chroma_format == CHROMA_422;
}

// weighted_bipred_idc of the picture parameter set (clause 7.4.2.2): how B
// slices weight their predictions.
enum weighted_bipred_code : std::int32_t {
  WEIGHTED_BIPRED_DEFAULT = 0,   // default averaging
  WEIGHTED_BIPRED_EXPLICIT = 1,  // the slice header's pred_weight_table
  WEIGHTED_BIPRED_IMPLICIT = 2,  // weights from the POC distances (clause 8.4.2.3.1)
};

// disable_deblocking_filter_idc of the slice header (clause 7.4.3): which edges
// of the slice the deblocking filter takes. Values 3 to 6 are read too (the
// scalable extension's forms).
enum deblocking_filter_code : std::int32_t {
  DEBLOCKING_FILTER_ALL_EDGES = 0,
  DEBLOCKING_FILTER_OFF = 1,
  DEBLOCKING_FILTER_SLICE_EDGES_OFF = 2,  // not the edges shared with another slice
};

}  // namespace vl
