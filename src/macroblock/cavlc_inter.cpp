// Skipped macroblocks and the prediction syntax of P and B macroblocks with
// CAVLC (clauses 7.3.4, 7.3.5.1, 7.3.5.2).
#include "macroblock/cavlc_inter.h"

#include "decoder/pic_parameter_set.h"
#include "decoder/seq_parameter_set.h"
#include "decoder/slice_header.h"
#include "macroblock/cavlc_macroblock.h"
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

constexpr std::uint16_t sub_8x8 = 0x8, sub_8x4 = 0x10, sub_4x8 = 0x20, sub_4x4 = 0x40;
constexpr std::uint16_t sub_list0 = 0x80, sub_direct = 0x2000;

// A partition in 4x4 blocks: first block (standard order), width, height.
struct part {
  int first, w, h;
};

constexpr part parts_16x16[1] = {{0, 4, 4}};
constexpr part parts_16x8[2] = {{0, 4, 2}, {8, 4, 2}};
constexpr part parts_8x16[2] = {{0, 2, 4}, {4, 2, 4}};

// The sub-macroblock partitions of quadrant q; answers their count.
int sub_parts(std::uint16_t flags, int q, part out[4]) {
  const int b = 4 * q;
  if (flags & sub_8x4) {
    out[0] = {b, 2, 1};
    out[1] = {b + 2, 2, 1};
    return 2;
  }
  if (flags & sub_4x8) {
    out[0] = {b, 1, 2};
    out[1] = {b + 1, 1, 2};
    return 2;
  }
  if (flags & sub_4x4) {
    for (int k = 0; k < 4; ++k) out[k] = {b + k, 1, 1};
    return 4;
  }
  out[0] = {b, 2, 2};
  return 1;
}

// ref_idx: nothing with one active reference, te(v) of range 1 (an inverted
// bit) with two, else ue(v) of which the low five bits are used.
int read_ref_idx(bit_reader& br, int active) {
  if (active <= 1) return 0;
  if (active == 2) return static_cast<int>(read_bit(br) ^ 1);
  return static_cast<int>(read_ue(br) & 31);
}

// The vector difference read onto the predictor, in 16-bit arithmetic.
struct mv_pair {
  motion_vector mv, mvd;
};

mv_pair read_mvd(bit_reader& br, motion_vector pred) {
  const auto dx = static_cast<std::uint32_t>(read_se(br));
  const auto dy = static_cast<std::uint32_t>(read_se(br));
  const motion_vector mvd{static_cast<std::int16_t>(dx), static_cast<std::int16_t>(dy)};
  const motion_vector mv{static_cast<std::int16_t>(static_cast<std::uint32_t>(pred.x) + dx),
                         static_cast<std::int16_t>(static_cast<std::uint32_t>(pred.y) + dy)};
  return {mv, mvd};
}

void set_refs(slice_worker& sw, int list, const part& p, int ref) {
  set_block_refs(sw.motion.cache.list[list], p.first, p.w, p.h, ref,
                 reference_identity(sw.ref_tables, sw.ref_map_select + list, ref));
}

void set_motion(slice_worker& sw, int list, const part& p, const mv_pair& m) {
  motion_grid& g = sw.motion.cache.list[list];
  set_block_mvs(g, p.first, p.w, p.h, m.mv);
  set_block_mvds(g, p.first, p.w, p.h, m.mvd);
}

bool mbaff(const slice_worker& sw) { return sw.pic.mbaff_frame != 0; }

// 16x16, 16x8 and 8x16 macroblocks.
void read_partitions(slice_worker& sw, int lists) {
  bit_reader& br = sw.slice_data_reader;
  const std::uint32_t flags = sw.current_mb.mb_flags;
  const part* parts = flags & MB_FLAG_PART_16X8 ? parts_16x8 : flags & MB_FLAG_PART_8X16 ? parts_8x16 : parts_16x16;
  const int count = flags & MB_FLAG_PART_16X16 ? 1 : 2;
  auto uses = [&](int list, int p) { return (flags & (MB_FLAG_P0_L0 << (2 * list + p))) != 0; };
  int refs[2][2] = {{-1, -1}, {-1, -1}};
  for (int l = 0; l < lists; ++l)
    for (int p = 0; p < count; ++p) {
      if (uses(l, p)) refs[l][p] = read_ref_idx(br, sw.num_ref_idx_active[l]);
      set_refs(sw, l, parts[p], refs[l][p]);
    }
  for (int l = 0; l < lists; ++l)
    for (int p = 0; p < count; ++p) {
      const motion_grid& g = sw.motion.cache.list[l];
      if (!uses(l, p)) {
        set_motion(sw, l, parts[p], {});
        continue;
      }
      const int r = refs[l][p];
      motion_vector pred;
      if (flags & MB_FLAG_PART_16X8)
        pred = predict_mv_16x8(g, p, r, mbaff(sw));
      else if (flags & MB_FLAG_PART_8X16)
        pred = predict_mv_8x16(g, p, r, mbaff(sw));
      else
        pred = predict_mv(g, 4, 0, r, mbaff(sw));
      set_motion(sw, l, parts[p], read_mvd(br, pred));
    }
}

// P_8x8, P_8x8ref0 and B_8x8. Answers 0 on a syntax error or for direct
// sub-macroblocks (direct prediction is not part of this layer).
int read_sub_macroblocks(slice_worker& sw, int lists) {
  bit_reader& br = sw.slice_data_reader;
  macroblock_record& mb = sw.current_mb;
  const bool b_slice = lists == 2;
  bool all_8x8 = true;
  for (int q = 0; q < 4; ++q) {
    const std::uint32_t t = read_ue(br);
    if (t > (b_slice ? 12u : 3u)) return 0;
    const sub_mb_type_entry& e = b_slice ? sub_mb_type_table_b[t] : sub_mb_type_table_p[t];
    if (e.flags & sub_direct) return 0;
    mb.sub_mb_flags[q] = e.flags;
    sw.sub_mb_type_values[q] = static_cast<std::int32_t>(t);
    all_8x8 = all_8x8 && (e.flags & sub_8x8);
  }
  sw.inter.transform_8x8_allowed = sw.active_pps->transform_8x8_mode_flag && all_8x8;
  const bool ref0 = (mb.mb_flags & MB_FLAG_REF0) != 0;
  int refs[2][4];
  for (int l = 0; l < lists; ++l)
    for (int q = 0; q < 4; ++q) {
      const bool used = (mb.sub_mb_flags[q] & (sub_list0 << (2 * l))) != 0;
      refs[l][q] = !used ? -1 : ref0 ? 0 : read_ref_idx(br, sw.num_ref_idx_active[l]);
      set_refs(sw, l, {4 * q, 2, 2}, refs[l][q]);
    }
  for (int l = 0; l < lists; ++l)
    for (int q = 0; q < 4; ++q) {
      if (refs[l][q] < 0) {
        set_motion(sw, l, {4 * q, 2, 2}, {});
        continue;
      }
      part sp[4];
      const int n = sub_parts(mb.sub_mb_flags[q], q, sp);
      for (int k = 0; k < n; ++k) {
        const motion_vector pred = predict_mv(sw.motion.cache.list[l], sp[k].w, sp[k].first, refs[l][q], mbaff(sw));
        set_motion(sw, l, sp[k], read_mvd(br, pred));
      }
    }
  return 1;
}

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
  const bool b_slice = sw.slice_type == SLICE_B;
  const mb_type_entry& e = b_slice ? mb_type_table_b[mb_type] : mb_type_table_p[mb_type];
  macroblock_record& mb = sw.current_mb;
  sw.mb_type_value = static_cast<std::int32_t>(mb_type);
  mb.mb_flags |= e.flags;
  if (mbaff(sw))
    fill_neighbour_cache_mbaff(sw, nc_unavailable);
  else
    fill_neighbour_cache(sw, nc_unavailable);
  const int lists = b_slice ? 2 : 1;
  sw.inter.transform_8x8_allowed = sw.active_pps->transform_8x8_mode_flag;
  if (e.mode == 255) return mb_error;  // B_Direct_16x16: direct prediction
  if (mb.mb_flags & MB_FLAG_PART_8X8) {
    if (!read_sub_macroblocks(sw, lists)) return mb_error;
  } else {
    read_partitions(sw, lists);
  }
  if (!cavlc_residual(sw)) return mb_error;
  return cavlc_finish_mb(sw);
}

}  // namespace detail

}  // namespace vl
