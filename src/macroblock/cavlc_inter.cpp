// Skipped macroblocks and the prediction syntax of P and B macroblocks with
// CAVLC (clauses 7.3.4, 7.3.5.1, 7.3.5.2).
#include "macroblock/cavlc_inter.h"

#include "syntax/parameter_sets.h"
#include "syntax/slice_header.h"
#include "macroblock/cavlc_macroblock.h"
#include "macroblock/inter_syntax.h"
#include "macroblock/mb_layer_steps.h"
#include "macroblock/mb_routines.h"
#include "macroblock/mb_type_tables.h"
#include "macroblock/motion_fill.h"
#include "macroblock/mv_prediction.h"
#include "macroblock/neighbour_fill.h"
#include "macroblock/skip_mb.h"
#include "macroblock/slice_worker.h"

namespace vl {

namespace {

// The CAVLC forms of the prediction elements (inter_syntax.h).
struct cavlc_inter_entropy {
  static constexpr std::int8_t unavailable_count = nc_unavailable;
  bit_reader& br;

  int sub_mb_type(slice_worker&, bool b_slice) {
    const std::uint32_t t = read_ue(br);
    return t > (b_slice ? 12u : 3u) ? -1 : static_cast<int>(t);
  }
  // Nothing with one active reference, te(v) of range 1 (an inverted bit) with
  // two, else ue(v) of which the low five bits are used.
  int ref_idx(slice_worker&, int, int, int active) {
    if (active <= 1) return 0;
    if (active == 2) return static_cast<int>(read_bit(br) ^ 1);
    return static_cast<int>(read_ue(br) & 31);
  }
  bool mvd(slice_worker&, int, int, motion_vector& d) {
    const auto dx = static_cast<std::uint32_t>(read_se(br));
    const auto dy = static_cast<std::uint32_t>(read_se(br));
    d = {static_cast<std::int16_t>(dx), static_cast<std::int16_t>(dy)};
    return true;
  }
};

bool mbaff(const slice_worker& sw) { return sw.pic.mbaff_frame != 0; }

// mb_field_decoding_flag of a skipped macroblock of an MBAFF pair: the top
// macroblock's for the bottom one; read now when the run ends on a top
// macroblock (the coded bottom one does not read it again); else inferred from
// the pair to the left, then the pair above, else frame.
void skipped_field_flag(slice_worker& sw, bool run_ends) {
  const macroblock_record* pair_top = &sw.pic.records[sw.mb_address & ~1];
  std::uint32_t field;
  if (sw.mb_address & 1)
    field = pair_top->mb_flags & MB_FLAG_FIELD;
  else if (run_ends)
    field = read_bit(sw.slice_data_reader) ? std::uint32_t{MB_FLAG_FIELD} : 0u;
  else if (sw.mb_left)
    field = sw.mb_left->mb_flags & MB_FLAG_FIELD;
  else if (sw.mb_above)
    field = sw.mb_above->mb_flags & MB_FLAG_FIELD;
  else
    field = 0;
  sw.current_mb.mb_flags |= field;
  mbaff_pick_neighbours(sw, pair_top);
  enter_field_macroblock(sw);
}

}  // namespace

namespace detail {

int cavlc_skip_mb(slice_worker& sw, bool run_ends) {
  if (mbaff(sw)) skipped_field_flag(sw, run_ends);
  decode_skip_mb(sw, nc_unavailable);
  sw.prev_mb_skipped = 1;
  sw.last_qp_delta = 0;
  return cavlc_finish_mb(sw);
}

int cavlc_inter_mb(slice_worker& sw, std::uint32_t mb_type) {
  cavlc_inter_entropy en{sw.slice_data_reader};
  if (!read_inter_prediction(sw, static_cast<int>(mb_type), en)) return mb_error;
  if (!cavlc_residual(sw)) return mb_error;
  return cavlc_finish_mb(sw);
}

}  // namespace detail

}  // namespace vl
