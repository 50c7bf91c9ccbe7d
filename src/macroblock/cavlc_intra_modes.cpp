// Intra prediction modes of I_NxN macroblocks and intra_chroma_pred_mode
// (clauses 7.3.5.1, 8.3.1.1, 8.3.2.1).
#include "syntax/parameter_sets.h"
#include "macroblock/cavlc_macroblock.h"
#include "macroblock/intra_mode_prediction.h"
#include "macroblock/slice_worker.h"

namespace vl {

namespace detail {

int cavlc_intra_modes(slice_worker& sw) {
  bit_reader& br = sw.slice_data_reader;
  macroblock_record& mb = sw.current_mb;
  if (mb.mb_flags & MB_FLAG_I_NXN) {
    // The bit is in the stream only when the PPS enables it, so testing the PPS first keeps later
    // reads aligned.
    if (sw.active_pps->transform_8x8_mode_flag && read_bit(br)) mb.mb_flags |= MB_FLAG_TRANSFORM_8X8;
    // A 1 bit gives -1, use the predicted mode; bits 0 101 give 5.
    auto rem = [&br] { return read_bit(br) ? -1 : static_cast<int>(read_bits(br, 3)); };
    if (!assign_intra_nxn_modes(sw, rem)) return 0;
  }
  if (sw.chroma_format == 1 || sw.chroma_format == 2) {
    const std::uint32_t mode = read_ue(br);
    // Tested before narrowing to eight bits, which would turn 256 into a valid 0.
    if (mode > 3) return 0;
    mb.intra_chroma_mode = static_cast<std::uint8_t>(mode);
  }
  return 1;
}

}  // namespace detail

}  // namespace vl
