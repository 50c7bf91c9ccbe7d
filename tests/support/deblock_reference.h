// An independent evaluation of the deblocking filter of ITU-T H.264 clause 8.7
// over small random pictures, for the boundary-strength and driver tests.
//
// `deblock_model` is a picture structure (frame, field or MBAFF frame) with
// random macroblocks: intra, I_PCM, inter with 16x16 to 4x4 partitions or
// direct motion, coefficients, QPs (stale ones in I_PCM records), transform
// bypass, slices with their own filter mode and offsets, undecoded
// macroblocks. Its motion is kept per 4x4 block and also written into
// motion stores in the decoder's layout (with garbage in lists a macroblock
// does not use).
//
// The reference works sample by sample in picture coordinates, as the
// standard states it: for every line of every edge it finds the samples p0
// and q0 (8.7.1, 8.7.2), the macroblocks that contain them, mixedModeEdgeFlag,
// bS (8.7.2.1), qPav with indexA and indexB (8.7.2.2), and filters the line
// (8.7.2.3, 8.7.2.4, in deblock_line_model.h). The bS of a chroma line is that
// of the luma line of the same edge at SubHeightC (SubWidthC) times its
// position, except on a mixed left edge of a frame macroblock in 4:2:0, where
// chroma line k takes luma line 4 (k / 2) + k % 2 (the line of the same field
// parity), as the reference decoder and the conformance streams have it.
// Samples of a transform-bypass macroblock (qpprime_y_zero_transform_bypass_flag,
// QP'Y 0, not I_PCM) keep their values.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "macroblock/deblock/deblock_state.h"
#include "macroblock/macroblock_record.h"
#include "support/deblock_line_model.h"

namespace vl::test {

struct model_slice {
  int mode;  // DEBLOCK_MODE_ALL_EDGES or DEBLOCK_MODE_SLICE_EDGES_OFF
  int offset_a, offset_b;
};

struct model_block {
  std::uint8_t id[2];      // reference identity per list, deblock_no_reference when unused
  std::int16_t mv[2][2];   // per list (x, y)
};

struct model_mb {
  model_block block[16];  // raster order of the 4x4 blocks
};

// Table 8-15 (QPc for qPI 30 to 51; below 30 QPc = qPI).
inline int model_chroma_qp(int qpi) {
  static const int high[22] = {29, 30, 31, 32, 32, 33, 34, 34, 35, 35, 36, 36, 37, 37, 37, 38, 38, 38, 39, 39, 39, 39};
  return qpi < 30 ? qpi : high[qpi - 30];
}

struct deblock_model {
  int width = 0, height = 0;  // macroblocks per row; macroblock rows of the structure
  bool mbaff = false, field_picture = false;
  int chroma_format = 1, luma_depth = 8, chroma_depth = 8;
  bool qpprime = false;
  int cb_offset = 0, cr_offset = 0;
  std::vector<macroblock_record> records;
  std::vector<model_mb> mbs;
  std::vector<mb_motion_record> motion[2];  // one per macroblock address
  std::vector<model_slice> slices;

  // Samples, one int per sample; plane 0 luma.
  int plane_width[3] = {}, plane_height[3] = {};
  std::vector<int> samples[3];

  int count() const { return width * height; }
  int mb_width(int plane) const { return plane == 0 || chroma_format == 3 ? 16 : 8; }
  int mb_height(int plane) const { return plane == 0 || chroma_format != 1 ? 16 : 8; }
  int depth(int plane) const { return plane ? chroma_depth : luma_depth; }
  int& at(int plane, int x, int y) { return samples[plane][static_cast<std::size_t>(y * plane_width[plane] + x)]; }

  bool intra(int a) const { return (records[a].mb_flags & MB_FLAG_INTRA_ANY) != 0; }
  bool pcm(int a) const { return (records[a].mb_flags & MB_FLAG_I_PCM) != 0; }
  bool field(int a) const { return mbaff && (records[a].mb_flags & MB_FLAG_FIELD); }
  bool lossless(int a) const { return qpprime && !pcm(a) && records[a].qp_y == -6 * (luma_depth - 8); }
  int qp_luma(int a) const { return pcm(a) ? 0 : records[a].qp_y; }
  int qp_chroma(int a, int c) const {
    const int off = 6 * (chroma_depth - 8);
    return model_chroma_qp(std::clamp(qp_luma(a) + (c ? cr_offset : cb_offset), -off, 51));
  }
  bool coded(int a, int bx, int by) const {
    const macroblock_record& r = records[a];
    if (r.mb_flags & MB_FLAG_TRANSFORM_8X8) {
      const int q = 2 * (by / 2) + bx / 2;
      return ((r.coded_luma_mask >> (1 + 4 * q)) & 0xF) != 0;
    }
    return ((r.coded_luma_mask >> (1 + 8 * (by / 2) + 4 * (bx / 2) + 2 * (by % 2) + bx % 2)) & 1) != 0;
  }

  // The macroblock that holds sample (x, y) of a plane, and the sample's
  // position inside it.
  struct place {
    int address, x, y;
  };
  place locate(int plane, int x, int y) const {
    const int w = mb_width(plane), h = mb_height(plane);
    if (!mbaff) return {(y / h) * width + x / w, x % w, y % h};
    const int top = 2 * ((y / (2 * h)) * width + x / w);
    const int yy = y % (2 * h);
    if (field(top)) return {top + (yy & 1), x % w, yy >> 1};
    return {top + (yy >= h ? 1 : 0), x % w, yy % h};
  }
  // Origin of a macroblock in a plane and its row step (2 for a field
  // macroblock of an MBAFF frame).
  struct origin {
    int x, y, dy;
  };
  origin origin_of(int plane, int a) const {
    const int w = mb_width(plane), h = mb_height(plane);
    if (!mbaff) return {(a % width) * w, (a / width) * h, 1};
    const int pair = a / 2;
    const bool bottom = a & 1;
    const int y = (pair / width) * 2 * h + (bottom ? (field(a) ? 1 : h) : 0);
    return {(pair % width) * w, y, field(a) ? 2 : 1};
  }

  bool available(int current, int n) const {
    const macroblock_record& r = records[n];
    if (r.slice_number < 0) return false;
    const int s = records[current].slice_number;
    return slices[s].mode == DEBLOCK_MODE_ALL_EDGES || r.slice_number == s;
  }

  bool motion_differs(int p, int bp, int q, int bq, int limit_y) const {
    const model_block& a = mbs[p].block[bp];
    const model_block& b = mbs[q].block[bq];
    std::vector<int> ra, rb;
    for (int l = 0; l < 2; ++l) {
      if (a.id[l] != deblock_no_reference) ra.push_back(a.id[l]);
      if (b.id[l] != deblock_no_reference) rb.push_back(b.id[l]);
    }
    std::vector<int> sa = ra, sb = rb;
    std::sort(sa.begin(), sa.end());
    std::sort(sb.begin(), sb.end());
    if (sa != sb) return true;
    const auto far = [&](int la, int lb) {
      return std::abs(a.mv[la][0] - b.mv[lb][0]) >= 4 || std::abs(a.mv[la][1] - b.mv[lb][1]) >= limit_y;
    };
    const auto list_of = [](const model_block& m, int id) { return m.id[0] == id ? 0 : 1; };
    if (sa.size() == 1) return far(list_of(a, sa[0]), list_of(b, sa[0]));
    if (sa.size() != 2) return false;
    if (sa[0] != sa[1]) return far(list_of(a, sa[0]), list_of(b, sa[0])) || far(list_of(a, sa[1]), list_of(b, sa[1]));
    return (far(0, 0) || far(1, 1)) && (far(0, 1) || far(1, 0));
  }

  // bS of the luma line whose p0 and q0 are (px, py) and (qx, qy).
  int bs(int px, int py, int qx, int qy, bool vertical) const {
    const place p = locate(0, px, py), q = locate(0, qx, qy);
    const bool mixed = mbaff && p.address / 2 != q.address / 2 && field(p.address) != field(q.address);
    const bool mb_edge = p.address != q.address;
    const bool any_intra = intra(p.address) || intra(q.address);
    if (mb_edge && any_intra) {
      const bool both_frame = !field_picture && !field(p.address) && !field(q.address);
      if (both_frame || ((mbaff || field_picture) && vertical)) return 4;
    }
    if (any_intra) return 3;
    if (coded(p.address, p.x / 4, p.y / 4) || coded(q.address, q.x / 4, q.y / 4)) return 2;
    if (mixed) return 1;
    const int limit_y = field_picture || field(q.address) ? 2 : 4;
    return motion_differs(p.address, 4 * (p.y / 4) + p.x / 4, q.address, 4 * (q.y / 4) + q.x / 4, limit_y) ? 1 : 0;
  }

  // ---- Random pictures ----

  void write_motion(int a, std::mt19937& rng) {
    const std::uint32_t flags = records[a].mb_flags;
    const std::uint32_t bits[2] = {MB_FLAG_P0_L0 | MB_FLAG_P1_L0, MB_FLAG_P0_L1 | MB_FLAG_P1_L1};
    for (int l = 0; l < 2; ++l) {
      mb_motion_record& rec = motion[l][static_cast<std::size_t>(a)];
      if (!(flags & bits[l])) {  // a stale record: must not be read
        auto* bytes = reinterpret_cast<std::uint8_t*>(&rec);
        for (std::size_t i = 0; i < sizeof rec; ++i) bytes[i] = static_cast<std::uint8_t>(rng());
        continue;
      }
      for (int b = 0; b < 16; ++b) {
        rec.mv[b] = motion_vector{mbs[a].block[b].mv[l][0], mbs[a].block[b].mv[l][1]};
        rec.identity[b] = static_cast<std::int8_t>(mbs[a].block[b].id[l]);
      }
    }
  }

  // Motion of one partition (a rectangle of 4x4 blocks).
  void fill_motion(int a, int x0, int y0, int w, int h, std::mt19937& rng, bool two_lists) {
    static const std::uint8_t ids[] = {0, 1, 2, 4, 128, 129, 130};
    model_block m{};
    const int use = two_lists ? static_cast<int>(rng() % 3) : 0;  // 0 list 0, 1 list 1, 2 both
    for (int l = 0; l < 2; ++l) {
      const bool on = use == 2 || use == l;
      m.id[l] = on ? ids[rng() % 7] : deblock_no_reference;
      for (int c = 0; c < 2; ++c) m.mv[l][c] = on ? static_cast<std::int16_t>(static_cast<int>(rng() % 11) - 5) : 0;
    }
    if (use == 2 && rng() % 3 == 0) m.id[1] = m.id[0];
    for (int y = y0; y < y0 + h; ++y)
      for (int x = x0; x < x0 + w; ++x) mbs[a].block[4 * y + x] = m;
  }

  void random_mb(int a, std::mt19937& rng, bool b_slices) {
    macroblock_record& r = records[a];
    const std::uint32_t field_flag = r.mb_flags & MB_FLAG_FIELD;
    const int qp_min = -6 * (luma_depth - 8);
    r.mb_flags = field_flag;
    r.qp_y = static_cast<std::int8_t>(qp_min + static_cast<int>(rng() % static_cast<unsigned>(52 - qp_min)));
    if (qpprime && rng() % 4 == 0) r.qp_y = static_cast<std::int8_t>(qp_min);
    r.coded_luma_mask = (rng() % 3 ? static_cast<std::uint32_t>(rng()) & (rng() % 2 ? 0x1FFFE : 0x2222C) : 0);
    for (model_block& b : mbs[a].block) b = model_block{{deblock_no_reference, deblock_no_reference}, {}};
    const unsigned kind = rng() % 10;
    if (kind < 2) {
      r.mb_flags |= kind == 0 ? MB_FLAG_I_NXN : MB_FLAG_I_16X16;
      if (rng() % 3 == 0) r.mb_flags |= MB_FLAG_TRANSFORM_8X8;
    } else if (kind == 2) {
      r.mb_flags |= MB_FLAG_I_PCM;
      r.coded_luma_mask = 0xFFFFFFFF;
    } else {
      const unsigned shape = rng() % 6;
      bool t8_allowed = true;
      switch (shape) {
        case 0: r.mb_flags |= MB_FLAG_PART_16X16; fill_motion(a, 0, 0, 4, 4, rng, b_slices); break;
        case 1:
          r.mb_flags |= MB_FLAG_PART_16X8;
          fill_motion(a, 0, 0, 4, 2, rng, b_slices);
          fill_motion(a, 0, 2, 4, 2, rng, b_slices);
          break;
        case 2:
          r.mb_flags |= MB_FLAG_PART_8X16;
          fill_motion(a, 0, 0, 2, 4, rng, b_slices);
          fill_motion(a, 2, 0, 2, 4, rng, b_slices);
          break;
        case 3:
        case 4:
          r.mb_flags |= MB_FLAG_PART_8X8;
          for (int q = 0; q < 4; ++q) {
            const int qx = 2 * (q % 2), qy = 2 * (q / 2);
            const unsigned sub = shape == 3 ? 0 : rng() % 4;
            t8_allowed = t8_allowed && sub == 0;
            r.sub_mb_flags[q] = sub == 0 ? 0x8 : sub == 1 ? 0x10 : sub == 2 ? 0x20 : 0x40;
            if (sub == 0) fill_motion(a, qx, qy, 2, 2, rng, b_slices);
            if (sub == 1) {
              fill_motion(a, qx, qy, 2, 1, rng, b_slices);
              fill_motion(a, qx, qy + 1, 2, 1, rng, b_slices);
            }
            if (sub == 2) {
              fill_motion(a, qx, qy, 1, 2, rng, b_slices);
              fill_motion(a, qx + 1, qy, 1, 2, rng, b_slices);
            }
            if (sub == 3)
              for (int k = 0; k < 4; ++k) fill_motion(a, qx + k % 2, qy + k / 2, 1, 1, rng, b_slices);
          }
          break;
        default:  // direct: motion per 4x4 block whatever the shape flags say
          r.mb_flags |= MB_FLAG_DIRECT | MB_FLAG_SKIP | MB_FLAG_PART_16X16;
          t8_allowed = false;
          for (int k = 0; k < 16; ++k) fill_motion(a, k % 4, k / 4, 1, 1, rng, true);
          break;
      }
      if (t8_allowed && rng() % 3 == 0) r.mb_flags |= MB_FLAG_TRANSFORM_8X8;
      for (const model_block& b : mbs[a].block) {
        if (b.id[0] != deblock_no_reference) r.mb_flags |= MB_FLAG_P0_L0;
        if (b.id[1] != deblock_no_reference) r.mb_flags |= MB_FLAG_P0_L1;
      }
    }
    r.qp_cb = static_cast<std::int8_t>(qp_chroma(a, 0));
    r.qp_cr = static_cast<std::int8_t>(qp_chroma(a, 1));
    if (pcm(a)) {  // what a slice without deblocking leaves in the record
      r.qp_y = static_cast<std::int8_t>(rng() % 52);
      r.qp_cb = r.qp_cr = static_cast<std::int8_t>(rng() % 40);
    }
    write_motion(a, rng);
  }

  // A random picture; `kind` 0 frame, 1 field, 2 MBAFF frame.
  void build(std::mt19937& rng, int w, int h, int kind, int cf, int luma_bits, int chroma_bits, bool bypass) {
    width = w;
    height = h;
    field_picture = kind == 1;
    mbaff = kind == 2;
    chroma_format = cf;
    luma_depth = luma_bits;
    chroma_depth = chroma_bits;
    qpprime = bypass;
    cb_offset = static_cast<int>(rng() % 25) - 12;
    cr_offset = static_cast<int>(rng() % 25) - 12;
    if (rng() % 2) cr_offset = cb_offset;  // as most streams have it: Cb and Cr share thresholds
    records.assign(static_cast<std::size_t>(count()), macroblock_record{});
    mbs.assign(static_cast<std::size_t>(count()), model_mb{});
    for (auto& m : motion) m.assign(static_cast<std::size_t>(count()), mb_motion_record{});
    slices.clear();
    const bool b_slices = rng() % 2;
    // Slices start at random addresses (pairs stay together in MBAFF frames).
    int slice = -1;
    for (int a = 0; a < count(); ++a) {
      if (a == 0 || ((!mbaff || a % 2 == 0) && rng() % 7 == 0)) {
        ++slice;
        const int idc2 = rng() % 3 == 0;
        slices.push_back({idc2 ? DEBLOCK_MODE_SLICE_EDGES_OFF : DEBLOCK_MODE_ALL_EDGES,
                          2 * (static_cast<int>(rng() % 13) - 6), 2 * (static_cast<int>(rng() % 13) - 6)});
      }
      records[a].slice_number = static_cast<std::int16_t>(slice);
      records[a].mb_address = static_cast<std::uint16_t>(a);
      if (mbaff && a % 2 == 0 && rng() % 2) records[a].mb_flags = MB_FLAG_FIELD;
      if (mbaff && a % 2) records[a].mb_flags = records[a - 1].mb_flags & MB_FLAG_FIELD;
    }
    for (int a = 0; a < count(); ++a) random_mb(a, rng, b_slices);
    // A few macroblocks (pairs) never decoded.
    for (int a = 0; a < count(); ++a) {
      if ((!mbaff || a % 2 == 0) && rng() % 23 == 0) {
        records[a].slice_number = mb_not_decoded;
        if (mbaff) records[a + 1].slice_number = mb_not_decoded;
      }
    }
    // Samples: a level per macroblock with small differences inside, so that
    // most edges pass the alpha and beta tests and some do not.
    for (int p = 0; p < 3; ++p) {
      plane_width[p] = p == 0 || cf != 0 ? w * mb_width(p) : 0;
      plane_height[p] = p == 0 || cf != 0 ? h * mb_height(p) : 0;
      samples[p].assign(static_cast<std::size_t>(plane_width[p] * plane_height[p]), 0);
      const int max = (1 << depth(p)) - 1;
      const int scale = 1 << (depth(p) - 8);
      for (int y = 0; y < plane_height[p]; ++y)
        for (int x = 0; x < plane_width[p]; ++x) {
          const place m = locate(p, x, y);
          const int level = 90 + static_cast<int>((m.address * 7) % 11);
          const int v = (level + static_cast<int>(rng() % 9) - 4) * scale + static_cast<int>(rng() % scale);
          at(p, x, y) = std::clamp(rng() % 50 == 0 ? static_cast<int>(rng()) & max : v, 0, max);
        }
    }
  }

  // ---- The filter (8.7.2.2; the samples by deblock_line_model.h) ----

  // Filters one line: (xs[i], ys[i]) are the positions of p3..p0, q0..q3
  // (i = 0..7), `current` the macroblock being filtered.
  void filter_line(int plane, const int (&xs)[8], const int (&ys)[8], int bs, int current) {
    if (bs == 0) return;
    const place pm = locate(plane, xs[3], ys[3]);
    const int qp_p = plane ? qp_chroma(pm.address, plane - 1) : qp_luma(pm.address);
    const int qp_q = plane ? qp_chroma(current, plane - 1) : qp_luma(current);
    const int qpav = (qp_p + qp_q + 1) >> 1;
    const model_slice& s = slices[records[current].slice_number];
    const int index_a = std::clamp(qpav + s.offset_a, 0, 51), index_b = std::clamp(qpav + s.offset_b, 0, 51);
    int p[4], q[4];
    for (int i = 0; i < 4; ++i) p[i] = at(plane, xs[3 - i], ys[3 - i]), q[i] = at(plane, xs[4 + i], ys[4 + i]);
    standard_filter_line(p, q, bs, plane != 0 && chroma_format != 3, index_a, index_b, depth(plane));
    const bool keep_p = lossless(pm.address), keep_q = lossless(current);
    for (int i = 0; i < 3; ++i) {
      if (!keep_p) at(plane, xs[3 - i], ys[3 - i]) = p[i];
      if (!keep_q) at(plane, xs[4 + i], ys[4 + i]) = q[i];
    }
  }

  // The luma line of a vertical edge that gives the bS of chroma line k.
  int luma_line(int k, bool mixed_frame) const {
    if (chroma_format != 1) return k;
    return mixed_frame ? 4 * (k / 2) + k % 2 : 2 * k;
  }

  // Every edge of macroblock `a` in the order of clause 8.7 (per plane:
  // vertical edges left to right, then horizontal edges top to bottom).
  void filter_mb(int a) {
    if (records[a].slice_number < 0) return;
    for (int plane = 0; plane < (chroma_format ? 3 : 1); ++plane) {
      const origin o = origin_of(plane, a), ol = origin_of(0, a);
      const int w = mb_width(plane), h = mb_height(plane);
      const int sx = 16 / w, sy = 16 / h;  // luma samples per sample of this plane
      const bool t8 = records[a].mb_flags & MB_FLAG_TRANSFORM_8X8;
      const bool luma_edges = plane == 0 || chroma_format == 3;
      // Vertical edges.
      for (int xe = 0; xe < w; xe += 4) {
        if (xe > 0 && luma_edges && t8 && xe % 8) continue;
        if (xe == 0 && o.x == 0) continue;
        const bool mixed_frame = xe == 0 && mbaff && !field(a) && field(locate(0, ol.x - 1, ol.y).address);
        for (int k = 0; k < h; ++k) {
          int xs[8], ys[8];
          for (int i = 0; i < 8; ++i) {
            xs[i] = o.x + xe - 4 + i;
            ys[i] = o.y + o.dy * k;
          }
          if (xe == 0 && !available(a, locate(plane, xs[3], ys[3]).address)) continue;
          const int luma_y = ol.y + ol.dy * (plane ? luma_line(k, mixed_frame) : k);
          filter_line(plane, xs, ys, bs(ol.x + xe * sx - 1, luma_y, ol.x + xe * sx, luma_y, true), a);
        }
      }
      // Horizontal edges; a frame macroblock under a field pair filters its top
      // edge twice, against each field of the pair above (8.7.1).
      const bool double_top = mbaff && !field(a) && !(a & 1) && o.y > 0 && field(locate(0, ol.x, ol.y - 1).address);
      for (int ye = 0; ye < h; ye += 4) {
        if (ye > 0 && luma_edges && t8 && ye % 8) continue;
        const bool twice = ye == 0 && double_top;
        for (int pass = 0; pass < (twice ? 2 : 1); ++pass) {
          for (int k = 0; k < w; ++k) {
            int xs[8], ys[8];
            for (int j = 0; j < 8; ++j) {
              xs[j] = o.x + k;
              ys[j] = twice ? o.y + pass + 2 * (j - 4) : o.y + o.dy * (ye + j - 4);
            }
            if (ys[3] < 0) continue;
            if (ye == 0 && !available(a, locate(plane, xs[3], ys[3]).address)) continue;
            const int lx = ol.x + k * sx;
            const int lq = twice ? ol.y + pass : ol.y + ol.dy * ye * sy;
            const int lp = twice ? ol.y + pass - 2 : ol.y + ol.dy * (ye * sy - 1);
            filter_line(plane, xs, ys, bs(lx, lp, lx, lq, false), a);
          }
        }
      }
    }
  }

  void filter_picture() {
    for (int a = 0; a < count(); ++a) {
      if (records[a].slice_number < 0) continue;
      filter_mb(a);
    }
  }
};

}  // namespace vl::test
