// The macroblock and prediction block entries of the information export, and
// the order of its stages for one macroblock.
#include "macroblock/mbinfo_export.h"

#include <cstring>

#include "macroblock/mb_routines.h"
#include "macroblock/slice_worker.h"
#include "vl_hb_dec_avc.h"

namespace vl {

namespace {

constexpr std::uint16_t sub_8x8 = 0x8, sub_8x4 = 0x10, sub_4x8 = 0x20, sub_4x4 = 0x40;
constexpr std::uint16_t sub_list0 = 0x80, sub_list1 = 0x200;
// The list bits combine, so a block predicted from both lists has kind 0x18.
constexpr std::uint32_t kind_luma_intra = 0, kind_chroma_intra = 2, kind_list0 = 0x8, kind_list1 = 0x10;
constexpr std::uint8_t pcm_mode = 255;

// area_at steps through an area by the size of its element type, so these sizes must equal the
// entry sizes that the areas are laid out with.
static_assert(sizeof(mbinfo_macroblock_entry) == mbinfo_macroblock_entry_bytes);
static_assert(sizeof(mbinfo_block_entry) == mbinfo_entry_bytes);

// Writes the prediction block entries of one macroblock: entries at `entry`,
// mode bytes at `modes` (or null), motion slots from `slot`.
struct prediction_writer {
  slice_worker& sw;
  mbinfo_block_entry* entry;
  std::uint8_t* modes;
  // Counts from the start of the modes area, while `modes` already points at this macroblock's
  // first byte; both advance by one per intra block.
  std::uint32_t mode_index;
  // The three motion pointers address the start of their areas and are indexed by the absolute
  // `slot`, unlike `entry` and `modes`.
  motion_vector* mv;
  motion_vector* mvd;
  std::int8_t* ref;
  std::uint32_t slot;
  int count = 0;

  // Leaves `index` to the caller. `count` is already advanced on return, which is why intra()
  // stores its mode at count - 1.
  mbinfo_block_entry& next(int x, int y, int w, int h, std::uint32_t kind) {
    mbinfo_block_entry& e = entry[count++];
    e.x = static_cast<std::uint8_t>(x);
    e.y = static_cast<std::uint8_t>(y);
    e.width = static_cast<std::uint8_t>(w);
    e.height = static_cast<std::uint8_t>(h);
    e.kind = kind;
    return e;
  }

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
    mbinfo_block_entry& e = next(x, y, w, h, (l0 ? kind_list0 : 0) | (l1 ? kind_list1 : 0));
    e.index = slot;
    const int cell = mc_block(first_block);
    for (int l = 0; l < 2; ++l) {
      if (!(l == 0 ? l0 : l1)) continue;
      if (mv) {
        const motion_grid& g = sw.motion.cache.list[l];
        mv[slot] = g.mv[cell];
        // The vector differences are read from the same array as the vectors, mc_side entries
        // further on.
        mvd[slot] = g.mv[cell + mc_side];
        ref[slot] = g.ref[cell];
      }
      // Advances even when no motion is stored, so the entries' indexes are the same with or
      // without the motion areas. A block using both lists takes two slots, a block using one list
      // takes one.
      ++slot;
    }
  }

  void sub_macroblock(int q, std::uint16_t sub) {
    const bool l0 = (sub & sub_list0) != 0, l1 = (sub & sub_list1) != 0;
    // Standard block order gives each quadrant four consecutive 4x4 blocks: quadrant 3 lies at (8,
    // 8) and starts at block 12. Inside it b + 1 is the block to the right and b + 2 the one
    // below.
    const int x = 8 * (q & 1), y = 8 * (q >> 1), b = 4 * q;
    if (sub & sub_8x8) {
      mbinfo_put_partition(8, 8, b, x, y, l0, l1);
    } else if (sub & sub_8x4) {
      mbinfo_put_partition(8, 4, b, x, y, l0, l1);
      mbinfo_put_partition(8, 4, b + 2, x, y + 4, l0, l1);
    } else if (sub & sub_4x8) {
      mbinfo_put_partition(4, 8, b, x, y, l0, l1);
      mbinfo_put_partition(4, 8, b + 1, x + 4, y, l0, l1);
    } else if (sub & sub_4x4) {
      // k & 2 is 0 or 2, so doubling it gives the 4 sample step down: k = 3 lands at (x + 4, y +
      // 4).
      for (int k = 0; k < 4; ++k) mbinfo_put_partition(4, 4, b + k, x + 4 * (k & 1), y + 2 * (k & 2), l0, l1);
    }
  }

  // The P0 and P1 flags give the lists of the first and second partition. In the 8x8 shape they
  // are not used, as each quadrant's lists come from its own sub_mb_flags.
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
      // The right half starts at block 4, the first block of quadrant 1; the lower half of a 16x8
      // split starts at block 8, the first of quadrant 2.
      mbinfo_put_partition(8, 16, 4, 8, 0, p1l0, p1l1);
    } else if (f & MB_FLAG_PART_8X8) {
      for (int q = 0; q < 4; ++q) sub_macroblock(q, sw.current_mb.sub_mb_flags[q]);
    }
  }

  void intra_blocks(const macroblock_record& mb) {
    const std::uint32_t f = mb.mb_flags;
    if (f & MB_FLAG_I_NXN) {
      const bool t8 = (f & MB_FLAG_TRANSFORM_8X8) != 0;
      // With the 8x8 transform only blocks 0, 4, 8 and 12 are visited, each giving the mode of its
      // whole quadrant: 4 luma entries instead of 16.
      for (int b = 0; b < 16; b += t8 ? 4 : 1) {
        const int size = t8 ? 8 : 4;
        intra(luma4x4_block_x(b), luma4x4_block_y(b), size, size, kind_luma_intra, sw.nc.cell[nc_mode(b)]);
      }
    } else {
      intra(0, 0, 16, 16, kind_luma_intra, (f & MB_FLAG_I_PCM) ? pcm_mode : mb.intra16x16_mode);
    }
    // intra_chroma_pred_mode exists in 4:2:0 and 4:2:2 only.
    if (sw.chroma_format == 1 || sw.chroma_format == 2)
      for (int c = 0; c < 2; ++c)
        intra(0, 0, sw.chroma_block_width, sw.chroma_block_height, kind_chroma_intra, mb.intra_chroma_mode);
  }
};

// `index` counts elements of T, not bytes. An area that is not present gives null, which the
// callers test before writing.
template <class T>
T* area_at(const slice_worker& sw, int area, std::int64_t index) {
  std::uint8_t* base = sw.pic.export_area[area];
  return base ? reinterpret_cast<T*>(base) + index : nullptr;
}

}  // namespace

// Builds the entry in a local copy and stores it last, once both block counts are known. Nothing
// is exported without the macroblock area or for an address outside the picture.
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
  // Every macroblock owns a fixed range of entries, so its place follows from its address alone,
  // however many blocks other macroblocks produce.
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
  // Clearing `mv` alone is enough, since mbinfo_put_partition tests only that pointer before it
  // writes to all three areas.
  if (w.mv && (!w.mvd || !w.ref)) w.mv = nullptr;  // the three motion areas come together
  // Without the block area no modes or motion are written either, and the count stays 0.
  if (w.entry) {
    if (mb.mb_flags & MB_FLAG_INTRA_ANY)
      w.intra_blocks(mb);
    else
      w.inter_blocks(mb.mb_flags);
  }
  e.prediction_blocks = static_cast<std::uint8_t>(w.count);

  if (sw.export_switches & export_values) {
    // An I_PCM macroblock carries samples rather than transform coefficients, so it skips scaling
    // and transforms.
    const bool stage = (sw.export_switches & export_coefficient_stage) && !(mb.mb_flags & MB_FLAG_I_PCM);
    alignas(16) std::uint8_t levels[sizeof sw.coeffs.bytes];
    alignas(16) std::uint8_t scaled[sizeof sw.coeffs.bytes];
    const bool keep_levels = stage && sw.pic.export_area[mbinfo_area_levels];
    const bool keep_scaled = stage && sw.pic.export_area[mbinfo_area_scaled];
    // The order of the steps matters: `levels` must be copied before mbinfo_dequantise, and
    // `scaled` between it and mbinfo_run_transforms, because both are snapshots of the same
    // coefficient buffer.
    if (keep_levels) {
      std::memcpy(levels, sw.coeffs.bytes, sizeof levels);
      detail::mbinfo_spatial_dc_levels(sw, levels);
    }
    if (stage) mbinfo_dequantise(sw);
    if (keep_scaled) std::memcpy(scaled, sw.coeffs.bytes, sizeof scaled);
    if (stage) mbinfo_run_transforms(sw);
    // A snapshot that was not taken is uninitialised, so null is passed in its place.
    const int n = detail::mbinfo_residual_blocks(sw, keep_levels ? levels : nullptr, keep_scaled ? scaled : nullptr);
    e.residual_blocks = static_cast<std::uint8_t>(n);
  }
  *entry = e;
}

}  // namespace vl
