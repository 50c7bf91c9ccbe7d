// Spatial (8.4.1.2.2) and temporal (8.4.1.2.3) direct prediction over the
// co-located blocks, and the partition shape of the result.
#include "macroblock/motion/direct_pred.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "macroblock/motion/motion_fill.h"
#include "macroblock/motion/mv_prediction.h"
#include "macroblock/slice_worker.h"

namespace vl {
namespace {

using detail::col_block;
using detail::col_motion;

struct block_motion {
  std::int32_t ref[2];  // -1: list not used
  motion_vector mv[2];
};

bool same(const block_motion& a, const block_motion& b) {
  return a.ref[0] == b.ref[0] && a.ref[1] == b.ref[1] && a.mv[0] == b.mv[0] && a.mv[1] == b.mv[1];
}

constexpr int quadrant_corner(int q) { return 8 * (q >> 1) + 2 * (q & 1); }
constexpr int quadrant_block(int q, int k) { return quadrant_corner(q) + 4 * (k >> 1) + (k & 1); }

unsigned wanted_quadrants(const macroblock_record& mb) {
  if (!(mb.mb_flags & MB_FLAG_PART_8X8)) return 0xF;
  unsigned q = 0;
  for (int i = 0; i < 4; ++i)
    if (mb.sub_mb_flags[i] & SUB_FLAG_DIRECT) q |= 1u << i;
  return q;
}

std::int16_t clip16(std::int32_t v) { return static_cast<std::int16_t>(v); }

int min_positive(int a, int b) { return a >= 0 && b >= 0 ? std::min(a, b) : std::max(a, b); }

// refIdxLX of spatial direct: the smallest non-negative index of A, B and C
// (D where C is not available), -1 when there is none.
int spatial_ref(const motion_grid& g, bool mbaff) {
  int c = g.ref[mc_above_right];
  if (!mc_is_available(c)) c = g.ref[mbaff ? mc_row_corner(0) : mc_above_left];
  const int r = min_positive(g.ref[mc_left(0)], min_positive(g.ref[mc_above(0)], c));
  return r < 0 || r >= ref_table_entries ? -1 : r;
}

class direct_predictor {
 public:
  explicit direct_predictor(const direct_mb& d)
      : d_(d), t_(*d.tables), s_(*d.slice), quadrants_(wanted_quadrants(*d.mb)), structure_(d.ref_map_select / 2) {}

  bool run() {
    spatial_ = s_.spatial != 0;
    const bool ok = spatial_ ? spatial() : temporal();
    if (!ok) {
      spatial_ = true;
      moving_ = block_motion{{-1, -1}, {}};
      still_ = 0;
    }
    write(ok);
    return ok;
  }

 private:
  bool spatial() {
    const bool mbaff = d_.mbaff != 0;
    int ref[2];
    motion_vector mv[2] = {};
    for (int l = 0; l < 2; ++l) ref[l] = spatial_ref(d_.cache->list[l], mbaff);
    const bool zero = ref[0] < 0 && ref[1] < 0;
    if (zero) ref[0] = ref[1] = 0;
    for (int l = 0; l < 2 && !zero; ++l)
      if (ref[l] >= 0) mv[l] = predict_mv(d_.cache->list[l], 4, 0, ref[l], mbaff);
    const bool col_needed = !zero && (ref[0] == 0 || ref[1] == 0);
    std::uint32_t still = 0;
    if (col_needed && (!s_.available || !detail::locate_still_blocks(d_, quadrants_, still))) return false;
    if (t_.colocated_long_term[structure_]) still = 0;
    // Blocks differ only where the co-located block is still: the moving
    // blocks take `mv`, the still ones zero vectors in the lists of reference 0.
    moving_ = block_motion{{ref[0], ref[1]}, {mv[0], mv[1]}};
    still_motion_ = moving_;
    for (int l = 0; l < 2; ++l)
      if (ref[l] == 0) still_motion_.mv[l] = {};
    still_ = same(moving_, still_motion_) ? 0 : still;
    return true;
  }

  bool temporal() {
    col_motion col{};
    if (!s_.available || !detail::locate_colocated(d_, quadrants_, col)) return false;
    for (int i = 0; i < 16; ++i) {
      const col_block& b = col.block[i];
      std::int32_t ref0 = 0, mx = 0, my = 0;
      if (!b.intra && b.ref >= 0) {
        mx = b.mv.x;
        my = col.kind == COL_FRAME_TO_FIELD ? b.mv.y / 2 : col.kind == COL_FIELD_TO_FRAME ? b.mv.y * 2 : b.mv.y;
        if (b.identity >= 0 && b.identity < ref_identity_count) {
          const std::uint8_t mapped = t_.col_to_list0[structure_][col.kind][b.identity];
          if (mapped != col_map_none) ref0 = mapped;
        }
      }
      const std::int32_t dsf = t_.direct_scale[structure_][ref0];
      const std::int32_t x0 = (dsf * mx + 128) >> 8, y0 = (dsf * my + 128) >> 8;
      motion_[i] = block_motion{{ref0, 0}, {{clip16(x0), clip16(y0)}, {clip16(x0 - mx), clip16(y0 - my)}}};
    }
    return true;
  }

  std::int32_t identity(int list, int ref) const {
    return ref < 0 ? -1 : t_.reference_id[d_.ref_map_select + list][1 + ref];
  }

  // The motion of raster block i.
  const block_motion& at(int i) const {
    if (spatial_) return still_ >> i & 1 ? still_motion_ : moving_;
    return motion_[i];
  }

  // Whether the blocks of `blocks` (bit i for raster block i) share one motion;
  // in spatial prediction blocks whose co-located blocks are all still or all
  // moving do.
  bool uniform(std::uint32_t blocks) const {
    if (spatial_) {
      const std::uint32_t s = still_ & blocks;
      return s == 0 || s == blocks;
    }
    const block_motion& first = motion_[__builtin_ctz(blocks)];
    for (std::uint32_t b = blocks; b; b &= b - 1)
      if (!same(motion_[__builtin_ctz(b)], first)) return false;
    return true;
  }

  static constexpr std::uint32_t quadrant_mask(int q) { return 0x33u << quadrant_corner(q); }

  void write_blocks(int first_block, int w, int h, const block_motion& m) {
    for (int l = 0; l < 2; ++l) {
      motion_grid& g = d_.cache->list[l];
      set_block_refs(g, first_block, w, h, m.ref[l], identity(l, m.ref[l]));
      set_block_mvs(g, first_block, w, h, m.mv[l]);
      set_block_mvds(g, first_block, w, h, {});
    }
  }

  void write(bool ok) {
    macroblock_record& mb = *d_.mb;
    const std::uint16_t lists = static_cast<std::uint16_t>((at(0).ref[0] >= 0 ? SUB_FLAG_LIST0 : 0) |
                                                           (at(0).ref[1] >= 0 ? SUB_FLAG_LIST1 : 0));
    // A whole macroblock of one motion is written in one rectangle.
    // Direct flags a row of four cells at a time: bytes 0-1 the left
    // quadrant's, 2-3 the right one's (little-endian).
    for (int y = 0; y < 4; ++y) {
      const unsigned pair = quadrants_ >> (2 * (y >> 1));
      const std::uint32_t row = (pair & 1) * 0x0101u | (pair >> 1 & 1) * 0x01010000u;
      std::memcpy(&d_.cache->direct[mc_cell(0, y)], &row, 4);
    }
    const std::uint16_t whole = ok ? static_cast<std::uint16_t>(SUB_FLAG_DIRECT | SUB_FLAG_8X8 | lists) : 0;
    const bool all_one = quadrants_ == 15 && uniform(0xFFFF);
    if (all_one) {
      write_blocks(0, 4, 4, at(0));
      for (std::uint16_t& f : mb.sub_mb_flags) f = whole;
    } else {
      for (int q = 0; q < 4; ++q) {
        if (!(quadrants_ >> q & 1)) continue;
        const bool one = uniform(quadrant_mask(q));
        if (one) {
          write_blocks(4 * q, 2, 2, at(quadrant_corner(q)));
        } else {
          for (int k = 0; k < 4; ++k) write_blocks(4 * q + k, 1, 1, at(quadrant_block(q, k)));
        }
        mb.sub_mb_flags[q] = one ? whole : ok ? static_cast<std::uint16_t>(SUB_FLAG_DIRECT | SUB_FLAG_4X4 | lists) : 0;
      }
    }
    if (!ok || (mb.mb_flags & MB_FLAG_PART_8X8)) return;
    // Whole-direct macroblock: the largest shape its motion allows.
    const std::uint32_t p0 = (lists & SUB_FLAG_LIST0 ? std::uint32_t{MB_FLAG_P0_L0} : 0u) |
                            (lists & SUB_FLAG_LIST1 ? std::uint32_t{MB_FLAG_P0_L1} : 0u);
    const std::uint32_t both = p0 | p0 << 1;
    if (all_one)
      mb.mb_flags |= MB_FLAG_PART_16X16 | p0;
    else if (uniform(0x00FF) && uniform(0xFF00))
      mb.mb_flags |= MB_FLAG_PART_16X8 | both;
    else if (uniform(0x3333) && uniform(0xCCCC))
      mb.mb_flags |= MB_FLAG_PART_8X16 | both;
    else
      mb.mb_flags |= MB_FLAG_PART_8X8 | both;
  }

  const direct_mb& d_;
  const slice_ref_tables& t_;
  direct_slice_state& s_;
  const unsigned quadrants_;
  const int structure_;
  bool spatial_ = false;
  // Temporal prediction: the motion of every raster block.
  block_motion motion_[16];
  // Spatial prediction (and failures): the motion of the blocks whose
  // co-located block moves, of those where it is still, and bit i set where
  // block i's is (0 when both motions are one).
  block_motion moving_{};
  block_motion still_motion_{};
  std::uint32_t still_ = 0;
};

}  // namespace

bool predict_direct(const direct_mb& d) { return direct_predictor(d).run(); }

void predict_direct_mb(slice_worker& sw) {
  const direct_mb d{&sw.motion.cache, &sw.ref_tables, &sw.direct,    &sw.current_mb,
                    sw.mb_address,    sw.pic_width_in_mbs, sw.ref_map_select, sw.pic.mbaff_frame,
                    sw.pic.bottom_field};
  static_cast<void>(predict_direct(d));
}

void reset_direct_waits(direct_slice_state& s) {
  for (std::int32_t& r : s.awaited_row) r = -1;
}

}  // namespace vl
