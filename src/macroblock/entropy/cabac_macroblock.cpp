#include "macroblock/entropy/cabac_macroblock.h"

#include <cstdlib>

#include "macroblock/entropy/cabac_syntax.h"
#include "macroblock/entropy/cavlc_macroblock.h"
#include "macroblock/entropy/inter_syntax.h"
#include "macroblock/entropy/intra_mode_prediction.h"
#include "macroblock/entropy/mb_layer_steps.h"
#include "macroblock/entropy/mb_type_tables.h"
#include "macroblock/entropy/pcm_samples.h"
#include "macroblock/entropy/residual_syntax.h"
#include "macroblock/mb_neighbours.h"
#include "macroblock/motion/inter_pred.h"
#include "macroblock/motion/neighbour_fill.h"
#include "macroblock/motion/skip_mb.h"
#include "macroblock/slice_worker.h"
#include "syntax/parameter_sets.h"
#include "syntax/slice_header.h"

namespace vl {

namespace {

bool field_pair(const macroblock_record* top) { return top && (top->mb_flags & MB_FLAG_FIELD); }

// mb_field_decoding_flag on ctxIdxInc = the left and upper pairs (their top
// records, before the pick) that are field pairs.
[[gnu::always_inline]] inline std::uint32_t decode_field_flag(slice_worker& sw) {
  const int inc = field_pair(sw.mb_left) + field_pair(sw.mb_above);
  return cabac_decode_flag(sw.cabac, ctx_mb_field_decoding_flag + inc) ? std::uint32_t{MB_FLAG_FIELD} : 0u;
}

// The flag of a pair without one (7.4.4): the left pair's, else the upper
// pair's, else frame.
std::uint32_t inferred_field_flag(const slice_worker& sw) {
  const macroblock_record* n = sw.mb_left ? sw.mb_left : sw.mb_above;
  return n ? n->mb_flags & MB_FLAG_FIELD : 0u;
}

// mb_skip_flag with the neighbours A and B in place: each counts when it is
// available and not skipped.
[[gnu::always_inline]] inline int decode_skip_flag(slice_worker& sw) {
  const int inc =
      (sw.mb_left && !(sw.mb_left->mb_flags & MB_FLAG_SKIP)) + (sw.mb_above && !(sw.mb_above->mb_flags & MB_FLAG_SKIP));
  return cabac_decode_flag(sw.cabac, (sw.slice_type == SLICE_B ? ctx_mb_skip_flag_b : ctx_mb_skip_flag_p) + inc);
}

struct neighbour_pointers {
  const macroblock_record* left;
  const macroblock_record* above;
  const macroblock_record* above_right;
  const macroblock_record* above_left;
};

neighbour_pointers save_neighbours(const slice_worker& sw) {
  return {sw.mb_left, sw.mb_above, sw.mb_above_right, sw.mb_above_left};
}

void restore_neighbours(slice_worker& sw, const neighbour_pointers& p) {
  sw.mb_left = p.left;
  sw.mb_above = p.above;
  sw.mb_above_right = p.above_right;
  sw.mb_above_left = p.above_left;
}

// The neighbours that the skip flag of a coded macroblock was read with, and
// the field flag they were picked for: the coded macroblock takes them again
// when its own flag is the same.
struct picked_neighbours {
  neighbour_pointers picked;
  std::uint32_t field;
  bool valid;
};

// MBAFF frames, P and B slices: how many macroblocks from the current one on
// are skipped (0, 1 or 2). A skipped top macroblock needs the pair's field flag
// at once, so its call also decodes the bottom macroblock's mb_skip_flag and,
// when the bottom is coded, the pair's mb_field_decoding_flag. The flag that
// selects the skip flags' neighbours is the top macroblock's (bottom) or the
// inferred one (top). On return the neighbour pointers are the pair tops again;
// `kept` holds those of a coded macroblock's skip flag.
int mbaff_skip_pair(slice_worker& sw, const macroblock_record* pair_top, picked_neighbours& kept) {
  macroblock_record& mb = sw.current_mb;
  const bool bottom = (sw.mb_address & 1) != 0;
  if (bottom && (pair_top->mb_flags & MB_FLAG_SKIP)) return 0;
  const neighbour_pointers pairs = save_neighbours(sw);
  mb.mb_flags |= bottom ? pair_top->mb_flags & MB_FLAG_FIELD : inferred_field_flag(sw);
  mbaff_pick_neighbours(sw, pair_top);
  const int skipped = decode_skip_flag(sw);
  if (!skipped) kept = {save_neighbours(sw), mb.mb_flags & MB_FLAG_FIELD, true};
  restore_neighbours(sw, pairs);
  if (!skipped) {
    mb.mb_flags &= ~std::uint32_t{MB_FLAG_FIELD};
    return 0;
  }
  mb.mb_flags |= MB_FLAG_SKIP;
  if (bottom) return 1;
  // The bottom macroblock's flag, with the neighbours of the bottom position;
  // its upper neighbour (as a frame macroblock) is this skipped macroblock.
  ++sw.mb_address;
  mbaff_pick_neighbours(sw, &mb);
  const int bottom_skipped = decode_skip_flag(sw);
  --sw.mb_address;
  restore_neighbours(sw, pairs);
  if (bottom_skipped) return 2;
  mb.mb_flags = (mb.mb_flags & ~std::uint32_t{MB_FLAG_FIELD}) | decode_field_flag(sw);
  return 1;
}

// The current macroblock's field flag and neighbours in an MBAFF frame: a top
// macroblock decodes the flag, a bottom one takes its top's (decoded with the
// top, or by mbaff_skip_pair when the top was skipped).
void mbaff_coded_field_flag(slice_worker& sw, const macroblock_record* pair_top, const picked_neighbours& kept) {
  macroblock_record& mb = sw.current_mb;
  const std::uint32_t field = (sw.mb_address & 1) ? pair_top->mb_flags & MB_FLAG_FIELD : decode_field_flag(sw);
  mb.mb_flags |= field;
  if (kept.valid && kept.field == field)
    restore_neighbours(sw, kept.picked);
  else
    mbaff_pick_neighbours(sw, pair_top);
}

// mb_type of the slice type as an I type (0..25), or -1 for an inter type.
int decode_mb_type(slice_worker& sw) {
  cabac_decoder& d = sw.cabac;
  if (sw.slice_type == SLICE_I) {
    auto counts = [](const macroblock_record* n) { return n && !(n->mb_flags & MB_FLAG_I_NXN) ? 1 : 0; };
    return cabac_mb_type_i(d, counts(sw.mb_left) + counts(sw.mb_above));
  }
  if (sw.slice_type == SLICE_P) {
    const int type = cabac_mb_type_p(d);
    sw.mb_type_value = type;
    return type >= mb_type_p_count ? type - mb_type_p_count : -1;
  }
  auto counts = [](const macroblock_record* n) { return n && !(n->mb_flags & MB_FLAG_DIRECT) ? 1 : 0; };
  const int type = cabac_mb_type_b(d, counts(sw.mb_left) + counts(sw.mb_above));
  sw.mb_type_value = type;
  return type >= mb_type_b_count ? type - mb_type_b_count : -1;
}

// The end of a macroblock: motion and neighbour stores, then (except after the
// top macroblock of an MBAFF pair) end_of_slice_flag. A slice whose data has
// run out is an error, not an end.
mb_result finish_macroblock(slice_worker& sw, bool mbaff) {
  if (mbaff)
    store_mb_motion_mbaff(sw);
  else
    store_mb_motion(sw);
  leave_field_macroblock(sw);
  cabac_engine& e = sw.cabac.engine;
  if (mbaff && !(sw.mb_address & 1)) return cabac_bits_past_end(e) > 0 ? mb_error : mb_continue;
  const int last = cabac_end_of_slice(sw.cabac);
  if (cabac_bits_past_end(e) > 0) return mb_error;
  return last ? mb_last : mb_continue;
}

}  // namespace

mb_result decode_mb_cabac(slice_worker& sw) {
  macroblock_record& mb = sw.current_mb;
  sw.transform_bypass = 0;
  sw.defer_transforms = 0;
  sw.ref_map_select = REF_MAP_FRAME;
  sw.transposed_layout = 1;
  // SP and SI slices are not decoded (their pictures are not reconstructed, and
  // the set-up initialises no contexts for them).
  if (sw.slice_type > SLICE_I) return mb_error;
  find_neighbour_records(sw);
  const bool mbaff = sw.pic.mbaff_frame != 0;
  const macroblock_record* pair_top = mbaff ? &sw.pic.records[sw.mb_address & ~1] : nullptr;

  picked_neighbours kept{};
  if (sw.slice_type != SLICE_I) {
    if (sw.skip_run_left < 0) sw.skip_run_left += mbaff ? mbaff_skip_pair(sw, pair_top, kept) : decode_skip_flag(sw);
    if (sw.skip_run_left >= 0) {
      --sw.skip_run_left;
      if (mbaff) {
        if (sw.mb_address & 1) mb.mb_flags |= pair_top->mb_flags & MB_FLAG_FIELD;
        mbaff_pick_neighbours(sw, pair_top);
        enter_field_macroblock(sw);
      }
      detail::cabac_skip_mb(sw);
      return finish_macroblock(sw, mbaff);
    }
  }

  sw.prev_mb_skipped = 0;
  if (mbaff) {
    mbaff_coded_field_flag(sw, pair_top, kept);
    enter_field_macroblock(sw);
  }
  const int type = decode_mb_type(sw);
  if (type < 0) {
    if (!detail::cabac_inter_prediction(sw, sw.mb_type_value)) return mb_error;
    prefetch_inter_sources(sw);
    if (!detail::cabac_residual(sw)) return mb_error;
    return finish_macroblock(sw, mbaff);
  }
  // The coded_block_flag of an unavailable neighbour of an intra macroblock
  // counts as 1.
  start_intra_macroblock(sw, type, 1);
  const bool ok =
      type == mb_type_i_pcm ? detail::cabac_pcm(sw) : detail::cabac_intra_modes(sw) && detail::cabac_residual(sw);
  if (!ok) return mb_error;
  return finish_macroblock(sw, mbaff);
}

namespace detail {

left_8x8 cabac_left_8x8(const slice_worker& sw, int r8) {
  if (!sw.pic.mbaff_frame || !sw.mb_left) return {sw.mb_left, r8};
  const macroblock_record* left_top = &sw.pic.records[(sw.mb_address & ~1) - 2];
  const mbaff_left_row s = mbaff_left_of_row((sw.current_mb.mb_flags & MB_FLAG_FIELD) != 0, (sw.mb_address & 1) != 0,
                                             field_pair(left_top), 8 * r8);
  return {left_top + s.mb, s.row >> 3};
}

bool cabac_pcm(slice_worker& sw) {
  cabac_engine& e = sw.cabac.engine;
  const std::uint8_t* at = cabac_aligned_position(e);
  const int bytes = pcm_sample_bits(sw.chroma_format, sw.luma_depth, sw.chroma_depth) / 8;
  if (!at || e.cabac_end - at < bytes) return false;
  cabac_start_decoder(e, read_pcm_samples(at, sw), e.cabac_end);
  set_pcm_macroblock(sw);
  return true;
}

// transform_size_8x8_flag, the intra prediction modes of I_NxN blocks
// and intra_chroma_pred_mode with CABAC (clauses 7.3.5.1, 8.3.1.1, 9.3.3.1.1.8).

bool cabac_intra_modes(slice_worker& sw) {
  cabac_decoder& d = sw.cabac;
  auto nxn_modes = [&] {
    // The modes' elements follow one another; their prediction does not
    // change how they are read.
    std::int8_t rem[16];
    cabac_rem_intra_pred_modes(d, sw.current_mb.mb_flags & MB_FLAG_TRANSFORM_8X8 ? 4 : 16, rem);
    int next = 0;
    return assign_intra_nxn_modes(sw, [&rem, &next] { return rem[next++]; });
  };
  return read_intra_modes(
      sw, [&sw] { return cabac_transform_8x8_flag(sw) != 0; }, nxn_modes,
      [&] {
        const macroblock_record* n = sw.mb_neighbour_copies;
        return cabac_intra_chroma_pred_mode(d, (n[0].intra_chroma_mode != 0) + (n[1].intra_chroma_mode != 0));
      });
}

}  // namespace detail

// Skipped macroblocks and the prediction syntax of P and B macroblocks with
// CABAC (clauses 7.3.4, 7.3.5.1, 7.3.5.2, 9.3.3.1.1.6, 9.3.3.1.1.7).

namespace {

// The CABAC forms of the prediction elements (inter_syntax.h). Their contexts
// come from the cells of the blocks left of and above the partition's first
// block, as the motion fills placed them (vertical differences and reference
// indices of MBAFF neighbours already in the current macroblock's frame or
// field units).
struct cabac_inter_entropy {
  static constexpr std::int8_t unavailable_count = 0;

  int sub_mb_type(slice_worker& sw, bool b_slice) {
    return b_slice ? cabac_sub_mb_type_b(sw.cabac) : cabac_sub_mb_type_p(sw.cabac);
  }

  // refIdxZeroFlag terms: a neighbour counts when its index is above 0 and,
  // in B slices, it was not direct-predicted (unavailable, intra and
  // unused-list blocks hold indices below 0).
  int ref_idx(slice_worker& sw, int list, int first_block, int active) {
    if (active <= 1) return 0;
    const motion_grid& g = sw.motion.cache.list[list];
    const std::uint8_t* direct = sw.slice_type == SLICE_B ? sw.motion.cache.direct : nullptr;
    const int cell = mc_block(first_block);
    auto counts = [&](int c) { return g.ref[c] > 0 && !(direct && direct[c]) ? 1 : 0; };
    const int r = cabac_ref_idx(sw.cabac, counts(cell - 1) + 2 * counts(cell - 16));
    return r < 0 ? -1 : r;
  }

  // absMvdComp: the sums of the left and upper blocks' absolute differences
  // (0 for blocks without one). Inline, so that a known partition reads its
  // neighbours' cells at constant places; the bins are decoded out of line.
  [[gnu::always_inline]] bool mvd(slice_worker& sw, int list, int first_block, motion_vector& d) {
    const motion_grid& g = sw.motion.cache.list[list];
    const int cell = mc_block(first_block);
    const motion_vector a = g.mv[cell - 1 + mc_side];
    const motion_vector b = g.mv[cell - 16 + mc_side];
    return decode_mvd(sw.cabac, std::abs(a.x) + std::abs(b.x), std::abs(a.y) + std::abs(b.y), d);
  }

  [[gnu::noinline]] static bool decode_mvd(cabac_decoder& c, int sum_x, int sum_y, motion_vector& d) {
    int x = 0, y = 0;
    if (!cabac_mvd_pair(c, cabac_mvd_inc(sum_x), cabac_mvd_inc(sum_y), x, y)) return false;
    d = {static_cast<std::int16_t>(x), static_cast<std::int16_t>(y)};
    return true;
  }
};

}  // namespace

namespace detail {

bool cabac_inter_prediction(slice_worker& sw, int mb_type) {
  cabac_inter_entropy en;
  return read_inter_prediction(sw, mb_type, en);
}

void cabac_skip_mb(slice_worker& sw) {
  decode_skip_mb(sw, cabac_inter_entropy::unavailable_count);
  sw.prev_mb_skipped = 1;
  sw.last_qp_delta = 0;
}

}  // namespace detail

}  // namespace vl
