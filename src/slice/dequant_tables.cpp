/*
 * Picks the weights for the twelve scaling-list positions and multiplies them by the norm factors
 * into tables that the decoder reads through pointers. Selection has to come first, because the
 * builders detect repeated lists by comparing the selected pointers. Flattening for transform
 * bypass comes last, since it overwrites tables through the pointers that the builders set.
 */
#include "slice/dequant_tables.h"

#include "macroblock/entropy/scan_tables.h"
#include "syntax/header_tables.h"
#include "syntax/parameter_sets.h"

namespace vl {

namespace {

// Positions 0, 3, 6 and 9 have no earlier list of their own kind to fall back on.
bool first_of_group(int position) { return position % 3 == 0; }

const std::int32_t* default_list(int position) {
  const int inter = (position % 6) >= 3;
  return position < 6 ? default_scaling_4x4[inter] : default_scaling_8x8[inter];
}

// `n` is the parameter set's list number, not the position: position 7 is list 8, stored at l8[2].
const std::int32_t* stored_list(const std::int32_t (&l4)[6][16], const std::int32_t (&l8)[6][64], int n) {
  return n < 6 ? l4[n] : l8[n - 6];
}

// The six lists of the 4x4 (Size 4) or 8x8 (Size 8) group from position
// `first`; the raster position of zig-zag index j comes from the frame scan.
template <int Size>
void build_group(std::int32_t (*tables)[Size * Size], std::int32_t** pointers, const scaling_list_ptrs& lists,
                 int first) {
  constexpr int n = Size * Size;
  const std::int32_t* raster_scan;
  const std::int32_t(*norm)[n];
  if constexpr (Size == 4) {
    raster_scan = scan4x4_raster;
    norm = norm_adjust_4x4;
  } else {
    raster_scan = scan8x8_raster;
    norm = norm_adjust_8x8;
  }
  for (int k = 0; k < 6; ++k) {
    const std::int32_t* weights = lists.list[first + k];
    // Equal pointers mean equal weights, so the previous list's tables are reused and this list's
    // own storage stays unwritten. Readers must go through `pointers`, not index `tables`
    // directly. Runs of equal lists work because entry k - 1 is already filled in.
    if (k > 0 && weights == lists.list[first + k - 1]) {
      for (int layout = 0; layout < 2; ++layout)
        for (int m = 0; m < 6; ++m)
          pointers[level_scale_index(layout, k, m)] = pointers[level_scale_index(layout, k - 1, m)];
      continue;
    }
    for (int m = 0; m < 6; ++m) {
      std::int32_t* raster = tables[level_scale_index(0, k, m)];
      std::int32_t* transposed = tables[level_scale_index(1, k, m)];
      for (int j = 0; j < n; ++j) {
        // Weights come in zig-zag order but norm factors in raster order, hence the two indices.
        // For Size 4, raster position 6 is row 1, column 2, and lands at 9 in the transposed
        // table.
        const int p = raster_scan[j];
        const int r = p / Size, c = p % Size;
        raster[p] = weights[j] * norm[m][p];
        transposed[Size * c + r] = raster[p];
      }
      pointers[level_scale_index(0, k, m)] = raster;
      pointers[level_scale_index(1, k, m)] = transposed;
    }
  }
}

}  // namespace

const std::int32_t flat_4x4_16[16] = {16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16};
const std::int32_t flat_8x8_16[64] = {
    16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16,
    16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16,
    16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16};

void select_scaling_lists(const seq_parameter_set& sps, const pic_parameter_set& pps, scaling_list_ptrs& out) {
  const bool seq = sps.seq_scaling_matrix_present_flag != 0;
  const bool pic = pps.pic_scaling_matrix_present_flag != 0;
  for (int i = 0; i < scaling_position_count; ++i) {
    if (!seq && !pic) {
      out.list[i] = i < 6 ? flat_4x4_16 : flat_8x8_16;
      continue;
    }
    const int n = scaling_list_index(i);
    const bool first = first_of_group(i);
    const std::int32_t* candidate = nullptr;
    const std::int32_t seq_flags = sps.scaling_list_flags[n];
    if (seq && seq_flags == SCALING_LIST_PRESENT)
      candidate = stored_list(sps.scaling_lists_4x4, sps.scaling_lists_8x8, n);
    const std::int32_t pic_flags = pps.scaling_list_flags[n];
    if (pic) {
      // Once the picture set has a matrix, a sequence list survives only at the first position of
      // a group; later positions fall back on the list before them.
      if (!first || (pic_flags & SCALING_LIST_USE_DEFAULT)) candidate = nullptr;
      if (pic_flags == SCALING_LIST_PRESENT) candidate = stored_list(pps.scaling_lists_4x4, pps.scaling_lists_8x8, n);
    }
    // A default flag in the sequence set is not consulted when the picture set has a matrix. At a
    // first position the candidate is then null, and the last branch still yields the default
    // list.
    const std::int32_t deciding = pic ? pic_flags : seq_flags;
    if (deciding & SCALING_LIST_USE_DEFAULT)
      out.list[i] = default_list(i);
    else if (candidate)
      out.list[i] = candidate;
    else
      out.list[i] = first ? default_list(i) : out.list[i - 1];
  }
}

void build_dequant_tables_4x4(level_scale_tables& t, const scaling_list_ptrs& lists) {
  build_group<4>(t.tables_4x4, t.level_scale_4x4, lists, 0);
}

void build_dequant_tables_8x8(level_scale_tables& t, const scaling_list_ptrs& lists) {
  build_group<8>(t.tables_8x8, t.level_scale_8x8, lists, 6);
}

void flatten_bypass_tables(level_scale_tables& t, bool built_8x8, bool all_8x8) {
  for (int k = 0; k < 6; ++k)
    for (int m = 0; m < 6; ++m) {
      // Layout 0 is the raster table. Lists that share one simply have it rewritten with the same
      // value.
      std::int32_t* p = t.level_scale_4x4[level_scale_index(0, k, m)];
      for (int j = 0; j < 16; ++j) p[j] = 16;
      // Without a build the 8x8 pointers were not set for this slice, so they must not be
      // followed. Otherwise k = 0 and 3, the Y lists at positions 6 and 9, are flattened, and the
      // rest only with `all_8x8`.
      if (!built_8x8 || (!all_8x8 && k % 3 != 0)) continue;
      std::int32_t* q = t.level_scale_8x8[level_scale_index(0, k, m)];
      for (int j = 0; j < 64; ++j) q[j] = 64;
    }
}

}  // namespace vl
