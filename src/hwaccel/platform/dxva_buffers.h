// Byte layouts of the H.264 compressed buffers the decoder fills: the picture
// parameters, the inverse-quantisation matrices and the short slice-control
// record. Each is a byte array written and read through the little-endian and
// nibble accessors below at the offsets named here (no packed structs), so the
// layout is the same on every host.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vl::hw {

// DXVA_PicParams_H264, 1,040 bytes. Widths: 8 bits unless the name says 16 or 32.
namespace pic_params_h264 {
inline constexpr std::size_t size = 1040;
inline constexpr std::size_t wFrameWidthInMbsMinus1 = 0;   // 16
inline constexpr std::size_t wFrameHeightInMbsMinus1 = 2;  // 16
inline constexpr std::size_t CurrPic = 4;                  // bits 0-6 surface index, bit 7 bottom field
inline constexpr std::size_t num_ref_frames = 5;
inline constexpr std::size_t wBitFields = 6;  // 16, bits below
inline constexpr std::size_t bit_depth_luma_minus8 = 8;
inline constexpr std::size_t bit_depth_chroma_minus8 = 9;
inline constexpr std::size_t Reserved16Bits = 10;               // 16
inline constexpr std::size_t StatusReportFeedbackNumber = 12;   // 32
inline constexpr std::size_t RefFrameList = 16;                 // 16 entries
inline constexpr std::size_t CurrFieldOrderCnt = 32;            // 2 x 32
inline constexpr std::size_t FieldOrderCntList = 40;            // 16 x 2 x 32
inline constexpr std::size_t pic_init_qs_minus26 = 168;
inline constexpr std::size_t chroma_qp_index_offset = 169;
inline constexpr std::size_t second_chroma_qp_index_offset = 170;
inline constexpr std::size_t ContinuationFlag = 171;
inline constexpr std::size_t pic_init_qp_minus26 = 172;
inline constexpr std::size_t num_ref_idx_l0_active_minus1 = 173;
inline constexpr std::size_t num_ref_idx_l1_active_minus1 = 174;
inline constexpr std::size_t Reserved8BitsA = 175;
inline constexpr std::size_t FrameNumList = 176;            // 16 x 16
inline constexpr std::size_t UsedForReferenceFlags = 208;   // 32
inline constexpr std::size_t NonExistingFrameFlags = 212;   // 16
inline constexpr std::size_t frame_num = 214;               // 16
inline constexpr std::size_t log2_max_frame_num_minus4 = 216;
inline constexpr std::size_t pic_order_cnt_type = 217;
inline constexpr std::size_t log2_max_pic_order_cnt_lsb_minus4 = 218;
inline constexpr std::size_t delta_pic_order_always_zero_flag = 219;
inline constexpr std::size_t direct_8x8_inference_flag = 220;
inline constexpr std::size_t entropy_coding_mode_flag = 221;
inline constexpr std::size_t pic_order_present_flag = 222;
inline constexpr std::size_t num_slice_groups_minus1 = 223;
inline constexpr std::size_t slice_group_map_type = 224;
inline constexpr std::size_t deblocking_filter_control_present_flag = 225;
inline constexpr std::size_t redundant_pic_cnt_present_flag = 226;
inline constexpr std::size_t Reserved8BitsB = 227;
inline constexpr std::size_t slice_group_change_rate_minus1 = 228;  // 16
inline constexpr std::size_t SliceGroupMap = 230;                   // 810 bytes, 4 bits per map unit
inline constexpr std::size_t slice_group_map_bytes = 810;
inline constexpr int slice_group_map_units = 2 * 810;
inline constexpr int reference_frames = 16;

// A picture entry (CurrPic, RefFrameList): the surface index in bits 0-6 and
// a flag in bit 7 (CurrPic: the bottom field; RefFrameList: a long-term
// reference); 0xFF marks an unused RefFrameList entry.
inline constexpr std::uint32_t pic_entry_index_mask = 0x7F;
inline constexpr std::uint32_t pic_entry_flag = 0x80;
inline constexpr std::uint32_t pic_entry_unused = 0xFF;

// The forms of vendor 0x1002 (AMD): Reserved8BitsA holds the profile in bits
// 6-7 above level_idc, Reserved8BitsB bit 7 set above
// gaps_in_frame_num_value_allowed_flag.
inline constexpr std::uint32_t reserved_a_baseline = 0x00;
inline constexpr std::uint32_t reserved_a_main = 0x40;
inline constexpr std::uint32_t reserved_a_high = 0x80;
inline constexpr std::uint32_t reserved_b_marker = 0x80;

// Bits of wBitFields.
inline constexpr std::uint32_t bit_field_pic_flag = 1u << 0;
inline constexpr std::uint32_t bit_MbaffFrameFlag = 1u << 1;
inline constexpr std::uint32_t bit_residual_colour_transform_flag = 1u << 2;
inline constexpr std::uint32_t bit_sp_for_switch_flag = 1u << 3;
inline constexpr int shift_chroma_format_idc = 4;  // bits 4-5
inline constexpr std::uint32_t bit_RefPicFlag = 1u << 6;
inline constexpr std::uint32_t bit_constrained_intra_pred_flag = 1u << 7;
inline constexpr std::uint32_t bit_weighted_pred_flag = 1u << 8;
inline constexpr int shift_weighted_bipred_idc = 9;  // bits 9-10
inline constexpr std::uint32_t bit_MbsConsecutiveFlag = 1u << 11;
inline constexpr std::uint32_t bit_frame_mbs_only_flag = 1u << 12;
inline constexpr std::uint32_t bit_transform_8x8_mode_flag = 1u << 13;
inline constexpr std::uint32_t bit_MinLumaBipredSize8x8Flag = 1u << 14;
inline constexpr std::uint32_t bit_IntraPicFlag = 1u << 15;

static_assert(SliceGroupMap + slice_group_map_bytes == size);
static_assert(FieldOrderCntList + 16 * 2 * 4 == pic_init_qs_minus26);
static_assert(FrameNumList + 16 * 2 == UsedForReferenceFlags);
}  // namespace pic_params_h264

// DXVA_Qmatrix_H264, 224 bytes: six 4x4 lists, then two 8x8 lists.
namespace qmatrix_h264 {
inline constexpr std::size_t size = 224;
inline constexpr std::size_t bScalingLists4x4 = 0;   // 6 x 16
inline constexpr std::size_t bScalingLists8x8 = 96;  // 2 x 64
static_assert(bScalingLists8x8 + 2 * 64 == size);
}  // namespace qmatrix_h264

// DXVA_Slice_H264_Short, 10 bytes, packed 10 bytes apart in the slice-control buffer.
namespace slice_h264_short {
inline constexpr std::size_t size = 10;
inline constexpr std::size_t BSNALunitDataLocation = 0;  // 32
inline constexpr std::size_t SliceBytesInBuffer = 4;     // 32
inline constexpr std::size_t wBadSliceChopping = 8;      // 16

// wBadSliceChopping: where the chunk lies in its slice.
inline constexpr std::uint32_t chopping_whole_slice = 0;  // the whole slice
inline constexpr std::uint32_t chopping_first_part = 1;   // its start, the rest follows
inline constexpr std::uint32_t chopping_last_part = 2;    // its end
inline constexpr std::uint32_t chopping_middle_part = 3;  // neither start nor end
}  // namespace slice_h264_short

// Accessors. Values wider than their field are stored truncated to its low bits.
inline void put_u8(std::uint8_t* record, std::size_t offset, std::uint32_t value) {
  record[offset] = static_cast<std::uint8_t>(value);
}
inline void put_le16(std::uint8_t* record, std::size_t offset, std::uint32_t value) {
  record[offset] = static_cast<std::uint8_t>(value);
  record[offset + 1] = static_cast<std::uint8_t>(value >> 8);
}
inline void put_le32(std::uint8_t* record, std::size_t offset, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) record[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
}
// Entry `index` of a 4-bit array at `offset`: even entries in the low nibble.
// The other entry of the byte is kept.
inline void put_nibble(std::uint8_t* record, std::size_t offset, std::size_t index, std::uint32_t value) {
  std::uint8_t& b = record[offset + index / 2];
  b = (index & 1) ? static_cast<std::uint8_t>((b & 0x0F) | (value & 0xF) << 4)
                  : static_cast<std::uint8_t>((b & 0xF0) | (value & 0xF));
}

inline std::uint32_t get_u8(const std::uint8_t* record, std::size_t offset) { return record[offset]; }
inline std::uint32_t get_le16(const std::uint8_t* record, std::size_t offset) {
  return record[offset] | static_cast<std::uint32_t>(record[offset + 1]) << 8;
}
inline std::uint32_t get_le32(const std::uint8_t* record, std::size_t offset) {
  std::uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(record[offset + i]) << (8 * i);
  return v;
}
inline std::uint32_t get_nibble(const std::uint8_t* record, std::size_t offset, std::size_t index) {
  const std::uint8_t b = record[offset + index / 2];
  return (index & 1) ? b >> 4 : b & 0xF;
}

}  // namespace vl::hw
