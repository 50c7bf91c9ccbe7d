// Intra prediction modes of I_NxN macroblocks and intra_chroma_pred_mode
// (clauses 7.3.5.1, 8.3.1.1, 8.3.2.1).
#include "decoder/pic_parameter_set.h"
#include "macroblock/cavlc_macroblock.h"
#include "macroblock/slice_worker.h"

namespace vl {

namespace {

// predIntra4x4PredMode / predIntra8x8PredMode of the block whose mode cell is
// `cell`: the smaller of the left and upper cached modes, whose low 7 bits are
// 2 where the standard sets dcPredModePredictedFlag.
int predicted_mode(const std::int8_t* c, int cell) {
  const int left = c[cell - 1], above = c[cell - 16];
  return (left < above ? left : above) & 0x7F;
}

int read_mode(bit_reader& br, int predicted) {
  if (read_bit(br)) return predicted;
  const int rem = static_cast<int>(read_bits(br, 3));
  return rem >= predicted ? rem + 1 : rem;
}

}  // namespace

namespace detail {

int cavlc_intra_modes(slice_worker& sw) {
  bit_reader& br = sw.slice_data_reader;
  macroblock_record& mb = sw.current_mb;
  if (mb.mb_flags & MB_FLAG_I_NXN) {
    std::int8_t* c = sw.nc.cell;
    if (sw.active_pps->transform_8x8_mode_flag && read_bit(br)) mb.mb_flags |= MB_FLAG_TRANSFORM_8X8;
    if (mb.mb_flags & MB_FLAG_TRANSFORM_8X8) {
      for (int q = 0; q < 4; ++q) {
        const int mode = read_mode(br, predicted_mode(c, nc_mode(4 * q)));
        if (mode > 8) return 0;
        for (int i = 0; i < 4; ++i) c[nc_mode(4 * q + i)] = static_cast<std::int8_t>(mode);
      }
    } else {
      for (int b = 0; b < 16; ++b) {
        const int mode = read_mode(br, predicted_mode(c, nc_mode(b)));
        if (mode > 8) return 0;
        c[nc_mode(b)] = static_cast<std::int8_t>(mode);
      }
    }
  }
  if (sw.chroma_format == 1 || sw.chroma_format == 2) {
    const std::uint32_t mode = read_ue(br);
    if (mode > 3) return 0;
    mb.intra_chroma_mode = static_cast<std::uint8_t>(mode);
  }
  return 1;
}

}  // namespace detail

}  // namespace vl
