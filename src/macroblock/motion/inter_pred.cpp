// Default and weighted prediction of one partition (ITU-T H.264 8.4.2.2,
// 8.4.2.3) through the block predictor of inter_block_pred.h.
#include "macroblock/motion/inter_pred.h"

#include <cstddef>
#include <cstdint>

#include "macroblock/mb_neighbours.h"
#include "macroblock/motion/inter_block_pred.h"
#include "macroblock/slice_worker.h"
#include "syntax/slice_header.h"
#include "syntax/parameter_sets.h"

namespace vl {

namespace {

struct partition {
  int first_block;
  int width, height;
  int x, y;
};

// A partition shape as a type, so that a callee can take its width and
// height as constants.
template <int W, int H>
struct partition_shape {};

// Calls f(partition_shape<W, H>{}) for a width x height partition of the
// macroblock or of a sub-macroblock (16x16, 16x8, 8x16, 8x8, 8x4, 4x8, 4x4) and
// answers its answer.
template <class F>
[[gnu::always_inline]] inline bool with_partition_shape(int width, int height, F&& f) {
  if (width == 16) return height == 16 ? f(partition_shape<16, 16>{}) : f(partition_shape<16, 8>{});
  if (width == 8) {
    if (height == 16) return f(partition_shape<8, 16>{});
    return height == 8 ? f(partition_shape<8, 8>{}) : f(partition_shape<8, 4>{});
  }
  return height == 8 ? f(partition_shape<4, 8>{}) : f(partition_shape<4, 4>{});
}

// The partition's destinations in the work buffer (second: the area of the
// second list of weighted bi-prediction).
inter_dest destinations(slice_worker& sw, int first_block, bool second) {
  const int region = second ? work_y2 : work_y;
  const std::int32_t luma = block_offset_table[static_cast<std::size_t>(sw.luma_block_base + first_block)];
  const std::int32_t chroma = block_offset_table[static_cast<std::size_t>(sw.chroma_inter_block_base + first_block)];
  return {sw.work.region(region) + luma, sw.work.region(region + 1) + chroma, sw.work.region(region + 2) + chroma};
}

int ref_index(const slice_worker& sw, int list, int first_block) {
  return sw.motion.cache.list[list].ref[mc_block(first_block)] & 31;
}

// A block of a reference read in place whose windows lie inside its planes,
// straight to the kernels; false (nothing written) for any other block. (xq,
// yq) is the block's quarter-sample position, W x H its luma size. Clamping
// moves only positions outside the planes, so the windows are tested on the
// positions as they are, by the sign tests of luma_window_inside and
// chroma_window_inside, all planes' together.
template <int W, int H>
[[gnu::always_inline]] inline bool predict_in_place(const slice_worker& sw, const inter_reference& ref, int xq, int yq,
                                                    int chroma_offset, const inter_interp_kernels& k,
                                                    const inter_dest& dst) {
  const int dx = xq & 3, dy = yq & 3;
  const int x = xq >> 2, y = yq >> 2;
  int outside = luma_window_outside(x, y, dx, dy, W, H, ref.luma_width, ref.luma_height);
  const int cf = sw.chroma_format;
  const bool chroma = cf != CHROMA_400;
  std::ptrdiff_t chroma_at = 0;
  int weights = 0;
  const int chroma_rows = cf == CHROMA_420 ? H / 2 : H;
  if (chroma) {
    // Both chroma planes read (W / 2 + 1) x (rows + 1) samples.
    const int ycq = yq + chroma_offset;
    const int cx = xq >> 3;
    const int cy = cf == CHROMA_420 ? ycq >> 3 : ycq >> 2;
    outside |= chroma_window_outside(cx, cy, W / 2, chroma_rows, ref.chroma_width, ref.chroma_height);
    weights = (xq & 7) | (ycq & (cf == CHROMA_420 ? 7 : 3)) << 3;
    chroma_at = cy * static_cast<std::ptrdiff_t>(ref.pitch[1]) + cx * ref.chroma_sample_bytes;
  }
  if (outside < 0) return false;
  const std::ptrdiff_t pitch = ref.pitch[0];
  (*k.luma)[static_cast<std::size_t>(dx | dy << 2)](dst.y, ref.plane[0] + y * pitch + x * ref.luma_sample_bytes,
                                                    pitch, H);
  if (chroma)
    k.chroma(dst.cb, dst.cr, ref.plane[1] + chroma_at, ref.plane[2] + chroma_at, ref.pitch[1], chroma_rows,
             sw.kernels.inter.chroma_weights + weights);
  return true;
}

// Any block of one list: the row wait of picture workers, edge extension, and
// for a reference not read in place the checks of predict_block.
[[gnu::noinline]] bool predict_partition_list(slice_worker& sw, const partition& p, const inter_dest& dst, int list,
                                              const inter_interp_kernels& k) {
  const motion_grid& g = sw.motion.cache.list[list];
  const int cell = mc_block(p.first_block);
  const int mask = sw.motion_vector_mask;
  const motion_vector mv{static_cast<std::int16_t>(g.mv[cell].x & mask),
                         static_cast<std::int16_t>(g.mv[cell].y & mask)};
  const int r = g.ref[cell] & 31;
  const int row = sw.ref_map_select + list;
  if (row < 0 || row >= inter_list_rows || !sw.inter.ref_present[row][r]) return false;
  const inter_reference& ref = sw.inter.ref[row][r];
  const std::int32_t chroma_offset = sw.ref_tables.chroma_mv_offset[row][r];
  const int bx = sw.mb_sample_x + p.x, by = sw.mb_sample_y + p.y;
  const inter_block b{bx, by, p.width, p.height, mv, chroma_offset};
  if (!await_reference_rows(ref, b, sw.awaited_row_cache[row * inter_list_entries + r])) return false;
  // Without row waits predict_list has already tried the in-place read.
  if (sw.inter.awaits_rows && sw.inter.ref_in_place[row][r] != 0) {
    const int xq = mv.x + 4 * bx, yq = mv.y + 4 * by;
    const bool done = with_partition_shape(p.width, p.height, [&]<int W, int H>(partition_shape<W, H>) {
      return predict_in_place<W, H>(sw, ref, xq, yq, chroma_offset, k, dst);
    });
    if (done) return true;
  }
  const inter_format f{sw.chroma_format, sw.luma_depth, sw.chroma_depth, sw.kernels.inter.chroma_weights};
  if (!sw.inter.ref_in_place[row][r]) return predict_block(ref, b, f, k, dst, sw.inter.scratch);
  // Settled for the slice when the reference was set up.
  predict_block_with(ref, in_place_access, b, f, k, dst, sw.inter.scratch);
  return true;
}

// One list of a W x H partition (its vectors and reference index in cell
// `cell` of the motion cache): a reference read in place without row waits
// and a block inside its planes straight to the kernels, any other block
// through predict_partition_list.
template <int W, int H>
[[gnu::always_inline]] inline bool predict_list(slice_worker& sw, const partition& p, int cell, const inter_dest& dst,
                                                int list, const inter_interp_kernels& k) {
  const motion_grid& g = sw.motion.cache.list[list];
  const int r = g.ref[cell] & 31;
  const unsigned row = static_cast<unsigned>(sw.ref_map_select + list);
  if (row < inter_list_rows && sw.inter.ref_in_place[row][r] && !sw.inter.awaits_rows) {
    const int mask = sw.motion_vector_mask;
    const int xq = (g.mv[cell].x & mask) + 4 * (sw.mb_sample_x + p.x);
    const int yq = (g.mv[cell].y & mask) + 4 * (sw.mb_sample_y + p.y);
    if (predict_in_place<W, H>(sw, sw.inter.ref[row][r], xq, yq, sw.ref_tables.chroma_mv_offset[row][r], k, dst))
      return true;
  }
  return predict_partition_list(sw, p, dst, list, k);
}

// w0 of implicit bi-prediction for the partition's two reference indices.
int implicit_w0(const slice_worker& sw, int r0, int r1) {
  const int structure = sw.ref_map_select / 2;
  return sw.ref_tables.implicit_weight[structure][r0][r1];
}

// The weights of a weighted partition, applied to its predictions in dst
// (and second, the second list's, when both lists are used).
void apply_weights(slice_worker& sw, const partition& p, bool list0, bool list1, const inter_dest& dst,
                   const inter_dest& second, const inter_kernel_set& set) {
  const slice_header& sh = *sw.header;
  const int cf = sw.chroma_format;
  const int chroma_rows = cf == CHROMA_420 ? p.height / 2 : p.height;
  // Explicit weights of a field macroblock of an MBAFF frame are those of the
  // frame's reference index (refIdxWP = refIdx >> 1).
  const int wp_shift = sw.pic.mbaff_frame && (sw.current_mb.mb_flags & MB_FLAG_FIELD) ? 1 : 0;
  if (list0 && list1) {
    const int r0 = ref_index(sw, 0, p.first_block), r1 = ref_index(sw, 1, p.first_block);
    if (sw.weighting_flags == WEIGHTING_IMPLICIT) {
      const int w0 = implicit_w0(sw, r0, r1);
      set.luma_bi(dst.y, second.y, 5, w0, 64 - w0, 0, p.height);
      if (cf != CHROMA_400) {
        set.chroma_bi(dst.cb, second.cb, 5, w0, 64 - w0, 0, chroma_rows);
        set.chroma_bi(dst.cr, second.cr, 5, w0, 64 - w0, 0, chroma_rows);
      }
      return;
    }
    const int i0 = r0 >> wp_shift, i1 = r1 >> wp_shift;
    set.luma_bi(dst.y, second.y, sh.luma_log2_weight_denom, sh.luma_weight[0][i0], sh.luma_weight[1][i1],
                sh.luma_offset[0][i0] + sh.luma_offset[1][i1], p.height);
    if (cf != CHROMA_400)
      for (int c = 0; c < 2; ++c)
        set.chroma_bi(c == 0 ? dst.cb : dst.cr, c == 0 ? second.cb : second.cr, sh.chroma_log2_weight_denom,
                      sh.chroma_weight[0][i0][c], sh.chroma_weight[1][i1][c],
                      sh.chroma_offset[0][i0][c] + sh.chroma_offset[1][i1][c], chroma_rows);
    return;
  }
  const int list = list0 ? 0 : 1;
  const int i = ref_index(sw, list, p.first_block) >> wp_shift;
  if (sw.weighting_flags & WEIGHTING_EXPLICIT_LUMA)
    set.luma_single(dst.y, sh.luma_log2_weight_denom, sh.luma_weight[list][i], sh.luma_offset[list][i], p.height);
  if (cf != CHROMA_400 && (sw.weighting_flags & WEIGHTING_EXPLICIT_CHROMA))
    for (int c = 0; c < 2; ++c)
      set.chroma_single(c == 0 ? dst.cb : dst.cr, sh.chroma_log2_weight_denom, sh.chroma_weight[list][i][c],
                        sh.chroma_offset[list][i][c], chroma_rows);
}

// A W x H partition at luma (x, y) of the macroblock, its first block
// first_block: each list it uses, then the default average (the second list
// through the avg kernels) or the weights.
template <int W, int H>
bool predict_shape(slice_worker& sw, int first_block, int x, int y, bool list0, bool list1,
                   const inter_kernel_set& set) {
  const partition p{first_block, W, H, x, y};
  const int flags = sw.weighting_flags;
  const bool bi = list0 && list1;
  bool weighted = (flags & WEIGHTING_EXPLICIT) != 0 && (list0 || list1);
  if (flags == WEIGHTING_IMPLICIT && bi)
    weighted = implicit_w0(sw, ref_index(sw, 0, first_block), ref_index(sw, 1, first_block)) != 32;
  const inter_dest dst = destinations(sw, first_block, false);
  const inter_dest second = weighted && bi ? destinations(sw, first_block, true) : dst;
  bool ok = true;
  const int cell = mc_block(first_block);
  if (list0) ok &= predict_list<W, H>(sw, p, cell, dst, 0, set.put);
  if (list1) ok &= predict_list<W, H>(sw, p, cell, second, 1, bi && !weighted ? set.avg : set.put);
  if (weighted) apply_weights(sw, p, list0, list1, dst, second, set);
  return ok;
}

}  // namespace

namespace {

// Prefetches `Rows` rows of `span` bytes of one plane from `line`: the first
// and the last byte of each row (often one cache line twice, which costs less
// than a branch on the rows' alignment that the vectors make unpredictable),
// the rows unrolled.
template <int Rows>
[[gnu::always_inline]] inline void prefetch_lines(const std::uint8_t* line, std::ptrdiff_t pitch, int span) {
  const std::ptrdiff_t last = span - 1;
  const std::uint8_t* at = line;
#pragma GCC unroll 32
  for (int k = 0; k < Rows; ++k, at += pitch) {
    __builtin_prefetch(at);
    __builtin_prefetch(at + last);
  }
}

// Prefetches `Rows` rows of `span` bytes of each of `Planes` planes of one
// size and pitch from byte column x of row y, moved inside the planes
// (nothing for planes smaller than that). Inlined into
// prefetch_inter_sources, whose calls g++ must keep (below).
template <int Rows, int Planes>
[[gnu::always_inline]] inline void prefetch_rows(const std::uint8_t* const* planes, std::ptrdiff_t pitch,
                                                 int width_bytes, int height, int x, int y, int span) {
  if (height < Rows || width_bytes < span) return;
  const std::ptrdiff_t at = clamp_position(y, 0, height - Rows) * pitch + clamp_position(x, 0, width_bytes - span);
  for (int c = 0; c < Planes; ++c) prefetch_lines<Rows>(planes[c] + at, pitch, span);
}

}  // namespace

// g++ finds that a function of prefetches alone has no effect and may drop
// its calls and loops; noipa keeps its calls (clang keeps them as they are).
#if defined(__GNUC__) && !defined(__clang__)
[[gnu::noipa]]
#endif
void prefetch_inter_sources(const slice_worker& sw) {
  const int lists = sw.slice_type == SLICE_B ? 2 : 1;
  const int x0 = 16 * sw.mb_column;
  const int y0 = mb_sample_row(sw);
  const int cf = sw.chroma_format;
  for (int list = 0; list < lists; ++list) {
    const motion_grid& g = sw.motion.cache.list[list];
    const int cell = mc_block(0);
    const int r = g.ref[cell];
    const int row = sw.ref_map_select + list;
    if (r < 0 || row < 0 || row >= inter_list_rows || !sw.inter.ref_in_place[row][r & 31]) continue;
    const inter_reference& ref = sw.inter.ref[row][r & 31];
    const motion_vector mv = g.mv[cell];
    const int lb = ref.luma_sample_bytes;
    prefetch_rows<21, 1>(ref.plane, ref.pitch[0], ref.luma_width * lb, ref.luma_height, (x0 + (mv.x >> 2) - 2) * lb,
                         y0 + (mv.y >> 2) - 2, 21 * lb);
    if (!chroma_subsampled(cf)) continue;
    const int cb = ref.chroma_sample_bytes;
    const int cx = (x0 / 2 + (mv.x >> 3)) * cb;
    const int cy = cf == CHROMA_420 ? y0 / 2 + (mv.y >> 3) : y0 + (mv.y >> 2);
    // Cb and Cr of a reference read in place share one pitch.
    if (cf == CHROMA_420)
      prefetch_rows<9, 2>(ref.plane + 1, ref.pitch[1], ref.chroma_width * cb, ref.chroma_height, cx, cy, 9 * cb);
    else
      prefetch_rows<17, 2>(ref.plane + 1, ref.pitch[1], ref.chroma_width * cb, ref.chroma_height, cx, cy, 9 * cb);
  }
}

bool predict_inter_partition(slice_worker& sw, int first_block, bool list1, int width, int height, int x, int y,
                            bool list0, const inter_kernel_set& set) {
  return with_partition_shape(width, height, [&]<int W, int H>(partition_shape<W, H>) {
    return predict_shape<W, H>(sw, first_block, x, y, list0, list1, set);
  });
}

// Reconstruction of an inter macroblock in the work buffer: its partitions in
// decoding order, then the residual of the blocks with coefficients.

namespace {


bool predict_sub_macroblock(slice_worker& sw, int q, std::uint16_t sub) {
  const auto& sets = sw.kernels.inter.sets;
  const bool l0 = (sub & SUB_FLAG_LIST0) != 0, l1 = (sub & SUB_FLAG_LIST1) != 0;
  const int x = 8 * (q & 1), y = 8 * (q >> 1), b = 4 * q;
  if (sub & SUB_FLAG_8X8) return predict_shape<8, 8>(sw, b, x, y, l0, l1, sets[1]);
  bool ok = true;
  if (sub & SUB_FLAG_8X4) {
    ok &= predict_shape<8, 4>(sw, b, x, y, l0, l1, sets[1]);
    ok &= predict_shape<8, 4>(sw, b + 2, x, y + 4, l0, l1, sets[1]);
  } else if (sub & SUB_FLAG_4X8) {
    ok &= predict_shape<4, 8>(sw, b, x, y, l0, l1, sets[2]);
    ok &= predict_shape<4, 8>(sw, b + 1, x + 4, y, l0, l1, sets[2]);
  } else if (sub & SUB_FLAG_4X4) {
    for (int k = 0; k < 4; ++k)
      ok &= predict_shape<4, 4>(sw, b + k, x + 4 * (k & 1), y + 2 * (k & 2), l0, l1, sets[2]);
  } else {
    ok = false;
  }
  return ok;
}

bool predict_partitions(slice_worker& sw) {
  const std::uint32_t f = sw.current_mb.mb_flags;
  const auto& sets = sw.kernels.inter.sets;
  const bool p0l0 = (f & MB_FLAG_P0_L0) != 0, p0l1 = (f & MB_FLAG_P0_L1) != 0;
  const bool p1l0 = (f & MB_FLAG_P1_L0) != 0, p1l1 = (f & MB_FLAG_P1_L1) != 0;
  if (f & MB_FLAG_PART_16X16) return predict_shape<16, 16>(sw, 0, 0, 0, p0l0, p0l1, sets[0]);
  bool ok = true;
  if (f & MB_FLAG_PART_16X8) {
    ok &= predict_shape<16, 8>(sw, 0, 0, 0, p0l0, p0l1, sets[0]);
    ok &= predict_shape<16, 8>(sw, 8, 0, 8, p1l0, p1l1, sets[0]);
  } else if (f & MB_FLAG_PART_8X16) {
    ok &= predict_shape<8, 16>(sw, 0, 0, 0, p0l0, p0l1, sets[1]);
    ok &= predict_shape<8, 16>(sw, 4, 8, 0, p1l0, p1l1, sets[1]);
  } else if (f & MB_FLAG_PART_8X8) {
    for (int q = 0; q < 4; ++q) ok &= predict_sub_macroblock(sw, q, sw.current_mb.sub_mb_flags[q]);
  } else {
    ok = false;
  }
  return ok;
}

// The residual of one luma-shaped plane (luma, or a chroma plane of 4:4:4):
// 8x8 blocks with any coefficient, or 4x4 blocks with coefficients.
void add_plane_residual(slice_worker& sw, int plane, std::uint32_t mask, int shift) {
  const bool luma = plane == PLANE_Y;
  const residual_add_fn* add = luma ? sw.kernels.luma_residual_add_set : sw.kernels.chroma_residual_add_set;
  const int base = luma ? sw.luma_block_base : sw.chroma_inter_block_base;
  const int bytes = luma ? sw.luma_sample_bytes : sw.chroma_sample_bytes;
  std::uint8_t* region = sw.work.region(plane);
  std::uint8_t* coeffs = sw.coeffs.plane(plane);
  auto block = [&](int b) { return region + block_offset_table[static_cast<std::size_t>(base + b)]; };
  auto coeff = [&](int b) { return coeffs + 32 * bytes * b; };
  if (sw.current_mb.mb_flags & MB_FLAG_TRANSFORM_8X8) {
    for (int q = 0; q < 4; ++q)
      if ((mask >> (shift + 4 * q)) & 0xF) add[1](block(4 * q), coeff(4 * q));
    return;
  }
  for (std::uint32_t bits = (mask >> shift) & 0xFFFF; bits != 0; bits &= bits - 1) {
    const int b = __builtin_ctz(bits);
    add[0](block(b), coeff(b));
  }
}

void add_inter_residual(slice_worker& sw) {
  const macroblock_record& mb = sw.current_mb;
  const std::uint32_t cbp = mb.coded_block_pattern;
  if (cbp == 0) return;
  const int cf = sw.chroma_format;
  if (cbp & 15) {
    add_plane_residual(sw, 0, mb.coded_luma_mask, 1);
    if (cf == CHROMA_444) {
      add_plane_residual(sw, 1, mb.coded_chroma_mask, 0);
      add_plane_residual(sw, 2, mb.coded_chroma_mask, 16);
    }
  }
  if (!chroma_subsampled(cf) || cbp < 16) return;
  const residual_add_fn* add = sw.kernels.chroma_residual_add_set;
  const int blocks = 4 << (cf - 1);
  const int bytes = sw.chroma_sample_bytes;
  for (int c = 0; c < 2; ++c) {
    std::uint8_t* region = sw.work.region(work_cb + c);
    std::uint8_t* coeffs = sw.coeffs.plane(1 + c);
    if (mb.coded_luma_mask & (c == 0 ? coded_cb_dc : coded_cr_dc)) {
      add[1](region + work_pitch, coeffs);
      continue;
    }
    for (int i = 0; i < blocks; ++i)
      if (mb.coded_chroma_mask & coded_chroma_block(c, i))
        add[0](region + block_offset_table[static_cast<std::size_t>(sw.chroma_block_base + i)],
               coeffs + 32 * bytes * i);
  }
}

}  // namespace

namespace detail {

bool reconstruct_inter(slice_worker& sw) {
  const bool ok = predict_partitions(sw);
  add_inter_residual(sw);
  return ok;
}

}  // namespace detail

}  // namespace vl
