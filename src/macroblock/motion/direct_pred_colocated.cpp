#include "macroblock/motion/direct_pred.h"

namespace vl::detail {
namespace {

// Where the co-located block of position (x, y) of the current macroblock
// lies (Table 8-8): structure, macroblock address and the row yM in it.
struct col_place {
  int structure;
  int address;
  int y;
};

constexpr int kind_frame = PICTURE_KIND_FRAME, kind_field = PICTURE_KIND_FIELD, kind_mbaff = PICTURE_KIND_MBAFF;
constexpr int col_frame = 0, col_top = 1, col_bottom = 2;  // indices of direct_slice_state::col

// A co-located inter block that names reference 0 and moves by at most one
// quarter sample in each direction (spatial direct's still block).
bool still_motion(int ref, motion_vector v) {
  return ref == 0 && v.x >= -1 && v.x <= 1 && v.y >= -1 && v.y <= 1;
}

class locator {
 public:
  explicit locator(const direct_mb& d) : d_(d), s_(*d.slice) {}

  bool run(unsigned quadrants, col_motion& out) {
    const int current = d_.tables->colocated_case / 3, col = d_.tables->colocated_case % 3;
    const bool inference = s_.inference_8x8 != 0;
    bool ok = true;
    const int same = same_address_structure(current, col, ok);
    if (!ok) return false;
    if (same >= 0) return same_address(same, quadrants, inference, out);
    for (int q = 0; q < 4; ++q) {
      if (!(quadrants >> q & 1)) continue;
      for (int k = 0; k < 4; ++k) {
        const int x = 2 * (q & 1) + (k & 1), y = 2 * (q >> 1) + (k >> 1);
        // With inference the corner of the quadrant: xCol, yCol 0 or 12.
        const int x_col = inference ? 12 * (q & 1) : 4 * x;
        const int y_col = inference ? 12 * (q >> 1) : 4 * y;
        if (!inference || k == 0) {
          col_place p;
          if (!place(current, col, y_col, p, out.kind)) return false;
          if (!fetch(p, x_col, out.block[4 * y + x])) return false;
        } else {
          out.block[4 * y + x] = out.block[4 * (2 * (q >> 1)) + 2 * (q & 1)];
        }
      }
    }
    return true;
  }

 private:
  // Structure k (0..2; callers check the range, the clamp keeps any index
  // inside the array).
  const colocated_structure& col(int k) const { return s_.col[k < 0 ? 0 : k > 2 ? 2 : k]; }

  // The record of a co-located macroblock once its row is final, or null.
  const macroblock_record* record(int k, int address) {
    if (k < 0 || k > 2) return nullptr;
    const colocated_structure& c = col(k);
    if (!c.records || address < 0 || address >= c.size_mbs || c.width_mbs <= 0 || c.height_mbs <= 0) return nullptr;
    if (s_.wait_rows) {
      const bool pairs = k == 0 && d_.tables->colocated_case % 3 == kind_mbaff;
      int row = pairs ? 2 * (address / 2 / c.width_mbs) + 1 : address / c.width_mbs;
      if (row >= c.height_mbs) row = c.height_mbs - 1;
      if (row > s_.awaited_row[k]) {
        if (!c.row_done_events) return nullptr;
        event_wait(&c.row_done_events[row], -1);
        s_.awaited_row[k] = row;
      }
    }
    const macroblock_record* r = &c.records[address];
    return r->slice_number < 0 ? nullptr : r;
  }

  // mb_field_decoding_flag of the co-located MBAFF pair at pair index `pair`.
  int pair_is_field(int pair, bool& ok) {
    const macroblock_record* top = record(0, 2 * pair);
    ok = top != nullptr;
    return top && (top->mb_flags & MB_FLAG_FIELD) ? 1 : 0;
  }

  bool place(int current, int col_kind, int y_col, col_place& p, std::int32_t& kind) {
    const int a = d_.address, w = d_.width_mbs;
    const bool field_mb = (d_.mb->mb_flags & MB_FLAG_FIELD) != 0;
    const int chosen = d_.tables->colocated_bottom ? col_bottom : col_top;
    const int half = y_col / 8;
    auto one_to_one = [&](int k, int address) {
      p = {k, address, y_col};
      kind = COL_SAME_KIND;
    };
    auto frame_to_field = [&](int address) {
      p = {col_frame, address, (2 * y_col) % 16};
      kind = COL_FRAME_TO_FIELD;
    };
    auto field_to_frame = [&](int k, int address, int odd) {
      p = {k, address, 8 * odd + 4 * half};
      kind = COL_FIELD_TO_FRAME;
    };
    bool ok = true;
    if (current == kind_frame && col_kind == kind_frame) {
      one_to_one(col_frame, a);
    } else if (current == kind_field && col_kind == kind_field) {
      one_to_one(s_.first_kind, a);
    } else if (current == kind_field && col_kind == kind_frame) {
      frame_to_field(2 * w * (a / w) + a % w + w * half);
    } else if (current == kind_field && col_kind == kind_mbaff) {
      if (pair_is_field(a, ok))
        one_to_one(col_frame, 2 * a + (d_.bottom_field ? 1 : 0));
      else
        frame_to_field(2 * a + half);
    } else if (current == kind_frame && col_kind == kind_field) {
      field_to_frame(chosen, w * (a / (2 * w)) + a % w, (a / w) % 2);
    } else if (current == kind_mbaff && col_kind == kind_field) {
      if (field_mb)
        one_to_one(a & 1 ? col_bottom : col_top, a / 2);
      else
        field_to_frame(chosen, a / 2, a % 2);
    } else if (current == kind_mbaff && col_kind == kind_mbaff) {
      const bool col_field = pair_is_field(a / 2, ok) != 0;
      if (col_field == field_mb)
        one_to_one(col_frame, a);
      else if (col_field)
        field_to_frame(col_frame, 2 * (a / 2) + (chosen == col_bottom ? 1 : 0), a % 2);
      else
        frame_to_field(2 * (a / 2) + half);
    } else {
      return false;  // an MBAFF frame with a frame of another sequence, or the reverse
    }
    return ok;
  }

  // The structure whose macroblock of the current address holds every
  // block's co-located block at the block's own position (with inference at
  // its quadrant's corner): frames on both sides, fields on both sides, and
  // MBAFF frames where the co-located pair is of the current macroblock's
  // kind; -1 otherwise. `ok` turns false when the co-located pair is missing.
  // (A structure index outside 0..2 makes the same-address readers fail.)
  int same_address_structure(int current, int col_kind, bool& ok) {
    if (current == kind_frame && col_kind == kind_frame) return col_frame;
    if (current == kind_field && col_kind == kind_field) return s_.first_kind;
    if (current == kind_mbaff && col_kind == kind_mbaff) {
      const bool field_mb = (d_.mb->mb_flags & MB_FLAG_FIELD) != 0;
      const bool col_field = pair_is_field(d_.address / 2, ok) != 0;
      if (ok && col_field == field_mb) return col_frame;
    }
    return -1;
  }

  // Same-address co-location in structure k: the record is looked up once.
  bool same_address(int k, unsigned quadrants, bool inference, col_motion& out) {
    const macroblock_record* r = record(k, d_.address);
    if (!r) return false;
    const colocated_structure& c = col(k);
    out.kind = COL_SAME_KIND;
    for (int q = 0; q < 4; ++q) {
      if (!(quadrants >> q & 1)) continue;
      const int x0 = 2 * (q & 1), y0 = 2 * (q >> 1);
      if (inference) {
        // The quadrant's corner block serves its four blocks.
        const col_block corner = block_at(c, d_.address, *r, 3 * (q & 1) + 12 * (q >> 1));
        for (int k = 0; k < 4; ++k) out.block[4 * (y0 + (k >> 1)) + x0 + (k & 1)] = corner;
        continue;
      }
      for (int k = 0; k < 4; ++k) {
        const int x = x0 + (k & 1), y = y0 + (k >> 1);
        out.block[4 * y + x] = block_at(c, d_.address, *r, x + 4 * y);
      }
    }
    return true;
  }

  // Bit i set where raster block i of the macroblock of the current address
  // in structure k is still; with inference its quadrant's corner block
  // decides.
  bool same_address_still(int k, unsigned quadrants, bool inference, std::uint32_t& still) {
    const macroblock_record* r = record(k, d_.address);
    if (!r) return false;
    still = 0;
    if (r->mb_flags & MB_FLAG_INTRA_ANY) return true;
    const mb_motion_record* m0 = col(k).motion[0];
    const mb_motion_record* m1 = col(k).motion[1];
    if (m0) m0 += d_.address;
    if (m1) m1 += d_.address;
    auto is_still = [&](int raster) -> std::uint32_t {
      const mb_motion_record* m = m0 && m0->ref[raster] >= 0 ? m0 : m1 && m1->ref[raster] >= 0 ? m1 : nullptr;
      return m && still_motion(m->ref[raster], m->mv[raster]) ? 1u : 0u;
    };
    for (int q = 0; q < 4; ++q) {
      if (!(quadrants >> q & 1)) continue;
      const int corner = 8 * (q >> 1) + 2 * (q & 1);
      if (inference) {
        if (is_still(3 * (q & 1) + 12 * (q >> 1))) still |= 0x33u << corner;
        continue;
      }
      for (int k = 0; k < 4; ++k) {
        const int raster = corner + 4 * (k >> 1) + (k & 1);
        still |= is_still(raster) << raster;
      }
    }
    return true;
  }

 public:
  bool run_still(unsigned quadrants, std::uint32_t& still) {
    const int current = d_.tables->colocated_case / 3, col_kind = d_.tables->colocated_case % 3;
    bool ok = true;
    const int same = same_address_structure(current, col_kind, ok);
    if (!ok) return false;
    if (same >= 0) return same_address_still(same, quadrants, s_.inference_8x8 != 0, still);
    col_motion col{};
    if (!run(quadrants, col)) return false;
    still = 0;
    for (int i = 0; i < 16; ++i) {
      if (!(quadrants >> (2 * (i >> 3) + ((i >> 1) & 1)) & 1)) continue;
      const col_block& b = col.block[i];
      still |= static_cast<std::uint32_t>(!b.intra && still_motion(b.ref, b.mv)) << i;
    }
    return true;
  }

 private:
  bool fetch(const col_place& p, int x_col, col_block& b) {
    const macroblock_record* r = record(p.structure, p.address);
    if (!r) return false;
    b = block_at(col(p.structure), p.address, *r, x_col / 4 + 4 * (p.y / 4));
    return true;
  }

  // Block `raster` of macroblock `address` of structure c, `r` its record.
  col_block block_at(const colocated_structure& c, int address, const macroblock_record& r, int raster) const {
    col_block b{-1, -1, {}, (r.mb_flags & MB_FLAG_INTRA_ANY) != 0};
    if (b.intra) return b;
    for (int l = 0; l < 2; ++l) {
      const mb_motion_record* m = c.motion[l];
      if (!m || m[address].ref[raster] < 0) continue;
      b.ref = m[address].ref[raster];
      b.identity = static_cast<std::uint8_t>(m[address].identity[raster]);
      b.mv = m[address].mv[raster];
      break;
    }
    return b;
  }

  const direct_mb& d_;
  direct_slice_state& s_;
};

}  // namespace

bool locate_colocated(const direct_mb& d, unsigned quadrants, col_motion& out) {
  return locator(d).run(quadrants, out);
}

bool locate_still_blocks(const direct_mb& d, unsigned quadrants, std::uint32_t& still) {
  return locator(d).run_still(quadrants, still);
}

}  // namespace vl::detail
