// Per-slice set-up: prepares the decoding part of a slice_worker for one slice,
// immediately before that slice's macroblock loop runs on the same
// slice_worker. It copies what the macroblock layer needs from the slice, its
// parameter sets and its picture structure, starts the per-slice state (QP,
// CABAC contexts, dequantisation tables, weighting flags) and installs every
// kernel pointer, chosen by bit depths, chroma format, output flags and the
// processor tier. It is the only reader of the dsp_function_table.
//
// Threading: runs on the thread that decodes the slice next (or on the host
// thread just before a worker is released); reads only constant tables and the
// slice's records, which do not change while the picture is decoded.
#pragma once

#include <cstdint>

#include "kernels/dsp_function_table.h"
#include "macroblock/motion/inter_block_pred.h"
#include "macroblock/slice_picture.h"
#include "macroblock/slice_worker.h"
#include "platform/bit_reader.h"
#include "slice/picture_object.h"
#include "syntax/parameter_sets.h"
#include "syntax/slice_header.h"

namespace vl {

struct slice_record;

// What the set-up reads of one slice: the slice's recorded header and reader,
// its switches, the parameter-set copies of its picture and the picture
// structure it is decoded into.
struct slice_setup_input {
  const void* record;  // the slice's record, kept as `current_slice_record`
  const slice_header* header;
  const seq_parameter_set* sps;
  const pic_parameter_set* pps;
  bit_reader reader;  // at the first bit of slice_data()
  std::int32_t slice_number;
  std::int32_t do_not_reconstruct;
  std::int32_t motion_vector_mask_setting;  // DEC_PARAM_MOTION_VECTOR_MASK, 0..2
  std::int32_t deblock;           // the slice record's deblock switch
  std::int32_t deferred_deblock;  // its deferred switch (deblocked by the pass over the picture)
  std::int32_t threading_mode;
  std::uint32_t export_switches;
  slice_picture picture;
  // The slice's results (OR of the stored mb_flags, macroblocks attempted), or
  // null to keep them in the slice_worker.
  std::uint32_t* flag_summary;
  std::int32_t* mbs_attempted;
  // The slice's record, for its reference lists (P and B slices), or null.
  const slice_record* references;
};

// Fills the decoding part of `sw` for the slice. When the slice is not to be
// reconstructed only `current_slice_record` and that switch change.
void setup_slice_context(slice_worker& sw, const slice_setup_input& in);

// The kernel choice for a key (bit depths 8 to 12; chroma_format_idc 0 to 3;
// the picture's 8-bit output flags), every field of `k` but the key.
void select_slice_kernels(slice_kernels& k, kernel_tier tier, int luma_depth, int chroma_depth,
                          int chroma_format_idc, int luma_8bit_output, int chroma_8bit_output);

// The parts of setup_slice_context, each on the thread that decodes the slice
// next and reading only the record and the referenced structures, which do not
// change while the picture is decoded.

// Inter part: fills `sw.inter`: every non-null entry of the record's six lists (entries
// 0 to 31) whose structure has a luma plane becomes a present reference, the
// structure's motion arrays the motion store. Other slice types, or a missing
// record: no reference and no motion store.
void setup_inter_references(slice_worker& sw, const slice_setup_input& in);

// What the prediction reads of a picture structure.
inter_reference inter_reference_of(const picture_structure& st);

// Reference part: fills `sw.ref_tables` (identities, chroma field offsets,
// direct prediction, implicit weights) from the slice's record (P and B slices with a
// record); for B slices `sw.direct` (list 1 entry 0's picture structures, the
// direct mode, 8x8 inference, row waits in picture threads) and, with
// weighted_bipred_idc 2, the weighting flags (4, or 0 when every implicit
// weight is 32) and both weight denominators 5.
void setup_reference_tables(slice_worker& sw, const slice_setup_input& in);

}  // namespace vl
