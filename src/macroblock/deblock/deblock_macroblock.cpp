// The macroblock deblocking driver: the edges of one macroblock in the
// standard's order per plane (vertical edges left to right, then horizontal
// edges top to bottom; the MBAFF halves and double top edge in place of the
// left and top edges), each handed to the edge filter of its kind with
// per-line tC0 values built from its four bS values.
#include "macroblock/deblock/deblock_macroblock.h"

#include <cstring>

#include "syntax/parameter_sets.h"

namespace vl {

namespace {

enum edge_kind : int { vertical_edge = 0, horizontal_edge = 1, mixed_edge = 2 };

// The four bS values of an edge, segment k in byte k (the in-memory order on
// this little-endian target).
std::uint32_t segments_of(const std::uint8_t (&bs)[4]) {
  std::uint32_t v;
  std::memcpy(&v, bs, 4);
  return v;
}

// Samples and transform edges of one kind of plane, known at compile time:
// bytes per sample, the macroblock's width and height in samples, and whether
// the 8x8 transform removes internal edges 1 and 3 (luma, 4:4:4 chroma).
template <int Bytes, int Width, int Height, bool LumaEdges>
struct plane_shape {
  static constexpr int bytes = Bytes, width = Width, height = Height;

  // Bits 1 to 3: the internal edges of a direction that are transform edges
  // of this plane (bit 0, the macroblock edge, is set as well).
  static constexpr unsigned edges(bool horizontal, bool transform8x8) {
    if ((horizontal ? Height : Width) == 8) return 0x5;  // 4:2:0 both ways, 4:2:2 across
    if (LumaEdges) return transform8x8 ? 0x5 : 0xF;
    return 0xF;  // 4:2:2 chroma rows 4, 8, 12
  }
};

// One plane of the current macroblock.
struct plane_job {
  const deblock_edge_fn* set;
  std::uint8_t* origin;          // first sample of the macroblock
  std::ptrdiff_t pitch;          // the macroblock's row pitch (doubled for a field macroblock)
  std::ptrdiff_t picture_pitch;  // the structure's row pitch
  int component;                 // 0 Y, 1 Cb, 2 Cr: member of the edge params triples
  int shift;                     // bit depth - 8
};

// What the planes of the macroblock share: the bS values of its edges (and
// the extras of MBAFF pairs), which edges to filter, and which sides keep
// their samples.
struct mb_edges {
  std::uint32_t bs[2][5];  // segments_of each entry of the strengths
  unsigned any[2];         // bit e: entry e of the direction has a bS above 0 (internal ones only if filtered)
  bool transform8x8;
  bool field;
  bool mixed_left, double_top;
  bool keep[deblock_edge_count];  // the macroblock behind edge params i keeps its samples
};

// Samples of one side of an edge that the filter must not change (a
// transform-bypass macroblock), saved before and put back after filtering.
class kept_side {
 public:
  kept_side(bool keep, std::uint8_t* first, std::ptrdiff_t stride, int count, int bytes)
      : first_(keep ? first : nullptr), stride_(stride), count_(count), bytes_(bytes) {
    for (int i = 0; first_ && i < count_; ++i) std::memcpy(saved_ + i * bytes_, first_ + i * stride_, bytes_);
  }
  ~kept_side() {
    for (int i = 0; first_ && i < count_; ++i) std::memcpy(first_ + i * stride_, saved_ + i * bytes_, bytes_);
  }
  kept_side(const kept_side&) = delete;
  kept_side& operator=(const kept_side&) = delete;

 private:
  std::uint8_t* first_;
  std::ptrdiff_t stride_;
  int count_, bytes_;
  std::uint8_t saved_[16 * 3 * 2];
};

// Calls the edge filter for an edge one of whose sides (not both) keeps its
// samples: three samples on the kept side of every line, across the edge for
// vertical edges (one run per line) or three rows for horizontal ones, are put
// back after filtering.
[[gnu::noinline]] void filter_edge_keeping(int kind, int width, int bytes, std::uint8_t* q0, std::ptrdiff_t pitch,
                                           deblock_edge_fn filter, int alpha, int beta, const void* tc0, int lines,
                                           bool keep_p, bool keep_q) {
  const bool vertical = kind != horizontal_edge;
  const int side = 3 * bytes;
  const std::ptrdiff_t run = vertical ? side : width * bytes;
  const int runs = vertical ? lines : 3;
  std::uint8_t* p_first = vertical ? q0 - side : q0 - 3 * pitch;
  const kept_side kp(keep_p, p_first, pitch, runs, static_cast<int>(run));
  const kept_side kq(keep_q, q0, pitch, runs, static_cast<int>(run));
  filter(q0, pitch, alpha, beta, tc0);
}

// The per-line tC0 values of an edge with bS values `bs` (segments_of) from
// the lines of its threshold record (deblock_param_table::lines): four lines
// a segment, or two on a half (mixed) edge. False when no segment is filtered.
template <int Bytes>
[[gnu::always_inline]] inline bool fill_tc0(std::uint8_t* out, const std::uint64_t* lines, std::uint32_t bs,
                                            bool half) {
  const std::uint64_t s[4] = {lines[bs & 0xFF], lines[bs >> 8 & 0xFF], lines[bs >> 16 & 0xFF], lines[bs >> 24]};
  if ((s[0] & s[1] & s[2] & s[3]) == ~std::uint64_t{0}) return false;
  if (half) {
    for (int k = 0; k < 4; ++k) std::memcpy(out + 2 * Bytes * k, &s[k], 2 * Bytes);
  } else {
    for (int k = 0; k < 4; ++k) std::memcpy(out + 4 * Bytes * k, &s[k], 4 * Bytes);
  }
  return true;
}

// Where an edge lies in one plane: its first q0 sample and the pitch between
// its lines across the edge.
struct edge_at {
  std::uint8_t* q0;
  std::ptrdiff_t pitch;
};

// The per-line tC0s last built in a macroblock's planes, for the edge
// bS values, threshold record and line layout they were built for; the next
// edge with the same three (the other chroma plane, or the next edge of a
// macroblock whose internal edges are alike) reuses them.
struct tc0_lines {
  const deblock_params* prm = nullptr;
  std::uint32_t bs = 0;
  bool half = false;
  bool filtered = false;  // any segment
  alignas(16) std::uint8_t v[32];
};

// One edge in each of the N planes `j` (luma, or Cb and Cr): `where` places
// it in a plane, `bs` its four values (segments_of), `index` its threshold
// records, `lines` the lines it covers, keep_p / keep_q the sides that keep
// their samples.
template <class S, int N, class Where>
[[gnu::always_inline]] inline void filter_edge(const deblock_slice_state& ds, const plane_job (&j)[N], tc0_lines& c0,
                                               int kind, Where where, std::uint32_t bs, int index, int lines,
                                               bool keep_p, bool keep_q) {
  if (keep_p && keep_q) return;
  const int slot = 2 * kind + ((bs & 0xFF) == 4 ? 1 : 0);
  const bool half = kind == mixed_edge;
  if constexpr (N == 2 && S::bytes == 1 && S::width == 8 && S::height == 8) {
    // Cb and Cr in one call where they share thresholds, pitch and sides to keep.
    const deblock_params& prm = *ds.edge_params.p[index][1];
    const edge_at cb = where(j[0]), cr = where(j[1]);
    if (ds.chroma_pair && !half && !keep_p && !keep_q && &prm == ds.edge_params.p[index][2] &&
        cb.pitch == cr.pitch) {
      if (&prm != c0.prm || bs != c0.bs || half != c0.half) {
        c0.prm = &prm;
        c0.bs = bs;
        c0.half = half;
        c0.filtered = fill_tc0<1>(c0.v, ds.params.lines[1][&prm - ds.params.by_qp], bs, half);
      }
      if (c0.filtered) ds.chroma_pair[slot](cb.q0, cr.q0, cb.pitch, prm.alpha, prm.beta, c0.v);
      return;
    }
  }
  for (int c = 0; c < N; ++c) {
    const deblock_params& prm = *ds.edge_params.p[index][j[c].component];
    if (&prm != c0.prm || bs != c0.bs || half != c0.half) {
      // tC0 of each segment; an edge none of whose segments is filtered (bS
      // 0, or thresholds of 0 at this QP) changes no sample.
      c0.prm = &prm;
      c0.bs = bs;
      c0.half = half;
      const std::uint64_t* lines = ds.params.lines[j[c].component != 0][&prm - ds.params.by_qp];
      c0.filtered = fill_tc0<S::bytes>(c0.v, lines, bs, half);
    }
    if (!c0.filtered) continue;
    const edge_at at = where(j[c]);
    const deblock_edge_fn filter = j[c].set[slot];
    const int shift = S::bytes == 1 ? 0 : j[c].shift;
    const int alpha = prm.alpha << shift, beta = prm.beta << shift;
    if (keep_p || keep_q)
      filter_edge_keeping(kind, S::width, S::bytes, at.q0, at.pitch, filter, alpha, beta, c0.v, lines, keep_p, keep_q);
    else
      filter(at.q0, at.pitch, alpha, beta, c0.v);
  }
}

// The internal edges of one direction given by `edges` (bit e for entry e,
// bit 0 clear), entry e at `step` bytes a position.
template <class S, int N>
[[gnu::always_inline]] inline void filter_internal(const deblock_slice_state& ds, const mb_edges& m,
                                                   const plane_job (&j)[N], tc0_lines& c0, int kind, unsigned edges,
                                                   bool rows) {
  const int lines = kind == vertical_edge ? S::height : S::width;
  for (int e = 1; edges >>= 1; ++e) {
    if (!(edges & 1)) continue;
    const auto where = [e, rows](const plane_job& p) {
      const std::ptrdiff_t step = rows ? (S::height / 4) * p.pitch : (S::width / 4) * S::bytes;
      return edge_at{p.origin + e * step, p.pitch};
    };
    filter_edge<S>(ds, j, c0, kind, where, m.bs[kind][e], deblock_edge_own, lines, false, false);
  }
}

// The edges of the macroblock in each of the N planes `j` of shape S.
template <class S, int N>
void filter_planes(const deblock_slice_state& ds, const mb_edges& m, const plane_job (&j)[N]) {
  const bool keep_cur = m.keep[deblock_edge_own];
  tc0_lines c0;

  // Vertical edges.
  if (m.mixed_left) {
    for (int h = 0; h < 2; ++h) {
      const std::uint32_t bs = m.bs[0][h ? 4 : 0];
      const int index = h ? deblock_edge_left_lower : deblock_edge_left;
      const auto where = [h, &m](const plane_job& p) {
        const std::ptrdiff_t half = m.field ? (S::height / 2) * p.pitch : p.picture_pitch;
        return edge_at{h ? p.origin + half : p.origin, 2 * p.picture_pitch};
      };
      if (bs) filter_edge<S>(ds, j, c0, mixed_edge, where, bs, index, S::height / 2, m.keep[index], keep_cur);
    }
  }
  const auto at_origin = [](const plane_job& p) { return edge_at{p.origin, p.pitch}; };
  const unsigned vertical = m.any[0] & S::edges(false, m.transform8x8);
  if (vertical & 1)
    filter_edge<S>(ds, j, c0, vertical_edge, at_origin, m.bs[0][0], deblock_edge_left, S::height,
                   m.keep[deblock_edge_left], keep_cur);
  filter_internal<S>(ds, m, j, c0, vertical_edge, vertical, false);

  // Horizontal edges.
  if (m.double_top) {
    const auto top_field = [](const plane_job& p) { return edge_at{p.origin, 2 * p.pitch}; };
    const auto bottom_field = [](const plane_job& p) { return edge_at{p.origin + p.pitch, 2 * p.pitch}; };
    if (m.bs[1][4])
      filter_edge<S>(ds, j, c0, horizontal_edge, top_field, m.bs[1][4], deblock_edge_top_extra, S::width,
                     m.keep[deblock_edge_top_extra], keep_cur);
    if (m.bs[1][0])
      filter_edge<S>(ds, j, c0, horizontal_edge, bottom_field, m.bs[1][0], deblock_edge_top, S::width,
                     m.keep[deblock_edge_top], keep_cur);
  }
  const unsigned horizontal = m.any[1] & S::edges(true, m.transform8x8);
  if (horizontal & 1)
    filter_edge<S>(ds, j, c0, horizontal_edge, at_origin, m.bs[1][0], deblock_edge_top, S::width,
                   m.keep[deblock_edge_top], keep_cur);
  filter_internal<S>(ds, m, j, c0, horizontal_edge, horizontal, true);
}

}  // namespace

void deblock_filter_macroblock(deblock_slice_state& ds, int address, macroblock_record& r) {
  deblock_macroblock_strengths(ds, address, r);
  const deblock_picture_view& pic = ds.pic;
  if (pic.width_mbs <= 0 || address < 0 || address >= pic.size_mbs || !pic.plane[0] || !ds.luma_set) return;

  mb_edges m;
  unsigned any = 0;
  for (int d = 0; d < 2; ++d) {
    unsigned bits = 0;
    for (int e = 0; e < 5; ++e) {
      m.bs[d][e] = segments_of(ds.strengths.bs[d][e]);
      bits |= (m.bs[d][e] != 0 ? 1u : 0u) << e;
    }
    any |= bits;
    m.any[d] = bits & 0xF;
  }
  if (!any) return;
  // Internal edges of an I_PCM macroblock are filtered like any other (its QP
  // 0 usually gives alpha 0, but not for chroma with a positive chroma QP
  // offset and FilterOffsetA); those of a transform-bypass macroblock keep
  // both sides, so they are skipped. The halves of a mixed left edge and the
  // double top edge take the place of entry 0.
  if (ds.lossless_qp == deblock_no_lossless)
    std::memset(m.keep, 0, sizeof m.keep);
  else
    for (int i = 0; i < deblock_edge_count; ++i) m.keep[i] = ds.edge_lossless[i] != 0;
  m.mixed_left = ds.mixed_left != 0;
  m.double_top = ds.double_top != 0;
  if (m.keep[deblock_edge_own]) m.any[0] &= 1, m.any[1] &= 1;
  if (m.mixed_left) m.any[0] &= ~1u;
  if (m.double_top) m.any[1] &= ~1u;

  const bool mbaff = pic.mbaff_frame != 0;
  m.field = mbaff && (r.mb_flags & MB_FLAG_FIELD);
  m.transform8x8 = (r.mb_flags & MB_FLAG_TRANSFORM_8X8) != 0;
  const bool bottom = mbaff && (address & 1);
  const std::ptrdiff_t column = mbaff ? (address >> 1) % pic.width_mbs : address % pic.width_mbs;
  const std::ptrdiff_t row = mbaff ? 2 * ((address >> 1) / pic.width_mbs) : address / pic.width_mbs;

  // Plane p of `height` rows per macroblock: a bottom macroblock of an MBAFF
  // pair starts one row (field) or `height` rows (frame) below its pair.
  const auto job = [&](const deblock_edge_fn* set, int p, int width, int height, int depth) {
    const int bytes = depth > 8 ? 2 : 1;
    const std::ptrdiff_t pitch = pic.pitch[p];
    std::ptrdiff_t offset = row * height * pitch + column * width * bytes;
    if (bottom) offset += m.field ? pitch : height * pitch;
    return plane_job{set, pic.plane[p] + offset, m.field ? 2 * pitch : pitch, pitch, p, depth - 8};
  };

  if (ds.chroma_format != CHROMA_400 && pic.plane[1] && pic.plane[2] && ds.chroma_set) {
    const plane_job c[2] = {job(ds.chroma_set, 1, ds.mb_width_c, ds.mb_height_c, ds.chroma_depth),
                            job(ds.chroma_set, 2, ds.mb_width_c, ds.mb_height_c, ds.chroma_depth)};
    const bool deep = ds.chroma_depth > 8;
    switch (ds.chroma_format) {
      case CHROMA_420:
        deep ? filter_planes<plane_shape<2, 8, 8, false>>(ds, m, c)
             : filter_planes<plane_shape<1, 8, 8, false>>(ds, m, c);
        break;
      case CHROMA_422:
        deep ? filter_planes<plane_shape<2, 8, 16, false>>(ds, m, c)
             : filter_planes<plane_shape<1, 8, 16, false>>(ds, m, c);
        break;
      default:
        deep ? filter_planes<plane_shape<2, 16, 16, true>>(ds, m, c)
             : filter_planes<plane_shape<1, 16, 16, true>>(ds, m, c);
        break;
    }
  }
  const plane_job y[1] = {job(ds.luma_set, 0, 16, 16, ds.luma_depth)};
  if (ds.luma_depth > 8)
    filter_planes<plane_shape<2, 16, 16, true>>(ds, m, y);
  else
    filter_planes<plane_shape<1, 16, 16, true>>(ds, m, y);
}

}  // namespace vl
