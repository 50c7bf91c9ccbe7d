/*
 * The new luma QP is stored first because the luma quotient and remainder and both chroma QPs,
 * including their DC variants, all derive from it.
 */
#include "macroblock/entropy/mb_qp.h"

#include "macroblock/entropy/mb_type_tables.h"
#include "macroblock/slice_worker.h"
#include "syntax/parameter_sets.h"

namespace vl {

void update_qp(slice_worker& sw, std::int32_t mb_qp_delta) {
  const seq_parameter_set& sps = *sw.active_sps;
  const pic_parameter_set& pps = *sw.active_pps;
  const int bd_y = 6 * sps.bit_depth_luma_minus8;
  const int bd_c = 6 * sps.bit_depth_chroma_minus8;
  mb_qp_state& q = sw.qp;
  // In 64 bits: a delta outside the standard's range must not overflow.
  std::int64_t qp = (std::int64_t{q.qp_luma} + 2 * bd_y + mb_qp_delta + 52) % (52 + bd_y) - bd_y;
  // In C++ % keeps the dividend's sign, so a very negative delta leaves qp below -bd_y without
  // this clamp.
  qp = qp < -bd_y ? -bd_y : (qp > 51 ? 51 : qp);
  q.qp_luma = static_cast<std::int32_t>(qp);
  const int qp_prime = q.qp_luma + bd_y;
  q.qp_luma_div6 = qp_prime / 6;
  q.qp_luma_mod6 = qp_prime % 6;
  const int offsets[2] = {pps.chroma_qp_index_offset, pps.second_chroma_qp_index_offset};
  const int dc_extra = sps.chroma_format_idc == CHROMA_422 ? 3 : 0;
  // The table covers depths up to 12 bits; deeper sequences are not reconstructed.
  const int lowest = bd_c < chroma_qp_bias ? -bd_c : -chroma_qp_bias;
  for (int c = 0; c < 2; ++c) {
    int qpi = q.qp_luma + offsets[c];
    qpi = qpi < lowest ? lowest : (qpi > 51 ? 51 : qpi);
    q.qp_chroma[c] = chroma_qp_table[qpi + chroma_qp_bias];
    // Not negative, since qpi is at least -bd_c and the table is the identity below 30.
    const int qpc = q.qp_chroma[c] + bd_c;
    q.qp_chroma_div6[c] = qpc / 6;
    q.qp_chroma_mod6[c] = qpc % 6;
    // With 4:2:2 and qpc 28, DC uses 31 (quotient 5, remainder 1) while AC keeps 4 and 4.
    q.qp_chroma_dc_div6[c] = (qpc + dc_extra) / 6;
    q.qp_chroma_dc_mod6[c] = (qpc + dc_extra) % 6;
  }
}

}  // namespace vl
