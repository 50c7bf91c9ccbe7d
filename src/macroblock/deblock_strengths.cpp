#include "macroblock/deblock_strengths.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace vl {

namespace {

bool is_intra(const macroblock_record& m) { return (m.mb_flags & MB_FLAG_INTRA_ANY) != 0; }
bool is_field(const macroblock_record& m) { return (m.mb_flags & MB_FLAG_FIELD) != 0; }
bool is_pcm(const macroblock_record& m) { return (m.mb_flags & MB_FLAG_I_PCM) != 0; }

// The 4x4 luma blocks with non-zero coefficients, bit 4y + x for block column
// x, row y (raster order); with the 8x8 transform, all four blocks of an 8x8
// block that has any.
std::uint32_t coded_blocks(const macroblock_record& m) {
  std::uint32_t out = 0;
  const bool t8 = (m.mb_flags & MB_FLAG_TRANSFORM_8X8) != 0;
  for (int q = 0; q < 4; ++q) {
    // Quadrant q's blocks in standard order are raster blocks base + 0, 1, 4, 5.
    const std::uint32_t bits = (m.coded_luma_mask >> (1 + 4 * q)) & 0xF;
    const int base = 8 * (q >> 1) + 2 * (q & 1);
    const std::uint32_t raster = t8 ? (bits ? 0x33u : 0u) : (bits & 3) | (bits & 12) << 2;
    out |= raster << base;
  }
  return out;
}

bool coded_at(std::uint32_t blocks, int x, int y) { return (blocks >> (4 * y + x) & 1) != 0; }

// One 4x4 block's motion as the rules compare it: per list the reference
// identity (deblock_no_reference for a list the block does not use) and the
// vector (zero for such a list, so that two unused lists always match).
struct block_motion {
  motion_vector mv[2];
  std::uint8_t id[2];
};

// The motion store records of one macroblock, per list; null for a list the
// macroblock does not use.
struct mb_motion {
  const mb_motion_record* list[2];
};

mb_motion motion_of(const deblock_slice_state& st, int address, const macroblock_record& m) {
  static constexpr std::uint32_t list_bits[2] = {MB_FLAG_P0_L0 | MB_FLAG_P1_L0, MB_FLAG_P0_L1 | MB_FLAG_P1_L1};
  mb_motion out{};
  for (int l = 0; l < 2; ++l)
    if (st.pic.motion[l] && (m.mb_flags & list_bits[l])) out.list[l] = st.pic.motion[l] + address;
  return out;
}

block_motion block_of(const mb_motion& m, int block) {
  block_motion b{};
  for (int l = 0; l < 2; ++l) {
    const mb_motion_record* r = m.list[l];
    b.id[l] = r ? static_cast<std::uint8_t>(r->identity[block]) : deblock_no_reference;
    if (b.id[l] != deblock_no_reference) b.mv[l] = r->mv[block];
  }
  return b;
}

// Blocks first, first + step, ... (count of them) of a macroblock.
template <int Count>
void blocks_of(const mb_motion& m, int first, int step, block_motion (&out)[Count]) {
  for (int i = 0; i < Count; ++i) out[i] = block_of(m, first + i * step);
}

// Whether every block of the macroblock holds the same reference identities
// and vectors in its records.
bool uniform(const mb_motion& m) {
  std::uint64_t differ = 0;
  for (const mb_motion_record* r : m.list) {
    if (!r) continue;
    // Eight words of two vectors, two of eight identities, each against the
    // first block's value repeated.
    std::uint32_t mv0;
    std::memcpy(&mv0, &r->mv[0], 4);
    const std::uint64_t mvs = std::uint64_t{mv0} * 0x100000001ull;
    const std::uint64_t ids = std::uint64_t{static_cast<std::uint8_t>(r->identity[0])} * 0x0101010101010101ull;
    for (int i = 0; i < 8; ++i) {
      std::uint64_t w;
      std::memcpy(&w, &r->mv[2 * i], 8);
      differ |= w ^ mvs;
    }
    for (int i = 0; i < 2; ++i) {
      std::uint64_t w;
      std::memcpy(&w, &r->identity[8 * i], 8);
      differ |= w ^ ids;
    }
  }
  return differ == 0;
}

bool close(motion_vector a, motion_vector b, int limit_y) {
  const int dx = a.x - b.x, dy = a.y - b.y;
  return dx > -4 && dx < 4 && dy > -limit_y && dy < limit_y;
}

// Whether two blocks are predicted differently: other reference pictures,
// another number of vectors, or vectors for the same picture 4 or more
// quarter samples apart horizontally (limit_y vertically). The reference
// pictures are compared whatever list holds them.
bool motion_differs_by_rules(const block_motion& p, const block_motion& q, int limit_y) {
  if (p.id[0] == q.id[0] && p.id[1] == q.id[1] && close(p.mv[0], q.mv[0], limit_y) &&
      close(p.mv[1], q.mv[1], limit_y))
    return false;
  return !(p.id[0] == q.id[1] && p.id[1] == q.id[0] && close(p.mv[0], q.mv[1], limit_y) &&
           close(p.mv[1], q.mv[0], limit_y));
}

// The same answer, first checking for identical motion (the blocks of one
// partition): a few loads and compares in place of the rules.
bool identical(const block_motion& p, const block_motion& q) {
  std::uint64_t pm, qm;
  std::uint16_t pi, qi;
  std::memcpy(&pm, p.mv, sizeof pm);
  std::memcpy(&qm, q.mv, sizeof qm);
  std::memcpy(&pi, p.id, sizeof pi);
  std::memcpy(&qi, q.id, sizeof qi);
  return (static_cast<int>(pm == qm) & static_cast<int>(pi == qi)) != 0;
}

inline bool motion_differs(const block_motion& p, const block_motion& q, int limit_y) {
  return !identical(p, q) && motion_differs_by_rules(p, q, limit_y);
}

// QPs of a macroblock as the thresholds see them, per plane: 0 (and the
// chroma QPs of QPY 0) for I_PCM, whatever its slice left in the record.
struct mb_qps {
  int qp[3];
  bool lossless;  // transform bypass
};

mb_qps qps_of(const deblock_slice_state& st, const macroblock_record& m) {
  if (is_pcm(m)) return {{0, st.pcm_qp_chroma[0], st.pcm_qp_chroma[1]}, false};
  return {{m.qp_y, m.qp_cb, m.qp_cr}, m.qp_y == st.lossless_qp};
}

// Edge params `index` (and its lossless mark) for the edge between `n` and the
// current macroblock (`cur` its QPs): qPav = (qPp + qPq + 1) >> 1 per plane.
void set_edge(deblock_slice_state& st, int index, const mb_qps& n, const mb_qps& cur) {
  const deblock_params** p = st.edge_params.p[index];
  for (int c = 0; c < 3; ++c) p[c] = st.params.at((n.qp[c] + cur.qp[c] + 1) >> 1);
  st.edge_lossless[index] = n.lossless;
}

void set_edge(deblock_slice_state& st, int index, const macroblock_record& n, const mb_qps& cur) {
  set_edge(st, index, qps_of(st, n), cur);
}

bool available(const deblock_slice_state& st, const macroblock_record& n) {
  return n.slice_number >= 0 && (st.mode == DEBLOCK_MODE_ALL_EDGES || n.slice_number == st.slice_number);
}

void fill(std::uint8_t (&segments)[4], std::uint8_t v) {
  for (std::uint8_t& s : segments) s = v;
}

// Position of a macroblock: its column, its row (MBAFF: the pair row) and
// whether it is the bottom macroblock of a pair.
struct mb_place {
  int column, row;
  bool bottom;
};

mb_place place_of(const deblock_picture_view& pic, int address) {
  if (pic.mbaff_frame) return {(address >> 1) % pic.width_mbs, (address >> 1) / pic.width_mbs, (address & 1) != 0};
  return {address % pic.width_mbs, address / pic.width_mbs, false};
}

struct edge_context {
  deblock_slice_state& st;
  const macroblock_record& cur;
  const mb_qps qps;  // of the current macroblock
  const std::uint32_t coded;  // coded_blocks of the current macroblock
  const bool field;           // field macroblock of an MBAFF frame
  const int limit_y;
};

// Left edge against the left pair when one pair is a field pair and the other
// a frame pair: two 8-line halves, one per macroblock of the left pair.
void mixed_left_edge(edge_context& e, const macroblock_record* left_pair, bool bottom) {
  deblock_slice_state& st = e.st;
  st.mixed_left = 1;
  for (int h = 0; h < 2; ++h) {
    const macroblock_record& n = left_pair[h];
    if (!available(st, n)) continue;
    std::uint8_t(&v)[4] = st.strengths.bs[0][h ? 4 : 0];
    set_edge(st, h ? deblock_edge_left_lower : deblock_edge_left, n, e.qps);
    if (is_intra(e.cur) || is_intra(n)) {
      fill(v, 4);
      continue;
    }
    const std::uint32_t n_coded = coded_blocks(n);
    for (int k = 0; k < 4; ++k) {
      // A field macroblock's half h meets left frame macroblock h; a frame
      // macroblock's even (odd) lines meet the top (bottom) left field macroblock.
      const int cur_row = e.field ? 2 * h + k / 2 : k;
      const int left_row = e.field ? k : 2 * bottom + k / 2;
      v[k] = coded_at(e.coded, 0, cur_row) || coded_at(n_coded, 3, left_row) ? 2 : 1;
    }
  }
}

void left_edge(edge_context& e, int address, const mb_place& at, const block_motion (&cur_column)[4]) {
  deblock_slice_state& st = e.st;
  const deblock_picture_view& pic = st.pic;
  if (at.column == 0) return;
  const int left_top = pic.mbaff_frame ? address - (at.bottom ? 3 : 2) : address - 1;
  const macroblock_record* left_pair = pic.records + left_top;
  if (!available(st, left_pair[0])) return;
  if (pic.mbaff_frame && is_field(left_pair[0]) != e.field) {
    mixed_left_edge(e, left_pair, at.bottom);
    return;
  }
  const int n_address = pic.mbaff_frame ? left_top + at.bottom : left_top;
  const macroblock_record& n = pic.records[n_address];
  if (!available(st, n)) return;
  std::uint8_t(&v)[4] = st.strengths.bs[0][0];
  set_edge(st, deblock_edge_left, n, e.qps);
  if (is_intra(e.cur) || is_intra(n)) {
    fill(v, 4);
    return;
  }
  const std::uint32_t n_coded = coded_blocks(n);
  block_motion left[4]{};
  blocks_of(motion_of(st, n_address, n), 3, 4, left);
  for (int k = 0; k < 4; ++k)
    v[k] = coded_at(e.coded, 0, k) || coded_at(n_coded, 3, k)  ? 2
           : motion_differs(cur_column[k], left[k], e.limit_y) ? 1
                                                               : 0;
}

void top_edge(edge_context& e, int address, const mb_place& at, const block_motion (&cur_row)[4]) {
  deblock_slice_state& st = e.st;
  const deblock_picture_view& pic = st.pic;
  const bool mbaff = pic.mbaff_frame != 0;
  int top = -1, top_field_above = -1;
  if (!mbaff) {
    if (at.row > 0) top = address - pic.width_mbs;
  } else if (!e.field && at.bottom) {
    top = address - 1;
  } else if (at.row > 0) {
    const int above_top = address - (at.bottom ? 1 : 0) - 2 * pic.width_mbs;
    const bool above_field = is_field(pic.records[above_top]);
    if (e.field) {
      top = above_field ? above_top + at.bottom : above_top + 1;
    } else {
      top = above_top + 1;
      if (above_field) top_field_above = above_top;
    }
  }
  if (top < 0 || !available(st, pic.records[top])) return;
  const macroblock_record& n = pic.records[top];

  if (top_field_above >= 0) {
    // A frame macroblock under a field pair: its even lines meet the top field
    // macroblock (entry 4), its odd lines the bottom one (entry 0).
    st.double_top = 1;
    const macroblock_record& t = pic.records[top_field_above];
    if (available(st, t)) {
      std::uint8_t(&v)[4] = st.strengths.bs[1][4];
      set_edge(st, deblock_edge_top_extra, t, e.qps);
      const std::uint32_t t_coded = coded_blocks(t);
      for (int k = 0; k < 4; ++k)
        v[k] = is_intra(e.cur) || is_intra(t) ? 3 : coded_at(e.coded, k, 0) || coded_at(t_coded, k, 3) ? 2 : 1;
    }
  }

  std::uint8_t(&v)[4] = st.strengths.bs[1][0];
  set_edge(st, deblock_edge_top, n, e.qps);
  const bool n_field = mbaff && is_field(n);
  if (is_intra(e.cur) || is_intra(n)) {
    fill(v, !pic.field_picture && !e.field && !n_field ? 4 : 3);
    return;
  }
  const bool mixed = n_field != e.field;
  const std::uint32_t n_coded = coded_blocks(n);
  block_motion above[4]{};
  if (!mixed) blocks_of(motion_of(st, top, n), 12, 1, above);
  for (int k = 0; k < 4; ++k)
    v[k] = coded_at(e.coded, k, 0) || coded_at(n_coded, k, 3)         ? 2
           : mixed || motion_differs(cur_row[k], above[k], e.limit_y) ? 1
                                                                      : 0;
}

// Internal edges; `blocks` the macroblock's motion in raster order, null when
// the macroblock has one motion (no internal edge then differs in motion).
void internal_edges(edge_context& e, const block_motion* blocks) {
  deblock_slice_state& st = e.st;
  if (is_intra(e.cur)) {
    for (int d = 0; d < 2; ++d)
      for (int entry = 1; entry < 4; ++entry) fill(st.strengths.bs[d][entry], 3);
    return;
  }
  const std::uint32_t c = e.coded;
  // Bit 4y + x: block (x, y) or its left (vertical) / upper (horizontal)
  // neighbour has coefficients.
  const std::uint32_t across_vertical = c | c << 1;
  const std::uint32_t across_horizontal = c | c << 4;
  // Bit b: block b is predicted differently from its left (vertical) / upper
  // (horizontal) neighbour, found only where no coefficients decide. Blocks
  // of identical motion are told apart without branches; the rules run only
  // for the rest.
  std::uint32_t differs_vertical = 0, differs_horizontal = 0;
  if (blocks) {
    std::uint32_t other_vertical = 0, other_horizontal = 0;
    for (int b = 1; b < 16; ++b) {
      other_vertical |= static_cast<std::uint32_t>(b & 3 ? !identical(blocks[b - 1], blocks[b]) : 0) << b;
      if (b >= 4) other_horizontal |= static_cast<std::uint32_t>(!identical(blocks[b - 4], blocks[b])) << b;
    }
    other_vertical &= ~across_vertical;
    other_horizontal &= ~across_horizontal;
    for (; other_vertical; other_vertical &= other_vertical - 1) {
      const int b = __builtin_ctz(other_vertical);
      if (motion_differs_by_rules(blocks[b - 1], blocks[b], e.limit_y)) differs_vertical |= 1u << b;
    }
    for (; other_horizontal; other_horizontal &= other_horizontal - 1) {
      const int b = __builtin_ctz(other_horizontal);
      if (motion_differs_by_rules(blocks[b - 4], blocks[b], e.limit_y)) differs_horizontal |= 1u << b;
    }
  }
  // Bit 4k + x of a mask to byte k (column x), bit 4y + k to byte k (row y):
  // the four segment values of an edge in one word, 2 where coefficients
  // decide, else 1 where the motion differs.
  const auto column_bytes = [](std::uint32_t mask, int x) {
    const std::uint32_t m = mask >> x;
    return (m & 1) | (m >> 4 & 1) << 8 | (m >> 8 & 1) << 16 | (m >> 12 & 1) << 24;
  };
  const auto row_bytes = [](std::uint32_t mask, int y) {
    const std::uint32_t m = mask >> (4 * y);
    return (m & 1) | (m >> 1 & 1) << 8 | (m >> 2 & 1) << 16 | (m >> 3 & 1) << 24;
  };
  for (int entry = 1; entry < 4; ++entry) {
    const std::uint32_t v = column_bytes(across_vertical, entry) << 1 | column_bytes(differs_vertical, entry);
    const std::uint32_t h = row_bytes(across_horizontal, entry) << 1 | row_bytes(differs_horizontal, entry);
    std::memcpy(st.strengths.bs[0][entry], &v, 4);
    std::memcpy(st.strengths.bs[1][entry], &h, 4);
  }
}

}  // namespace

void deblock_macroblock_strengths(deblock_slice_state& st, int address, macroblock_record& r) {
  std::memset(&st.strengths, 0, sizeof st.strengths);
  std::memset(st.edge_lossless, 0, sizeof st.edge_lossless);
  st.double_top = st.mixed_left = 0;
  if (is_pcm(r)) {
    r.qp_y = 0;
    r.qp_cb = static_cast<std::int8_t>(st.pcm_qp_chroma[0]);
    r.qp_cr = static_cast<std::int8_t>(st.pcm_qp_chroma[1]);
  }
  const mb_qps qps = qps_of(st, r);
  set_edge(st, deblock_edge_own, qps, qps);
  const deblock_picture_view& pic = st.pic;
  if (pic.width_mbs <= 0 || address < 0 || address >= pic.size_mbs || !pic.records) return;

  const bool field = pic.mbaff_frame && is_field(r);
  edge_context e{st, r, qps, coded_blocks(r), field, field || pic.field_picture ? 2 : 4};
  const mb_place at = place_of(pic, address);
  // The current macroblock's motion in raster order. One 16x16 partition has
  // one motion; direct macroblocks are compared block by block whatever shape
  // their flags give. A macroblock whose blocks all hold the same motion has
  // no internal edge that differs in motion either.
  block_motion blocks[16]{};
  bool one_motion = (r.mb_flags & MB_FLAG_PART_16X16) && !(r.mb_flags & MB_FLAG_DIRECT);
  if (!is_intra(r)) {
    const mb_motion m = motion_of(st, address, r);
    if (uniform(m)) {
      std::fill(std::begin(blocks), std::end(blocks), block_of(m, 0));
      one_motion = true;
    } else {
      blocks_of(m, 0, 1, blocks);
    }
  }
  const block_motion column[4] = {blocks[0], blocks[4], blocks[8], blocks[12]};
  const block_motion row[4] = {blocks[0], blocks[1], blocks[2], blocks[3]};
  left_edge(e, address, at, column);
  top_edge(e, address, at, row);
  internal_edges(e, one_motion ? nullptr : blocks);
}

}  // namespace vl
