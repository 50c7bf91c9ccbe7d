#include "hwaccel/gpu_iq_matrix.h"

#include <cstring>

#include "syntax/header_tables.h"
#include "syntax/parameter_sets.h"
#include "hwaccel/platform/direct3d9.h"
#include "hwaccel/platform/dxva_buffers.h"

namespace vl {
namespace {

// The six 4x4 lists, intra Y, Cb, Cr, then inter Y, Cb, Cr; the two 8x8 luma
// lists, intra then inter, whose states follow the 4x4 lists' in
// scaling_list_flags.
constexpr int lists_4x4 = 6;
constexpr int lists_8x8 = 2;
constexpr int first_inter_4x4 = 3;
// Y lists open their group: the fall-back rules take their defaults, while
// Cb and Cr fall back to the list before them.
constexpr bool opens_group(int i) { return i == 0 || i == first_inter_4x4; }

class matrix_writer {
 public:
  matrix_writer(std::uint8_t* out, bool raster) : out_(out), raster_(raster) {}

  void list4(int i, const std::int32_t* entries) {
    for (int k = 0; k < 16; ++k) at4(i)[raster_ ? gpu_scan4x4_raster[k] : k] = static_cast<std::uint8_t>(entries[k]);
  }
  void list8(int j, const std::int32_t* entries) {
    for (int k = 0; k < 64; ++k) at8(j)[raster_ ? gpu_scan8x8_raster[k] : k] = static_cast<std::uint8_t>(entries[k]);
  }
  // The default tables: 0 intra, 1 inter.
  void default4(int i) { list4(i, default_scaling_4x4[i >= first_inter_4x4 ? 1 : 0]); }
  void default8(int j) { list8(j, default_scaling_8x8[j != 0 ? 1 : 0]); }
  void copy4(int i, int from) { std::memcpy(at4(i), at4(from), 16); }
  // Fall-back rule A for a list the set does not carry.
  void fall_back_a(int i) {
    if (opens_group(i))
      default4(i);
    else
      copy4(i, i - 1);
  }

 private:
  std::uint8_t* at4(int i) { return out_ + hw::qmatrix_h264::bScalingLists4x4 + 16 * i; }
  std::uint8_t* at8(int j) { return out_ + hw::qmatrix_h264::bScalingLists8x8 + 64 * j; }
  std::uint8_t* out_;
  bool raster_;
};

}  // namespace

void gpu_fill_iq_matrix(std::uint8_t* out, const seq_parameter_set& sps, const pic_parameter_set& pps,
                        std::uint32_t adapter_vendor_id) {
  matrix_writer m(out, adapter_vendor_id == hw::vendor_id_amd);
  const bool seq_lists = sps.seq_scaling_matrix_present_flag != 0;
  if (!seq_lists) {
    std::memset(out, 16, hw::qmatrix_h264::size);
  } else {
    for (int i = 0; i < lists_4x4; ++i) {
      const std::int32_t f = sps.scaling_list_flags[i];
      if (f == 0)
        m.fall_back_a(i);
      else if (f & SCALING_LIST_USE_DEFAULT)
        m.default4(i);
      else
        m.list4(i, sps.scaling_lists_4x4[i]);
    }
    for (int j = 0; j < lists_8x8; ++j) {
      const std::int32_t f = sps.scaling_list_flags[lists_4x4 + j];
      if (f == 0 || (f & SCALING_LIST_USE_DEFAULT))
        m.default8(j);
      else
        m.list8(j, sps.scaling_lists_8x8[j]);
    }
  }
  if (!pps.pic_scaling_matrix_present_flag) return;
  for (int i = 0; i < lists_4x4; ++i) {
    const std::int32_t f = pps.scaling_list_flags[i];
    if (f & SCALING_LIST_USE_DEFAULT)
      m.default4(i);
    else if (f & SCALING_LIST_PRESENT)
      m.list4(i, pps.scaling_lists_4x4[i]);
    else if (!seq_lists)
      m.fall_back_a(i);
    else if (!opens_group(i))
      m.copy4(i, i - 1);  // rule B: the Y lists keep the sequence's
  }
  for (int j = 0; j < lists_8x8; ++j) {
    const std::int32_t f = pps.scaling_list_flags[lists_4x4 + j];
    if (f & SCALING_LIST_USE_DEFAULT)
      m.default8(j);
    else if (f & SCALING_LIST_PRESENT)
      m.list8(j, pps.scaling_lists_8x8[j]);
    else if (!seq_lists)
      m.default8(j);
  }
}

}  // namespace vl
