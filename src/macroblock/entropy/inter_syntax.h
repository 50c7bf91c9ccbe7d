// The prediction syntax of P and B macroblocks for both entropy modes
// (ITU-T H.264 7.3.5.1, 7.3.5.2): which sub_mb_type, ref_idx and mvd elements
// a macroblock has and in which order, the motion-vector prediction that each
// difference is added to, and the motion cache cells that every value goes to
// as soon as it is known (the CABAC contexts of later elements read them).
//
// The entropy mode reads the elements through an `inter_entropy` (below).
//
// Direct parts (B_Direct_16x16, B_Direct_8x8) take their motion, and their
// direct cells, from direct prediction before any element that follows them.
//
// Threading: on the thread that owns the slice_worker.
#pragma once

#include <concepts>
#include <cstdint>
#include <type_traits>
#include <utility>

#include "macroblock/entropy/mb_type_tables.h"
#include "macroblock/motion/direct_pred.h"
#include "macroblock/motion/motion_fill.h"
#include "macroblock/motion/mv_prediction.h"
#include "macroblock/motion/neighbour_fill.h"
#include "macroblock/slice_worker.h"
#include "syntax/parameter_sets.h"
#include "syntax/slice_header.h"

namespace vl {

// The prediction elements of an entropy mode:
//   unavailable_count: the count cells of unavailable neighbours;
//   sub_mb_type(sw, b_slice): the value, or -1 on a syntax error;
//   ref_idx(sw, list, first_block, active): 0..31, or -1;
//   mvd(sw, list, first_block, mvd): false on a syntax error
// (`first_block`: the partition's first 4x4 block in the standard's order;
// `active`: num_ref_idx_active of the list, as the macroblock sees it).
template <typename E>
concept inter_entropy = requires(E& en, slice_worker& sw, bool b_slice, int n, motion_vector& mvd) {
  { E::unavailable_count } -> std::convertible_to<std::int8_t>;
  { en.sub_mb_type(sw, b_slice) } -> std::same_as<int>;
  { en.ref_idx(sw, n, n, n) } -> std::same_as<int>;
  { en.mvd(sw, n, n, mvd) } -> std::same_as<bool>;
};

namespace detail {


// A partition in 4x4 blocks: first block (standard order), width, height.
struct inter_part {
  int first, w, h;
};

[[gnu::always_inline]] inline void set_part_refs(slice_worker& sw, int list, const inter_part& p, int ref) {
  set_block_refs(sw.motion.cache.list[list], p.first, p.w, p.h, ref,
                 reference_identity(sw.ref_tables, sw.ref_map_select + list, ref));
}

// The vector (predictor plus difference, in 16-bit arithmetic) and the
// difference of a partition.
[[gnu::always_inline]] inline void set_part_motion(slice_worker& sw, int list, const inter_part& p, motion_vector pred, motion_vector mvd) {
  motion_grid& g = sw.motion.cache.list[list];
  const motion_vector mv{
      static_cast<std::int16_t>(static_cast<std::uint16_t>(pred.x) + static_cast<std::uint16_t>(mvd.x)),
      static_cast<std::int16_t>(static_cast<std::uint16_t>(pred.y) + static_cast<std::uint16_t>(mvd.y))};
  set_block_mvs(g, p.first, p.w, p.h, mv);
  set_block_mvds(g, p.first, p.w, p.h, mvd);
}

// The partitions of a 16x16, 16x8 or 8x16 macroblock (its MB_FLAG_PART_* bit):
// known at compile time, so that their cells and predictors are constants.
template <std::uint32_t Shape>
struct partition_shape {
  static constexpr int count = Shape == MB_FLAG_PART_16X16 ? 1 : 2;
  static constexpr inter_part part(int p) {
    if (Shape == MB_FLAG_PART_16X8) return {8 * p, 4, 2};
    if (Shape == MB_FLAG_PART_8X16) return {4 * p, 2, 4};
    return {0, 4, 4};
  }
};

// f(std::integral_constant<int, I>{}) for I = 0 .. N - 1 in order while it
// answers true; answers whether every call did.
template <int N, typename F>
[[gnu::always_inline]] inline bool each_index(F&& f) {
  return [&]<int... I>(std::integer_sequence<int, I...>) {
    return (f(std::integral_constant<int, I>{}) && ...);
  }(std::make_integer_sequence<int, N>{});
}

// 16x16, 16x8 and 8x16 macroblocks of a slice with `Lists` lists: the
// reference indices of every list and partition, then the differences. Answers
// false on a syntax error.
template <std::uint32_t Shape, int Lists, inter_entropy Entropy>
[[nodiscard]] bool read_partition_shape(slice_worker& sw, Entropy& en) {
  using shape = partition_shape<Shape>;
  constexpr int count = shape::count;
  const std::uint32_t flags = sw.current_mb.mb_flags;
  const bool mbaff = sw.pic.mbaff_frame != 0;
  int refs[Lists][count];
  const bool refs_read = each_index<Lists * count>([&](auto i) {
    constexpr int l = decltype(i)::value / count, p = decltype(i)::value % count;
    int r = -1;
    if (flags & (MB_FLAG_P0_L0 << (2 * l + p))) {
      r = en.ref_idx(sw, l, shape::part(p).first, sw.num_ref_idx_active[l]);
      if (r < 0) return false;
    }
    refs[l][p] = r;
    set_part_refs(sw, l, shape::part(p), r);
    return true;
  });
  if (!refs_read) return false;
  return each_index<Lists * count>([&](auto i) {
    constexpr int l = decltype(i)::value / count, p = decltype(i)::value % count;
    constexpr inter_part part = shape::part(p);
    const int r = refs[l][p];
    if (r < 0) {
      set_part_motion(sw, l, part, {}, {});
      return true;
    }
    const motion_grid& g = sw.motion.cache.list[l];
    motion_vector pred;
    if constexpr (Shape == MB_FLAG_PART_16X8)
      pred = predict_mv_16x8(g, p, r, mbaff);
    else if constexpr (Shape == MB_FLAG_PART_8X16)
      pred = predict_mv_8x16(g, p, r, mbaff);
    else
      pred = predict_mv(g, 4, 0, r, mbaff);
    motion_vector mvd;
    if (!en.mvd(sw, l, part.first, mvd)) return false;
    set_part_motion(sw, l, part, pred, mvd);
    return true;
  });
}

template <int Lists, inter_entropy Entropy>
[[nodiscard]] bool read_partitions(slice_worker& sw, Entropy& en) {
  const std::uint32_t flags = sw.current_mb.mb_flags;
  if (flags & MB_FLAG_PART_16X8) return read_partition_shape<MB_FLAG_PART_16X8, Lists>(sw, en);
  if (flags & MB_FLAG_PART_8X16) return read_partition_shape<MB_FLAG_PART_8X16, Lists>(sw, en);
  return read_partition_shape<MB_FLAG_PART_16X16, Lists>(sw, en);
}

// The partitions of a sub-macroblock of shape `Sub` (SUB_FLAG_8X8, SUB_FLAG_8X4, SUB_FLAG_4X8
// or SUB_FLAG_4X4) in quadrant q: widths and heights known at compile time.
template <std::uint16_t Sub>
struct sub_partition_shape {
  static constexpr int count = Sub == SUB_FLAG_8X8 ? 1 : Sub == SUB_FLAG_4X4 ? 4 : 2;
  static constexpr inter_part part(int q, int k) {
    if (Sub == SUB_FLAG_8X4) return {4 * q + 2 * k, 2, 1};
    if (Sub == SUB_FLAG_4X8) return {4 * q + k, 1, 2};
    if (Sub == SUB_FLAG_4X4) return {4 * q + k, 1, 1};
    return {4 * q, 2, 2};
  }
};

// The differences and vectors of list l of the partitions of quadrant q, whose
// reference index is `ref`. Answers false on a syntax error.
template <std::uint16_t Sub, inter_entropy Entropy>
[[nodiscard]] bool read_sub_partition_motion(slice_worker& sw, int l, int q, int ref, Entropy& en) {
  using shape = sub_partition_shape<Sub>;
  const bool mbaff = sw.pic.mbaff_frame != 0;
  return each_index<shape::count>([&](auto k) {
    const inter_part p = shape::part(q, decltype(k)::value);
    const motion_vector pred = predict_mv(sw.motion.cache.list[l], p.w, p.first, ref, mbaff);
    motion_vector mvd;
    if (!en.mvd(sw, l, p.first, mvd)) return false;
    set_part_motion(sw, l, p, pred, mvd);
    return true;
  });
}

// P_8x8, P_8x8ref0 and B_8x8: four sub_mb_type, then the reference indices of
// the sub-macroblocks that are not direct, then their differences. Answers false
// on a syntax error.
template <inter_entropy Entropy>
[[nodiscard]] bool read_sub_macroblocks(slice_worker& sw, int lists, Entropy& en) {
  macroblock_record& mb = sw.current_mb;
  const bool b_slice = lists == 2;
  bool all_8x8 = true;
  bool any_direct = false;
  for (int q = 0; q < 4; ++q) {
    const int t = en.sub_mb_type(sw, b_slice);
    if (t < 0 || t > (b_slice ? 12 : 3)) return false;
    const sub_mb_type_entry& e = b_slice ? sub_mb_type_table_b[t] : sub_mb_type_table_p[t];
    mb.sub_mb_flags[q] = e.flags;
    sw.sub_mb_type_values[q] = t;
    const bool direct = (e.flags & SUB_FLAG_DIRECT) != 0;
    all_8x8 = all_8x8 && ((e.flags & SUB_FLAG_8X8) || (direct && sw.active_sps->direct_8x8_inference_flag));
    any_direct = any_direct || direct;
  }
  // Direct quadrants first: later partitions predict from their motion. (A
  // quadrant whose motion cannot be derived keeps no partition and fails to
  // reconstruct; parsing goes on.)
  if (any_direct) predict_direct_mb(sw);
  sw.inter.transform_8x8_allowed = sw.active_pps->transform_8x8_mode_flag && all_8x8;
  const bool ref0 = (mb.mb_flags & MB_FLAG_REF0) != 0;
  int refs[2][4];
  for (int l = 0; l < lists; ++l)
    for (int q = 0; q < 4; ++q) {
      refs[l][q] = -1;
      if (mb.sub_mb_flags[q] & SUB_FLAG_DIRECT) continue;
      if (mb.sub_mb_flags[q] & (SUB_FLAG_LIST0 << (2 * l))) {
        refs[l][q] = ref0 ? 0 : en.ref_idx(sw, l, 4 * q, sw.num_ref_idx_active[l]);
        if (refs[l][q] < 0) return false;
      }
      set_part_refs(sw, l, {4 * q, 2, 2}, refs[l][q]);
    }
  for (int l = 0; l < lists; ++l)
    for (int q = 0; q < 4; ++q) {
      if (mb.sub_mb_flags[q] & SUB_FLAG_DIRECT) continue;
      if (refs[l][q] < 0) {
        set_part_motion(sw, l, {4 * q, 2, 2}, {}, {});
        continue;
      }
      const std::uint16_t f = mb.sub_mb_flags[q];
      const int r = refs[l][q];
      const bool ok = f & SUB_FLAG_8X4   ? read_sub_partition_motion<SUB_FLAG_8X4>(sw, l, q, r, en)
                      : f & SUB_FLAG_4X8 ? read_sub_partition_motion<SUB_FLAG_4X8>(sw, l, q, r, en)
                      : f & SUB_FLAG_4X4 ? read_sub_partition_motion<SUB_FLAG_4X4>(sw, l, q, r, en)
                                    : read_sub_partition_motion<SUB_FLAG_8X8>(sw, l, q, r, en);
      if (!ok) return false;
    }
  return true;
}

// Everything of a P or B macroblock of mb_type `mb_type` (below the slice
// type's count of inter types) from its flags to its last difference: the
// neighbour caches, B_Direct_16x16, the partitions or sub-macroblocks, and
// whether transform_size_8x8_flag may follow. Answers false on a syntax error.
template <inter_entropy Entropy>
[[nodiscard]] bool read_inter_prediction(slice_worker& sw, int mb_type, Entropy& en) {
  const bool b_slice = sw.slice_type == SLICE_B;
  const mb_type_entry& e = b_slice ? mb_type_table_b[mb_type] : mb_type_table_p[mb_type];
  macroblock_record& mb = sw.current_mb;
  sw.mb_type_value = mb_type;
  mb.mb_flags |= e.flags;
  if (sw.pic.mbaff_frame)
    fill_neighbour_cache_mbaff(sw, Entropy::unavailable_count);
  else
    fill_neighbour_cache(sw, Entropy::unavailable_count);
  const int lists = b_slice ? 2 : 1;
  if (b_slice)
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 4; ++x) sw.motion.cache.direct[mc_cell(x, y)] = 0;
  sw.inter.transform_8x8_allowed = sw.active_pps->transform_8x8_mode_flag;
  if (e.mode == mb_type_no_mode) {  // B_Direct_16x16
    sw.inter.transform_8x8_allowed = sw.active_pps->transform_8x8_mode_flag && sw.active_sps->direct_8x8_inference_flag;
    predict_direct_mb(sw);
    return true;
  }
  if (mb.mb_flags & MB_FLAG_PART_8X8) return read_sub_macroblocks(sw, lists, en);
  return b_slice ? read_partitions<2>(sw, en) : read_partitions<1>(sw, en);
}

}  // namespace detail

}  // namespace vl
