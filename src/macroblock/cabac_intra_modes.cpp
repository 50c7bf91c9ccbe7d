// transform_size_8x8_flag, the intra prediction modes of I_NxN blocks
// and intra_chroma_pred_mode with CABAC (clauses 7.3.5.1, 8.3.1.1, 9.3.3.1.1.8).
#include "syntax/parameter_sets.h"
#include "macroblock/cabac_macroblock.h"
#include "macroblock/cabac_syntax.h"
#include "macroblock/intra_mode_prediction.h"
#include "macroblock/slice_worker.h"

namespace vl {

namespace detail {

int cabac_intra_modes(slice_worker& sw) {
  cabac_decoder& d = sw.cabac;
  macroblock_record& mb = sw.current_mb;
  if (mb.mb_flags & MB_FLAG_I_NXN) {
    // The flag precedes the modes in the bitstream; when the PPS disables it, short-circuiting
    // decodes no bin, which would desynchronise the arithmetic decoder.
    if (sw.active_pps->transform_8x8_mode_flag && cabac_transform_8x8_flag(sw)) mb.mb_flags |= MB_FLAG_TRANSFORM_8X8;
    if (!assign_intra_nxn_modes(sw, [&d] { return cabac_rem_intra_pred_mode(d); })) return 0;
  }
  // Monochrome and 4:4:4 carry no chroma mode, so no bin is read.
  if (sw.chroma_format == 1 || sw.chroma_format == 2) {
    const macroblock_record* n = sw.mb_neighbour_copies;
    // The context increment, 0 to 2, counts neighbours with a nonzero chroma mode.
    mb.intra_chroma_mode = static_cast<std::uint8_t>(
        cabac_intra_chroma_pred_mode(d, (n[0].intra_chroma_mode != 0) + (n[1].intra_chroma_mode != 0)));
  }
  return 1;
}

// A null neighbour adds 0: a left one with the flag and none above select the base context plus 1.
int cabac_transform_8x8_flag(slice_worker& sw) {
  auto counts = [](const macroblock_record* n) { return n && (n->mb_flags & MB_FLAG_TRANSFORM_8X8) ? 1 : 0; };
  return cabac_decode_flag(sw.cabac, ctx_transform_size_8x8_flag + counts(sw.mb_left) + counts(sw.mb_above));
}

}  // namespace detail

}  // namespace vl
