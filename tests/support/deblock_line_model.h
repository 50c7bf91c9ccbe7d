// The sample filtering of one line across a deblocking edge as the standard
// states it (ITU-T H.264 clauses 8.7.2.3 and 8.7.2.4), written from its
// equations without reference to the kernels. Both deblocking models use it:
// the kernel checker's edge model (deblock_check.h) and the picture model of
// the boundary-strength and driver tests (deblock_reference.h). The thresholds
// are the decoder's generated tables, which the table tests hold to the
// standard's data.
#pragma once

#include <algorithm>
#include <cstdlib>

#include "kernels/deblock/deblock_threshold_tables.h"

namespace vl::test {

inline int deblock_clip3(int lo, int hi, int v) { return v < lo ? lo : v > hi ? hi : v; }

// One line of samples p[0..3], q[0..3] (p[0] = p0) filtered in place with
// bS, indexA and indexB at `bit_depth`; chroma_style is
// chromaStyleFilteringFlag (chroma edges of 4:2:0 and 4:2:2). A line that
// fails the alpha and beta tests, or has bS 0, keeps its samples.
inline void standard_filter_line(int p[4], int q[4], int bS, bool chroma_style, int indexA, int indexB, int bit_depth) {
  const int alpha = deblock_alpha_table[indexA] * (1 << (bit_depth - 8));
  const int beta = deblock_beta_table[indexB] * (1 << (bit_depth - 8));
  const int max = (1 << bit_depth) - 1;
  const bool filterSamplesFlag =
      bS != 0 && std::abs(p[0] - q[0]) < alpha && std::abs(p[1] - p[0]) < beta && std::abs(q[1] - q[0]) < beta;
  if (!filterSamplesFlag) return;
  const int ap = std::abs(p[2] - p[0]), aq = std::abs(q[2] - q[0]);
  int pf[4] = {p[0], p[1], p[2], p[3]}, qf[4] = {q[0], q[1], q[2], q[3]};
  if (bS < 4) {
    const int tC0 = deblock_tc0_table[indexA][bS - 1] * (1 << (bit_depth - 8));
    const int tC = chroma_style ? tC0 + 1 : tC0 + (ap < beta ? 1 : 0) + (aq < beta ? 1 : 0);
    const int delta = deblock_clip3(-tC, tC, ((((q[0] - p[0]) << 2) + (p[1] - q[1]) + 4) >> 3));
    pf[0] = deblock_clip3(0, max, p[0] + delta);
    qf[0] = deblock_clip3(0, max, q[0] - delta);
    if (!chroma_style && ap < beta)
      pf[1] = p[1] + deblock_clip3(-tC0, tC0, (p[2] + ((p[0] + q[0] + 1) >> 1) - (p[1] << 1)) >> 1);
    if (!chroma_style && aq < beta)
      qf[1] = q[1] + deblock_clip3(-tC0, tC0, (q[2] + ((p[0] + q[0] + 1) >> 1) - (q[1] << 1)) >> 1);
  } else {
    const bool small_gap = std::abs(p[0] - q[0]) < ((alpha >> 2) + 2);
    if (!chroma_style && ap < beta && small_gap) {
      pf[0] = (p[2] + 2 * p[1] + 2 * p[0] + 2 * q[0] + q[1] + 4) >> 3;
      pf[1] = (p[2] + p[1] + p[0] + q[0] + 2) >> 2;
      pf[2] = (2 * p[3] + 3 * p[2] + p[1] + p[0] + q[0] + 4) >> 3;
    } else {
      pf[0] = (2 * p[1] + p[0] + q[1] + 2) >> 2;
    }
    if (!chroma_style && aq < beta && small_gap) {
      qf[0] = (p[1] + 2 * p[0] + 2 * q[0] + 2 * q[1] + q[2] + 4) >> 3;
      qf[1] = (p[0] + q[0] + q[1] + q[2] + 2) >> 2;
      qf[2] = (2 * q[3] + 3 * q[2] + q[1] + q[0] + p[0] + 4) >> 3;
    } else {
      qf[0] = (2 * q[1] + q[0] + p[1] + 2) >> 2;
    }
  }
  std::copy(pf, pf + 4, p);
  std::copy(qf, qf + 4, q);
}

}  // namespace vl::test
