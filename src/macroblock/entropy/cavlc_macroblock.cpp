#include "macroblock/entropy/cavlc_macroblock.h"

#include "macroblock/entropy/inter_syntax.h"
#include "macroblock/entropy/intra_mode_prediction.h"
#include "macroblock/entropy/mb_layer_steps.h"
#include "macroblock/entropy/mb_type_tables.h"
#include "macroblock/entropy/pcm_samples.h"
#include "macroblock/entropy/residual_syntax.h"
#include "macroblock/mb_neighbours.h"
#include "macroblock/motion/inter_pred.h"
#include "macroblock/motion/motion_fill.h"
#include "macroblock/motion/mv_prediction.h"
#include "macroblock/motion/neighbour_fill.h"
#include "macroblock/motion/skip_mb.h"
#include "macroblock/slice_worker.h"
#include "syntax/parameter_sets.h"
#include "syntax/slice_header.h"

namespace vl {

namespace {

// mb_field_decoding_flag of the current macroblock of an MBAFF pair: read by
// the top macroblock, taken from the top by the bottom one.
void mbaff_field_flag(slice_worker& sw) {
  bit_reader& br = sw.slice_data_reader;
  const macroblock_record* pair_top = &sw.pic.records[sw.mb_address & ~1];
  std::uint32_t field;
  if (sw.mb_address & 1)
    field = pair_top->mb_flags & MB_FLAG_FIELD;
  else
    field = read_bit(br) ? std::uint32_t{MB_FLAG_FIELD} : 0u;
  sw.current_mb.mb_flags |= field;
  mbaff_pick_neighbours(sw, pair_top);
  enter_field_macroblock(sw);
}

// The I type of the mb_type value of the slice type, or -1 for an inter type
// (P and B slices) or a value outside every table.
int intra_type(int slice_type, std::uint32_t mb_type) {
  std::uint32_t first = slice_type == SLICE_P ? mb_type_p_count : slice_type == SLICE_B ? mb_type_b_count : 0;
  if (mb_type < first) return -1;
  mb_type -= first;
  return mb_type < mb_type_i_count ? static_cast<int>(mb_type) : -2;
}

}  // namespace

mb_result decode_mb_cavlc(slice_worker& sw) {
  bit_reader& br = sw.slice_data_reader;
  if (bitreader_bits_left(br) <= 0) return mb_error;
  sw.transform_bypass = 0;
  sw.defer_transforms = 0;
  sw.ref_map_select = REF_MAP_FRAME;
  sw.transposed_layout = 1;
  find_neighbour_records(sw);

  if (sw.slice_type != SLICE_I) {
    if (sw.skip_run_left < 0) {
      const std::uint32_t run = read_ue(br);
      if (run > static_cast<std::uint32_t>(sw.pic_size_in_mbs)) return mb_error;
      sw.skip_run_left = static_cast<std::int32_t>(run);
    }
    if (sw.skip_run_left-- != 0) return detail::cavlc_skip_mb(sw, sw.skip_run_left == 0);
  }

  sw.prev_mb_skipped = 0;
  const bool mbaff = sw.pic.mbaff_frame != 0;
  if (mbaff) mbaff_field_flag(sw);
  const std::uint32_t mb_type = read_ue(br);
  const int type = intra_type(sw.slice_type, mb_type);
  if (type == -1) return detail::cavlc_inter_mb(sw, mb_type);
  if (type < 0) return mb_error;
  start_intra_macroblock(sw, type, nc_unavailable);
  const bool ok =
      type == mb_type_i_pcm ? detail::cavlc_pcm(sw) : detail::cavlc_intra_modes(sw) && detail::cavlc_residual(sw);
  if (!ok) return mb_error;
  return detail::cavlc_finish_mb(sw);
}

namespace detail {

mb_result cavlc_finish_mb(slice_worker& sw) {
  const bool mbaff = sw.pic.mbaff_frame != 0;
  if (mbaff)
    store_mb_motion_mbaff(sw);
  else
    store_mb_motion(sw);
  leave_field_macroblock(sw);
  if (mbaff && !(sw.mb_address & 1)) return mb_continue;
  return bitreader_more_rbsp_data(sw.slice_data_reader) || sw.skip_run_left > 0 ? mb_continue : mb_last;
}

bool cavlc_pcm(slice_worker& sw) {
  bit_reader& br = sw.slice_data_reader;
  const std::int32_t at = (bitreader_bits_consumed(br) + 7) & ~7;  // pcm_alignment_zero_bits skipped
  const int bits = pcm_sample_bits(sw.chroma_format, sw.luma_depth, sw.chroma_depth);
  if (br.size - at < bits) return false;
  const std::uint8_t* next = read_pcm_samples(br.at.start + at / 8, sw);
  br.cache = static_cast<std::uint32_t>(next[0]) << 24 | static_cast<std::uint32_t>(next[1]) << 16 |
             static_cast<std::uint32_t>(next[2]) << 8 | next[3];
  br.at.next = next + 4;
  br.fill = -16;
  set_pcm_macroblock(sw);
  return true;
}

// Intra prediction modes of I_NxN macroblocks and intra_chroma_pred_mode
// (clauses 7.3.5.1, 8.3.1.1, 8.3.2.1).

bool cavlc_intra_modes(slice_worker& sw) {
  bit_reader& br = sw.slice_data_reader;
  auto rem = [&br] { return read_bit(br) ? -1 : static_cast<int>(read_bits(br, 3)); };
  return read_intra_modes(
      sw, [&br] { return read_bit(br) != 0; }, [&] { return assign_intra_nxn_modes(sw, rem); },
      [&br] {
        const std::uint32_t mode = read_ue(br);
        return mode > INTRA_PLANE ? -1 : static_cast<int>(mode);  // intra_chroma_pred_mode 0 to 3
      });
}

}  // namespace detail

// Skipped macroblocks and the prediction syntax of P and B macroblocks with
// CAVLC (clauses 7.3.4, 7.3.5.1, 7.3.5.2).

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

mb_result cavlc_skip_mb(slice_worker& sw, bool run_ends) {
  if (mbaff(sw)) skipped_field_flag(sw, run_ends);
  decode_skip_mb(sw, nc_unavailable);
  sw.prev_mb_skipped = 1;
  sw.last_qp_delta = 0;
  return cavlc_finish_mb(sw);
}

mb_result cavlc_inter_mb(slice_worker& sw, std::uint32_t mb_type) {
  cavlc_inter_entropy en{sw.slice_data_reader};
  if (!read_inter_prediction(sw, static_cast<int>(mb_type), en)) return mb_error;
  prefetch_inter_sources(sw);
  if (!cavlc_residual(sw)) return mb_error;
  return cavlc_finish_mb(sw);
}

}  // namespace detail

}  // namespace vl
