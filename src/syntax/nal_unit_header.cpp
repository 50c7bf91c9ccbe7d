/*
 * Decodes the one-byte NAL header and, for types 14 and 20, the three bytes after it; for other
 * types it sets fixed values for some of the extension members.
 */
#include "syntax/nal_unit_header.h"

#include "platform/bit_reader.h"

namespace vl {

bool parse_nal_header(bit_reader& br, nal_unit_header& h) {
  if (bitreader_bits_left(br) < 8) return false;
  h.forbidden_zero_bit = static_cast<std::int32_t>(read_bits(br, 1));
  h.nal_ref_idc = static_cast<std::int32_t>(read_bits(br, 2));
  h.nal_unit_type = static_cast<std::int32_t>(read_bits(br, 5));
  if (h.nal_unit_type == NAL_PREFIX || h.nal_unit_type == NAL_SLICE_EXTENSION) {
    // The extension's fields add up to 1+1+6+1+3+4+3+1+1+1+2 = 24 bits, so one test covers all
    // reads below.
    if (bitreader_bits_left(br) < 24) return false;
    h.svc_extension_flag = static_cast<std::int32_t>(read_bits(br, 1));
    h.idr_flag = static_cast<std::int32_t>(read_bits(br, 1));
    h.priority_id = static_cast<std::int32_t>(read_bits(br, 6));
    h.no_inter_layer_pred_flag = static_cast<std::int32_t>(read_bits(br, 1));
    h.dependency_id = static_cast<std::int32_t>(read_bits(br, 3));
    h.quality_id = static_cast<std::int32_t>(read_bits(br, 4));
    h.temporal_id = static_cast<std::int32_t>(read_bits(br, 3));
    h.use_ref_base_pic_flag = static_cast<std::int32_t>(read_bits(br, 1));
    h.discardable_flag = static_cast<std::int32_t>(read_bits(br, 1));
    h.output_flag = static_cast<std::int32_t>(read_bits(br, 1));
    h.reserved_three_2bits = static_cast<std::int32_t>(read_bits(br, 2));
  } else {
    // A first byte of 0x65 holds type 5 and gives idr_flag 1; 0x41 holds type 1 and gives 0.
    h.idr_flag = h.nal_unit_type == NAL_SLICE_IDR;
    h.no_inter_layer_pred_flag = 1;
    h.output_flag = 1;
    h.use_ref_base_pic_flag = 0;
    h.discardable_flag = 0;
  }
  return true;
}

}  // namespace vl
