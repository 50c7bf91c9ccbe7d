// Straightforward evaluation of H.264 clause 8.3 (intra prediction), written
// from the standard's equations sample by sample with its availability rules,
// as the known answers of the intra predictor tests. Nothing here is shared
// with the kernels.
#pragma once

#include <array>
#include <vector>

namespace vl::test::intra_ref {

// The neighbours of one block: p[x, -1] = top[x], p[-1, y] = left[y],
// p[-1, -1] = corner; "available" as the standard's neighbour derivation says.
struct neighbours {
  // Sets the clip bound of plane prediction and the mid value that DC uses with no neighbour; the
  // sample arrays themselves are not checked against it.
  int bit_depth = 8;
  // Sixteen entries cover the widest uses, p[0..15, -1] of an 8x8 block with its top right and of
  // a 16x16 block. Entries nobody fills stay 0, so summing an unavailable edge is harmless.
  std::array<int, 16> top{};
  std::array<int, 16> left{};
  int corner = 0;
  bool top_available = true;
  // Only filter8x8 looks at this flag. For a 4x4 block the caller must already have put the
  // substitute samples into top[4..7].
  bool top_right_available = true;  // p[4..7, -1] (4x4) or p[8..15, -1] (8x8)
  bool left_available = true;
  bool corner_available = true;
};

// Needed by the plane modes, whose extrapolation can leave the sample range: at 8 bits -3 becomes
// 0 and 300 becomes 255.
inline int clip1(int v, int bit_depth) {
  const int max = (1 << bit_depth) - 1;
  return v < 0 ? 0 : (v > max ? max : v);
}

// p[x, y] for x = -1 or y = -1.
inline int sample(const neighbours& n, int x, int y) {
  // The corner has to be tested first, as y == -1 alone would go on to index top[-1]. The
  // directional modes rely on this when an index runs down to -1.
  if (x == -1 && y == -1) return n.corner;
  if (y == -1) return n.top[x];
  return n.left[y];
}

// Intra_4x4 (clause 8.3.1.2) and Intra_8x8 (clause 8.3.2.2) share their
// equations with N = 4 or 8; the 8x8 forms are written here, which for N = 4
// are the 4x4 ones (where zVR or zHD < -1 the 4x4 block has x = 0 or y = 0).
// Modes 0 to 8; DC with the availability of n. Result pred[y * N + x].
inline std::vector<int> intra_nxn(int mode, int size, const neighbours& n) {
  const int N = size;
  std::vector<int> pred(N * N);
  auto p = [&](int x, int y) { return sample(n, x, y); };
  for (int y = 0; y < N; ++y) {
    for (int x = 0; x < N; ++x) {
      int v = 0;
      // A mode outside 0 to 8 matches no case and predicts 0.
      switch (mode) {
        case 0: v = p(x, -1); break;
        case 1: v = p(-1, y); break;
        case 2: {
          int st = 0, sl = 0;
          // Both edges are summed whatever the flags say; the choice below drops the sum of a
          // missing edge.
          for (int i = 0; i < N; ++i) st += p(i, -1), sl += p(-1, i);
          // log2 of the 2 * N samples in the two edges, so one edge alone divides by a shift one
          // smaller. For N = 4 that is (st + sl + 4) >> 3 against (st + 2) >> 2.
          const int shift = N == 4 ? 3 : 4;
          if (n.top_available && n.left_available) v = (st + sl + N) >> shift;
          else if (n.left_available) v = (sl + N / 2) >> (shift - 1);
          else if (n.top_available) v = (st + N / 2) >> (shift - 1);
          else v = 1 << (n.bit_depth - 1);
          break;
        }
        // The last sample would need p[2 * N, -1], which does not exist, so the final neighbour is
        // counted three times: for N = 4, sample (3, 3) is (top[6] + 3 * top[7] + 2) >> 2.
        case 3:
          if (x == N - 1 && y == N - 1) v = (p(2 * N - 2, -1) + 3 * p(2 * N - 1, -1) + 2) >> 2;
          else v = (p(x + y, -1) + 2 * p(x + y + 1, -1) + p(x + y + 2, -1) + 2) >> 2;
          break;
        // One step off the diagonal the lowest index is -1 and p returns the corner: (1, 0) uses
        // corner, top[0] and top[1].
        case 4:
          if (x > y) v = (p(x - y - 2, -1) + 2 * p(x - y - 1, -1) + p(x - y, -1) + 2) >> 2;
          else if (x < y) v = (p(-1, y - x - 2) + 2 * p(-1, y - x - 1) + p(-1, y - x) + 2) >> 2;
          else v = (p(0, -1) + 2 * p(-1, -1) + p(-1, 0) + 2) >> 2;
          break;
        case 5: {
          // z tells which edge the direction meets: even and odd values from 0 up interpolate
          // along the top, -1 is centred on the corner, and lower values walk up the left edge. In
          // a 4x4 block (0, 3) has z = -3 and uses left[2], left[1] and left[0].
          const int z = 2 * x - y;
          if (z >= 0 && z % 2 == 0) v = (p(x - (y >> 1) - 1, -1) + p(x - (y >> 1), -1) + 1) >> 1;
          else if (z >= 0) v = (p(x - (y >> 1) - 2, -1) + 2 * p(x - (y >> 1) - 1, -1) + p(x - (y >> 1), -1) + 2) >> 2;
          else if (z == -1) v = (p(-1, 0) + 2 * p(-1, -1) + p(0, -1) + 2) >> 2;
          else v = (p(-1, y - 2 * x - 1) + 2 * p(-1, y - 2 * x - 2) + p(-1, y - 2 * x - 3) + 2) >> 2;
          break;
        }
        case 6: {
          // Mode 5 with x and y, and so top and left, exchanged.
          const int z = 2 * y - x;
          if (z >= 0 && z % 2 == 0) v = (p(-1, y - (x >> 1) - 1) + p(-1, y - (x >> 1)) + 1) >> 1;
          else if (z >= 0) v = (p(-1, y - (x >> 1) - 2) + 2 * p(-1, y - (x >> 1) - 1) + p(-1, y - (x >> 1)) + 2) >> 2;
          else if (z == -1) v = (p(-1, 0) + 2 * p(-1, -1) + p(0, -1) + 2) >> 2;
          else v = (p(x - 2 * y - 1, -1) + 2 * p(x - 2 * y - 2, -1) + p(x - 2 * y - 3, -1) + 2) >> 2;
          break;
        }
        // Even rows average two top samples, odd rows filter three. The highest index is x + (y >>
        // 1) + 2, which is 12 for (7, 7) of an 8x8 block, so the top right samples are needed.
        case 7:
          if (y % 2 == 0) v = (p(x + (y >> 1), -1) + p(x + (y >> 1) + 1, -1) + 1) >> 1;
          else v = (p(x + (y >> 1), -1) + 2 * p(x + (y >> 1) + 1, -1) + p(x + (y >> 1) + 2, -1) + 2) >> 2;
          break;
        case 8: {
          // last marks where a three-tap filter would run past left[N - 1]: 5 for N = 4, 13 for N
          // = 8. At z == last the final left sample gets weight 3, and beyond it is used
          // unchanged.
          const int z = x + 2 * y, last = 2 * N - 3;
          if (z < last && z % 2 == 0) v = (p(-1, y + (x >> 1)) + p(-1, y + (x >> 1) + 1) + 1) >> 1;
          else if (z < last) v = (p(-1, y + (x >> 1)) + 2 * p(-1, y + (x >> 1) + 1) + p(-1, y + (x >> 1) + 2) + 2) >> 2;
          else if (z == last) v = (p(-1, N - 2) + 3 * p(-1, N - 1) + 2) >> 2;
          else v = p(-1, N - 1);
          break;
        }
      }
      pred[y * N + x] = v;
    }
  }
  return pred;
}

// The neighbours go in unfiltered, unlike the 8x8 case.
inline std::vector<int> intra4x4(int mode, const neighbours& n) { return intra_nxn(mode, 4, n); }

// Reference sample filtering of clause 8.3.2.2.1: the filtered p' of an 8x8 block.
inline neighbours filter8x8(const neighbours& n) {
  // Starting from a copy keeps the flags and any unavailable edge. The filters read n and t, never
  // f, so no filtered value feeds the next one.
  neighbours f = n;
  std::array<int, 16> t{};
  if (n.top_available) {
    // With no top right block, top[7] stands in for top[8..15], and the filter then runs over all
    // sixteen as usual.
    for (int x = 0; x < 16; ++x) t[x] = x < 8 || n.top_right_available ? n.top[x] : n.top[7];
    // Without a corner the first sample takes its weight. With t[0] = 10 and t[1] = 20 the result
    // is 13, and with a corner of 30 it is 18.
    f.top[0] = n.corner_available ? (n.corner + 2 * t[0] + t[1] + 2) >> 2 : (3 * t[0] + t[1] + 2) >> 2;
    for (int x = 1; x < 15; ++x) f.top[x] = (t[x - 1] + 2 * t[x] + t[x + 1] + 2) >> 2;
    f.top[15] = (t[14] + 3 * t[15] + 2) >> 2;
  }
  if (n.corner_available) {
    // A missing edge hands its weight to the corner. t[0] may be used only when the top is
    // available, as t is all zero otherwise.
    if (!n.top_available || !n.left_available) {
      if (n.top_available) f.corner = (3 * n.corner + t[0] + 2) >> 2;
      else if (n.left_available) f.corner = (3 * n.corner + n.left[0] + 2) >> 2;
      else f.corner = n.corner;
    } else {
      f.corner = (t[0] + 2 * n.corner + n.left[0] + 2) >> 2;
    }
  }
  // Only the eight left samples an 8x8 block uses are filtered; left[8..15] remain plain copies.
  if (n.left_available) {
    const auto& l = n.left;
    f.left[0] = n.corner_available ? (n.corner + 2 * l[0] + l[1] + 2) >> 2 : (3 * l[0] + l[1] + 2) >> 2;
    for (int y = 1; y < 7; ++y) f.left[y] = (l[y - 1] + 2 * l[y] + l[y + 1] + 2) >> 2;
    f.left[7] = (l[6] + 3 * l[7] + 2) >> 2;
  }
  return f;
}

// Intra_8x8: the modes on the filtered samples.
inline std::vector<int> intra8x8(int mode, const neighbours& raw) { return intra_nxn(mode, 8, filter8x8(raw)); }

// Intra_16x16, clause 8.3.3; Intra16x16PredMode 0 vertical, 1 horizontal, 2 DC, 3 plane.
inline std::vector<int> intra16x16(int mode, const neighbours& n) {
  std::vector<int> pred(256);
  auto p = [&](int x, int y) { return sample(n, x, y); };
  int st = 0, sl = 0;
  for (int i = 0; i < 16; ++i) st += p(i, -1), sl += p(-1, i);
  int h = 0, v = 0;
  // At i = 7 the subtracted index is -1, so the corner takes part in both gradients.
  for (int i = 0; i <= 7; ++i) {
    h += (i + 1) * (p(8 + i, -1) - p(6 - i, -1));
    v += (i + 1) * (p(-1, 8 + i) - p(-1, 6 - i));
  }
  // Equal neighbours of value k give b = c = 0 and a = 32 * k, and the plane is then k everywhere.
  const int a = 16 * (p(-1, 15) + p(15, -1)), b = (5 * h + 32) >> 6, c = (5 * v + 32) >> 6;
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 16; ++x) {
      int s = 0;
      switch (mode) {
        case 0: s = p(x, -1); break;
        case 1: s = p(-1, y); break;
        case 2:
          if (n.top_available && n.left_available) s = (st + sl + 16) >> 5;
          else if (n.left_available) s = (sl + 8) >> 4;
          else if (n.top_available) s = (st + 8) >> 4;
          else s = 1 << (n.bit_depth - 1);
          break;
        case 3: s = clip1((a + b * (x - 7) + c * (y - 7) + 16) >> 5, n.bit_depth); break;
      }
      pred[y * 16 + x] = s;
    }
  }
  return pred;
}

// Chroma, clause 8.3.4, for ChromaArrayType 1 (8x8) and 2 (8x16);
// intra_chroma_pred_mode 0 DC, 1 horizontal, 2 vertical, 3 plane.
inline std::vector<int> chroma(int mode, int chroma_array_type, const neighbours& n) {
  const int w = 8, h = chroma_array_type == 1 ? 8 : 16;
  std::vector<int> pred(w * h);
  auto p = [&](int x, int y) { return sample(n, x, y); };
  // With the formats used here xcf is 0, while ycf is 4 for 8x16. The vertical sum then has 8
  // terms instead of 4, its centre moves from row 3 to row 7, and its factor below drops from 34
  // to 5.
  const int xcf = 4 * (chroma_array_type == 3), ycf = 4 * (chroma_array_type != 1);
  int hh = 0, vv = 0;
  for (int x = 0; x <= 3 + xcf; ++x) hh += (x + 1) * (p(4 + xcf + x, -1) - p(2 + xcf - x, -1));
  for (int y = 0; y <= 3 + ycf; ++y) vv += (y + 1) * (p(-1, 4 + ycf + y) - p(-1, 2 + ycf - y));
  const int a = 16 * (p(-1, h - 1) + p(w - 1, -1));
  const int b = ((34 - 29 * (chroma_array_type == 3)) * hh + 32) >> 6;
  const int c = ((34 - 29 * (chroma_array_type != 1)) * vv + 32) >> 6;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      int s = 0;
      switch (mode) {
        case 0: {
          // Top left of the 4x4 block holding the sample, since chroma DC is worked out per 4x4
          // block: (6, 13) belongs to (4, 12).
          const int xo = x & ~3, yo = y & ~3;
          int st = 0, sl = 0;
          for (int i = 0; i < 4; ++i) st += p(xo + i, -1), sl += p(-1, yo + i);
          const int both = (st + sl + 4) >> 3, top = (st + 2) >> 2, left = (sl + 2) >> 2;
          const int none = 1 << (n.bit_depth - 1);
          // The first block and those off both edges average the two edges when they can, falling
          // back to left before top.
          if ((xo == 0 && yo == 0) || (xo > 0 && yo > 0)) {
            s = n.top_available && n.left_available ? both
                : n.left_available                  ? left
                : n.top_available                   ? top
                                                    : none;
          } else if (xo > 0) {
            // The right block of the top row prefers the top, even when the left is also
            // available.
            s = n.top_available ? top : n.left_available ? left : none;
          } else {
            // The lower blocks of the left column prefer the left, the reverse order.
            s = n.left_available ? left : n.top_available ? top : none;
          }
          break;
        }
        case 1: s = p(-1, y); break;
        case 2: s = p(x, -1); break;
        case 3:
          s = clip1((a + b * (x - 3 - xcf) + c * (y - 3 - ycf) + 16) >> 5, n.bit_depth);
          break;
      }
      pred[y * w + x] = s;
    }
  }
  return pred;
}

}  // namespace vl::test::intra_ref
