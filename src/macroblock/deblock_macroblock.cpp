// The macroblock deblocking driver: the edges of one macroblock in the
// standard's order per plane (vertical edges left to right, then horizontal
// edges top to bottom; the MBAFF halves and double top edge in place of the
// left and top edges), each handed to the edge filter of its kind with
// per-line tC0 values built from its four bS values.
#include "macroblock/deblock_macroblock.h"

#include <cstring>

#include "macroblock/slice_worker.h"

namespace vl {

namespace {

enum edge_kind : int { vertical_edge = 0, horizontal_edge = 1, mixed_edge = 2 };

// One plane of the current macroblock.
struct plane_job {
  const deblock_edge_fn* set;
  std::uint8_t* origin;          // first sample of the macroblock
  std::ptrdiff_t pitch;          // the macroblock's row pitch (doubled for a field macroblock)
  std::ptrdiff_t picture_pitch;  // the structure's row pitch
  int component;                 // 0 Y, 1 Cb, 2 Cr: member of the edge params triples
  int depth;
  int bytes;          // per sample
  int width, height;  // samples of the macroblock in this plane
  bool luma_edges;    // luma or 4:4:4 chroma: the 8x8 transform removes edges 1 and 3
};

bool any(const std::uint8_t (&bs)[4]) {
  std::uint32_t v;
  std::memcpy(&v, bs, 4);
  return v != 0;
}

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
void filter_edge_keeping(const plane_job& j, int kind, std::uint8_t* q0, std::ptrdiff_t pitch, deblock_edge_fn filter,
                         int alpha, int beta, const void* tc0, int lines, bool keep_p, bool keep_q) {
  const bool vertical = kind != horizontal_edge;
  const int side = 3 * j.bytes;
  const std::ptrdiff_t run = vertical ? side : j.width * j.bytes;
  const int runs = vertical ? lines : 3;
  std::uint8_t* p_first = vertical ? q0 - side : q0 - 3 * pitch;
  const kept_side kp(keep_p, p_first, pitch, runs, static_cast<int>(run));
  const kept_side kq(keep_q, q0, pitch, runs, static_cast<int>(run));
  filter(q0, pitch, alpha, beta, tc0);
}

// One edge: `q0` its first q0 sample, `pitch` between its lines across the
// edge, `bs` its four values, `lines` the lines it covers, keep_p / keep_q the
// sides that keep their samples.
// Inlined into its callers: a call per edge costs as much as building its tC0s.
[[gnu::always_inline]] inline void filter_edge(const plane_job& j, int kind, std::uint8_t* q0, std::ptrdiff_t pitch,
                                               const std::uint8_t (&bs)[4], const deblock_params& prm, int lines,
                                               bool keep_p, bool keep_q) {
  if (keep_p && keep_q) return;
  // tC0 of each segment, segment k in byte k; an edge none of whose segments
  // is filtered (bS 0, or thresholds of 0 at this QP) changes no sample.
  const std::uint32_t t = std::uint32_t{prm.tc0[bs[0]]} | std::uint32_t{prm.tc0[bs[1]]} << 8 |
                          std::uint32_t{prm.tc0[bs[2]]} << 16 | std::uint32_t{prm.tc0[bs[3]]} << 24;
  if (t == 0xFFFFFFFFu) return;
  const auto segment = [t](int k) { return t >> (8 * k) & 0xFF; };
  alignas(16) std::uint8_t tc0[32];
  const int per_segment = kind == mixed_edge ? 2 : 4;
  const int shift = j.depth - 8;
  if (j.depth > 8) {
    for (int i = 0; i < 4 * per_segment; ++i) {
      const std::uint32_t v = segment(i / per_segment);
      const auto w = static_cast<std::int16_t>(v == deblock_no_filter ? -1 : static_cast<int>(v) << shift);
      std::memcpy(tc0 + 2 * i, &w, 2);
    }
  } else if (per_segment == 4) {
    // 0xFF is the byte of -1: the values go through as bytes.
    for (int k = 0; k < 4; ++k) {
      const std::uint32_t four = segment(k) * 0x01010101u;
      std::memcpy(tc0 + 4 * k, &four, 4);
    }
  } else {
    for (int k = 0; k < 4; ++k) {
      const auto two = static_cast<std::uint16_t>(segment(k) * 0x0101u);
      std::memcpy(tc0 + 2 * k, &two, 2);
    }
  }
  const deblock_edge_fn filter = j.set[2 * kind + (bs[0] == 4 ? 1 : 0)];
  if (keep_p || keep_q)
    filter_edge_keeping(j, kind, q0, pitch, filter, prm.alpha << shift, prm.beta << shift, tc0, lines, keep_p, keep_q);
  else
    filter(q0, pitch, prm.alpha << shift, prm.beta << shift, tc0);
}

// Whether internal edge `e` (1 to 3) of a direction with `extent` samples is
// a transform edge of this plane.
bool internal_edge(const plane_job& j, int e, int extent, bool horizontal, bool transform8x8) {
  if (extent == 8) return e == 2;  // 4:2:0 both ways, 4:2:2 across
  if (j.luma_edges) return !(transform8x8 && (e & 1));
  return horizontal || e == 2;  // 4:2:2 chroma rows 4, 8, 12
}

void filter_plane(const deblock_slice_state& st, const plane_job& j, bool field, bool internal, bool transform8x8) {
  const deblock_strengths& s = st.strengths;
  const deblock_edge_params& ep = st.edge_params;
  const bool keep_cur = st.edge_lossless[deblock_edge_own] != 0;
  const auto edge_record = [&](int index) -> const deblock_params& { return *ep.p[index][j.component]; };
  const auto keep = [&](int index) { return st.edge_lossless[index] != 0; };

  // Vertical edges.
  if (st.mixed_left) {
    std::uint8_t* const half[2] = {j.origin, field ? j.origin + (j.height / 2) * j.pitch : j.origin + j.picture_pitch};
    for (int h = 0; h < 2; ++h) {
      const std::uint8_t(&bs)[4] = s.bs[0][h ? 4 : 0];
      const int index = h ? deblock_edge_left_lower : deblock_edge_left;
      if (any(bs))
        filter_edge(j, mixed_edge, half[h], 2 * j.picture_pitch, bs, edge_record(index),
                    j.height / 2, keep(index), keep_cur);
    }
  } else if (any(s.bs[0][0])) {
    filter_edge(j, vertical_edge, j.origin, j.pitch, s.bs[0][0], edge_record(deblock_edge_left), j.height,
                keep(deblock_edge_left), keep_cur);
  }
  for (int e = 1; internal && e < 4; ++e) {
    if (!internal_edge(j, e, j.width, false, transform8x8) || !any(s.bs[0][e])) continue;
    filter_edge(j, vertical_edge, j.origin + e * (j.width / 4) * j.bytes, j.pitch, s.bs[0][e],
                edge_record(deblock_edge_own), j.height, false, false);
  }

  // Horizontal edges.
  if (st.double_top) {
    if (any(s.bs[1][4]))
      filter_edge(j, horizontal_edge, j.origin, 2 * j.pitch, s.bs[1][4], edge_record(deblock_edge_top_extra), j.width,
                  keep(deblock_edge_top_extra), keep_cur);
    if (any(s.bs[1][0]))
      filter_edge(j, horizontal_edge, j.origin + j.pitch, 2 * j.pitch, s.bs[1][0], edge_record(deblock_edge_top),
                  j.width, keep(deblock_edge_top), keep_cur);
  } else if (any(s.bs[1][0])) {
    filter_edge(j, horizontal_edge, j.origin, j.pitch, s.bs[1][0], edge_record(deblock_edge_top), j.width,
                keep(deblock_edge_top), keep_cur);
  }
  for (int e = 1; internal && e < 4; ++e) {
    if (!internal_edge(j, e, j.height, true, transform8x8) || !any(s.bs[1][e])) continue;
    filter_edge(j, horizontal_edge, j.origin + e * (j.height / 4) * j.pitch, j.pitch, s.bs[1][e],
                edge_record(deblock_edge_own), j.width, false, false);
  }
}

// Whether any edge segment of the macroblock has a bS above 0.
bool any_edge(const deblock_strengths& s) {
  std::uint64_t words[sizeof s.bs / 8];
  static_assert(sizeof s.bs % 8 == 0);
  std::memcpy(words, s.bs, sizeof s.bs);
  std::uint64_t v = 0;
  for (std::uint64_t w : words) v |= w;
  return v != 0;
}

}  // namespace

void deblock_filter_macroblock(deblock_slice_state& st, int address, macroblock_record& r) {
  deblock_macroblock_strengths(st, address, r);
  const deblock_picture_view& pic = st.pic;
  if (pic.width_mbs <= 0 || address < 0 || address >= pic.size_mbs || !pic.plane[0] || !st.luma_set) return;
  if (!any_edge(st.strengths)) return;

  const bool mbaff = pic.mbaff_frame != 0;
  const bool field = mbaff && (r.mb_flags & MB_FLAG_FIELD);
  const bool bottom = mbaff && (address & 1);
  const std::ptrdiff_t column = mbaff ? (address >> 1) % pic.width_mbs : address % pic.width_mbs;
  const std::ptrdiff_t row = mbaff ? 2 * ((address >> 1) / pic.width_mbs) : address / pic.width_mbs;
  // Internal edges of an I_PCM macroblock are filtered like any other (its QP
  // 0 usually gives alpha 0, but not for chroma with a positive chroma QP
  // offset and FilterOffsetA); those of a transform-bypass macroblock keep
  // both sides, so they are skipped.
  const bool internal = !st.edge_lossless[deblock_edge_own];
  const bool transform8x8 = (r.mb_flags & MB_FLAG_TRANSFORM_8X8) != 0;

  // Sample origin of the macroblock in a plane of `height` rows per
  // macroblock: a bottom macroblock of an MBAFF pair starts one row (field)
  // or `height` rows (frame) below its pair.
  const auto origin = [&](int p, int width, int height, int bytes) {
    const std::ptrdiff_t pitch = pic.pitch[p];
    std::ptrdiff_t offset = row * height * pitch + column * width * bytes;
    if (bottom) offset += field ? pitch : height * pitch;
    return pic.plane[p] + offset;
  };

  if (st.chroma_format != 0 && pic.plane[1] && pic.plane[2] && st.chroma_set) {
    const int bytes = st.chroma_depth > 8 ? 2 : 1;
    for (int c = 1; c < 3; ++c) {
      const std::ptrdiff_t pp = pic.pitch[c];
      const plane_job j{st.chroma_set, origin(c, st.mb_width_c, st.mb_height_c, bytes), field ? 2 * pp : pp, pp, c,
                        st.chroma_depth, bytes, st.mb_width_c, st.mb_height_c, st.chroma_format == 3};
      filter_plane(st, j, field, internal, transform8x8);
    }
  }
  const int bytes = st.luma_depth > 8 ? 2 : 1;
  const std::ptrdiff_t pp = pic.pitch[0];
  const plane_job j{st.luma_set, origin(0, 16, 16, bytes), field ? 2 * pp : pp, pp, 0, st.luma_depth, bytes, 16, 16,
                    true};
  filter_plane(st, j, field, internal, transform8x8);
}

void deblock_macroblock(slice_worker& sw, macroblock_record& r) {
  deblock_filter_macroblock(sw.deblock, sw.mb_address, r);
  sw.current_mb.qp_y = r.qp_y;
  sw.current_mb.qp_cb = r.qp_cb;
  sw.current_mb.qp_cr = r.qp_cr;
}

}  // namespace vl
