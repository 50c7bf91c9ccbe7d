/*
 * Decodes the raw bytes of submitted picture, matrix and slice-control buffers into plain structs.
 * Fields are assembled from single bytes at fixed offsets, so neither host byte order nor struct
 * padding matters. Nothing is validated: the picture and matrix readers take no size and need a
 * full record behind the pointer, while the slice reader is bounded by its size argument.
 */
#include "support/softgpu/dxva_buffers.h"

#include <cstring>

namespace vl::test::softgpu {
namespace {

std::uint16_t u16(const std::uint8_t* b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] | b[at + 1] << 8);
}
// Each byte is widened to unsigned before its shift; as a promoted int, a top byte of 0x80 or more
// would not fit after << 24.
std::uint32_t u32(const std::uint8_t* b, std::size_t at) {
  return static_cast<std::uint32_t>(b[at]) | static_cast<std::uint32_t>(b[at + 1]) << 8 |
         static_cast<std::uint32_t>(b[at + 2]) << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}
std::int8_t s8(const std::uint8_t* b, std::size_t at) { return static_cast<std::int8_t>(b[at]); }


}  // namespace

pic_params read_pic_params(const std::uint8_t* b) {
  pic_params p{};
  p.width_mbs_minus1 = u16(b, 0);
  p.height_mbs_minus1 = u16(b, 2);
  p.curr_pic = b[4];
  p.num_ref_frames = b[5];
  p.bit_fields = u16(b, 6);
  p.bit_depth_luma_minus8 = b[8];
  p.bit_depth_chroma_minus8 = b[9];
  p.reserved16 = u16(b, 10);
  p.status_report_feedback = u32(b, 12);
  std::memcpy(p.ref_frame_list, b + 16, 16);
  for (int i = 0; i < 2; ++i) p.curr_field_order_cnt[i] = static_cast<std::int32_t>(u32(b, 32 + 4 * i));
  // Pairs of 4 bytes, 8 per entry: the last one, j = 15 and i = 1, is at 40 + 120 + 4 = 164 and
  // ends at 168, where the next field starts.
  for (int j = 0; j < 16; ++j)
    for (int i = 0; i < 2; ++i) p.field_order_cnt_list[j][i] = static_cast<std::int32_t>(u32(b, 40 + 8 * j + 4 * i));
  p.pic_init_qs_minus26 = s8(b, 168);
  p.chroma_qp_index_offset = s8(b, 169);
  p.second_chroma_qp_index_offset = s8(b, 170);
  p.continuation_flag = b[171];
  p.pic_init_qp_minus26 = s8(b, 172);
  p.num_ref_idx_l0_active_minus1 = b[173];
  p.num_ref_idx_l1_active_minus1 = b[174];
  p.reserved8a = b[175];
  for (int j = 0; j < 16; ++j) p.frame_num_list[j] = u16(b, 176 + 2 * j);
  p.used_for_reference_flags = u32(b, 208);
  p.non_existing_frame_flags = u16(b, 212);
  p.frame_num = u16(b, 214);
  p.log2_max_frame_num_minus4 = b[216];
  p.pic_order_cnt_type = b[217];
  p.log2_max_pic_order_cnt_lsb_minus4 = b[218];
  p.delta_pic_order_always_zero_flag = b[219];
  p.direct_8x8_inference_flag = b[220];
  p.entropy_coding_mode_flag = b[221];
  p.pic_order_present_flag = b[222];
  p.num_slice_groups_minus1 = b[223];
  p.slice_group_map_type = b[224];
  p.deblocking_filter_control_present_flag = b[225];
  p.redundant_pic_cnt_present_flag = b[226];
  p.reserved8b = b[227];
  p.slice_group_change_rate_minus1 = u16(b, 228);
  // 230 + 810 = 1040, the end of the record.
  std::memcpy(p.slice_group_map, b + 230, sizeof p.slice_group_map);
  return p;
}

qmatrix read_qmatrix(const std::uint8_t* b) {
  qmatrix q{};
  std::memcpy(q.list_4x4, b, 96);
  std::memcpy(q.list_8x8, b + 96, 128);
  return q;
}

qmatrix qmatrix_in_scan_order(const qmatrix& q, bool raster_form) {
  if (!raster_form) return q;
  qmatrix s{};
  // Scan entry k comes from raster position zigzag_4x4[k]; entry 2, for example, is read from
  // position 4, the start of the second row.
  for (int i = 0; i < 6; ++i)
    for (int k = 0; k < 16; ++k) s.list_4x4[i][k] = q.list_4x4[i][zigzag_4x4[k]];
  for (int i = 0; i < 2; ++i)
    for (int k = 0; k < 64; ++k) s.list_8x8[i][k] = q.list_8x8[i][zigzag_8x8[k]];
  return s;
}

std::vector<slice_short> read_slice_shorts(const std::uint8_t* b, std::size_t size) {
  std::vector<slice_short> out;
  // An incomplete record at the end is ignored: 25 bytes give two records.
  for (std::size_t at = 0; at + slice_short_bytes <= size; at += slice_short_bytes)
    out.push_back(slice_short{u32(b, at), u32(b, at + 4), u16(b, at + 8)});
  return out;
}

}  // namespace vl::test::softgpu
