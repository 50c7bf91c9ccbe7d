// The accelerator's view of the H.264 buffers a pass submits: the picture
// parameter record (1,040 bytes), the inverse-quantisation record (224 bytes)
// and the 10-byte short slice-control records, read byte by byte from their
// little-endian layouts. The device reads them on its own, so these offsets
// are a second reading of the layout the library writes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace vl::test::softgpu {

inline constexpr std::size_t pic_params_bytes = 1040;
inline constexpr std::size_t qmatrix_bytes = 224;
inline constexpr std::size_t slice_short_bytes = 10;
inline constexpr int slice_group_map_units = 1620;

// wBitFields, from bit 0.
enum pic_params_bit : std::uint16_t {
  PP_FIELD_PIC = 1u << 0,
  PP_MBAFF = 1u << 1,
  PP_RESIDUAL_COLOUR_TRANSFORM = 1u << 2,
  PP_SP_FOR_SWITCH = 1u << 3,
  PP_REF_PIC = 1u << 6,
  PP_CONSTRAINED_INTRA = 1u << 7,
  PP_WEIGHTED_PRED = 1u << 8,
  PP_MBS_CONSECUTIVE = 1u << 11,
  PP_FRAME_MBS_ONLY = 1u << 12,
  PP_TRANSFORM_8X8 = 1u << 13,
  PP_MIN_LUMA_BIPRED_8X8 = 1u << 14,
  PP_INTRA_PIC = 1u << 15,
};

struct pic_params {
  std::uint16_t width_mbs_minus1;
  std::uint16_t height_mbs_minus1;  // frame height in macroblocks minus 1
  std::uint8_t curr_pic;            // bits 0-6 surface index, bit 7 bottom field
  std::uint8_t num_ref_frames;
  std::uint16_t bit_fields;
  std::uint8_t bit_depth_luma_minus8, bit_depth_chroma_minus8;
  std::uint16_t reserved16;
  std::uint32_t status_report_feedback;
  std::uint8_t ref_frame_list[16];
  std::int32_t curr_field_order_cnt[2];
  std::int32_t field_order_cnt_list[16][2];
  std::int8_t pic_init_qs_minus26, chroma_qp_index_offset, second_chroma_qp_index_offset;
  std::uint8_t continuation_flag;
  std::int8_t pic_init_qp_minus26;
  std::uint8_t num_ref_idx_l0_active_minus1, num_ref_idx_l1_active_minus1;
  std::uint8_t reserved8a;
  std::uint16_t frame_num_list[16];
  std::uint32_t used_for_reference_flags;
  std::uint16_t non_existing_frame_flags;
  std::uint16_t frame_num;
  std::uint8_t log2_max_frame_num_minus4, pic_order_cnt_type, log2_max_pic_order_cnt_lsb_minus4;
  std::uint8_t delta_pic_order_always_zero_flag, direct_8x8_inference_flag, entropy_coding_mode_flag;
  std::uint8_t pic_order_present_flag, num_slice_groups_minus1, slice_group_map_type;
  std::uint8_t deblocking_filter_control_present_flag, redundant_pic_cnt_present_flag;
  std::uint8_t reserved8b;
  std::uint16_t slice_group_change_rate_minus1;
  std::uint8_t slice_group_map[810];

  bool bit(pic_params_bit b) const { return (bit_fields & b) != 0; }
  int chroma_format_idc() const { return (bit_fields >> 4) & 3; }
  int weighted_bipred_idc() const { return (bit_fields >> 9) & 3; }
  int surface() const { return curr_pic & 0x7F; }
  bool bottom() const { return (curr_pic & 0x80) != 0; }
  // Map unit u of the 4-bit map.
  int map_unit(int u) const { return (slice_group_map[u / 2] >> (u % 2 ? 4 : 0)) & 15; }
};

// Reads the record from `b` (pic_params_bytes).
pic_params read_pic_params(const std::uint8_t* b);

// The eight lists of the inverse-quantisation record as stored: six 4x4 and
// two 8x8, each in the record's entry order.
struct qmatrix {
  std::uint8_t list_4x4[6][16];
  std::uint8_t list_8x8[2][64];
};
qmatrix read_qmatrix(const std::uint8_t* b);

// The frame zig-zag scans as raster positions (4 x 4 and 8 x 8): entry k is
// the raster position of scan position k.
inline constexpr std::array<std::uint8_t, 16> zigzag_4x4 = {0, 1, 4, 8, 5, 2, 3, 6, 9, 12, 13, 10, 7, 11, 14, 15};
constexpr std::array<std::uint8_t, 64> make_zigzag_8x8() {
  std::array<std::uint8_t, 64> z{};
  int k = 0;
  for (int d = 0; d < 15; ++d) {  // anti-diagonals, alternating direction
    const int lo = d > 7 ? d - 7 : 0;
    const int hi = d < 7 ? d : 7;
    for (int i = 0; i <= hi - lo; ++i) {
      const int row = d % 2 ? lo + i : hi - i;
      z[k++] = static_cast<std::uint8_t>(row * 8 + d - row);
    }
  }
  return z;
}
inline constexpr std::array<std::uint8_t, 64> zigzag_8x8 = make_zigzag_8x8();
// The record's lists in scan order: as stored, or (raster form) read back
// through the scans.
qmatrix qmatrix_in_scan_order(const qmatrix& q, bool raster_form);

struct slice_short {
  std::uint32_t location;  // BSNALunitDataLocation
  std::uint32_t bytes;     // SliceBytesInBuffer
  std::uint16_t chopping;  // wBadSliceChopping
};
std::vector<slice_short> read_slice_shorts(const std::uint8_t* b, std::size_t size);

}  // namespace vl::test::softgpu
