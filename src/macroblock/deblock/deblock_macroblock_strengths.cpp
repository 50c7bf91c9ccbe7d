#include "macroblock/deblock/deblock_macroblock.h"

#include <cstring>

namespace vl {

namespace {

bool is_intra(const macroblock_record& m) { return (m.mb_flags & MB_FLAG_INTRA_ANY) != 0; }
bool is_field(const macroblock_record& m) { return (m.mb_flags & MB_FLAG_FIELD) != 0; }
bool is_pcm(const macroblock_record& m) { return (m.mb_flags & MB_FLAG_I_PCM) != 0; }

// The 4x4 luma blocks with non-zero coefficients (coded_blocks), bit 4y + x
// for block column x, row y (raster order); with the 8x8 transform, all four
// blocks of an 8x8 block that has any.
// Raster bits of the blocks of quadrants 0 and 1 (or, shifted by 8, of 2 and
// 3) from their bits in standard order, per byte of the coded mask; with the 8x8
// transform a quadrant with any block has all four.
struct coded_block_tables {
  std::uint16_t t4[256], t8[256];
};

constexpr coded_block_tables coded_tables = [] {
  coded_block_tables t{};
  for (std::uint32_t b = 0; b < 256; ++b)
    for (std::uint32_t q = 0; q < 2; ++q) {
      const std::uint32_t bits = b >> (4 * q) & 0xF;
      t.t4[b] = static_cast<std::uint16_t>(t.t4[b] | ((bits & 3) | (bits & 12) << 2) << (2 * q));
      t.t8[b] = static_cast<std::uint16_t>(t.t8[b] | (bits ? 0x33u : 0u) << (2 * q));
    }
  return t;
}();

std::uint32_t coded_blocks(const macroblock_record& m) {
  const std::uint16_t* t = (m.mb_flags & MB_FLAG_TRANSFORM_8X8) ? coded_tables.t8 : coded_tables.t4;
  const std::uint32_t bits = m.coded_luma_mask >> 1;
  return t[bits & 0xFF] | static_cast<std::uint32_t>(t[bits >> 8 & 0xFF]) << 8;
}

bool coded_at(std::uint32_t blocks, int x, int y) { return (blocks >> (4 * y + x) & 1) != 0; }

// The inter view of a macroblock whose coded blocks are known.
deblock_inter_mb inter_of(const deblock_slice_state& ds, int address, const macroblock_record& m,
                          std::uint32_t coded) {
  static constexpr std::uint32_t list_bits[2] = {MB_FLAG_P0_L0 | MB_FLAG_P1_L0, MB_FLAG_P0_L1 | MB_FLAG_P1_L1};
  deblock_inter_mb out{};
  for (int l = 0; l < 2; ++l)
    if (ds.pic.motion[l] && (m.mb_flags & list_bits[l])) out.list[l] = ds.pic.motion[l] + address;
  out.coded = coded;
  return out;
}

deblock_inter_mb inter_of(const deblock_slice_state& ds, int address, const macroblock_record& m) {
  return inter_of(ds, address, m, coded_blocks(m));
}

// QPs of a macroblock as the thresholds see them, per plane: 0 (and the
// chroma QPs of QPY 0) for I_PCM, whatever its slice left in the record.
struct mb_qps {
  int qp[3];
  bool lossless;  // transform bypass
};

mb_qps qps_of(const deblock_slice_state& ds, const macroblock_record& m) {
  if (is_pcm(m)) return {{0, ds.pcm_qp_chroma[0], ds.pcm_qp_chroma[1]}, false};
  return {{m.qp_y, m.qp_cb, m.qp_cr}, m.qp_y == ds.lossless_qp};
}

// Edge params `index` (and its lossless mark) for the edge between `n` and the
// current macroblock (`cur` its QPs): qPav = (qPp + qPq + 1) >> 1 per plane.
void set_edge(deblock_slice_state& ds, int index, const mb_qps& n, const mb_qps& cur) {
  const deblock_params** p = ds.edge_params.p[index];
  const int cb = (n.qp[1] + cur.qp[1] + 1) >> 1, cr = (n.qp[2] + cur.qp[2] + 1) >> 1;
  p[0] = ds.params.at((n.qp[0] + cur.qp[0] + 1) >> 1);
  p[1] = ds.params.at(cb);
  // Cb and Cr share their QPs unless the two chroma offsets differ.
  p[2] = cr == cb ? p[1] : ds.params.at(cr);
  ds.edge_lossless[index] = n.lossless;
}

void set_edge(deblock_slice_state& ds, int index, const macroblock_record& n, const mb_qps& cur) {
  set_edge(ds, index, qps_of(ds, n), cur);
}

bool available(const deblock_slice_state& ds, const macroblock_record& n) {
  return n.slice_number >= 0 && (ds.mode == DEBLOCK_MODE_ALL_EDGES || n.slice_number == ds.slice_number);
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
  deblock_slice_state& ds;
  const macroblock_record& cur;
  const mb_qps qps;  // of the current macroblock
  const std::uint32_t coded;  // coded_blocks of the current macroblock
  const bool field;           // field macroblock of an MBAFF frame
  const int limit_y;
};

// Left edge against the left pair when one pair is a field pair and the other
// a frame pair: two 8-line halves, one per macroblock of the left pair.
void mixed_left_edge(edge_context& e, const macroblock_record* left_pair, bool bottom) {
  deblock_slice_state& ds = e.ds;
  ds.mixed_left = 1;
  for (int h = 0; h < 2; ++h) {
    const macroblock_record& n = left_pair[h];
    if (!available(ds, n)) continue;
    std::uint8_t(&v)[4] = ds.strengths.bs[0][h ? 4 : 0];
    set_edge(ds, h ? deblock_edge_left_lower : deblock_edge_left, n, e.qps);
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

// The left macroblock whose edge the current one filters: none (address -1,
// pair null), a pair of the other kind (pair set) or one macroblock.
struct left_neighbour {
  const macroblock_record* pair;
  int address;
};

left_neighbour find_left(const edge_context& e, int address, const mb_place& at) {
  const deblock_picture_view& pic = e.ds.pic;
  if (at.column == 0) return {nullptr, -1};
  const int left_top = pic.mbaff_frame ? address - (at.bottom ? 3 : 2) : address - 1;
  const macroblock_record* left_pair = pic.records + left_top;
  if (!available(e.ds, left_pair[0])) return {nullptr, -1};
  if (pic.mbaff_frame && is_field(left_pair[0]) != e.field) return {left_pair, -1};
  const int n_address = pic.mbaff_frame ? left_top + at.bottom : left_top;
  if (!available(e.ds, pic.records[n_address])) return {nullptr, -1};
  return {nullptr, n_address};
}

// Entry 0 of the vertical edges holds the inter strengths against the left
// macroblock when both are inter macroblocks of one kind; else it is set here.
void left_edge(edge_context& e, const left_neighbour& left, bool bottom) {
  deblock_slice_state& ds = e.ds;
  std::uint8_t(&v)[4] = ds.strengths.bs[0][0];
  if (left.pair) {
    fill(v, 0);
    mixed_left_edge(e, left.pair, bottom);
    return;
  }
  if (left.address < 0) {
    fill(v, 0);
    return;
  }
  const macroblock_record& n = ds.pic.records[left.address];
  set_edge(ds, deblock_edge_left, n, e.qps);
  if (is_intra(e.cur) || is_intra(n)) fill(v, 4);
}

// The macroblock above whose edge the current one filters (-1: none) and, for
// a frame macroblock under a field pair, the pair's top field macroblock.
struct top_neighbour {
  int address;
  int field_above;
};

top_neighbour find_top(const edge_context& e, int address, const mb_place& at) {
  const deblock_picture_view& pic = e.ds.pic;
  int top = -1, top_field_above = -1;
  if (!pic.mbaff_frame) {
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
  if (top < 0 || !available(e.ds, pic.records[top])) return {-1, -1};
  return {top, top_field_above};
}

// Whether the top macroblock's field kind differs from the current one's.
bool mixed_top(const edge_context& e, const macroblock_record& n) {
  return (e.ds.pic.mbaff_frame && is_field(n)) != e.field;
}

// Entry 0 of the horizontal edges holds the inter strengths against the top
// macroblock when both are inter macroblocks of one kind; else it is set here.
void top_edge(edge_context& e, const top_neighbour& top) {
  deblock_slice_state& ds = e.ds;
  const deblock_picture_view& pic = ds.pic;
  std::uint8_t(&v)[4] = ds.strengths.bs[1][0];
  if (top.address < 0) {
    fill(v, 0);
    return;
  }
  const macroblock_record& n = pic.records[top.address];

  if (top.field_above >= 0) {
    // A frame macroblock under a field pair: its even lines meet the top field
    // macroblock (entry 4), its odd lines the bottom one (entry 0).
    ds.double_top = 1;
    const macroblock_record& t = pic.records[top.field_above];
    if (available(ds, t)) {
      std::uint8_t(&v)[4] = ds.strengths.bs[1][4];
      set_edge(ds, deblock_edge_top_extra, t, e.qps);
      const std::uint32_t t_coded = coded_blocks(t);
      for (int k = 0; k < 4; ++k)
        v[k] = is_intra(e.cur) || is_intra(t) ? 3 : coded_at(e.coded, k, 0) || coded_at(t_coded, k, 3) ? 2 : 1;
    }
  }

  set_edge(ds, deblock_edge_top, n, e.qps);
  if (is_intra(e.cur) || is_intra(n)) {
    fill(v, !pic.field_picture && !e.field && !(pic.mbaff_frame && is_field(n)) ? 4 : 3);
    return;
  }
  if (!mixed_top(e, n)) return;
  const std::uint32_t n_coded = coded_blocks(n);
  for (int k = 0; k < 4; ++k) v[k] = coded_at(e.coded, k, 0) || coded_at(n_coded, k, 3) ? 2 : 1;
}

// Internal edges of an intra macroblock (an inter macroblock's come with its
// inter strengths).
void intra_internal_edges(deblock_slice_state& ds) {
  for (int d = 0; d < 2; ++d)
    for (int entry = 1; entry < 4; ++entry) fill(ds.strengths.bs[d][entry], 3);
}

}  // namespace

void deblock_macroblock_strengths(deblock_slice_state& ds, int address, macroblock_record& r) {
  std::memset(&ds.strengths, 0, sizeof ds.strengths);
  std::memset(ds.edge_lossless, 0, sizeof ds.edge_lossless);
  ds.double_top = ds.mixed_left = 0;
  if (is_pcm(r)) {
    r.qp_y = 0;
    r.qp_cb = static_cast<std::int8_t>(ds.pcm_qp_chroma[0]);
    r.qp_cr = static_cast<std::int8_t>(ds.pcm_qp_chroma[1]);
  }
  const mb_qps qps = qps_of(ds, r);
  set_edge(ds, deblock_edge_own, qps, qps);
  const deblock_picture_view& pic = ds.pic;
  if (pic.width_mbs <= 0 || address < 0 || address >= pic.size_mbs || !pic.records) return;

  const bool field = pic.mbaff_frame && is_field(r);
  edge_context e{ds, r, qps, coded_blocks(r), field, field || pic.field_picture ? 2 : 4};
  const mb_place at = place_of(pic, address);
  const left_neighbour left = find_left(e, address, at);
  const top_neighbour top = find_top(e, address, at);
  // An inter macroblock's inter strengths, against the left macroblock when it
  // is one inter macroblock and the top one when it is an inter macroblock of
  // the same kind (else against itself, and left_edge and top_edge set entry 0).
  if (is_intra(r)) {
    intra_internal_edges(ds);
  } else {
    deblock_inter_mb cur = inter_of(ds, address, r, e.coded);
    deblock_inter_mb left_mb = cur, top_mb = cur;
    if (left.address >= 0 && !is_intra(pic.records[left.address]))
      left_mb = inter_of(ds, left.address, pic.records[left.address]);
    if (top.address >= 0) {
      const macroblock_record& n = pic.records[top.address];
      if (!is_intra(n) && !mixed_top(e, n)) top_mb = inter_of(ds, top.address, n);
    }
    ds.inter_strengths(cur, left_mb, top_mb, e.limit_y, reinterpret_cast<std::uint8_t*>(ds.strengths.bs[0]),
                       reinterpret_cast<std::uint8_t*>(ds.strengths.bs[1]));
  }
  left_edge(e, left, at.bottom);
  top_edge(e, top);
}

}  // namespace vl
