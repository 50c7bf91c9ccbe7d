// The inverse-quantisation buffer of one frame or field (DXVA_Qmatrix_H264):
// six 4x4 lists (intra Y, Cb, Cr, inter Y, Cb, Cr) and the two 8x8 luma lists
// (intra, inter) after the fall-back rules A and B of H.264 Table 7-2, in scan
// order, or in raster order for adapters of vendor 0x1002.
#pragma once

#include <cstdint>

namespace vl {

struct seq_parameter_set;
struct pic_parameter_set;

// Frame scans as raster positions (row x width + column).
extern const std::uint8_t gpu_scan4x4_raster[16];
extern const std::uint8_t gpu_scan8x8_raster[64];

// Fills all 224 bytes of `out` from the sequence set, then from the picture
// set where it carries lists. Reads only the two sets.
void gpu_fill_iq_matrix(std::uint8_t* out, const seq_parameter_set& sps, const pic_parameter_set& pps,
                        std::uint32_t adapter_vendor_id);

}  // namespace vl
