// The macroblock and prediction block entries of the information export, and
// the order of its stages for one macroblock.
#include "macroblock/export/mbinfo_export.h"

#include <cstring>
#include <utility>

#include "macroblock/entropy/residual_blocks.h"
#include "macroblock/entropy/scan_tables.h"
#include "macroblock/mb_neighbours.h"
#include "macroblock/slice_worker.h"
#include "syntax/parameter_sets.h"
#include "vl_hb_dec_avc.h"

namespace vl {

namespace {

// The two list kinds are bits and can be ored: a bi-predictive block gets 0x8 | 0x10 = 0x18. The
// two intra kinds are plain values, so an inter block is told from an intra one by its list bits.
constexpr std::uint32_t kind_luma_intra = 0, kind_chroma_intra = 2, kind_list0 = 0x8, kind_list1 = 0x10;
// Stands in the mode byte of an I_PCM macroblock, which has no Intra16x16 prediction mode to
// report.
constexpr std::uint8_t pcm_mode = 255;

// Entries are written straight through typed pointers into byte areas, so a struct whose size
// differed from the published entry size would shift every entry after the first.
static_assert(sizeof(mbinfo_macroblock_entry) == mbinfo_macroblock_entry_bytes);
static_assert(sizeof(mbinfo_block_entry) == mbinfo_entry_bytes);

// Writes the prediction block entries of one macroblock: entries at `entry`,
// mode bytes at `modes` (or null), motion slots from `slot`.
struct prediction_writer {
  // `entry` and `modes` already point at the macroblock's own range and are indexed by `count`.
  // `mv`, `mvd` and `ref` point at the start of their areas and are indexed by the absolute
  // `slot`. Mixing the two conventions would write into another macroblock's range.
  slice_worker& sw;
  mbinfo_block_entry* entry;
  std::uint8_t* modes;
  std::uint32_t mode_index;
  motion_vector* mv;
  motion_vector* mvd;
  std::int8_t* ref;
  std::uint32_t slot;
  int count = 0;

  // Takes the next entry and advances `count`, so a caller that needs the entry's own position
  // afterwards uses `count - 1`. `index` is left for the caller, since its meaning depends on the
  // kind of block.
  mbinfo_block_entry& next(int x, int y, int w, int h, std::uint32_t kind) {
    mbinfo_block_entry& e = entry[count++];
    e.x = static_cast<std::uint8_t>(x);
    e.y = static_cast<std::uint8_t>(y);
    e.width = static_cast<std::uint8_t>(w);
    e.height = static_cast<std::uint8_t>(h);
    e.kind = kind;
    return e;
  }

  // `index` is the absolute position of the mode byte, while the byte itself is stored relative to
  // `modes`. Both advance once per intra block, so they stay in step as long as a macroblock mixes
  // no inter blocks in. The index is set even when no mode area exists.
  void intra(int x, int y, int w, int h, std::uint32_t kind, int mode) {
    mbinfo_block_entry& e = next(x, y, w, h, kind);
    e.index = mode_index;
    if (modes) modes[count - 1] = static_cast<std::uint8_t>(mode);
    ++mode_index;
  }

  // An inter block whose top-left 4x4 block is `first_block` (standard order):
  // its list 0 data in its first slot, its list 1 data in the next one (the
  // first without list 0).
  void mbinfo_put_partition(int w, int h, int first_block, int x, int y, bool l0, bool l1) {
    // With `slot` at 40, a bi-predictive block gets index 40, list 0 data in slot 40, list 1 data
    // in slot 41, and the next block starts at 42. A block with list 1 alone puts that data in
    // slot 40. A reader needs the kind bits to know which list a slot holds.
    mbinfo_block_entry& e = next(x, y, w, h, (l0 ? kind_list0 : 0) | (l1 ? kind_list1 : 0));
    e.index = slot;
    // One cell stands for the whole partition, as all its 4x4 blocks share the same motion. The
    // motion vector difference lies `mc_side` cells after the vector in the same array.
    const int cell = mc_block(first_block);
    for (int l = 0; l < 2; ++l) {
      if (!(l == 0 ? l0 : l1)) continue;
      if (mv) {
        const motion_grid& g = sw.motion.cache.list[l];
        mv[slot] = g.mv[cell];
        mvd[slot] = g.mv[cell + mc_side];
        ref[slot] = g.ref[cell];
      }
      // Advances even when the motion areas are absent, so the indices in the entries do not
      // depend on which areas were requested.
      ++slot;
    }
  }

  // `q` is the 8x8 quadrant in raster order and 4q its first 4x4 block. In the 4x4 case, `2 * (k &
  // 2)` gives a y offset of 0 or 4: q = 3, k = 3 is block 15 at (12, 12). The lists come from the
  // sub-macroblock's flags and hold for all its parts.
  void sub_macroblock(int q, std::uint16_t sub) {
    const bool l0 = (sub & SUB_FLAG_LIST0) != 0, l1 = (sub & SUB_FLAG_LIST1) != 0;
    const int x = 8 * (q & 1), y = 8 * (q >> 1), b = 4 * q;
    if (sub & SUB_FLAG_8X8) {
      mbinfo_put_partition(8, 8, b, x, y, l0, l1);
    } else if (sub & SUB_FLAG_8X4) {
      mbinfo_put_partition(8, 4, b, x, y, l0, l1);
      mbinfo_put_partition(8, 4, b + 2, x, y + 4, l0, l1);
    } else if (sub & SUB_FLAG_4X8) {
      mbinfo_put_partition(4, 8, b, x, y, l0, l1);
      mbinfo_put_partition(4, 8, b + 1, x + 4, y, l0, l1);
    } else if (sub & SUB_FLAG_4X4) {
      for (int k = 0; k < 4; ++k) mbinfo_put_partition(4, 4, b + k, x + 4 * (k & 1), y + 2 * (k & 2), l0, l1);
    }
  }

  // The P0 and P1 flags tell which lists the first and second partition use. The second partition
  // starts at 4x4 block 8 for 16x8, at (0, 8), and at block 4 for 8x16, at (8, 0). With 8x8
  // partitioning these flags are not consulted, since each quadrant carries its own.
  void inter_blocks(std::uint32_t f) {
    const bool p0l0 = (f & MB_FLAG_P0_L0) != 0, p0l1 = (f & MB_FLAG_P0_L1) != 0;
    const bool p1l0 = (f & MB_FLAG_P1_L0) != 0, p1l1 = (f & MB_FLAG_P1_L1) != 0;
    if (f & MB_FLAG_PART_16X16) {
      mbinfo_put_partition(16, 16, 0, 0, 0, p0l0, p0l1);
    } else if (f & MB_FLAG_PART_16X8) {
      mbinfo_put_partition(16, 8, 0, 0, 0, p0l0, p0l1);
      mbinfo_put_partition(16, 8, 8, 0, 8, p1l0, p1l1);
    } else if (f & MB_FLAG_PART_8X16) {
      mbinfo_put_partition(8, 16, 0, 0, 0, p0l0, p0l1);
      mbinfo_put_partition(8, 16, 4, 8, 0, p1l0, p1l1);
    } else if (f & MB_FLAG_PART_8X8) {
      for (int q = 0; q < 4; ++q) sub_macroblock(q, sw.current_mb.sub_mb_flags[q]);
    }
  }

  // Requires the neighbour cache to still hold this macroblock's prediction modes, since the I_NxN
  // modes are read from there and not from the record.
  void intra_blocks(const macroblock_record& mb) {
    const std::uint32_t f = mb.mb_flags;
    if (f & MB_FLAG_I_NXN) {
      const bool t8 = (f & MB_FLAG_TRANSFORM_8X8) != 0;
      // With 8x8 blocks the loop visits 0, 4, 8 and 12, the first 4x4 block of each quadrant,
      // whose cache cell supplies the mode of the whole 8x8 block.
      for (int b = 0; b < 16; b += t8 ? 4 : 1) {
        const int size = t8 ? 8 : 4;
        intra(luma4x4_block_x(b), luma4x4_block_y(b), size, size, kind_luma_intra, sw.nc.cell[nc_mode(b)]);
      }
    } else {
      intra(0, 0, 16, 16, kind_luma_intra, (f & MB_FLAG_I_PCM) ? pcm_mode : mb.intra16x16_mode);
    }
    // intra_chroma_pred_mode exists in 4:2:0 and 4:2:2 only.
    if (chroma_subsampled(sw.chroma_format))
      for (int c = 0; c < 2; ++c)
        intra(0, 0, sw.chroma_block_width, sw.chroma_block_height, kind_chroma_intra, mb.intra_chroma_mode);
  }
};

// `index` counts elements of T, not bytes. An area that was not requested yields null, which the
// callers take as a sign to skip that output.
template <class T>
T* area_at(const slice_worker& sw, int area, std::int64_t index) {
  std::uint8_t* base = sw.pic.export_area[area];
  return base ? reinterpret_cast<T*>(base) + index : nullptr;
}

}  // namespace

// Runs the export of one parsed macroblock: prediction entries first, then the coefficient stages
// with their snapshots, then the residual entries, and last the macroblock entry that ties them
// together. It works on the slice_worker's current state, so it must run before the next
// macroblock overwrites the coefficient buffer or caches. Without a macroblock area, or with an
// address outside the picture, nothing is exported.
void mbinfo_export_mb(slice_worker& sw) {
  const std::int64_t a = sw.mb_address;
  auto* entry = area_at<mbinfo_macroblock_entry>(sw, mbinfo_area_macroblocks, a);
  if (entry == nullptr || a < 0 || a >= sw.pic.size_mbs) return;
  const macroblock_record& mb = sw.current_mb;
  mb_pixel_offsets(sw);
  const std::int64_t residual_per_mb = mbinfo_residual_entries_per_mb(sw.chroma_format);
  mbinfo_macroblock_entry e{};
  e.mb_address = static_cast<std::int32_t>(a);
  e.slice_number = mb.slice_number;
  e.x = static_cast<std::uint16_t>(sw.mb_sample_x);
  e.y = static_cast<std::uint16_t>(sw.mb_sample_y);
  e.flags = (mb.mb_flags & MB_FLAG_FIELD) ? 1u : 0u;
  e.qp = static_cast<std::int16_t>(sw.qp.qp_luma);
  // Each macroblock owns a fixed range of entries found from its address alone, so no running
  // total is kept between macroblocks. Ranges may be partly filled; the block counts in the entry
  // say how much is valid.
  e.first_prediction_block = static_cast<std::uint32_t>(a * mbinfo_prediction_entries_per_mb);
  e.first_residual_block = static_cast<std::uint32_t>(a * residual_per_mb);

  prediction_writer w{sw,
                      area_at<mbinfo_block_entry>(sw, mbinfo_area_prediction_blocks, e.first_prediction_block),
                      area_at<std::uint8_t>(sw, mbinfo_area_pred_modes, e.first_prediction_block),
                      e.first_prediction_block,
                      area_at<motion_vector>(sw, mbinfo_area_motion_vectors, 0),
                      area_at<motion_vector>(sw, mbinfo_area_mvd, 0),
                      area_at<std::int8_t>(sw, mbinfo_area_ref_idx, 0),
                      static_cast<std::uint32_t>(a * mbinfo_motion_slots_per_mb)};
  // Clearing `mv` is enough to disable all three, as the writer tests that pointer alone before
  // storing motion.
  if (w.mv && (!w.mvd || !w.ref)) w.mv = nullptr;  // the three motion areas come together
  if (w.entry) {
    if (mb.mb_flags & MB_FLAG_INTRA_ANY)
      w.intra_blocks(mb);
    else
      w.inter_blocks(mb.mb_flags);
  }
  e.prediction_blocks = static_cast<std::uint8_t>(w.count);

  if (sw.export_switches & export_values) {
    // I_PCM is kept out of scaling and transforms, because its buffer content is not coefficients.
    const bool stage = (sw.export_switches & export_coefficient_stage) && !(mb.mb_flags & MB_FLAG_I_PCM);
    // Both copies stay uninitialised unless their keep flag is set, and null is passed on in that
    // case. Scaling and transforms work in place in the coefficient buffer, so the levels must be
    // copied before the first step and the scaled values between the two steps; what remains
    // afterwards is the residual.
    alignas(16) std::uint8_t levels[sizeof sw.coeffs.bytes];
    alignas(16) std::uint8_t scaled[sizeof sw.coeffs.bytes];
    const bool keep_levels = stage && sw.pic.export_area[mbinfo_area_levels];
    const bool keep_scaled = stage && sw.pic.export_area[mbinfo_area_scaled];
    if (keep_levels) {
      std::memcpy(levels, sw.coeffs.bytes, sizeof levels);
      // Rearranges the copy and not the live buffer, whose DC levels must keep the arrangement the
      // DC transform reads.
      detail::mbinfo_spatial_dc_levels(sw, levels);
    }
    if (stage) mbinfo_dequantise(sw);
    if (keep_scaled) std::memcpy(scaled, sw.coeffs.bytes, sizeof scaled);
    if (stage) mbinfo_run_transforms(sw);
    const int n = detail::mbinfo_residual_blocks(sw, keep_levels ? levels : nullptr, keep_scaled ? scaled : nullptr);
    e.residual_blocks = static_cast<std::uint8_t>(n);
  }
  *entry = e;
}

// The coefficient stage of the information export (scaling and inverse
// transforms of a macroblock parsed with raw levels in raster order, clauses
// 8.5.6 to 8.5.12) and its residual block entries with their values.
//
// The scaling is the macroblock layer's own: ((LevelScale << qP / 6) x c + r)
// >> s in 64 bits, the low 16 or 32 bits kept, the DC transforms and the
// inverse transforms are the slice's kernels, so the residuals equal those of
// ordinary decoding. LevelScale is read from the transposed tables (which
// transform bypass leaves as built) at the transposed position of each raster
// position.

namespace {

// What the stage needs of one plane.
struct plane_stage {
  // Gathers plane-dependent choices once, so that the same scaling and transform code can serve
  // luma and the Cb and Cr planes of 4:4:4.
  int plane;  // 0 Y, 1 Cb, 2 Cr
  int sample_bytes;
  int list;   // scaling list: Intra Y, Cb, Cr, Inter Y, Cb, Cr
  int qp_div6, qp_mod6;
  bool luma_like;  // luma, or a plane of 4:4:4
};

// Scales an n x n block in place, starting at coefficient `first`; 1 leaves a DC value alone that
// its own transform has already scaled. For a 4x4 block with LevelScale 160, `qp_div6` 1 and level
// 3, the result is (320 * 3 + 8) >> 4 = 60.
template <class Coeff>
void scale_block(std::uint8_t* block, const std::int32_t* ls_transposed, int n, int first, int qp_div6) {
  auto* c = reinterpret_cast<Coeff*>(block);
  const int shift = n == 8 ? 6 : 4;
  const std::int64_t rounding = n == 8 ? 32 : 8;
  for (int i = first; i < n * n; ++i) {
    // Skipping zeros changes no result, since the rounding term alone shifts down to 0 (8 >> 4 and
    // 32 >> 6).
    if (c[i] == 0) continue;
    const int y = i / n, x = i % n;
    // The coefficients are in raster order but the table is transposed: in a 4x4 block, i = 1 is x
    // = 1, y = 0 and reads table entry 4.
    const std::int64_t v = ((std::int64_t{ls_transposed[n * x + y]} << qp_div6) * c[i] + rounding) >> shift;
    c[i] = static_cast<Coeff>(v);
  }
}

// Coefficients take twice the sample size: 16 bits for one-byte samples, 32 bits otherwise. The
// wrong choice would misread the block's layout, not just lose precision.
void scale(const plane_stage& p, std::uint8_t* block, const std::int32_t* ls, int n, int first) {
  if (p.sample_bytes == 1)
    scale_block<std::int16_t>(block, ls, n, first, p.qp_div6);
  else
    scale_block<std::int32_t>(block, ls, n, first, p.qp_div6);
}

plane_stage stage_of(const slice_worker& sw, int plane) {
  const bool intra = (sw.current_mb.mb_flags & MB_FLAG_INTRA_ANY) != 0;
  plane_stage p{};
  p.plane = plane;
  p.sample_bytes = plane == PLANE_Y ? sw.luma_sample_bytes : sw.chroma_sample_bytes;
  // Gives 0 to 2 for intra and 3 to 5 for inter, so inter Cr is list 5.
  p.list = (intra ? 0 : 3) + plane;
  p.qp_div6 = plane == PLANE_Y ? sw.qp.qp_luma_div6 : sw.qp.qp_chroma_div6[plane - PLANE_CB];
  p.qp_mod6 = plane == PLANE_Y ? sw.qp.qp_luma_mod6 : sw.qp.qp_chroma_mod6[plane - PLANE_CB];
  p.luma_like = plane == PLANE_Y || sw.chroma_format == CHROMA_444;
  return p;
}

// Cb and Cr share one mask; the bit helpers take the plane or component to keep them apart.
std::uint32_t block_mask_of(const macroblock_record& mb, int plane) {
  return plane == PLANE_Y ? mb.coded_luma_mask : mb.coded_chroma_mask;
}

// Multiplying the bit of block 4q by 0xF covers four consecutive bits, the quadrant's 4x4 blocks.
// Any one of them marks the 8x8 block as coded, because CAVLC spreads its coefficients over four
// interleaved parts and some of these may be empty.
bool coded_8x8(const macroblock_record& mb, int plane, int q) {
  return (block_mask_of(mb, plane) & (0xFu * luma_block_bit(plane, 4 * q))) != 0;
}

// The DC flags of all three planes live in `coded_luma_mask`, including those of Cb and Cr.
bool has_dc(const macroblock_record& mb, int plane) { return (mb.coded_luma_mask & dc_block_bit(plane)) != 0; }

// The chroma part of coded_block_pattern sits above the four luma bits: 15 means all luma and no
// chroma, while 16 already means chroma DC. In 4:4:4 the answer is false, as Cb and Cr then follow
// the luma path.
bool chroma_blocks_present(const slice_worker& sw) {
  return chroma_subsampled(sw.chroma_format) && sw.current_mb.coded_block_pattern >= 16;
}

// Scales one plane in place along one of three paths, chosen by macroblock type and transform
// size. Blocks whose mask bit is clear are left untouched.
void dequantise_luma_like(slice_worker& sw, const plane_stage& p) {
  const macroblock_record& mb = sw.current_mb;
  const std::uint32_t f = mb.mb_flags;
  const std::int32_t* ls4 = sw.dequant.level_scale_4x4[level_scale_index(1, p.list, p.qp_mod6)];
  // The DC transform includes its own scaling and delivers coefficient 0 of the blocks, so the AC
  // pass starts at 1. Starting at 0 would scale the DC values twice.
  if (f & MB_FLAG_I_16X16) {
    if (has_dc(mb, p.plane)) {
      const dc_inverse_transform_fn dc =
          p.plane == PLANE_Y ? sw.kernels.luma_dc_transform : sw.kernels.chroma_dc_transform;
      dc(sw.coeffs.plane(p.plane), p.qp_div6, dc_level_scale(sw, p.list, p.qp_mod6));
    }
    for (int b = 0; b < 16; ++b)
      if (block_mask_of(mb, p.plane) & luma_block_bit(p.plane, b))
        scale(p, block_coeffs(sw, p.plane, p.sample_bytes, b), ls4, 4, 1);
    return;
  }
  if (f & MB_FLAG_TRANSFORM_8X8) {
    const std::int32_t* ls8 = sw.dequant.level_scale_8x8[level_scale_index(1, p.list, p.qp_mod6)];
    for (int q = 0; q < 4; ++q)
      if (coded_8x8(mb, p.plane, q)) scale(p, block_coeffs(sw, p.plane, p.sample_bytes, 4 * q), ls8, 8, 0);
    return;
  }
  for (int b = 0; b < 16; ++b)
    if (block_mask_of(mb, p.plane) & luma_block_bit(p.plane, b))
      scale(p, block_coeffs(sw, p.plane, p.sample_bytes, b), ls4, 4, 0);
}

// Raw 4:2:2 DC levels lie one on each block (`chroma_dc_positions_422_bypass`);
// the DC transform reads them in its own arrangement.
template <class Coeff>
void arrange_422_dc(std::uint8_t* area) {
  auto* c = reinterpret_cast<Coeff*>(area);
  Coeff dc[8];
  // All eight levels are read before any is stored, because source and target are the same eight
  // blocks in different order. The level at column 1, row 0, for example, moves from block 1 to
  // block 4, which itself holds another level.
  for (int k = 0; k < 8; ++k) dc[k] = c[chroma_dc_positions_422_bypass[k]];
  for (int k = 0; k < 8; ++k) c[chroma_dc_positions_422[k]] = dc[k];
}

void dequantise_chroma(slice_worker& sw) {
  const macroblock_record& mb = sw.current_mb;
  const bool intra = (mb.mb_flags & MB_FLAG_INTRA_ANY) != 0;
  // Gives 4 blocks per component for 4:2:0 and 8 for 4:2:2. The expression does not fit other
  // formats, so callers check `chroma_blocks_present` first.
  const int blocks = 4 << (sw.chroma_format - 1);
  const int sb = sw.chroma_sample_bytes;
  for (int c = 0; c < 2; ++c) {
    const plane_stage p = stage_of(sw, 1 + c);
    std::uint8_t* area = sw.coeffs.plane(1 + c);
    if (has_dc(mb, 1 + c)) {
      const int list = (intra ? 1 : 4) + c;
      if (sw.chroma_format == CHROMA_422) {
        if (sb == 1)
          arrange_422_dc<std::int16_t>(area);
        else
          arrange_422_dc<std::int32_t>(area);
      }
      // DC uses its own qP pair, separate from the AC one in `p`. In 4:2:2 the levels must have
      // been rearranged by now.
      sw.kernels.chroma_dc_transform(area, sw.qp.qp_chroma_dc_div6[c],
                                     dc_level_scale(sw, list, sw.qp.qp_chroma_dc_mod6[c]));
    }
    const std::int32_t* ls4 = sw.dequant.level_scale_4x4[level_scale_index(1, p.list, p.qp_mod6)];
    // AC blocks are scaled whether or not DC was coded, starting at 1 so that the DC transform's
    // output stays as it is.
    for (int n = 0; n < blocks; ++n)
      if (mb.coded_chroma_mask & coded_chroma_block(c, n)) scale(p, block_coeffs(sw, 1 + c, sb, n), ls4, 4, 1);
  }
}

// The levels were parsed in raster order, but the inverse transform expects the transposed layout
// of ordinary decoding, so the block is transposed in place first. The second argument is the byte
// length of a row of four coefficients: 8 for one-byte samples, 16 for two-byte ones.
void transform_4x4(const coeff_transpose_pair& t, const transform_pair& tr, std::uint8_t* block, int sample_bytes) {
  t[0](block, 4 * 2 * sample_bytes);
  tr[0](block);
}

// Turns the scaled coefficients of one plane into residuals in place. It must select at least the
// blocks that `mbinfo_residual_blocks` lists, or that function would export untransformed values
// as residuals.
void transform_luma_like(slice_worker& sw, const plane_stage& p) {
  const macroblock_record& mb = sw.current_mb;
  const slice_kernels& k = sw.kernels;
  const coeff_transpose_pair& t = p.plane == PLANE_Y ? *k.luma_coeff_transpose : *k.chroma_coeff_transpose;
  const std::uint32_t f = mb.mb_flags;
  if (f & MB_FLAG_TRANSFORM_8X8) {
    const transform_pair& tr = p.plane == PLANE_Y ? *k.luma_transform8x8 : *k.chroma_transform8x8;
    for (int q = 0; q < 4; ++q) {
      if (!coded_8x8(mb, p.plane, q)) continue;
      std::uint8_t* block = block_coeffs(sw, p.plane, p.sample_bytes, 4 * q);
      t[1](block, 8 * 2 * p.sample_bytes);
      tr[0](block);
    }
    return;
  }
  const transform_pair& tr = p.plane == PLANE_Y ? *k.luma_transform4x4 : *k.chroma_transform4x4;
  // In Intra16x16 the DC transform can give a value to a block whose own mask bit is clear, so all
  // 16 blocks are transformed.
  const bool all = (f & MB_FLAG_I_16X16) != 0;
  for (int b = 0; b < 16; ++b)
    if (all || (block_mask_of(mb, p.plane) & luma_block_bit(p.plane, b)))
      transform_4x4(t, tr, block_coeffs(sw, p.plane, p.sample_bytes, b), p.sample_bytes);
}

// Whether the macroblock has residual values at all (I_PCM samples are none).
bool has_residual(const macroblock_record& mb) {
  if (mb.mb_flags & MB_FLAG_I_PCM) return false;
  return (mb.mb_flags & MB_FLAG_I_16X16) || mb.coded_luma_mask || mb.coded_chroma_mask;
}

// Writes the block's values into every value array that exists.
struct value_writer {
  slice_worker& sw;
  const std::uint8_t* levels;
  const std::uint8_t* scaled;
  std::uint8_t* arrays[3];  // levels, scaled, residuals
  int value_bytes;

  // All values of a picture share one size, derived from both bit depths. When it differs from the
  // coefficient size, as for 8-bit luma beside deeper chroma, the 16-bit coefficients are widened
  // to 32 bits with their sign.
  static void put(std::uint8_t* dst, const std::uint8_t* src, int n, int coeff_bytes, int value_bytes) {
    if (coeff_bytes == value_bytes) {
      std::memcpy(dst, src, static_cast<std::size_t>(n) * static_cast<std::size_t>(coeff_bytes));
      return;
    }
    const auto* s = reinterpret_cast<const std::int16_t*>(src);
    auto* d = reinterpret_cast<std::int32_t*>(dst);
    for (int i = 0; i < n; ++i) d[i] = s[i];
  }

  // `offset`: the block's first byte in the coefficient buffer; `index`: its
  // first value in the arrays.
  void block(std::size_t offset, int n, int coeff_bytes, std::int64_t index) {
    // One byte offset serves all three sources because the two copies have the same layout as the
    // coefficient buffer. A stage without a source or a target array is skipped, independently of
    // the others.
    const std::uint8_t* sources[3] = {levels ? levels + offset : nullptr, scaled ? scaled + offset : nullptr,
                                      sw.coeffs.bytes + offset};
    for (int i = 0; i < 3; ++i)
      if (arrays[i] && sources[i]) put(arrays[i] + index * value_bytes, sources[i], n, coeff_bytes, value_bytes);
  }
};

// Luma 4x4 block at block column x, row y, in the standard's order.
constexpr int block_at(int x, int y) { return 4 * (2 * (y / 2) + x / 2) + 2 * (y % 2) + x % 2; }

// Transposes the 4x4 matrix formed by coefficient 0 of the 16 blocks. Starting x at y + 1 swaps
// each pair once; a full loop would swap it back. The first step exchanges blocks 1 and 2, that is
// c[16] and c[32].
template <class Coeff>
void transpose_dc(std::uint8_t* area) {
  auto* c = reinterpret_cast<Coeff*>(area);
  for (int y = 0; y < 4; ++y)
    for (int x = y + 1; x < 4; ++x) std::swap(c[16 * block_at(x, y)], c[16 * block_at(y, x)]);
}

}  // namespace

namespace detail {

// Moves Intra16x16 DC levels from the transposed arrangement onto the blocks they belong to, so an
// exported block shows its own DC level. Under transform bypass they already lie there, and
// transposing would misplace them. Planes without coded DC are skipped.
void mbinfo_spatial_dc_levels(const slice_worker& sw, unsigned char* levels) {
  const macroblock_record& mb = sw.current_mb;
  if (!(mb.mb_flags & MB_FLAG_I_16X16) || sw.transform_bypass) return;
  for (int plane = 0; plane < (sw.chroma_format == CHROMA_444 ? 3 : 1); ++plane) {
    if (!has_dc(mb, plane)) continue;
    std::uint8_t* area = levels + plane * coeff_area_bytes;
    if ((plane == PLANE_Y ? sw.luma_sample_bytes : sw.chroma_sample_bytes) == 1)
      transpose_dc<std::int16_t>(area);
    else
      transpose_dc<std::int32_t>(area);
  }
}

}  // namespace detail

// Works in place and keeps no record of having run, so it must be called once per macroblock,
// before `mbinfo_run_transforms`. Under transform bypass the buffer is left alone, which makes the
// scaled values equal to the levels.
void mbinfo_dequantise(slice_worker& sw) {
  const macroblock_record& mb = sw.current_mb;
  if (sw.transform_bypass || !has_residual(mb)) return;
  dequantise_luma_like(sw, stage_of(sw, 0));
  if (sw.chroma_format == CHROMA_444) {
    dequantise_luma_like(sw, stage_of(sw, 1));
    dequantise_luma_like(sw, stage_of(sw, 2));
  } else if (chroma_blocks_present(sw)) {
    dequantise_chroma(sw);
  }
}

// Expects the buffer as `mbinfo_dequantise` leaves it and skips the same macroblocks. Under
// transform bypass the parsed values already are the residual.
void mbinfo_run_transforms(slice_worker& sw) {
  const macroblock_record& mb = sw.current_mb;
  if (sw.transform_bypass || !has_residual(mb)) return;
  transform_luma_like(sw, stage_of(sw, 0));
  if (sw.chroma_format == CHROMA_444) {
    transform_luma_like(sw, stage_of(sw, 1));
    transform_luma_like(sw, stage_of(sw, 2));
    return;
  }
  if (!chroma_blocks_present(sw)) return;
  const slice_kernels& k = sw.kernels;
  const int blocks = 4 << (sw.chroma_format - 1);
  for (int c = 0; c < 2; ++c) {
    // Coded chroma DC reaches all blocks of the component through the DC transform, so the AC mask
    // alone would miss some.
    const bool all = has_dc(mb, 1 + c);
    for (int n = 0; n < blocks; ++n)
      if (all || (mb.coded_chroma_mask & coded_chroma_block(c, n)))
        transform_4x4(*k.chroma_coeff_transpose, *k.chroma_transform4x4,
                      block_coeffs(sw, 1 + c, sw.chroma_sample_bytes, n), sw.chroma_sample_bytes);
  }
}

namespace detail {

// Lists the macroblock's residual blocks and copies their values, returning the number of entries.
// Without an entry area it returns 0 and writes no values either, even if value arrays exist.
int mbinfo_residual_blocks(slice_worker& sw, const unsigned char* levels, const unsigned char* scaled) {
  const macroblock_record& mb = sw.current_mb;
  if (!has_residual(mb)) return 0;
  const int cf = sw.chroma_format;
  const std::int64_t per_mb = mbinfo_residual_entries_per_mb(cf);
  const std::int64_t values_per_mb = mbinfo_values_per_mb(cf);
  const std::int64_t chroma_values = mbinfo_chroma_values_per_mb(cf);
  std::uint8_t* entries_area = sw.pic.export_area[mbinfo_area_residual_blocks];
  if (entries_area == nullptr) return 0;
  auto* entries = reinterpret_cast<mbinfo_block_entry*>(entries_area) + sw.mb_address * per_mb;
  value_writer vw{sw,
                  levels,
                  scaled,
                  {sw.pic.export_area[mbinfo_area_levels], sw.pic.export_area[mbinfo_area_scaled],
                   sw.pic.export_area[mbinfo_area_residuals]},
                  mbinfo_value_bytes(sw.luma_depth - 8, sw.chroma_depth - 8)};
  const std::int64_t base = sw.mb_address * values_per_mb;
  int count = 0;
  const auto add = [&](int x, int y, int size, int plane, int first_4x4) {
    // Keeps a surplus block from spilling into the next macroblock's entry range.
    if (count >= per_mb) return;
    const int sb = plane == PLANE_Y ? sw.luma_sample_bytes : sw.chroma_sample_bytes;
    mbinfo_block_entry& e = entries[count++];
    e.x = static_cast<std::uint8_t>(x);
    e.y = static_cast<std::uint8_t>(y);
    e.width = e.height = static_cast<std::uint8_t>(size);
    e.kind = static_cast<std::uint32_t>(plane);
    // Planes follow one another in the value arrays, with 256 values for luma. In 4:4:4, block 2
    // of Cr starts at 256 + 256 + 32 = 544 from the macroblock's base. An 8x8 block starts at its
    // first 4x4 block and fills 64 values: quadrant 3 takes 192 to 255.
    const std::int64_t plane_base =
        plane == PLANE_Y ? 0 : 256 + (plane - PLANE_CB) * (cf == CHROMA_444 ? 256 : chroma_values);
    const std::int64_t index = base + plane_base + 16 * first_4x4;
    e.index = static_cast<std::uint32_t>(index);
    // Converts the block's address to a byte offset, which can then be applied to the level and
    // scaled copies too.
    const std::size_t offset = static_cast<std::size_t>(block_coeffs(sw, plane, sb, first_4x4) - sw.coeffs.bytes);
    vw.block(offset, size * size, 2 * sb, index);
  };
  // Repeats the block choice of `transform_luma_like`; a change to one needs the same change in
  // the other.
  const auto luma_like = [&](int plane) {
    if (mb.mb_flags & MB_FLAG_TRANSFORM_8X8) {
      for (int q = 0; q < 4; ++q)
        if (coded_8x8(mb, plane, q)) add(8 * (q % 2), 8 * (q / 2), 8, plane, 4 * q);
      return;
    }
    const bool all = (mb.mb_flags & MB_FLAG_I_16X16) != 0;
    for (int b = 0; b < 16; ++b)
      if (all || (block_mask_of(mb, plane) & luma_block_bit(plane, b)))
        add(luma4x4_block_x(b), luma4x4_block_y(b), 4, plane, b);
  };
  luma_like(0);
  if (cf == CHROMA_444) {
    luma_like(1);
    luma_like(2);
  } else if (chroma_blocks_present(sw)) {
    const int blocks = 4 << (cf - 1);
    for (int c = 0; c < 2; ++c) {
      const bool all = has_dc(mb, 1 + c);
      // Chroma blocks lie two to a row, so in 4:2:2 block 7 is at (4, 12). The condition matches
      // the one in `mbinfo_run_transforms`.
      for (int n = 0; n < blocks; ++n)
        if (all || (mb.coded_chroma_mask & coded_chroma_block(c, n))) add(4 * (n % 2), 4 * (n / 2), 4, 1 + c, n);
    }
  }
  return count;
}

}  // namespace detail

}  // namespace vl
