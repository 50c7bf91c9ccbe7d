// Builds Annex B byte streams of crafted NAL units (start code, header byte,
// escaped RBSP) from the header writers, for tests of picture boundaries,
// fields, marking and output.
#pragma once

#include <cstdint>
#include <vector>

#include "support/annexb_stream.h"
#include "support/header_writer.h"

namespace vl::test {

// A small sequence: 2 x 2 macroblocks (frames), or 2 x 4 in two fields each
// with `frame_mbs_only` 0; order count type 0 with 6-bit Lsb; frame_num 4 bits.
inline sps_fields small_sps(bool frame_mbs_only = true) {
  sps_fields f;
  f.profile_idc = 100;
  f.level_idc = 30;
  f.width_mbs_minus1 = 1;
  f.height_map_units_minus1 = 1;
  f.frame_mbs_only_flag = frame_mbs_only ? 1 : 0;
  f.log2_max_frame_num_minus4 = 0;
  f.log2_max_pic_order_cnt_lsb_minus4 = 2;
  f.max_num_ref_frames = 2;
  return f;
}

// Slice fields that match `small_sps` and a default PPS.
inline slice_fields small_slice(std::uint64_t type, std::uint64_t frame_num, std::uint64_t poc_lsb, bool ref = true,
                                bool idr = false, bool frame_mbs_only = true) {
  slice_fields f = slice_fields_for(small_sps(frame_mbs_only), {});
  f.slice_type = type;
  f.frame_num = frame_num;
  f.poc_lsb = poc_lsb;
  f.nal_ref_idc = ref ? 1 : 0;
  f.idr = idr;
  return f;
}

class stream_builder {
 public:
  // A unit with nal_ref_idc and nal_unit_type and the RBSP bytes.
  stream_builder& unit(std::uint32_t ref_idc, std::uint32_t type, const std::vector<std::uint8_t>& rbsp) {
    return append(annexb_unit(static_cast<std::uint8_t>((ref_idc & 3) << 5 | (type & 31)), rbsp));
  }
  // Units written elsewhere, start codes included.
  stream_builder& append(const std::vector<std::uint8_t>& units) {
    bytes_.insert(bytes_.end(), units.begin(), units.end());
    return *this;
  }
  stream_builder& sps(const sps_fields& f) { return unit(3, 7, write_sps(f)); }
  stream_builder& pps(const pps_fields& f) { return unit(3, 8, write_pps(f)); }
  stream_builder& slice(const slice_fields& f) { return unit(f.nal_ref_idc, f.idr ? 5 : 1, write_slice_header(f)); }
  stream_builder& aud() { return unit(0, 9, {0xF0}); }

  // The opening of most crafted streams: the parameter sets, then an IDR
  // picture of one I slice written against them (frame_num 0, order count 0,
  // a few bytes of slice data).
  stream_builder& idr_opening(const sps_fields& s = small_sps(), const pps_fields& p = {}) {
    slice_fields f = slice_fields_for(s, p);
    f.idr = true;
    return sps(s).pps(p).slice(f);
  }

  const std::vector<std::uint8_t>& bytes() const { return bytes_; }

 private:
  std::vector<std::uint8_t> bytes_;
};

}  // namespace vl::test
