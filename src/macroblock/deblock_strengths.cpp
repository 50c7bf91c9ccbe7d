// Boundary strengths of one macroblock (ITU-T H.264 clause 8.7.2.1) and the
// threshold records of its edges (clause 8.7.2.2), read from the picture
// structure's records and motion stores.
#include <cstring>

#include "macroblock/deblock_macroblock.h"

namespace vl {

namespace {

bool is_intra(const macroblock_record& m) { return (m.mb_flags & MB_FLAG_INTRA_ANY) != 0; }
bool is_field(const macroblock_record& m) { return (m.mb_flags & MB_FLAG_FIELD) != 0; }
bool is_pcm(const macroblock_record& m) { return (m.mb_flags & MB_FLAG_I_PCM) != 0; }

// Whether the 4x4 luma block at block column x, row y has non-zero
// coefficients; with the 8x8 transform, whether its 8x8 block has.
bool coded(const macroblock_record& m, int x, int y) {
  if (m.mb_flags & MB_FLAG_TRANSFORM_8X8) {
    const int quadrant = 2 * (y >> 1) + (x >> 1);
    return ((m.coded_luma_mask >> (1 + 4 * quadrant)) & 0xF) != 0;
  }
  const int block = 8 * (y >> 1) + 4 * (x >> 1) + 2 * (y & 1) + (x & 1);
  return ((m.coded_luma_mask >> (1 + block)) & 1) != 0;
}

// The motion of one macroblock: per list its record in the motion store,
// null for a list it does not use.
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

std::uint8_t identity(const mb_motion& m, int list, int block) {
  return m.list[list] ? static_cast<std::uint8_t>(m.list[list]->identity[block]) : deblock_no_reference;
}

bool close(const mb_motion& p, int lp, int bp, const mb_motion& q, int lq, int bq, int limit_y) {
  const motion_vector a = p.list[lp]->mv[bp], b = q.list[lq]->mv[bq];
  const int dx = a.x - b.x, dy = a.y - b.y;
  return dx > -4 && dx < 4 && dy > -limit_y && dy < limit_y;
}

// Whether block bp of p and block bq of q are predicted differently: other
// reference pictures, another number of vectors, or vectors for the same
// picture 4 or more quarter samples apart horizontally (limit_y vertically).
// The reference pictures are compared whatever list holds them.
bool motion_differs(const mb_motion& p, int bp, const mb_motion& q, int bq, int limit_y) {
  const std::uint8_t p0 = identity(p, 0, bp), p1 = identity(p, 1, bp);
  const std::uint8_t q0 = identity(q, 0, bq), q1 = identity(q, 1, bq);
  constexpr std::uint8_t none = deblock_no_reference;
  if (p0 == q0 && p1 == q1 && (p0 == none || close(p, 0, bp, q, 0, bq, limit_y)) &&
      (p1 == none || close(p, 1, bp, q, 1, bq, limit_y)))
    return false;
  if (p0 == q1 && p1 == q0 && (p0 == none || close(p, 0, bp, q, 1, bq, limit_y)) &&
      (p1 == none || close(p, 1, bp, q, 0, bq, limit_y)))
    return false;
  return true;
}

// QPs of a macroblock as the thresholds see them: 0 (and the chroma QPs of
// QPY 0) for I_PCM, whatever its slice left in the record.
int luma_qp(const macroblock_record& m) { return is_pcm(m) ? 0 : m.qp_y; }
int chroma_qp(const deblock_slice_state& st, const macroblock_record& m, int c) {
  return is_pcm(m) ? st.pcm_qp_chroma[c] : c ? m.qp_cr : m.qp_cb;
}

bool lossless(const deblock_slice_state& st, const macroblock_record& m) {
  return !is_pcm(m) && m.qp_y == st.lossless_qp;
}

// Edge params `index` (and its lossless mark) for the edge between `n` and the
// current macroblock: qPav = (qPp + qPq + 1) >> 1 per plane.
void set_edge(deblock_slice_state& st, int index, const macroblock_record& n, const macroblock_record& cur) {
  const deblock_params** p = st.edge_params.p[index];
  p[0] = st.params.at((luma_qp(n) + luma_qp(cur) + 1) >> 1);
  for (int c = 0; c < 2; ++c) p[1 + c] = st.params.at((chroma_qp(st, n, c) + chroma_qp(st, cur, c) + 1) >> 1);
  st.edge_lossless[index] = lossless(st, n);
}

bool available(const deblock_slice_state& st, const macroblock_record& n) {
  return n.slice_number >= 0 && (st.mode == DEBLOCK_MODE_ALL_EDGES || n.slice_number == st.slice_number);
}

void fill(std::int32_t (&segments)[4], std::int32_t v) {
  for (std::int32_t& s : segments) s = v;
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
  const mb_motion motion;
  const bool field;  // field macroblock of an MBAFF frame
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
    std::int32_t(&v)[4] = st.strengths.bs[0][h ? 4 : 0];
    set_edge(st, h ? deblock_edge_left_lower : deblock_edge_left, n, e.cur);
    if (is_intra(e.cur) || is_intra(n)) {
      fill(v, 4);
      continue;
    }
    for (int k = 0; k < 4; ++k) {
      // A field macroblock's half h meets left frame macroblock h; a frame
      // macroblock's even (odd) lines meet the top (bottom) left field macroblock.
      const int cur_row = e.field ? 2 * h + k / 2 : k;
      const int left_row = e.field ? k : 2 * bottom + k / 2;
      v[k] = coded(e.cur, 0, cur_row) || coded(n, 3, left_row) ? 2 : 1;
    }
  }
}

void left_edge(edge_context& e, int address, const mb_place& at) {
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
  std::int32_t(&v)[4] = st.strengths.bs[0][0];
  set_edge(st, deblock_edge_left, n, e.cur);
  if (is_intra(e.cur) || is_intra(n)) {
    fill(v, 4);
    return;
  }
  const mb_motion nm = motion_of(st, n_address, n);
  for (int k = 0; k < 4; ++k)
    v[k] = coded(e.cur, 0, k) || coded(n, 3, k) ? 2 : motion_differs(e.motion, 4 * k, nm, 4 * k + 3, e.limit_y) ? 1 : 0;
}

void top_edge(edge_context& e, int address, const mb_place& at) {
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
      std::int32_t(&v)[4] = st.strengths.bs[1][4];
      set_edge(st, deblock_edge_top_extra, t, e.cur);
      for (int k = 0; k < 4; ++k)
        v[k] = is_intra(e.cur) || is_intra(t) ? 3 : coded(e.cur, k, 0) || coded(t, k, 3) ? 2 : 1;
    }
  }

  std::int32_t(&v)[4] = st.strengths.bs[1][0];
  set_edge(st, deblock_edge_top, n, e.cur);
  const bool n_field = mbaff && is_field(n);
  if (is_intra(e.cur) || is_intra(n)) {
    fill(v, !pic.field_picture && !e.field && !n_field ? 4 : 3);
    return;
  }
  const bool mixed = n_field != e.field;
  const mb_motion nm = motion_of(st, top, n);
  for (int k = 0; k < 4; ++k)
    v[k] = coded(e.cur, k, 0) || coded(n, k, 3)                         ? 2
           : mixed || motion_differs(e.motion, k, nm, 12 + k, e.limit_y) ? 1
                                                                         : 0;
}

void internal_edges(edge_context& e) {
  deblock_slice_state& st = e.st;
  const macroblock_record& m = e.cur;
  if (is_intra(m)) {
    for (int d = 0; d < 2; ++d)
      for (int entry = 1; entry < 4; ++entry) fill(st.strengths.bs[d][entry], 3);
    return;
  }
  // One 16x16 partition has one motion; direct macroblocks are compared block
  // by block whatever shape their flags give.
  const bool one_motion = (m.mb_flags & MB_FLAG_PART_16X16) && !(m.mb_flags & MB_FLAG_DIRECT);
  for (int entry = 1; entry < 4; ++entry) {
    for (int k = 0; k < 4; ++k) {
      std::int32_t& v = st.strengths.bs[0][entry][k];
      v = coded(m, entry - 1, k) || coded(m, entry, k) ? 2
          : !one_motion && motion_differs(e.motion, 4 * k + entry - 1, e.motion, 4 * k + entry, e.limit_y) ? 1
                                                                                                            : 0;
      std::int32_t& h = st.strengths.bs[1][entry][k];
      h = coded(m, k, entry - 1) || coded(m, k, entry) ? 2
          : !one_motion && motion_differs(e.motion, 4 * (entry - 1) + k, e.motion, 4 * entry + k, e.limit_y) ? 1
                                                                                                              : 0;
    }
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
  set_edge(st, deblock_edge_own, r, r);
  const deblock_picture_view& pic = st.pic;
  if (pic.width_mbs <= 0 || address < 0 || address >= pic.size_mbs || !pic.records) return;

  const bool field = pic.mbaff_frame && is_field(r);
  edge_context e{st, r, motion_of(st, address, r), field, field || pic.field_picture ? 2 : 4};
  const mb_place at = place_of(pic, address);
  left_edge(e, address, at);
  top_edge(e, address, at);
  internal_edges(e);
}

}  // namespace vl
