/*
 * Turns a slice's two filter offsets into a threshold record per QP, then spreads each tC0 over 8
 * bytes; deblock_build_lines reads the stored tc0 values, so deblock_build_params must fill the
 * table first.
 */
#include "macroblock/deblock/deblock_params.h"

#include "kernels/deblock/deblock_threshold_tables.h"

namespace vl {

namespace {

int clip_index(int v) { return v < 0 ? 0 : v > 51 ? 51 : v; }

}  // namespace

void deblock_build_params(deblock_param_table& table, int filter_offset_a, int filter_offset_b) {
  for (int q = deblock_qp_min; q <= deblock_qp_max; ++q) {
    deblock_params& p = table.by_qp[q - deblock_qp_min];
    const int index_a = clip_index(q + filter_offset_a);
    const int index_b = clip_index(q + filter_offset_b);
    p.alpha = deblock_alpha_table[index_a];
    p.beta = deblock_beta_table[index_b];
    p.index_a = index_a;
    p.tc0[0] = deblock_no_filter;
    // Either index alone can switch the edge off: q 20 with offsets 0 and -6 gives indexes 20 and
    // 14, so bS 1 to 4 all get 0xFF.
    const bool filtered = index_a > 15 && index_b > 15;
    for (int bs = 1; bs <= 4; ++bs) p.tc0[bs] = filtered ? deblock_tc0_table[index_a][bs - 1] : deblock_no_filter;
    p.qp = q;
  }
}

void deblock_build_lines(deblock_param_table& table, int luma_depth, int chroma_depth) {
  const int depths[2] = {luma_depth, chroma_depth};
  for (int k = 0; k < 2; ++k) {
    const int shift = depths[k] - 8;
    const std::uint64_t repeat = shift > 0 ? 0x0001000100010001u : 0x0101010101010101u;
    for (int i = 0; i < deblock_param_count; ++i)
      for (int bs = 0; bs < 5; ++bs) {
        const std::uint8_t v = table.by_qp[i].tc0[bs];
        // The marker is tested before scaling, since 0xFF << 2 would pass for a threshold of 1020;
        // at 10 bits a tC0 of 4 becomes 0x0010001000100010.
        table.lines[k][i][bs] = v == deblock_no_filter ? ~std::uint64_t{0} : (std::uint64_t{v} << shift) * repeat;
      }
  }
}

}  // namespace vl
