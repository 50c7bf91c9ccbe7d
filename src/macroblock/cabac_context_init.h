// Initialisation of the CABAC context states from the (m, n) values of ITU-T
// H.264 clause 9.3.1.1 (Tables 9-12 to 9-33).
#pragma once

#include <cstdint>

#include "macroblock/cabac_engine.h"

namespace vl {

struct cabac_init_pair {
  std::int16_t m;
  std::int16_t n;
};

// (m, n) by ctxIdx for I and SI slices, and for P, SP and B slices by
// cabac_init_idc 0..2.
extern const cabac_init_pair cabac_init_table_i[cabac_context_count];
extern const cabac_init_pair cabac_init_tables_pb[3][cabac_context_count];

// The state byte of one context (layout of cabac_engine.h, bin bit 0):
// preCtxState = Clip3(1, 126, ((m * Clip3(0, 51, qp)) >> 4) + n).
constexpr std::uint8_t cabac_init_state(int m, int n, int qp) {
  qp = qp < 0 ? 0 : (qp > 51 ? 51 : qp);
  int pre = ((m * qp) >> 4) + n;
  pre = pre < 1 ? 1 : (pre > 126 ? 126 : pre);
  return static_cast<std::uint8_t>(pre <= 63 ? (63 - pre) << 2 : (pre - 64) << 2 | 2);
}

// Fills the 1,024 context states for a slice. `slice_type` is slice_type % 5
// (0 P, 1 B, 2 I, 3 SP, 4 SI); I and SI use the I table, the others the table of
// `cabac_init_idc` (0..2; other values use 0). `slice_qp` is SliceQPY, clipped
// to 0..51 here.
void cabac_init_contexts(std::uint8_t* contexts, int slice_type, int cabac_init_idc, int slice_qp);

}  // namespace vl
