/*
 * Picks one (m, n) table per slice and evaluates it at the slice QP to fill the context states.
 */
#include "macroblock/cabac_context_init.h"

namespace vl {

void cabac_init_contexts(std::uint8_t* contexts, int slice_type, int cabac_init_idc, int slice_qp) {
  const bool intra = slice_type == 2 || slice_type == 4;
  // Keeps the lookup inside the three P/B tables.
  if (cabac_init_idc < 0 || cabac_init_idc > 2) cabac_init_idc = 0;
  const cabac_init_pair* mn = intra ? cabac_init_table_i : cabac_init_tables_pb[cabac_init_idc];
  const int qp = slice_qp < 0 ? 0 : (slice_qp > 51 ? 51 : slice_qp);
  for (int i = 0; i < cabac_context_count; ++i) contexts[i] = cabac_init_state(mn[i].m, mn[i].n, qp);
}

}  // namespace vl
