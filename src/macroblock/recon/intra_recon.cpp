#include "macroblock/recon/intra_recon.h"

#include <cstring>

#include "macroblock/slice_worker.h"
#include "syntax/parameter_sets.h"

namespace vl {

// Intra prediction and residual of one macroblock in the work buffer
// (clauses 8.3.1 to 8.3.5, 8.5.15), chroma first, then luma.

namespace {

bool bit(std::uint32_t mask, int n) { return (mask >> n) & 1; }

// The DC slot of the 4x4 and 8x8 sets by the sides that may be used.
int nxn_dc_slot(bool left, bool above) {
  if (left && above) return INTRA_NXN_DC;
  return left ? INTRA_NXN_DC_LEFT : above ? INTRA_NXN_DC_TOP : INTRA_NXN_DC_NONE;
}

// The same for the 16x16 and chroma sets, whose fallbacks count down from
// INTRA_DC_NONE: 2 for the left side, 1 for the upper one.
int dc_slot(bool left, bool above) {
  static_assert(INTRA_DC_LEFT == INTRA_DC_NONE - 2 && INTRA_DC_TOP == INTRA_DC_NONE - 1);
  return left && above ? INTRA_DC : INTRA_DC_NONE - 2 * int{left} - int{above};
}

// One plane predicted with the luma predictors: luma, or a Cb or Cr plane of
// 4:4:4.
struct luma_plane {
  std::uint8_t* region;
  std::uint8_t* coeffs;
  int sample_bytes;
  int block_base;
  const intra_pred_table* pred;
  const residual_add_fn* add;
  const bypass_dpcm_fn* dpcm;  // the plane's 4x4, 8x8, 16x16 DPCM kernels (luma group layout), or null
  std::uint32_t dc_bit;        // the plane's Intra16x16 DC bit in coded_luma_mask
  const std::uint32_t* block_mask;
  int block_shift;             // bit of block n in *block_mask: n + block_shift
  int cell_offset;             // count cell of block n: nc_luma(n) + cell_offset
};

std::uint8_t* block_at(const luma_plane& p, int b) { return p.region + block_offset_table[p.block_base + b]; }
std::uint8_t* coeffs_at(const luma_plane& p, int b) { return p.coeffs + 32 * p.sample_bytes * b; }

// Diagonal down-left and vertical-left read p[4..7, -1]; without them they
// take p[3, -1] (8.3.1.2).
void replicate_above_right(std::uint8_t* block, int sample_bytes) {
  std::uint8_t* above = block - work_pitch;
  for (int i = 4; i < 8; ++i) std::memcpy(above + i * sample_bytes, above + 3 * sample_bytes, sample_bytes);
}

void predict_16x16(const slice_worker& sw, const luma_plane& p, const detail::intra_masks& m) {
  int mode = sw.current_mb.intra16x16_mode;
  if (mode == INTRA_DC) {
    const bool left = (m.left & detail::left_column_blocks) == detail::left_column_blocks;
    mode = dc_slot(left, bit(m.above, 0));
  }
  std::uint8_t* mb = p.region + work_pitch;
  p.pred->pred16x16[mode](mb);
  const std::uint32_t blocks = *p.block_mask;
  if (sw.transform_bypass) {
    // The running sums cross the 4x4 blocks, so the whole residual is added.
    const int kernel_mode = sw.current_mb.intra16x16_mode;
    if (kernel_mode == INTRA_HORIZONTAL || kernel_mode == INTRA_VERTICAL)
      p.dpcm[kernel_mode == INTRA_VERTICAL ? DPCM_16X16_VERTICAL : DPCM_16X16_HORIZONTAL](p.coeffs);
    p.add[2](mb, p.coeffs);
    return;
  }
  if (sw.current_mb.coded_luma_mask & p.dc_bit) {
    p.add[2](mb, p.coeffs);
    return;
  }
  for (int b = 0; b < 16; ++b)
    if (bit(blocks, b + p.block_shift)) p.add[0](block_at(p, b), coeffs_at(p, b));
}

void predict_8x8(const slice_worker& sw, const luma_plane& p, const detail::intra_masks& m) {
  const std::int8_t* modes = sw.nc.cell;
  for (int q = 0; q < 4; ++q) {
    const int i = 4 * q;
    int mode = modes[nc_mode(i)];
    const int coded = mode;
    if (mode == INTRA_NXN_DC)
      mode = nxn_dc_slot(bit(m.left, i) && bit(m.left, i + 2), bit(m.above, i) && bit(m.above, i + 1));
    std::uint8_t* blk = block_at(p, i);
    p.pred->pred8x8[mode](blk, bit(m.above_left, i) ? -1 : 0, bit(m.above_right, i + 1) ? -1 : 0);
    if (((*p.block_mask >> (i + p.block_shift)) & 0xF) == 0) continue;
    if (sw.transform_bypass && (coded == INTRA_NXN_VERTICAL || coded == INTRA_NXN_HORIZONTAL))
      p.dpcm[coded == INTRA_NXN_VERTICAL ? DPCM_8X8_VERTICAL : DPCM_8X8_HORIZONTAL](coeffs_at(p, i));
    p.add[1](blk, coeffs_at(p, i));
  }
}

void predict_4x4_block(const slice_worker& sw, const luma_plane& p, const detail::intra_masks& m, int b) {
  int mode = sw.nc.cell[nc_mode(b)];
  const int coded = mode;
  std::uint8_t* blk = block_at(p, b);
  if ((mode == INTRA_NXN_DIAG_DOWN_LEFT || mode == INTRA_NXN_VERTICAL_LEFT) && !bit(m.above_right, b))
    replicate_above_right(blk, p.sample_bytes);
  if (mode == INTRA_NXN_DC) mode = nxn_dc_slot(bit(m.left, b), bit(m.above, b));
  p.pred->pred4x4[mode](blk);
  if (sw.nc.cell[nc_luma(b) + p.cell_offset] == 0) return;
  if (sw.transform_bypass && (coded == INTRA_NXN_VERTICAL || coded == INTRA_NXN_HORIZONTAL))
    p.dpcm[coded == INTRA_NXN_VERTICAL ? DPCM_4X4_VERTICAL : DPCM_4X4_HORIZONTAL](coeffs_at(p, b));
  p.add[0](blk, coeffs_at(p, b));
}

void predict_chroma(slice_worker& sw, const detail::intra_masks& m) {
  const slice_kernels& k = sw.kernels;
  const macroblock_record& mb = sw.current_mb;
  std::uint8_t* cb = sw.work.macroblock(work_cb);
  std::uint8_t* cr = sw.work.macroblock(work_cr);
  int mode = mb.intra_chroma_mode;
  const std::uint32_t left_column = m.left & detail::left_column_blocks;
  if (mode == INTRA_DC && left_column != 0 && left_column != detail::left_column_blocks) {
    detail::chroma_dc_neighbour_sums(sw);
  } else {
    if (mode == INTRA_DC) mode = dc_slot(bit(m.left, 0), bit(m.above, 0));
    k.chroma_intra_pred_set[mode](cb, cr);
  }
  const int blocks = 4 << (sw.chroma_format - 1);
  const int sb = sw.chroma_sample_bytes;
  for (int c = 0; c < 2; ++c) {
    std::uint8_t* region = sw.work.region(work_cb + c);
    std::uint8_t* block = region + work_pitch;
    std::uint8_t* coeffs = sw.coeffs.plane(1 + c);
    if (sw.transform_bypass) {
      const int coded = mb.intra_chroma_mode;
      if (coded == INTRA_HORIZONTAL || coded == INTRA_VERTICAL) {
        const int vertical = sw.chroma_format == CHROMA_422 ? DPCM_CHROMA422_VERTICAL : DPCM_CHROMA420_VERTICAL;
        k.bypass_dpcm_chroma[vertical + (coded == INTRA_HORIZONTAL ? 1 : 0)](coeffs);
      }
      k.chroma_residual_add_set[1](block, coeffs);
      continue;
    }
    if (mb.coded_luma_mask & (c == 0 ? coded_cb_dc : coded_cr_dc)) {
      k.chroma_residual_add_set[1](block, coeffs);
      continue;
    }
    for (int i = 0; i < blocks; ++i)
      if (mb.coded_chroma_mask & coded_chroma_block(c, i))
        k.chroma_residual_add_set[0](region + block_offset_table[sw.chroma_block_base + i], coeffs + 32 * sb * i);
  }
}

luma_plane plane_of(slice_worker& sw, int p) {
  const slice_kernels& k = sw.kernels;
  macroblock_record& mb = sw.current_mb;
  if (p == PLANE_Y)
    return {sw.work.region(work_y), sw.coeffs.plane(0), sw.luma_sample_bytes, sw.luma_block_base,
            &k.luma_intra_pred_table, k.luma_residual_add_set, k.bypass_dpcm_luma, coded_luma_dc,
            &mb.coded_luma_mask, 1, 0};
  return {sw.work.region(p), sw.coeffs.plane(p), sw.chroma_sample_bytes, sw.chroma_block_base,
          &k.chroma_plane_intra_pred_table, k.chroma_residual_add_set,
          k.bypass_dpcm_chroma ? k.bypass_dpcm_chroma + DPCM_PLANES_444 : nullptr,
          p == PLANE_CB ? coded_cb_dc : coded_cr_dc, &mb.coded_chroma_mask, 16 * (p - PLANE_CB),
          p == PLANE_CB ? 8 : 152};
}

}  // namespace

namespace detail {

intra_masks intra_availability(const slice_worker& sw) {
  intra_masks m = inside_masks;
  const bool constrained = sw.active_pps->constrained_intra_pred_flag != 0;
  auto usable = [&](const macroblock_record* n) { return n && (!constrained || (n->mb_flags & MB_FLAG_INTRA_ANY)); };
  const macroblock_record* pair =
      sw.pic.mbaff_frame && sw.mb_left ? &sw.pic.records[(sw.mb_address & ~1) - 2] : nullptr;
  const bool cur_field = (sw.current_mb.mb_flags & MB_FLAG_FIELD) != 0;
  const bool left_field = pair && (pair->mb_flags & MB_FLAG_FIELD);
  const bool top_intra = pair && (pair[0].mb_flags & MB_FLAG_INTRA_ANY);
  const bool bottom_intra = pair && (pair[1].mb_flags & MB_FLAG_INTRA_ANY);
  if (constrained && pair && left_field != cur_field && top_intra != bottom_intra) {
    // A left pair of the other kind with one intra macroblock: only the rows
    // of that macroblock may be used.
    if (left_field) {
      if (bottom_intra) m.above_left = 0xffcc;
    } else if (top_intra) {
      m.left = 0xfaff;
      m.above_left = 0xfbcc;
    } else {
      m.left = 0xfffa;
      m.above_left = 0xfec8;
    }
  } else if (usable(sw.mb_left)) {
    m.left = 0xffff;
    m.above_left = 0xffcc;
  }
  if (usable(sw.mb_above)) {
    m.above = 0xffff;
    m.above_right = 0x5757;
    m.above_left |= 0x32;
  }
  if (usable(sw.mb_above_right)) m.above_right |= 0x20;
  if (usable(sw.mb_above_left)) m.above_left |= 0x1;
  return m;
}

void reconstruct_intra(slice_worker& sw, const intra_masks& m) {
  const std::uint32_t flags = sw.current_mb.mb_flags;
  const int planes = sw.chroma_format == CHROMA_444 ? 3 : 1;
  if (chroma_subsampled(sw.chroma_format)) predict_chroma(sw, m);
  // The 4:4:4 chroma planes before luma, as the layer's order has it; the
  // planes are independent.
  for (int n = 0; n < planes; ++n) {
    const int p = (n + 1) % planes;
    const luma_plane plane = plane_of(sw, p);
    if (flags & MB_FLAG_I_16X16)
      predict_16x16(sw, plane, m);
    else if (flags & MB_FLAG_TRANSFORM_8X8)
      predict_8x8(sw, plane, m);
    else
      for (int b = 0; b < 16; ++b) predict_4x4_block(sw, plane, m, b);
  }
}

}  // namespace detail

// Chroma DC prediction block by block (clause 8.3.4.1 to 8.3.4.3) when only
// part of the left column may be used (MBAFF frames under constrained intra
// prediction).

namespace {

template <class Sample>
Sample sample(const std::uint8_t* p) {
  Sample v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

template <class Sample>
void predict_plane(std::uint8_t* mb, int blocks, const bool* left_ok, bool above_ok, int depth) {
  constexpr int s = sizeof(Sample);
  for (int n = 0; n < blocks; ++n) {
    const int xo = 4 * (n % 2), yo = 4 * (n / 2);
    std::uint8_t* block = mb + work_pitch * yo + s * xo;
    const bool left = left_ok[n / 2];
    int sum_left = 0, sum_above = 0;
    for (int i = 0; i < 4; ++i) {
      sum_left += sample<Sample>(block + work_pitch * i - s);
      sum_above += sample<Sample>(block - work_pitch * (yo + 1) + s * i);
    }
    bool use_left, use_above;
    if ((xo == 0) == (yo == 0)) {
      use_left = left;
      use_above = above_ok;
    } else if (yo == 0) {  // first row: above first
      use_above = above_ok;
      use_left = left && !above_ok;
    } else {  // first column: left first
      use_left = left;
      use_above = above_ok && !left;
    }
    int v;
    if (use_left && use_above)
      v = (sum_left + sum_above + 4) >> 3;
    else if (use_left)
      v = (sum_left + 2) >> 2;
    else if (use_above)
      v = (sum_above + 2) >> 2;
    else
      v = 1 << (depth - 1);
    const auto value = static_cast<Sample>(v);
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 4; ++x) std::memcpy(block + work_pitch * y + s * x, &value, s);
  }
}

}  // namespace

namespace detail {

void chroma_dc_neighbour_sums(slice_worker& sw) {
  const int blocks = 4 << (sw.chroma_format - 1);
  const std::int8_t* c = sw.nc.cell;
  // The mode cells beside the luma rows that a chroma block row covers tell
  // whether its left samples may be used; the cell above luma column 0 the
  // samples above (the row above is all or nothing).
  bool left_ok[4];
  for (int r = 0; r < blocks / 2; ++r) {
    const int luma_row = sw.chroma_format == CHROMA_420 ? 2 * r : r;
    left_ok[r] = c[nc_luma_cell(0, luma_row) + 144 - 1] >= 0;
  }
  const bool above_ok = c[nc_luma_cell(0, 0) + 144 - 16] >= 0;
  for (int p = 0; p < 2; ++p) {
    std::uint8_t* mb = sw.work.macroblock(work_cb + p);
    if (sw.chroma_sample_bytes == 1)
      predict_plane<std::uint8_t>(mb, blocks, left_ok, above_ok, sw.chroma_depth);
    else
      predict_plane<std::uint16_t>(mb, blocks, left_ok, above_ok, sw.chroma_depth);
  }
}

}  // namespace detail

// Neighbour samples of the intra predictors in frames and fields without
// MBAFF, and the edge save that keeps them for later macroblocks.

namespace {

// The saved above-left corner: the four bytes before sample (0, 16).
std::uint8_t* saved_corner(std::uint8_t* region) { return region + work_pitch * 17 - 4; }

// Copies of the sizes edge lines (8 to 32 bytes) and samples (1 or 2 bytes)
// take, as fixed-size moves rather than library calls.
[[gnu::always_inline]] inline void copy_edge(std::uint8_t* dst, const std::uint8_t* src, int bytes) {
  switch (bytes) {
    case 8:
      std::memcpy(dst, src, 8);
      return;
    case 16:
      std::memcpy(dst, src, 16);
      return;
    case 32:
      std::memcpy(dst, src, 32);
      return;
    default:
      std::memcpy(dst, src, static_cast<std::size_t>(bytes));
  }
}

[[gnu::always_inline]] inline void copy_sample(std::uint8_t* dst, const std::uint8_t* src, int bytes) {
  if (bytes == 1)
    *dst = *src;
  else
    std::memcpy(dst, src, 2);
}

// The planes' shapes: the layouts that streams mostly use (4:2:0 and 4:2:2 at
// one sample size) as compile-time values, so that the fetches and saves
// become a few fixed-size moves; any other layout read from the slice_worker.
struct runtime_planes {
  static constexpr bool fixed = false;
  static int count(const slice_worker& sw) { return detail::edge_plane_count(sw); }
  static detail::edge_plane plane(const slice_worker& sw, int p) { return detail::edge_plane_of(sw, p); }
};

template <int SampleBytes, int ChromaFormat>
struct fixed_planes {
  static constexpr bool fixed = true;
  static constexpr int count(const slice_worker&) { return 3; }
  static constexpr detail::edge_plane plane(const slice_worker&, int p) {
    constexpr int s = SampleBytes;
    if (p == PLANE_Y) return {work_y, 0, 16 * s, 16, s, 8 * s};
    return {p, p == PLANE_CB ? edge_cb_offset : edge_cr_offset, 8 * s, ChromaFormat == CHROMA_420 ? 8 : 16, s, 0};
  }
};

// Calls f with the shape of the slice's planes.
template <class F>
[[gnu::always_inline]] inline void with_planes(const slice_worker& sw, F&& f) {
  const int s = sw.luma_sample_bytes;
  if (sw.chroma_sample_bytes == s && chroma_subsampled(sw.chroma_format)) {
    const bool c420 = sw.chroma_format == CHROMA_420;
    if (s == 1) return c420 ? f(fixed_planes<1, CHROMA_420>{}) : f(fixed_planes<1, CHROMA_422>{});
    if (s == 2) return c420 ? f(fixed_planes<2, CHROMA_420>{}) : f(fixed_planes<2, CHROMA_422>{});
  }
  f(runtime_planes{});
}

// Calls f(p, plane p) for each plane, unrolled for a fixed shape.
template <class P, class F>
[[gnu::always_inline]] inline void each_plane(const slice_worker& sw, F&& f) {
  if constexpr (P::fixed) {
    f(0, P::plane(sw, 0));
    f(1, P::plane(sw, 1));
    f(2, P::plane(sw, 2));
  } else {
    for (int p = 0; p < P::count(sw); ++p) f(p, P::plane(sw, p));
  }
}

template <class P>
void fetch_neighbours(slice_worker& sw) {
  const int x = sw.mb_column;
  const bool has_next = x + 1 < sw.pic_width_in_mbs && x + 1 < max_mb_columns;
  each_plane<P>(sw, [&](int, const detail::edge_plane& s) __attribute__((always_inline)) {
    std::uint8_t* region = sw.work.region(s.region);
    for (int y = 1; y <= s.rows; ++y) {
      std::uint8_t* row = region + work_pitch * y;
      std::memcpy(row - 4, row + s.row_bytes - 4, 4);
    }
    std::memcpy(region - 4, saved_corner(region), 4);
    copy_edge(region, sw.edge_line_store[x] + s.edge, s.row_bytes);
    if (has_next && s.right_bytes)
      copy_edge(region + s.row_bytes, sw.edge_line_store[x + 1] + s.edge, s.right_bytes);
  });
}

template <class P>
void save_edges(slice_worker& sw) {
  std::uint8_t* entry = sw.edge_line_store[sw.mb_column];
  each_plane<P>(sw, [&](int, const detail::edge_plane& s) __attribute__((always_inline)) {
    std::uint8_t* region = sw.work.region(s.region);
    std::memcpy(saved_corner(region), entry + s.edge + s.row_bytes - 4, 4);
    copy_edge(entry + s.edge, region + work_pitch * s.rows, s.row_bytes);
  });
}

}  // namespace

namespace detail {

void fetch_intra_neighbours(slice_worker& sw) {
  with_planes(sw, [&](auto planes) { fetch_neighbours<decltype(planes)>(sw); });
}

void save_mb_edges(slice_worker& sw) {
  with_planes(sw, [&](auto planes) { save_edges<decltype(planes)>(sw); });
}

void copy_pcm_samples(slice_worker& sw) {
  for (int p = 0; p < edge_plane_count(sw); ++p) {
    const edge_plane s = edge_plane_of(sw, p);
    std::uint8_t* dst = sw.work.region(s.region) + work_pitch;
    std::uint8_t* src = sw.coeffs.plane(p);
    for (int y = 0; y < s.rows; ++y) copy_edge(dst + work_pitch * y, src + s.row_bytes * y, s.row_bytes);
    std::memset(src, 0, static_cast<std::size_t>(s.row_bytes * s.rows));
  }
}

}  // namespace detail

// Neighbour samples of the intra predictors in MBAFF frames (ITU-T H.264
// 6.4.12.2, Table 6-4), and the edge save that keeps them.
//
// Storage: each edge_line_store pair column holds frame rows 30 and 31 of the
// pair above (entries 2x and 2x + 1); the spare rows y = 16..19 of each work
// buffer plane hold the right columns of the four latest macroblocks (row by
// macroblock address mod 4), so that any row of the left pair can be read.

namespace {

std::uint8_t* spare_row(std::uint8_t* region, int address) { return region + work_pitch * (17 + (address & 3)); }

// The sample of the left pair at frame row `f` of the pair (0 .. 2 rows - 1),
// in its right column.
[[gnu::always_inline]] inline const std::uint8_t* left_pair_sample(std::uint8_t* region, int left_top,
                                                                   bool left_field, const detail::edge_plane& s,
                                                                   int f) {
  const int mb = left_field ? f & 1 : f / s.rows;
  const int row = left_field ? f >> 1 : f % s.rows;
  return spare_row(region, left_top + mb) + row * s.sample_bytes;
}

template <class P>
void fetch_neighbours_mbaff(slice_worker& sw) {
  const int x = sw.mb_column;
  const bool field = (sw.current_mb.mb_flags & MB_FLAG_FIELD) != 0;
  const bool bottom = (sw.mb_address & 1) != 0;
  const int half = field == bottom ? 1 : 0;  // above: frame row 31 (1) or 30 (0) of the pair above
  const bool has_next = x + 1 < sw.pic_width_in_mbs && x + 1 < max_mb_columns;
  const int left_top = (sw.mb_address & ~1) - 2;
  const macroblock_record* left = x > 0 ? &sw.pic.records[left_top] : nullptr;
  const bool left_ok = left && mb_slice_number(*left) == sw.slice_number;
  const bool left_field = left_ok && (left->mb_flags & MB_FLAG_FIELD);
  each_plane<P>(sw, [&](int p, const detail::edge_plane& s) __attribute__((always_inline)) {
    std::uint8_t* region = sw.work.region(s.region);
    if (left_ok) {
      for (int y = 0; y < s.rows; ++y) {
        const int f = field ? 2 * y + bottom : s.rows * bottom + y;
        copy_sample(region + work_pitch * (y + 1) - s.sample_bytes,
                    left_pair_sample(region, left_top, left_field, s, f), s.sample_bytes);
      }
    }
    // Above-left: frame row 15 of the left pair for a bottom frame macroblock,
    // else frame row 30 or 31 of the pair above-left.
    if (!field && bottom) {
      if (left_ok)
        copy_sample(region - s.sample_bytes, left_pair_sample(region, left_top, left_field, s, s.rows - 1),
                    s.sample_bytes);
    } else {
      std::memcpy(region - 4, sw.edge_corners[p][half], 4);
    }
    copy_edge(region, sw.edge_line_store[2 * x + half] + s.edge, s.row_bytes);
    if (has_next && s.right_bytes)
      copy_edge(region + s.row_bytes, sw.edge_line_store[2 * (x + 1) + half] + s.edge, s.right_bytes);
  });
}

// The right column of a macroblock's rows (`rows` of them) into a spare row,
// as fixed-size copies for the sizes that occur (8 or 16 rows of 1- or 2-byte
// samples).
template <int Bytes, int Rows>
[[gnu::always_inline]] inline void save_column(std::uint8_t* spare, const std::uint8_t* right) {
  for (int y = 0; y < Rows; ++y) std::memcpy(spare + Bytes * y, right + work_pitch * y, Bytes);
}

[[gnu::always_inline]] inline void save_right_column(std::uint8_t* spare, const std::uint8_t* right, int rows,
                                                     int bytes) {
  if (bytes == 1 && rows == 16) return save_column<1, 16>(spare, right);
  if (bytes == 1 && rows == 8) return save_column<1, 8>(spare, right);
  if (bytes == 2 && rows == 16) return save_column<2, 16>(spare, right);
  if (bytes == 2 && rows == 8) return save_column<2, 8>(spare, right);
  for (int y = 0; y < rows; ++y) copy_sample(spare + bytes * y, right + work_pitch * y, bytes);
}

template <class P>
void save_edge_lines(slice_worker& sw) {
  const int x = sw.mb_column;
  const bool field = (sw.current_mb.mb_flags & MB_FLAG_FIELD) != 0;
  const bool bottom = (sw.mb_address & 1) != 0;
  std::uint8_t* first = sw.edge_line_store[2 * x];
  std::uint8_t* second = sw.edge_line_store[2 * x + 1];
  each_plane<P>(sw, [&](int p, const detail::edge_plane& s) __attribute__((always_inline)) {
    std::uint8_t* region = sw.work.region(s.region);
    std::uint8_t* spare = spare_row(region, sw.mb_address);
    const std::uint8_t* right = region + work_pitch + s.row_bytes - s.sample_bytes;
    save_right_column(spare, right, s.rows, s.sample_bytes);
    const std::uint8_t* last = region + work_pitch * s.rows;
    if (!bottom) {
      std::memcpy(sw.edge_corners_next[p][0], first + s.edge + s.row_bytes - 4, 4);
      copy_edge(first + s.edge, last, s.row_bytes);
      return;
    }
    std::memcpy(sw.edge_corners_next[p][1], second + s.edge + s.row_bytes - 4, 4);
    if (!field) copy_edge(first + s.edge, last - work_pitch, s.row_bytes);
    copy_edge(second + s.edge, last, s.row_bytes);
    std::memcpy(sw.edge_corners[p], sw.edge_corners_next[p], sizeof sw.edge_corners[p]);
  });
}

}  // namespace

namespace detail {

void fetch_intra_neighbours_mbaff(slice_worker& sw) {
  with_planes(sw, [&](auto planes) { fetch_neighbours_mbaff<decltype(planes)>(sw); });
}

void save_mb_edge_lines(slice_worker& sw) {
  with_planes(sw, [&](auto planes) { save_edge_lines<decltype(planes)>(sw); });
}

}  // namespace detail

}  // namespace vl
